// Laying out and querying one paragraph of 1,000 characters with 200 styled runs and 10 inline
// placeholders at widths 300 and 800: build + layout of the text node layout beside a bare
// QTextLayout of the same text and formats (which gives placeholders no size), 100 caret
// rectangles, 100 selection queries, and an update with equal inputs. Placeholder boxes are
// placed on their first query, so the figure with them is printed apart. Prints microseconds
// and the ratio to the bare layout measured in the same run.
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/layout/mk_text_box_handle.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "theme/mk_theme_font.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>
#include <memory>

namespace {

// One paragraph, node and text box are made once and shared by every measurement. For each width
// the timings run as bare layout, full layout, full layout with boxes, then carets, selections and
// equal updates on one kept layout; the first two give the ratio, and the update is weighed
// against the full layout. With runs of 5 characters, 200 runs make the 1,000 characters, and 200
// / 10 = 20 spaces the placeholders. The placeholder count must stay between 1 and the run count,
// or that spacing cannot be used as a divisor.
constexpr int kRuns = 200;
constexpr int kPlaceholders = 10;
constexpr int kQueries = 100;

// Local and global coordinates coincide here, and the size is fixed, whichever width the text is
// laid out at.
class BenchTextBox : public MkTextBoxHandle
{
public:
    std::optional<QSizeF> laidOutSize() const override { return QSizeF(800, 2000); }
    QPointF localToGlobal(const QPointF &local) const override { return local; }
    QPointF globalToLocal(const QPointF &global) const override { return global; }
};

// The members describe the same characters and must be filled together: format ranges index into
// the text, object replacement characters included.
struct Paragraph
{
    QString text;
    MkTextStyle style;
    MkInlineSpan::Ptr span;
    // One entry for each object replacement character in the text, in the same order.
    QList<MkPlaceholderDimensions> placeholders;
    QList<QTextLayout::FormatRange> formats; // the same runs for the bare layout
};

// Cycles through four styles, so neighbouring runs differ. Only the differing fields are set; the
// caller merges them onto the paragraph's style.
MkTextStyle runStyle(int index)
{
    MkTextStyle style;
    switch (index % 4) {
    case 0:
        style.fontWeight = 700;
        break;
    case 1:
        style.italic = true;
        break;
    case 2:
        style.fontFamily = QStringLiteral("DejaVu Sans Mono");
        style.fontSize = 17;
        style.backgroundColor = 0xFFEEEEEE;
        break;
    default:
        style.color = 0xFF3366CC;
        style.decoration = MkTextDecoration{.underline = true};
        break;
    }
    return style;
}

Paragraph makeParagraph(const QString &family)
{
    Paragraph paragraph;
    paragraph.style.fontFamily = family;
    paragraph.style.fontSize = 18;
    paragraph.style.height = 1.5;
    const QStringList words{QStringLiteral("note "), QStringLiteral("card "),
                            QStringLiteral("recall "), QStringLiteral("spaced "),
                            QStringLiteral("review ")};
    QList<MkInlineSpan::Ptr> children;
    const QFont applicationFont = QGuiApplication::font();
    int placed = 0;
    // 200 runs of 5 characters, every 20th run led by a placeholder (one character less of
    // text), for 1,000 characters in all.
    for (int run = 0; run < kRuns; ++run) {
        // Longer words are cut to 5 characters and lose their space: "recall " becomes "recal",
        // while "note " stays whole. Some neighbouring chunks therefore join into one longer word.
        QString chunk = words.at(run % words.size()).left(5).leftJustified(5, QLatin1Char(' '));
        // True for runs 0, 20, 40 and so on up to 180. The cap on placed matters only if the
        // counts stop dividing evenly.
        if (run % (kRuns / kPlaceholders) == 0 && placed < kPlaceholders) {
            children.append(MkInlineSpan::placeholder());
            paragraph.text += QChar::ObjectReplacementCharacter;
            paragraph.placeholders.append(
                MkPlaceholderDimensions{QSizeF(30, 26), MkPlaceholderAlignment::bottom});
            chunk.chop(1);
            ++placed;
        }
        const MkTextStyle style = runStyle(run);
        QTextLayout::FormatRange range;
        // Read after the placeholder character is appended and before the chunk is. Run 20 puts
        // its placeholder at 100, so its range starts at 101 with length 4, and the placeholder
        // has no range.
        range.start = static_cast<int>(paragraph.text.size());
        range.length = static_cast<int>(chunk.size());
        // Only a font enters the format, so the run's text and background colours do not reach the
        // bare layout.
        range.format.setFont(mkFontFromTextStyle(paragraph.style.merge(style), applicationFont));
        paragraph.formats.append(range);
        paragraph.text += chunk;
        children.append(MkInlineSpan::text(chunk, style));
    }
    paragraph.span = MkInlineSpan::text(QString(), paragraph.style, children);
    return paragraph;
}

// Font creation and format setup are part of the timed work. Lines stack by their own height; the
// paragraph's height factor of 1.5 is not applied.
double bareLayout(const Paragraph &paragraph, double width)
{
    QTextLayout layout(paragraph.text,
                       mkFontFromTextStyle(paragraph.style, QGuiApplication::font()));
    layout.setFormats(paragraph.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        // An invalid line means the text is used up, which is the loop's only exit.
        if (!line.isValid()) {
            break;
        }
        // Setting the width is what fills the line with text, so it must come before the height is
        // read.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Makes a new layout object on each call, while the node and box are shared between calls.
std::unique_ptr<MkTextNodeLayout> buildLayout(const Paragraph &paragraph,
                                              const std::shared_ptr<MkTextNode> &node,
                                              const std::shared_ptr<BenchTextBox> &box,
                                              double width)
{
    // The lambda captures its own list, so the builder does not depend on the paragraph reference
    // staying valid.
    const QList<MkPlaceholderDimensions> placeholders = paragraph.placeholders;
    auto layout = std::make_unique<MkTextNodeLayout>(
        node, box, paragraph.text, paragraph.style, 27, paragraph.span,
        [placeholders](double) { return placeholders; });
    layout->updateLayoutInputs(Qt::LeftToRight, width);
    // The result is dropped; the call keeps the painter's first request inside the timed build.
    layout->textPainter();
    return layout;
}

// Median microseconds of one call of `work`, over batches of `count` calls.
template<typename Work>
double microsecondsPer(int count, Work work)
{
    // The index restarts at 0 in each batch. A median batch of 40 ms over 50 calls gives 40 * 1000
    // / 50 = 800 microseconds.
    const MkTimedRuns runs = mkTimeRuns([&] {
        for (int index = 0; index < count; ++index) {
            work(index);
        }
    });
    return runs.medianMilliseconds * 1000.0 / count;
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before the application object is built, since Qt picks its platform plugin there. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    QString family = QStringLiteral("DejaVu Sans");
    const int font = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // A negative id means the font file could not be loaded; the family name then stays as it was.
    if (font >= 0) {
        family = QFontDatabase::applicationFontFamilies(font).value(0, family);
    }

    const Paragraph paragraph = makeParagraph(family);
    auto node = std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("bench"),
                                             paragraph.text);
    auto box = std::make_shared<BenchTextBox>();
    std::printf("text_node_layout_bench: %lld characters, %d runs, %d placeholders\n",
                static_cast<long long>(paragraph.text.size()), kRuns, kPlaceholders);
    std::printf("%6s %11s %12s %7s %12s %7s %11s %14s %13s %9s\n", "width", "bare (us)",
                "layout (us)", "ratio", "+boxes (us)", "ratio", "100 carets", "100 selections",
                "equal update", "update %");

    bool goalsMet = true;
    // Volatile, so that the compiler cannot drop the measured calls as unused.
    volatile double sink = 0;
    for (const double width : {300.0, 800.0}) {
        const double bare =
            microsecondsPer(50, [&](int) { sink = sink + bareLayout(paragraph, width); });
        const double layout = microsecondsPer(50, [&](int) {
            sink = sink + buildLayout(paragraph, node, box, width)->textPainter().height();
        });
        // Times a whole build plus the first box query, not the query alone.
        const double withBoxes = microsecondsPer(50, [&](int) {
            const auto layout = buildLayout(paragraph, node, box, width);
            sink = sink + layout->textPainter().placeholderBoxes().size();
        });
        const auto measured = buildLayout(paragraph, node, box, width);
        const qsizetype length = paragraph.text.size();
        const double carets = microsecondsPer(20, [&](int) {
            for (int query = 0; query < kQueries; ++query) {
                // The modulus is 1,001, so the position after the last character is allowed: query
                // 27 asks at 999, query 28 wraps to 35.
                sink = sink + measured->getCaretRect((query * 37) % (length + 1))->top();
            }
        });
        const double selections = microsecondsPer(20, [&](int) {
            for (int query = 0; query < kQueries; ++query) {
                const qsizetype start = (query * 53) % length;
                // Clipped to the text: query 18 starts at 954 and ends at 1,000, not 1,074. The
                // start stays below the length, so no range is empty.
                const qsizetype end = std::min(length, start + 120);
                sink = sink + measured->getLocalSelectionRects(start, end).size();
            }
        });
        const QList<MkPlaceholderDimensions> placeholders = paragraph.placeholders;
        const MkPlaceholderDimensionsBuilder builder = [placeholders](double) {
            return placeholders;
        };
        // A rebuild of the view hands over equal inputs, its span built anew.
        const MkInlineSpan::Ptr rebuiltSpan = MkInlineSpan::text(
            QString(), paragraph.style, paragraph.span->children());
        const double update = microsecondsPer(200, [&](int) {
            measured->updateTextLayoutFields({}, rebuiltSpan, builder, paragraph.text,
                                             paragraph.style, 27);
            measured->updateLayoutInputs(Qt::LeftToRight, width);
            // Asking for the painter counts any layout work the update left to be done.
            sink = sink + measured->textPainter().width();
        });
        const double ratio = layout / bare;
        const double updateShare = 100.0 * update / layout;
        // Both widths must pass. A ratio of exactly 2.0 passes, a share of exactly 1% does not,
        // and the ratio with boxes is not judged.
        goalsMet = goalsMet && ratio <= 2.0 && updateShare < 1.0;
        std::printf("%6.0f %11.1f %12.1f %7.2f %12.1f %7.2f %11.1f %14.1f %13.2f %9.3f\n", width,
                    bare, layout, ratio, withBoxes, withBoxes / bare, carets, selections, update,
                    updateShare);
    }
    std::printf("goal (layout within 2x of bare, equal update under 1%% of a layout): %s\n",
                goalsMet ? "met" : "not met");
    // The exit code is 0 even when a goal is missed, so a script has to read the printed line.
    return 0;
}
