/*
 * Turns the HTML tree of a note into blocks for the PDF pages, in two phases. First, coroutines
 * walk the nodes, load images, have math and diagrams drawn, and return closures that own the
 * finished content. Later each closure gets a page flow, a left edge and a width, lays its text
 * out and adds fragments, spaces and decorations. pdfBuildBlocks picks the block by tag and is
 * called again for the contents of quotes, list items and other containers. The context's headings
 * and anchors must be filled beforehand, since the table of contents and the headings read them
 * while blocks are built.
 */
#include "editor/note_export/pdf/mk_pdf_note_blocks.h"

#include "editor/mk_editor/document/assets/mk_data_uri.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"
#include "editor/note_export/mk_note_export_sources.h"
#include "editor/note_export/pdf/mk_pdf_page_flow.h"
#include "foundation/mk_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

using Node = MkHtmlExportNode;
using Ptr = MkHtmlExportNode::Ptr;
using Context = PdfNoteBuildContext;

const QColor kHeadingColor(0x26, 0x32, 0x38);
const QColor kLinkColor(0x19, 0x76, 0xD2);
// Fills the header cells of tables as well as code boxes.
const QColor kCodeBackground(0xEE, 0xEE, 0xEE);
// The light theme's text colour, under the highlight's own colours.
const QColor kCodeText(0x24, 0x29, 0x2E);
const QColor kQuoteBar(0x90, 0xA4, 0xAE);
const QColor kRuleColor(0xBD, 0xBD, 0xBD);
const QColor kHighlight(0xFF, 0xF9, 0xC4);

constexpr double kBlockImageWidest = 480;
constexpr double kInlineImageWidest = 420;
constexpr double kImageHighest = 360;
// A node nested deeper than this is reduced to its text, which bounds the recursion of the
// builders below.
constexpr int kDeepestNesting = 48;
// Nested quotes and lists stop indenting before their text would be squeezed below this.
constexpr double kNarrowestIndentedContent = 120;

// The indent to use, or none: a quote's 15 points are kept in a width of 135, which leaves 120,
// but dropped in a width of 130, which would leave 115. Callers subtract the result from the
// width, so it has to be used for both the left edge and the width.
double pdfIndentWithin(double width, double indent)
{
    return width - indent >= kNarrowestIndentedContent ? indent : 0;
}

// The MIME type of the data URI that a source denotes: its own, or the asset's for "mk:".
std::optional<QString> pdfDataUriMimeType(const QString &source, const Context &context)
{
    QString uri = source;
    if (source.startsWith(QLatin1String("mk:"))) {
        // An unknown asset id gives an empty string, which fails the "data:" test below and so has
        // no type.
        uri = context.assets.value(source.mid(3));
    }
    if (!uri.startsWith(QLatin1String("data:"))) {
        return std::nullopt;
    }
    try {
        return MkDataUri::parse(uri).mimeType();
    } catch (...) {
        return std::nullopt;
    }
}

// Tells audio and video from pictures by the source and, for embedded data, its MIME type. The
// size fragment is removed first so that it can't hide the file's extension. Callers treat no
// result as an ordinary picture.
std::optional<MkMediaKind> pdfMediaKind(const Node &image, const Context &context)
{
    const QString source =
        noteExportSourceWithoutSizeFragment(image.attribute(u"src").value_or(QString()));
    return mediaKindForSource(source, pdfDataUriMimeType(source, context));
}

