/*
 * Turns a note's Markdown into PDF bytes in two stages. The layout stage splits off the embedded
 * assets, parses the body into a node tree, points relative images at local files, checks the
 * fonts, then measures blocks into a page flow and paginates it. The painting stage replays that
 * flow page by page into a writer backed by a memory buffer, then edits the finished bytes. Both
 * stages share one writer: text is measured against it before being painted on it, so it has to
 * exist before the first block is built.
 */
#include "editor/note_export/pdf/mk_pdf_note_renderer.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/note_export/mk_note_export_link_filters.h"
#include "editor/note_export/mk_note_export_sources.h"
#include "editor/note_export/pdf/mk_pdf_note_blocks.h"
#include "editor/note_export/pdf/mk_pdf_note_fonts.h"
#include "editor/note_export/pdf/mk_pdf_rich_text.h"
#include "editor/note_export/pdf/mk_pdf_unsupported_glyphs_exception.h"
#include "editor/note_export/pdf/mk_pdf_writer_output.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace {

using Ptr = MkHtmlExportNode::Ptr;

// Points kept free between the foot of the content and the footer; layout() takes them off the
// page's content height.
constexpr double kFooterGap = 6;

// "n / N" in 9 points grey at the right.
PdfTextStyle pdfFooterStyle()
{
    // Used both to measure the footer in layout() and to draw it in paint(), so the reserved
    // height matches the drawn one.
    PdfTextStyle style;
    style.size = 9;
    style.color = QColor(0x75, 0x75, 0x75);
    style.alignment = Qt::AlignRight;
    // Wide enough that text extraction keeps "2 / 3" apart: it joins short words closer than
    // about half the font size.
    style.wordSpacing = 3;
    return style;
}

// Relative image sources of a cloud note become file URIs of the copies the resolver gives.
QCoro::Task<void> pdfResolveRelativeResources(QList<Ptr> nodes,
                                              NoteExportResourceResolver resolve)
{
    // Collected first because the visitor is a plain callback that cannot suspend, while resolving
    // an image needs co_await.
    QList<Ptr> images;
    mkVisitHtmlExportNodes(nodes, [&images](const Ptr &node) {
        if (node->isElement(u"img")) {
            images.append(node);
        }
    });
    for (const Ptr &image : images) {
        const QString source = image->attribute(u"src").value_or(QString());
        const QString reference = noteExportSourceWithoutSizeFragment(source);
        if (reference.isEmpty() || noteExportHasUriScheme(reference)
            || QDir::isAbsolutePath(reference)) {
            continue;
        }
        std::optional<QString> path;
        try {
            // The resolver gets the decoded path: "my%20cat.png" is asked for as "my cat.png".
            path = co_await resolve(QUrl::fromPercentEncoding(reference.toUtf8()));
        } catch (...) {
            // An unresolved reference is read against the note's folder, or shows its alt text.
            continue;
        }
        if (path && !path->isEmpty()) {
            // What was cut off the end of the source goes back behind the new URI. The nodes are
            // shared pointers, so the caller's tree sees the change.
            image->setAttribute(QStringLiteral("src"), QUrl::fromLocalFile(*path).toString()
                                                           + source.mid(reference.size()));
        }
    }
}

} // namespace

PdfNoteLayout::PdfNoteLayout(PdfExportSettings settings, QString title)
    : m_settings(settings), m_buffer(std::make_unique<QBuffer>())
{
    m_buffer->open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(m_buffer.get());
    // One device unit is one point.
    m_writer->setResolution(72);
    const QPageSize pageSize = settings.paperSize() == PdfExportPaperSize::a4
                                   ? QPageSize(QSizeF(210, 297), QPageSize::Millimeter,
                                               QStringLiteral("A4"))
                                   : QPageSize(QSizeF(8.5, 11), QPageSize::Inch,
                                               QStringLiteral("Letter"));
    // Zero margins put the painter's origin at the corner of the sheet. paint() adds the note's
    // margin itself, so a margin here would count twice.
    const QPageLayout layout(pageSize,
                             settings.orientation() == PdfExportOrientation::portrait
                                 ? QPageLayout::Portrait
                                 : QPageLayout::Landscape,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    m_writer->setPageLayout(layout);
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("Mnemark"));
    const QSizeF page = settings.pageFormat();
    m_flow = std::make_unique<PdfPageFlow>(page.width() - 2 * settings.marginPoints());
}

