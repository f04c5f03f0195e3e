// table_layout_bench: typing into one cell of a table of 100 rows and 8 columns. Each keystroke
// changes the cell's text, builds the table view again (every cell, the column widths with
// their measurements) and lays it out at 900 px; beside it, the same 800 cell texts measured
// once each with bare QTextLayouts in the header's and the body's font. Prints milliseconds per
// keystroke, the bare measurement and their ratio, with the goal of 3x. It also prints the first
// build and layout of the table, as when it scrolls into view, with the times its cells' texts
// were broken into rows (each time shaping them), against one per cell, and what making the
// table's view models and views costs.
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_node_id_statistics.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 100;
constexpr int kColumns = 8;
constexpr int kKeystrokes = 60;
constexpr double kWidth = 900;
constexpr double kGoalRatio = 3;

class NullOwner : public MkRenderOwner
{
public:
    void renderObjectNeedsLayout(MkRenderObject &) override {}
    void renderObjectNeedsPaint() override {}
};

QString cellText(int row, int column)
{
    static const QStringList words{QStringLiteral("alpha"), QStringLiteral("beta"),
                                   QStringLiteral("gamma"), QStringLiteral("delta"),
                                   QStringLiteral("epsilon"), QStringLiteral("zeta")};
    QString text;
    for (int word = 0; word <= (row + column) % 4; ++word)
        text += (word ? QStringLiteral(" ") : QString()) + words.at((row * 3 + column + word) % words.size());
    return text;
}

QString tableMarkdown()
{
    QString markdown;
    for (int row = 0; row < kRows; ++row) {
        markdown += u'|';
        for (int column = 0; column < kColumns; ++column)
            markdown += u' ' + cellText(row, column) + QStringLiteral(" |");
        markdown += u'\n';
        if (row == 0) {
            markdown += u'|';
            for (int column = 0; column < kColumns; ++column)
                markdown += QStringLiteral(" --- |");
            markdown += u'\n';
        }
    }
    return markdown;
}

double median(std::vector<double> samples)
{
    std::nth_element(samples.begin(), samples.begin() + long(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

// The bare baseline: every cell text laid out once on one unbounded line.
double bareMeasurementMilliseconds(const MkNodeBuildContext &context)
{
    MkTextStyle body = context.baseTextStyle;
    body.fontSize = context.typography.bodyFontSize;
    MkTextStyle header = body;
    header.fontWeight = 700;
    const QFont bodyFont = mkFontFromTextStyle(body, QGuiApplication::font());
    const QFont headerFont = mkFontFromTextStyle(header, QGuiApplication::font());
    std::vector<double> samples;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer timer;
        timer.start();
        double total = 0;
        for (int row = 0; row < kRows; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                QTextLayout layout(cellText(row, column), row == 0 ? headerFont : bodyFont);
                layout.beginLayout();
                QTextLine line = layout.createLine();
                layout.endLayout();
                total += line.naturalTextWidth();
            }
        }
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (total < 0)
            std::puts("");
    }
    return median(samples);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(tableMarkdown(), std::nullopt);
    MkNode::Ptr table = firstTopBlockNodeIn(*document->root());
    document->ensureNodeMaterialized(*table);
    MkNodeViewCallbacks callbacks;
    callbacks.ensureNodeMaterialized = document->nodeMaterializer();
    // What realising the parsed table costs before its first build: its view models and views.
    std::vector<double> realisations;
    qint64 idsWritten = 0;
    for (int run = 0; run < 21; ++run) {
        const qint64 idsBefore = mkNodeIdTextsWritten();
        QElapsedTimer timer;
        timer.start();
        auto models = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, {});
        createAndRegisterNodeViewModelSubtree(*models, table, document->nodeMaterializer());
        auto views = createNodeViews(document->root(), models, callbacks);
        createAndRegisterNodeViewSubtree(*views, table, callbacks);
        realisations.push_back(timer.nsecsElapsed() / 1e6);
        if (views->nodeViewCount() < kRows * kColumns)
            std::printf("  the table's cells got no views\n");
        idsWritten = mkNodeIdTextsWritten() - idsBefore;
        views->dispose();
    }
    auto rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, {});
    createAndRegisterNodeViewModelSubtree(*rootViewModel, table, document->nodeMaterializer());
    auto rootView = createNodeViews(document->root(), rootViewModel, callbacks);
    createAndRegisterNodeViewSubtree(*rootView, table, callbacks);
    rootViewModel->setEditable(true);
    const MkNodeBuildContext context = MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()));

    auto &view = dynamic_cast<MkTableNodeView &>(*rootView->getNodeView(table->id()));
    // The caret stands in the typed cell, as while typing.
    const MkNode::Ptr typedCell = table->children().at(kRows / 2)->children().at(3);
    const auto run = std::static_pointer_cast<MkTextNode>(typedCell->children().first());
    rootViewModel->setCaretPosition(DocumentPosition(run, TextNodePosition(0)));
    NullOwner owner;
    const qint64 passesBefore = MkTextPainter::lineBreakPassCount();
    QElapsedTimer firstTimer;
    firstTimer.start();
    std::shared_ptr<MkRenderBox> box = view.build(context);
    box->attachAsRoot(owner);
    const MkBoxConstraints constraints{0, kWidth, 0, MkBoxConstraints::kInfinity};
    box->layout(constraints);
    const double firstLayout = firstTimer.nsecsElapsed() / 1e6;
    const qint64 firstPasses = MkTextPainter::lineBreakPassCount() - passesBefore;

    std::vector<double> keystrokes;
    QString text = run->text();
    for (int key = 0; key < kKeystrokes; ++key) {
        text += QChar(u'a' + key % 26);
        QElapsedTimer timer;
        timer.start();
        run->setText(text);
        box = view.build(context);
        box->layout(constraints);
        keystrokes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double perKeystroke = median(keystrokes);
    const double bare = bareMeasurementMilliseconds(context);
    const double ratio = perKeystroke / bare;
    std::printf("table of %d x %d, typing into one cell at %.0f px\n", kRows, kColumns, kWidth);
    std::printf("  layout per keystroke      %8.3f ms (median of %d)\n", perKeystroke, kKeystrokes);
    std::printf("  bare QTextLayout, 800 cells %6.3f ms\n", bare);
    std::printf("  ratio %.2f (goal %.0fx: %s)\n", ratio, kGoalRatio,
                ratio <= kGoalRatio ? "met" : "MISSED");
    std::printf("  first build and layout    %8.3f ms (%.2f x the bare measurement), %lld "
                "line-break passes for %d cells\n",
                firstLayout, firstLayout / bare, static_cast<long long>(firstPasses), kRows * kColumns);
    std::printf("  view models and views     %8.3f ms (median of %zu), %lld node ids written out "
                "for %d cells\n",
                median(realisations), realisations.size(), static_cast<long long>(idsWritten),
                kRows * kColumns);
    box->detachRoot();
    rootView->dispose();
    return 0;
}