// Reads the width that a source asks for, where "width=" opens the text or follows & or #. With a
// limit of 480, "a.png#width=900" gives 480 and "a.png#width=0" gives 1; without a width there is
// no result, and the caller decides.
std::optional<double> pdfImageWidth(const QString &source, double widest)
{
    static const QRegularExpression width(QStringLiteral("(?:^|[&#])width=(\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch match = width.match(source);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return std::clamp(match.captured(1).toDouble(), 1.0, widest);
}

// The name or type decides first; otherwise the bytes count as SVG when "<svg" occurs in the first
// 200 of them.
bool pdfIsSvg(const QString &source, const QByteArray &bytes)
{
    const QString lower = source.toLower();
    if (lower.contains(QLatin1String("image/svg+xml")) || lower.endsWith(QLatin1String(".svg"))) {
        return true;
    }
    return QString::fromUtf8(bytes.left(200)).contains(QLatin1String("<svg"));
}

// Loads and sizes one image. An empty source, missing bytes or anything thrown on the way gives no
// picture, and the callers then show the alternative text. The node and the context are references
// held across awaits, so the caller must keep both alive until the task has finished.
QCoro::Task<std::optional<PdfNotePicture>> pdfBuildImage(const Node &image, double widest,
                                                         const Context &context)
{
    const QString source = image.attribute(u"src").value_or(QString());
    if (source.isEmpty()) {
        co_return std::nullopt;
    }
    // The fragment is dropped for loading, yet the width is read further down from the full
    // source, where it still stands.
    const QString withoutFragment = noteExportSourceWithoutSizeFragment(source);
    const std::optional<QByteArray> bytes = co_await pdfLoadImageBytes(withoutFragment, context);
    if (!bytes || bytes->isEmpty()) {
        co_return std::nullopt;
    }
    try {
        const std::optional<double> width = pdfImageWidth(source, widest);
        QString denoted = withoutFragment;
        if (withoutFragment.startsWith(QLatin1String("mk:"))) {
            denoted = context.assets.value(withoutFragment.mid(3));
        }
        // A data URI names its type up front; its payload can be megabytes.
        if (denoted.startsWith(QLatin1String("data:"))) {
            // A prefix such as "data:image/svg+xml;base64," has 26 characters, so the type
            // survives the cut for pdfIsSvg.
            denoted.truncate(64);
        }
        if (pdfIsSvg(denoted, *bytes)) {
            // SVG is text, and bytes that aren't strict UTF-8 are refused before they reach the
            // renderer.
            if (!mkDecodeUtf8Strict(*bytes)) {
                co_return std::nullopt;
            }
            // With no width in its source an SVG asks for the widest allowed, while a raster image
            // passes the missing width on.
            co_return co_await PdfNotePicture::svg(*bytes, context.visuals->svgPictures(),
                                                   width.value_or(widest), std::nullopt, widest,
                                                   kImageHighest);
        }
        co_return PdfNotePicture::raster(*bytes, width, widest, kImageHighest);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Sizes a rendered diagram, scratch board or formula. The visual is taken by value, so it stays in
// the coroutine's frame while the SVG is awaited. Mind the order of the limits: the height comes
// before the width.
QCoro::Task<std::optional<PdfNotePicture>> pdfBuildVisual(NoteExportVisual visual, double highest,
                                                          double widest, const Context &context)
{
    // Visuals measure logical pixels at 96 per inch.
    const auto points = [](const std::optional<double> &pixels,
                           double limit) -> std::optional<double> {
        if (!pixels) {
            return std::nullopt;
        }
        // 72 points over 96 pixels is 0.75. Under limits of 480 by 420, a visual of 800 by 400
        // pixels becomes 600 by 300 points and is then held to 480 by 300.
        return std::clamp(*pixels * 0.75, 1.0, limit);
    };
    const std::optional<double> width = points(visual.width(), widest);
    const std::optional<double> height = points(visual.height(), highest);
    if (visual.format() == NoteExportVisualFormat::svg) {
        co_return co_await PdfNotePicture::svg(visual.bytes(), context.visuals->svgPictures(),
                                               width, height, widest, highest);
    }
    // The box needs both sides; if one is unknown, the raster picture gets the width, where there
    // is one, and the limits.
    if (width && height) {
        co_return PdfNotePicture::rasterInBox(visual.bytes(), QSizeF(*width, *height));
    }
    co_return PdfNotePicture::raster(visual.bytes(), width, widest, highest);
}

// Fits the picture when the block is laid out, because the width left inside a list or quote is
// known only then. The fragment's paint function holds its own copy of the fitted picture, so it
// doesn't depend on this closure living until the pages are painted.
PdfNoteBlock pdfPictureBlock(PdfNotePicture picture, double marginBelow)
{
    return [picture = std::move(picture), marginBelow](PdfPageFlow &flow, double x, double width) {
        PdfPageFlow::Fragment fragment;
        fragment.kind = PdfPageFlow::Kind::picture;
        fragment.x = x;
        const PdfNotePicture fitted = picture.fittedToWidth(width);
        const QSizeF size = fitted.size();
        fragment.width = size.width();
        fragment.height = size.height();
        fragment.paint = [fitted, size](QPainter &painter, QPointF topLeft) {
            fitted.paint(painter, QRectF(topLeft, size));
        };
        flow.add(std::move(fragment));
        flow.addSpace(marginBelow);
    };
}

// The closure copies the style and the layout context, and owns the spans, since it runs after the
// coroutine that made them has ended.
PdfNoteBlock pdfRichTextBlock(QList<PdfInlineSpan> spans, PdfTextStyle style,
                              const PdfTextLayoutContext &text, double marginBelow)
{
    return [spans = std::move(spans), style, text, marginBelow](PdfPageFlow &flow, double x,
                                                                double width) {
        pdfAddRichText(flow, x, width, spans, style, text);
        flow.addSpace(marginBelow);
    };
}

// The fallback for text without styles, such as an image's alternative text; it adds no space
// below itself.
PdfNoteBlock pdfPlainTextBlock(const QString &text, const PdfTextLayoutContext &layout)
{
    return pdfRichTextBlock({PdfInlineSpan{text, {}, std::nullopt}}, PdfTextStyle{}, layout, 0);
}

void pdfLayOutBlocks(const QList<PdfNoteBlock> &blocks, PdfPageFlow &flow, double x, double width)
{
    for (const PdfNoteBlock &block : blocks) {
        block(flow, x, width);
    }
}

// Declared ahead to carry the default depth; C++ doesn't allow the definition below to repeat it.
QCoro::Task<QList<PdfInlineSpan>> pdfBuildInlineSpans(QList<Ptr> nodes, bool renderMath,
                                                      PdfSpanStyle style, const Context &context,
                                                      int depth = 0);

// Inline math as a picture at most 360 by 40, or its source between dollar signs.
QCoro::Task<PdfInlineSpan> pdfMathSpan(QString tex, PdfSpanStyle style, const Context &context)
{
    const std::optional<NoteExportVisual> visual =
        co_await noteExportGuardedVisual(context.visuals->renderMath(tex));
    std::optional<PdfNotePicture> picture;
    if (visual) {
        // Forty is the height limit and 360 the width limit.
        picture = co_await pdfBuildVisual(*visual, 40, 360, context);
    }
    if (picture) {
        // A span with a picture has empty text, and a span with text has no picture.
        co_return PdfInlineSpan{QString(), style, std::move(picture)};
    }
    co_return PdfInlineSpan{QLatin1Char('$') + tex + QLatin1Char('$'), style, std::nullopt};
}

// Cuts a text node at its inline math and keeps the order. "a $x$ b" has the range 2 to 5, so it
// gives "a ", the formula x and " b". This relies on ranges that come in ascending order and don't
// overlap.
QCoro::Task<QList<PdfInlineSpan>> pdfBuildTextSpans(QString text, bool renderMath,
                                                    PdfSpanStyle style, const Context &context)
{
    QList<PdfInlineSpan> spans;
    // Text without a dollar sign, or inside code, skips the codec and stays one span.
    const QList<MkMarkdownInlineMathRange> ranges =
        renderMath && text.contains(QLatin1Char('$'))
            ? MkMarkdownInlineCodec::inlineMathRanges(text)
            : QList<MkMarkdownInlineMathRange>();
    qsizetype offset = 0;
    for (const MkMarkdownInlineMathRange &range : ranges) {
        if (range.start() > offset) {
            spans.append({text.mid(offset, range.start() - offset), style, std::nullopt});
        }
        const QString source = text.mid(range.start(), range.end() - range.start());
        // Drops one dollar sign at each end, since the renderer takes bare TeX and pdfMathSpan
        // puts the signs back if it has to show the source.
        spans.append(co_await pdfMathSpan(source.mid(1, source.size() - 2), style, context));
        offset = range.end();
    }
    if (offset < text.size()) {
        spans.append({text.mid(offset), style, std::nullopt});
    }
    co_return spans;
}

// Sets the look alone. Callers add the target, so a link without an address still looks like one
// but leads nowhere.
PdfSpanStyle pdfLinkStyle(PdfSpanStyle style)
{
    style.color = kLinkColor;
    style.underline = true;
    return style;
}

// An audio or video placeholder leads to its medium, unless that lives inside the note.
PdfSpanStyle pdfMediaLinkStyle(PdfSpanStyle style, const Node &media)
{
    style = pdfLinkStyle(style);
    const QString source =
        noteExportSourceWithoutSizeFragment(media.attribute(u"src").value_or(QString()));
    if (!source.isEmpty() && !source.startsWith(QLatin1String("mk:"))
        && !source.startsWith(QLatin1String("data:"))) {
        style.link = PdfLinkTarget{source, QString()};
    }
    return style;
}

// Flattens nested inline elements into one list of spans. The style goes down by value, so what an
// element adds ends with it: in "a <strong>b <em>c</em></strong> d" the b is bold, the c bold and
// italic, and the d plain again.
QCoro::Task<QList<PdfInlineSpan>> pdfBuildInlineSpans(QList<Ptr> nodes, bool renderMath,
                                                      PdfSpanStyle style, const Context &context,
                                                      int depth)
{
    QList<PdfInlineSpan> spans;
    for (const Ptr &node : nodes) {
        if (depth > kDeepestNesting) {
            // Keeps the words of what lies too deep, in the style reached so far, but drops their
            // formatting, math and images.
            spans.append({node->textContent(), style, std::nullopt});
            continue;
        }
        if (node->isText) {
            spans.append(co_await pdfBuildTextSpans(node->text, renderMath, style, context));
            continue;
        }
        const QString &tag = node->tag;
        if (tag == QLatin1String("br")) {
            spans.append({QStringLiteral("\n"), style, std::nullopt});
        } else if (tag == QLatin1String("input")) {
            // Check boxes are drawn by pdfBuildList as the item's marker.
            continue;
        } else if (tag == QLatin1String("mk-math")) {
            // An explicit math element is rendered even where renderMath is false; that flag
            // governs dollar signs in plain text.
            spans.append(co_await pdfMathSpan(node->textContent(), style, context));
        } else if (tag == QLatin1String("img")) {
            const QString alt = node->attribute(u"alt").value_or(QString());
            const std::optional<MkMediaKind> kind = pdfMediaKind(*node, context);
            // No media kind means a picture, with the alternative text in its place if it can't be
            // built.
            if (!kind) {
                std::optional<PdfNotePicture> picture =
                    co_await pdfBuildImage(*node, kInlineImageWidest, context);
                spans.append(picture ? PdfInlineSpan{QString(), style, picture}
                                     : PdfInlineSpan{alt, style, std::nullopt});
            } else {
                const QString label = mkTrim(alt);
                const QString name = *kind == MkMediaKind::audio ? QStringLiteral("Audio")
                                                                 : QStringLiteral("Video");
                // A video with the alternative text "Talk" reads "[Video: Talk]", and one without
                // reads "[Video]".
                spans.append({label.isEmpty()
                                  ? QLatin1Char('[') + name + QLatin1Char(']')
                                  : QLatin1Char('[') + name + QStringLiteral(": ") + label
                                        + QLatin1Char(']'),
                              pdfMediaLinkStyle(style, *node), std::nullopt});
            }
        } else {
            // A copy for the children, so the siblings that follow keep the style from outside. An
            // element not named below passes the style on unchanged, and its children are still
            // exported.
            PdfSpanStyle inner = style;
            bool innerMath = renderMath;
            if (tag == QLatin1String("strong")) {
                inner.bold = true;
            } else if (tag == QLatin1String("em")) {
                inner.italic = true;
            } else if (tag == QLatin1String("del")) {
                inner.lineThrough = true;
            } else if (tag == QLatin1String("mark")) {
                inner.background = kHighlight;
            } else if (tag == QLatin1String("code")) {
                inner.size = 9;
                inner.monospace = true;
                // Dollar signs in code are part of the code and must not turn into formulas.
                innerMath = false;
            } else if (tag == QLatin1String("a")) {
                inner = pdfLinkStyle(inner);
                if (const std::optional<QString> href = node->attribute(u"href");
                    href && !href->isEmpty()) {
                    inner.link = PdfLinkTarget{*href, QString()};
                }
            }
            if (node->children) {
                spans.append(co_await pdfBuildInlineSpans(*node->children, innerMath, inner,
                                                          context, depth + 1));
            }
        }
    }
    co_return spans;
}

// Decides which children of a list item end its current line of text. An image isn't in the set,
// so within an item it stays in the line.
bool pdfIsBlockElement(const Node &node)
{
    static const QSet<QString> blocks{
        QStringLiteral("p"),  QStringLiteral("h1"),         QStringLiteral("h2"),
        QStringLiteral("h3"), QStringLiteral("h4"),         QStringLiteral("h5"),
        QStringLiteral("h6"), QStringLiteral("pre"),        QStringLiteral("blockquote"),
        QStringLiteral("ul"), QStringLiteral("ol"),         QStringLiteral("table"),
        QStringLiteral("hr")};
    return !node.isText && blocks.contains(node.tag);
}

// The first check box of an item, looked for inside its elements but not in nested lists.
const Node *pdfFindTaskInput(const Node &item)
{
    const Node *found = nullptr;
    if (item.children) {
        // The callback returns whether to go into a node's children. Nested lists are refused
        // because their boxes belong to their own items, and once a box is found the rest is
        // passed over.
        mkWalkHtmlExportNodes(*item.children, [&found](const Ptr &node) {
            if (found || node->isText) {
                return false;
            }
            if (node->isElement(u"input")) {
                found = node.get();
                return false;
            }
            return !node->isElement(u"ul") && !node->isElement(u"ol");
        });
    }
    return found;
}

// Gathers neighbouring inline children into a run and makes each run one text block. An item with
// "one", a strong "two" and a nested list gives a block for "one two" and then the list's block.
QCoro::Task<QList<PdfNoteBlock>> pdfBuildItemContent(const Node &item, const Context &context,
                                                     int depth)
{
    QList<PdfNoteBlock> blocks;
    QList<Ptr> run;
    // The lambda captures this frame by reference and is itself a coroutine, so each call has to
    // be awaited at once, while both still exist.
    const auto flushRun = [&]() -> QCoro::Task<void> {
        if (run.isEmpty()) {
            co_return;
        }
        const PdfSpanStyle plain;
        QList<PdfInlineSpan> spans = co_await pdfBuildInlineSpans(run, true, plain, context);
        // The spans were built from a copy of the run, which may now be emptied for the text after
        // the next block.
        run.clear();
        blocks.append(pdfRichTextBlock(std::move(spans), PdfTextStyle{}, context.text, 0));
    };
    if (item.children) {
        for (const Ptr &child : *item.children) {
            // pdfBuildList has already turned the box into the item's marker.
            if (child->isElement(u"input")) {
                continue;
            }
            if (!pdfIsBlockElement(*child)) {
                // The space between a task box and its text goes with the box.
                if (blocks.isEmpty() && run.isEmpty() && child->isText) {
                    const QString text = mkTrimLeft(child->text);
                    // Blank text at the head of an item is dropped altogether; otherwise it would
                    // open a run and print an empty line.
                    if (!text.isEmpty()) {
                        run.append(Node::makeText(text));
                    }
                    continue;
                }
                run.append(child);
                continue;
            }
            // The text collected so far has to come before the block that ends it.
            co_await flushRun();
            blocks.append(co_await pdfBuildBlocks(child, context, depth + 1));
        }
    }
    // Text after the last block, or an item with no blocks at all, is still waiting in the run.
    co_await flushRun();
    co_return blocks;
}

// Prepares a marker and the content for each direct li child, then returns one block that lays out
// the whole list. The depth is handed on as it is, since pdfBuildItemContent adds the level.
QCoro::Task<QList<PdfNoteBlock>> pdfBuildList(const Node &list, bool ordered,
                                              const Context &context, int depth)
{
    QList<const Node *> items;
    if (list.children) {
        for (const Ptr &child : *list.children) {
            if (child->isElement(u"li")) {
                items.append(child.get());
            }
        }
    }
    // Numbering begins at 1 when the start attribute is missing or isn't a number.
    qint64 first = 1;
    if (ordered) {
        bool ok = false;
        const qint64 start = list.attribute(u"start").value_or(QString()).toLongLong(&ok);
        if (ok) {
            first = start;
        }
    }
    const qint64 last = first + qint64(items.size()) - 1;
    // Room for the longest number, six points a digit plus eight, between 24 and 72. A list ending
    // at 100 gets 3 * 6 + 8 = 26 points; one ending at 99 would get 20 and is raised to 24.
    const double markerWidth =
        ordered ? std::clamp(double(QString::number(last).size()) * 6 + 8, 24.0, 72.0) : 24.0;

    struct Row
    {
        QString marker;
        QList<PdfNoteBlock> content;
    };
    QList<Row> rows;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const Node &item = *items.at(index);
        QString marker = ordered ? QString::number(first + index) + QLatin1Char('.')
                                 : QString(QChar(0x2022));
        // A box takes the place of the number in an ordered list too, while the count goes on
        // beneath it. The mere presence of "checked" ticks it, whatever its value.
        if (const Node *task = pdfFindTaskInput(item)) {
            marker = task->attribute(u"checked") ? QString(QChar(0x2611)) : QString(QChar(0x2610));
        }
        // Awaited apart from the braces: GCC 12 miscompiles a co_await inside them.
        QList<PdfNoteBlock> content = co_await pdfBuildItemContent(item, context, depth);
        rows.append(Row{marker, std::move(content)});
    }
    const PdfTextLayoutContext text = context.text;
    PdfNoteBlock block = [rows = std::move(rows), markerWidth, text](PdfPageFlow &flow, double x,
                                                                    double width) {
        // Past the narrowest content, markers overlap the text rather than push it off the page.
        const double indent = pdfIndentWithin(width, markerWidth);
        for (const Row &row : rows) {
            // The index that the item's first fragment will have, noted before the content is
            // added.
            const qsizetype first = flow.size();
            pdfLayOutBlocks(row.content, flow, x + indent, width - indent);
            // An item without content gets an empty line as tall as its marker, so there is a
            // fragment below to carry the marker.
            if (flow.size() == first) {
                PdfPageFlow::Fragment empty;
                empty.kind = PdfPageFlow::Kind::line;
                empty.x = x + indent;
                empty.width = width - indent;
                empty.height = pdfLayOutPlainText(row.marker, markerWidth, {}, text).height;
                flow.add(std::move(empty));
            }
            // The marker stands beside the item's first piece and moves with it.
            PdfPageFlow::Fragment &head = flow.fragment(first);
            const PdfLaidOutText marker = pdfLayOutPlainText(row.marker, markerWidth, {}, text);
            // The distance back from the first piece to the list's left edge. With the list at 54
            // and the text at 78 it is -24; if the item opens with a quote, whose text starts at
            // 93, it is -39, and the marker still lines up with the others.
            const double offset = x - head.x;
            head.text = row.marker + QLatin1Char(' ') + head.text;
            head.height = std::max(head.height, marker.height);
            // Wraps the piece's own painting, if it has one, and adds the marker. An item that
            // opens with a nested list is wrapped once per level, so each level's marker appears.
            // The painter is restored in between so that the content's settings don't reach the
            // marker.
            head.paint = [inner = head.paint, paintMarker = marker.paint,
                          offset](QPainter &painter, QPointF topLeft) {
                if (inner) {
                    painter.save();
                    inner(painter, topLeft);
                    painter.restore();
                }
                paintMarker(painter, topLeft + QPointF(offset, 0));
            };
        }
        flow.addSpace(8);
    };
    co_return QList<PdfNoteBlock>{std::move(block)};
}

// The text of each cell of every row of a table, header first.
QList<QStringList> pdfTableRows(const Node &table)
{
    QList<QStringList> rows;
    if (!table.children) {
        return rows;
    }
    mkWalkHtmlExportNodes(*table.children, [&rows](const Ptr &node) {
        if (node->isText || !node->isElement(u"tr")) {
            // Goes on into elements such as thead and tbody in search of rows, but not into text.
            return !node->isText;
        }
        QStringList cells;
        for (const Ptr &cell : node->children.value_or(QList<Ptr>())) {
            if (cell->isElement(u"th") || cell->isElement(u"td")) {
                // Cells are reduced to their text, so formatting, links and pictures inside them
                // are left out.
                cells.append(cell->textContent());
            }
        }
        rows.append(cells);
        // The walk doesn't enter a row, so a table inside a cell adds no rows here.
        return false;
    });
    return rows;
}

// Column widths that fill `width`: each column's one-line width when they all fit, else its
// widest word and a share of the rest by how much more it would take.
QList<double> pdfTableColumnWidths(const QList<QStringList> &rows, qsizetype columns,
                                   double width, const PdfTextLayoutContext &text)
{
    // Both sides together; it has to match twice the padding of five in pdfTableBlock.
    constexpr double padding = 10;
    QList<double> natural(columns, padding);
    QList<double> minimum(columns, padding);
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // Measured in the size and weight that pdfTableBlock draws with. A bold header is wider
        // than the same text in plain type, so the two places must change together.
        PdfTextStyle style;
        style.size = 9;
        style.bold = row == 0;
        for (qsizetype column = 0; column < rows.at(row).size(); ++column) {
            const PdfTextExtent extent = pdfMeasureText(rows.at(row).at(column), style, text);
            // The extra point makes the column slightly wider than its text and padding.
            natural[column] = std::max(natural[column], extent.natural + padding + 1);
            minimum[column] = std::max(minimum[column], extent.widestWord + padding + 1);
        }
    }
    double naturalSum = 0;
    double minimumSum = 0;
    for (qsizetype column = 0; column < columns; ++column) {
        naturalSum += natural[column];
        minimumSum += minimum[column];
    }
    QList<double> widths(columns);
    if (naturalSum <= width) {
        for (qsizetype column = 0; column < columns; ++column) {
            // Stretches the columns in proportion to fill the table: natural widths of 60 and 140
            // in 400 points become 120 and 280. The padding keeps the sum above zero.
            widths[column] = natural[column] * width / naturalSum;
        }
    } else if (minimumSum < width) {
        // Take minimums of 40 and 60, natural widths of 100 and 300, and 250 points to fill. There
        // are 150 points to spare and 300 wanted, so the columns get 40 + 150 * 60 / 300 = 70 and
        // 60 + 150 * 240 / 300 = 180. The divisor is positive because the natural sum exceeds the
        // width and the minimum sum lies below it.
        const double spare = width - minimumSum;
        const double wanted = naturalSum - minimumSum;
        for (qsizetype column = 0; column < columns; ++column) {
            widths[column] = minimum[column] + spare * (natural[column] - minimum[column]) / wanted;
        }
    } else {
        for (qsizetype column = 0; column < columns; ++column) {
            // Even the widest words don't fit, so the columns share the width equally.
            widths[column] = width / double(columns);
        }
    }
    return widths;
}

// Lays the table out row by row, each row one fragment as tall as its tallest cell. Column widths
// are worked out here and not while building, since they depend on the width that the surrounding
// block leaves.
PdfNoteBlock pdfTableBlock(QList<QStringList> rows, const PdfTextLayoutContext &text)
{
    return [rows = std::move(rows), text](PdfPageFlow &flow, double x, double width) {
        qsizetype columns = 0;
        for (const QStringList &row : rows) {
            columns = std::max(columns, row.size());
        }
        // Rows without any cell leave nothing to draw, and going on would divide by zero columns.
        if (columns == 0) {
            return;
        }
        const QList<double> widths = pdfTableColumnWidths(rows, columns, width, text);
        constexpr double padding = 5;
        for (qsizetype row = 0; row < rows.size(); ++row) {
            const bool header = row == 0;
            PdfTextStyle style;
            style.size = 9;
            style.bold = header;
            style.alignment = header ? Qt::AlignHCenter : Qt::AlignLeft;
            QList<PdfLaidOutText> cells;
            double height = 0;
            for (qsizetype column = 0; column < columns; ++column) {
                // A row shorter than the widest one gets empty cells, so the grid stays complete.
                const QString cellText = rows.at(row).value(column);
                PdfLaidOutText cell = pdfLayOutPlainText(
                    cellText, std::max(1.0, widths[column] - 2 * padding), style, text);
                height = std::max(height, cell.height);
                cells.append(std::move(cell));
            }
            height += 2 * padding;
            PdfPageFlow::Fragment fragment;
            fragment.kind = PdfPageFlow::Kind::tableRow;
            fragment.x = x;
            fragment.width = width;
            fragment.height = height;
            fragment.text = rows.at(row).join(QLatin1Char('|'));
            // Fill, text and border are painted in that order, so the header's background covers
            // neither its text nor its lines. Height and widths are copied because the painting
            // happens after this closure has returned.
            fragment.paint = [cells, widths, height, header](QPainter &painter, QPointF topLeft) {
                double left = topLeft.x();
                for (qsizetype column = 0; column < cells.size(); ++column) {
                    const QRectF cell(left, topLeft.y(), widths[column], height);
                    if (header) {
                        painter.fillRect(cell, kCodeBackground);
                    }
                    painter.save();
                    cells[column].paint(painter, cell.topLeft() + QPointF(padding, padding));
                    painter.restore();
                    painter.setPen(QPen(kRuleColor, 0.5));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRect(cell);
                    left += widths[column];
                }
            };
            flow.add(std::move(fragment));
        }
        flow.addSpace(10);
    };
}

// The line is one point thick in the middle of a 16-point band, with 7.5 points above and below
// it, and nine more points on each side separate the band from its neighbours.
PdfNoteBlock pdfRuleBlock()
{
    return [](PdfPageFlow &flow, double x, double width) {
        flow.addSpace(9);
        PdfPageFlow::Fragment band;
        band.kind = PdfPageFlow::Kind::rule;
        band.x = x;
        band.width = width;
        band.height = 16;
        band.paint = [width](QPainter &painter, QPointF topLeft) {
            painter.fillRect(QRectF(topLeft.x(), topLeft.y() + 7.5, width, 1), kRuleColor);
        };
        flow.add(std::move(band));
        flow.addSpace(9);
    };
}

// A highlighted span and its children as runs of the code box, in the highlight's colours,
// italics and weights over the style around them.
void pdfAppendHighlightRuns(const MkInlineSpan::Ptr &highlighted, const PdfSpanStyle &around,
                            QList<PdfInlineSpan> &runs)
{
    const MkInlineSpan::Ptr span = MkInlineSpan::expandStyleRuns(highlighted);
    PdfSpanStyle style = around;
    if (const MkTextStyle *own = span->styleOrNull()) {
        // A field that the span leaves unset keeps the value of the style around it.
        if (own->color) {
            style.color = QColor::fromRgba(*own->color);
        }
        if (own->italic) {
            style.italic = *own->italic;
        }
        if (own->fontWeight) {
            // The export knows just bold or not: 600 and up is bold, while a set weight of 500
            // switches off a bold taken over from outside.
            style.bold = *own->fontWeight >= 600;
        }
    }
    // A span's own text stands before its children, which keeps the code in reading order.
    if (!span->ownText().isEmpty()) {
        runs.append(PdfInlineSpan{span->ownText(), style, std::nullopt});
    }
    for (const MkInlineSpan::Ptr &child : span->children()) {
        pdfAppendHighlightRuns(child, style, runs);
    }
}

// The code in the code face, highlighted in the editor's light colours for its language.
QList<PdfInlineSpan> pdfCodeRuns(const QString &code, const std::optional<QString> &language)
{
    PdfSpanStyle plain;
    plain.monospace = true;
    QList<PdfInlineSpan> runs;
    const MkInlineSpan::Ptr highlighted =
        highlightCodeSpan(MkTextStyle{}, code, language, MkBrightness::light);
    if (highlighted) {
        pdfAppendHighlightRuns(highlighted, plain, runs);
    }
    // If highlighting gives no span or no text, the whole code goes in as one plain run, so the
    // box still shows it.
    if (runs.isEmpty()) {
        runs.append(PdfInlineSpan{code, plain, std::nullopt});
    }
    return runs;
}

// Sets code on a grey rounded box. The text is inset by ten points on each side, and the box is a
// decoration over the range of fragments that the code takes.
PdfNoteBlock pdfCodeBoxBlock(QString code, const std::optional<QString> &language,
                             const PdfTextLayoutContext &text)
{
    // The fence's last line feed ends the code; it opens no empty line of its own.
    if (code.endsWith(QLatin1Char('\n'))) {
        // One line feed goes; code that ends in two keeps an empty last line.
        code.chop(1);
    }
    // The runs are made once, as the closure is created, so the language needn't outlive this
    // call.
    return [runs = pdfCodeRuns(code, language), text](PdfPageFlow &flow, double x, double width) {
        constexpr double padding = 10;
        // The range opens before the top padding and closes after the bottom one, while the outer
        // space of ten is added after the box and stays outside it.
        const qsizetype first = flow.size();
        flow.addSpace(padding, false, true);
        PdfTextStyle style;
        style.size = 9;
        style.monospace = true;
        style.color = kCodeText;
        // Additional space between words would push columns lined up with blanks out of place.
        style.wordSpacing = 0;
        pdfAddRichText(flow, x + padding, std::max(1.0, width - 2 * padding), runs, style, text);
        flow.addSpace(padding, true);
        PdfPageFlow::Decoration box;
        box.kind = PdfPageFlow::Decoration::Kind::box;
        box.first = first;
        box.end = flow.size();
        box.x = x;
        box.width = width;
        box.paint = [](QPainter &painter, const QRectF &rect) {
            QPainterPath path;
            path.addRoundedRect(rect, 4, 4);
            painter.fillPath(path, kCodeBackground);
        };
        flow.addDecoration(std::move(box));
        flow.addSpace(10);
    };
}

// Lays the children out 15 points in, three for the bar and twelve of padding, and marks their
// range with a bar at the left edge. A quote inside a quote starts at the indented edge, so its
// bar stands beside the outer one.
PdfNoteBlock pdfQuoteBlock(QList<PdfNoteBlock> children)
{
    return [children = std::move(children)](PdfPageFlow &flow, double x, double width) {
        constexpr double bar = 3;
        constexpr double padding = 12;
        const qsizetype first = flow.size();
        const double indent = pdfIndentWithin(width, bar + padding);
        pdfLayOutBlocks(children, flow, x + indent, width - indent);
        PdfPageFlow::Decoration decoration;
        decoration.kind = PdfPageFlow::Decoration::Kind::bar;
        decoration.first = first;
        decoration.end = flow.size();
        decoration.x = x;
        decoration.width = bar;
        decoration.behind = false;
        decoration.paint = [](QPainter &painter, const QRectF &rect) {
            painter.fillRect(rect, kQuoteBar);
        };
        flow.addDecoration(std::move(decoration));
        flow.addSpace(10);
    };
}

PdfNoteBlock pdfHeadingBlock(QList<PdfInlineSpan> spans, int level, QString anchor,
                             const PdfTextLayoutContext &text)
{
    static constexpr double sizes[] = {22, 18, 15, 13, 12, 11};
    PdfTextStyle style;
    // Level 2 gives 18 points; a level outside 1 to 6 takes the nearest size and can't read past
    // the array.
    style.size = sizes[std::clamp(level, 1, 6) - 1];
    style.bold = true;
    style.color = kHeadingColor;
    return [spans = std::move(spans), style, text, level, anchor](PdfPageFlow &flow, double x,
                                                                  double width) {
        flow.addSpace(level == 1 ? 7 : 5, true, true);
        const qsizetype first = flow.size();
        pdfAddRichText(flow, x, width, spans, style, text);
        // The anchor goes on the heading's first fragment, where links from the table of contents
        // land. A heading that added nothing has no place to land on.
        if (!anchor.isEmpty() && first < flow.size()) {
            flow.fragment(first).destination = anchor;
        }
        // A heading never stands alone at the foot of a page.
        for (qsizetype index = first; index < flow.size(); ++index) {
            // Set on each piece, so a heading that wraps over several lines also holds together.
            flow.fragment(index).keepWithNext = true;
        }
        flow.addSpace(7, true, true);
    };
}

// One entry per heading, indented by its level, each a link to the heading.
PdfNoteBlock pdfTocBlock(const QList<PdfTocHeading> &headings, const PdfTextLayoutContext &text)
{
    struct Entry
    {
        QList<PdfInlineSpan> spans;
        double indent = 0;
    };
    QList<Entry> entries;
    for (const PdfTocHeading &heading : headings) {
        PdfSpanStyle style;
        style.color = kLinkColor;
        // An empty address with an anchor is a link within the document; links that lead out fill
        // the address and leave the anchor empty.
        style.link = PdfLinkTarget{QString(), heading.anchor};
        entries.append({{PdfInlineSpan{heading.text, style, std::nullopt}},
                        18.0 * std::clamp(heading.level - 1, 0, 5)});
    }
    return [entries = std::move(entries), text](PdfPageFlow &flow, double x, double width) {
        for (const Entry &entry : entries) {
            const double indent = pdfIndentWithin(width, entry.indent);
            flow.addSpace(2, false);
            pdfAddRichText(flow, x + indent, width - indent, entry.spans, PdfTextStyle{}, text);
            flow.addSpace(2, false);
        }
        flow.addSpace(9);
    };
}

} // namespace

// Lists the headings in the order of the walk and gives each an anchor and a text for the table of
// contents. The node is kept in the entry because pdfBuildBlocks looks an anchor up by the node's
// address, so the same tree has to be used for both.
QList<PdfTocHeading> pdfCollectTocHeadings(const QList<MkHtmlExportNode::Ptr> &nodes)
{
    QList<PdfTocHeading> headings;
    mkVisitHtmlExportNodes(nodes, [&headings](const Ptr &node) {
        const int level = node->isText ? 0 : mkHtmlExportHeadingLevel(*node);
        if (level == 0) {
            return;
        }
        const QString text = mkTrim(node->textContent());
        headings.append({node, level, text.isEmpty() ? QStringLiteral("Untitled heading") : text,
                         QStringLiteral("mk-heading-") + QString::number(headings.size() + 1)});
    });
    return headings;
}

// The marker must be the paragraph's one child and plain text: " [TOC] " counts, but "[toc] below"
// or a bold marker stays an ordinary paragraph.
bool pdfIsTocParagraph(const MkHtmlExportNode &paragraph)
{
    return paragraph.children && paragraph.children->size() == 1
           && paragraph.children->first()->isText
           && mkTrim(paragraph.children->first()->text).toLower() == QLatin1String("[toc]");
}

// Reads an image from an embedded asset, a data URI, the web or a file, in that order. The source
// is taken by value because an asset id is replaced by its data URI, which the next test then
// decodes. A failure of any kind gives no bytes and doesn't throw.
QCoro::Task<std::optional<QByteArray>> pdfLoadImageBytes(QString source, const Context &context)
{
    try {
        if (source.startsWith(QLatin1String("mk:"))) {
            source = context.assets.value(source.mid(3));
            if (source.isEmpty()) {
                co_return std::nullopt;
            }
        }
        if (source.startsWith(QLatin1String("data:"))) {
            co_return MkDataUri::parse(source).decodeBytes();
        }
        const QUrl url(source);
        if (mkIsHttpUrl(url)) {
            // The context's limits bound what a remote image may cost the export.
            co_return co_await mkBoundedHttpGet(url, context.remoteImageLimits);
        }
        QString path;
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            path = url.toLocalFile();
        } else {
            // The converter percent-encodes destinations; the file has the note's own name.
            path = QUrl::fromPercentEncoding(source.toUtf8());
            if (QFileInfo(path).isRelative() && context.filePath) {
                // A relative path starts from the note's folder: "my%20pic.png" in a note under
                // /notes becomes "/notes/my pic.png". For a note without a file the path stays
                // relative to the working directory.
                path = QFileInfo(*context.filePath).absoluteDir().filePath(path);
            }
            path = QDir::cleanPath(path);
        }
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            co_return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        // readAll returns what it got before an error, so a partly read file has to be caught
        // here.
        if (file.error() != QFileDevice::NoError) {
            co_return std::nullopt;
        }
        co_return bytes;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Turns one node into its blocks. The node is taken by value so that the pointer lives through the
// awaits, while the context must outlast the task. The depth grows with each level of quotes, list
// items and other containers.
QCoro::Task<QList<PdfNoteBlock>> pdfBuildBlocks(MkHtmlExportNode::Ptr node, const Context &context,
                                                int depth)
{
    QList<PdfNoteBlock> blocks;
    if (node->isText || depth > kDeepestNesting) {
        blocks.append(pdfPlainTextBlock(node->textContent(), context.text));
        co_return blocks;
    }
    const QString &tag = node->tag;
    const QList<Ptr> children = node->children.value_or(QList<Ptr>());
    // Named, not braced in the awaits below: GCC 12 miscompiles braced temporaries there.
    const PdfSpanStyle plain;
    // Tested before the general paragraph. Without headings the marker yields no block, so "[toc]"
    // itself isn't printed.
    if (tag == QLatin1String("p") && pdfIsTocParagraph(*node)) {
        if (!context.tocHeadings.isEmpty()) {
            blocks.append(pdfTocBlock(context.tocHeadings, context.text));
        }
    } else if (tag == QLatin1String("p")) {
        QList<PdfInlineSpan> spans = co_await pdfBuildInlineSpans(children, true, plain, context);
        blocks.append(pdfRichTextBlock(std::move(spans), PdfTextStyle{}, context.text, 9));
    } else if (const int level = mkHtmlExportHeadingLevel(*node); level > 0) {
        QList<PdfInlineSpan> spans = co_await pdfBuildInlineSpans(children, true, plain, context);
        blocks.append(pdfHeadingBlock(std::move(spans), level,
                                      context.anchors.value(node.get()), context.text));
    } else if (tag == QLatin1String("pre")) {
        const std::optional<QString> language = noteExportCodeLanguage(*node);
        const QString code = node->textContent();
        // Stays empty for ordinary code, and also when the drawing fails; both end in the code box
        // below, so a diagram that can't be drawn shows its source.
        std::optional<NoteExportVisual> visual;
        if (language == QLatin1String("mk-scratch")) {
            visual = co_await noteExportGuardedVisual(
                context.visuals->renderScratch(code, context.assets));
        } else if (language == QLatin1String("mermaid") || language == QLatin1String("mmd")) {
            visual = co_await noteExportGuardedVisual(context.visuals->renderMermaid(code));
        }
        std::optional<PdfNotePicture> picture;
        if (visual) {
            // At most 420 points high and 480 wide.
            picture = co_await pdfBuildVisual(*visual, 420, kBlockImageWidest, context);
        }
        blocks.append(picture ? pdfPictureBlock(std::move(*picture), 10)
                              : pdfCodeBoxBlock(code, language, context.text));
    } else if (tag == QLatin1String("blockquote")) {
        QList<PdfNoteBlock> inner;
        for (const Ptr &child : children) {
            inner.append(co_await pdfBuildBlocks(child, context, depth + 1));
        }
        blocks.append(pdfQuoteBlock(std::move(inner)));
    } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
        blocks.append(co_await pdfBuildList(*node, tag == QLatin1String("ol"), context, depth));
    } else if (tag == QLatin1String("table")) {
        QList<QStringList> rows = pdfTableRows(*node);
        // A table without rows leaves no block and no gap.
        if (!rows.isEmpty()) {
            blocks.append(pdfTableBlock(std::move(rows), context.text));
        }
    } else if (tag == QLatin1String("hr")) {
        blocks.append(pdfRuleBlock());
    } else if (tag == QLatin1String("img")) {
        std::optional<PdfNotePicture> picture =
            co_await pdfBuildImage(*node, kBlockImageWidest, context);
        blocks.append(picture ? pdfPictureBlock(std::move(*picture), 0)
                              : pdfPlainTextBlock(node->attribute(u"alt").value_or(QString()),
                                                  context.text));
    } else {
        // An element without a layout of its own gives the blocks of its children in order.
        for (const Ptr &child : children) {
            blocks.append(co_await pdfBuildBlocks(child, context, depth + 1));
        }
    }
    co_return blocks;
}