PdfNoteLayout::~PdfNoteLayout() = default;

// Expects a paginated flow and works once per layout, because it gives up the writer that the
// pieces were measured against.
QByteArray PdfNoteLayout::paint()
{
    const QSizeF page = m_settings.pageFormat();
    const double margin = m_settings.marginPoints();
    const PdfTextLayoutContext text{m_fonts, m_writer.get()};
    const PdfTextStyle footerStyle = pdfFooterStyle();
    {
        QPainter painter;
        if (!painter.begin(m_writer.get())) {
            throw MkStateException(QStringLiteral("Could not start the PDF writer"));
        }
        const int count = m_flow->pageCount();
        for (int index = 0; index < count; ++index) {
            // The writer opens with its first page ready, so a new one is requested only from the
            // second page on.
            if (index > 0 && !m_writer->newPage()) {
                throw MkStateException(QStringLiteral("Could not add a page to the PDF"));
            }
            m_flow->paintPage(painter, index, QPointF(margin, margin));
            if (m_settings.includePageNumbers()) {
                const QString number = QString::number(index + 1) + QStringLiteral(" / ")
                                       + QString::number(count);
                const PdfLaidOutText footer =
                    pdfLayOutPlainText(number, m_flow->width(), footerStyle, text);
                painter.save();
                // The footer's bottom edge rests on the bottom margin. The painter is saved around
                // it because painting laid-out text translates the painter.
                footer.paint(painter, QPointF(margin, page.height() - margin - footer.height));
                painter.restore();
            }
        }
        if (!painter.end()) {
            throw MkStateException(QStringLiteral("Could not finish the PDF"));
        }
    }
    // The writer points at the buffer, so it goes first; only then is the buffer closed and its
    // data taken.
    m_writer.reset();
    m_buffer->close();
    QByteArray bytes = m_buffer->data();
    pdfWritePageBoxes(bytes, m_settings.pageFormat());
    pdfTagSubsetFontNames(bytes);
    // A file whose links cannot be added is still the note; it only lacks them.
    pdfAppendLinks(bytes, m_flow->links(QPointF(margin, margin)), page);
    return bytes;
}

MkHttpGetLimits PdfNoteRenderer::defaultRemoteImageLimits()
{
    MkHttpGetLimits limits;
    limits.transferTimeout = std::chrono::milliseconds(15000);
    limits.maxBodyBytes = 20LL * 1024 * 1024;
    return limits;
}

QList<MkHtmlExportNode::Ptr> PdfNoteRenderer::parse(const QString &body)
{
    MkMarkdownHtmlConverter::Options options;
    options.webExtensions = false;
    options.escapeText = false;
    options.inlineSyntaxes = true;
    return MkMarkdownHtmlConverter::parse(
        filterTodoLinksForExport(filterRecallCardLinksForExport(body)), options);
}

QList<char32_t> PdfNoteRenderer::unsupportedRunes(const QList<MkHtmlExportNode::Ptr> &nodes,
                                                  const PdfNoteFonts &fonts)
{
    QList<char32_t> found;
    QSet<char32_t> seen;
    QSet<char32_t> covered;
    // The callback's result says whether to go into a node's children: elements are entered except
    // images, and text has none.
    mkWalkHtmlExportNodes(nodes, [&](const Ptr &node) {
        if (!node->isText) {
            return !node->isElement(u"img");
        }
        const QString &text = node->text;
        for (qsizetype at = 0; at < text.size(); ++at) {
            char32_t codePoint = text.at(at).unicode();
            // A surrogate pair counts as one code point: D83D DE00 becomes U+1F600 and its second
            // half is skipped. A lone surrogate is checked as it stands.
            if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size()
                && text.at(at + 1).isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
                ++at;
            }
            // Asking seven fonts is the slow part; each code point is asked once.
            if (covered.contains(codePoint) || seen.contains(codePoint)
                || PdfNoteFonts::isInvisibleFormatting(codePoint)) {
                continue;
            }
            if (fonts.covers(codePoint)) {
                covered.insert(codePoint);
                continue;
            }
            // The set answers repeats quickly while the list keeps the order of first meeting.
            seen.insert(codePoint);
            found.append(codePoint);
        }
        return false;
    });
    return found;
}

QCoro::Task<std::unique_ptr<PdfNoteLayout>>
PdfNoteRenderer::layout(QString source, NoteExportResourceResolver resolveResource,
                        PdfExportSettings settings, std::optional<QString> filePath, QString title,
                        NoteExportVisualRenderer &visuals, MkHttpGetLimits remoteImageLimits)
{
    // Assets leave the text before parsing, so their data is not laid out as content; blocks look
    // them up by id in the context.
    const MkExtractedAssets extracted = MkMarkdownAssetCodec::extractAssetBlock(source);
    PdfNoteBuildContext context;
    for (const auto &[id, dataUri] : extracted.assets) {
        context.assets.insert(id, dataUri);
    }
    context.filePath = std::move(filePath);
    context.visuals = &visuals;
    context.remoteImageLimits = remoteImageLimits;
    const QList<Ptr> nodes = parse(extracted.body);
    // Without a resolver the sources stay as written. With one, they must be rewritten before any
    // block reads them.
    if (resolveResource) {
        co_await pdfResolveRelativeResources(nodes, resolveResource);
    }
    // Headings are gathered from the whole tree first, so a block can link to a heading further
    // down. Anchors are keyed by raw node address, which holds while `nodes` is alive.
    context.tocHeadings = pdfCollectTocHeadings(nodes);
    for (const PdfTocHeading &heading : context.tocHeadings) {
        context.anchors.insert(heading.element.get(), heading.anchor);
    }
    const std::shared_ptr<const PdfNoteFonts> fonts = PdfNoteFonts::load();
    if (QList<char32_t> unsupported = unsupportedRunes(nodes, *fonts); !unsupported.isEmpty()) {
        throw PdfUnsupportedGlyphsException(std::move(unsupported));
    }
    auto result = std::make_unique<PdfNoteLayout>(settings, std::move(title));
    // paint() builds its own text context from these fonts for the footer.
    result->m_fonts = fonts;
    // The context borrows the writer as its measuring device, so `result` has to outlive every use
    // of it.
    context.text = PdfTextLayoutContext{fonts, result->m_writer.get()};

    // Building may wait for other work; the finished blocks are then run in document order without
    // suspending, each adding its pieces to the flow.
    QList<PdfNoteBlock> blocks;
    for (const Ptr &node : nodes) {
        blocks.append(co_await pdfBuildBlocks(node, context));
    }
    PdfPageFlow &flow = *result->m_flow;
    for (const PdfNoteBlock &block : blocks) {
        block(flow, 0, flow.width());
    }
    const double margin = settings.marginPoints();
    // With a page 842 high, a margin of 50 and a footer of 12, the content gets 842 - 100 - 12 - 6
    // = 724. It ends at 774, and the footer starts at 780.
    double contentHeight = settings.pageFormat().height() - 2 * margin;
    if (settings.includePageNumbers()) {
        // The real page count is unknown until pagination, which needs this height; any number on
        // a single line is equally high.
        const double footerHeight = pdfLayOutPlainText(QStringLiteral("1 / 1"), flow.width(),
                                                       pdfFooterStyle(), context.text)
                                        .height;
        contentHeight -= footerHeight + kFooterGap;
    }
    flow.paginate(contentHeight);
    co_return result;
}

QCoro::Task<QByteArray> PdfNoteRenderer::render(QString source,
                                                NoteExportResourceResolver resolveResource,
                                                PdfExportSettings settings,
                                                std::optional<QString> filePath, QString title,
                                                NoteExportVisualRenderer &visuals,
                                                MkHttpGetLimits remoteImageLimits)
{
    // `visuals` is held by reference through the whole layout, so the caller keeps it alive until
    // this task ends.
    std::unique_ptr<PdfNoteLayout> laidOut =
        co_await layout(std::move(source), std::move(resolveResource), settings,
                        std::move(filePath), std::move(title), visuals, remoteImageLimits);
    co_return laidOut->paint();
}
