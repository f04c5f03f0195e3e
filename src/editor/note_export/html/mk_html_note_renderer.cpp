/*
 * Renders a note's Markdown source into one HTML page. The asset block is split off, to-do and
 * recall card links are filtered, and the rest is parsed into a node tree with marks. Headings get
 * their final ids first, because the table of contents links to them; then the marked contents
 * paragraphs, code blocks, formulas and images are replaced in place, one after another, and the
 * tree is written between a fixed page head and tail. The steps are coroutines that share a
 * context of references into the outer coroutine's frame, so that frame must live until they have
 * finished.
 */
#include "editor/note_export/html/mk_html_note_renderer.h"

#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/note_export/html/mk_html_export_writer.h"
#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/note_export/mk_note_export_link_filters.h"
#include "editor/note_export/mk_note_export_sources.h"
#include "foundation/mk_text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace {

using Node = MkHtmlExportNode;
using Ptr = MkHtmlExportNode::Ptr;
using Layout = MkHtmlExportNode::Layout;
using TocHeading = HtmlNoteRenderer::TocHeading;

// What the transforms share during one render. Apart from the table of contents it holds
// references, so the headings, assets, resolver and visual renderer must outlive every await that
// uses it.
struct RenderContext
{
    // The table of contents, built at its first place and shared by every later one.
    mutable Ptr toc;
    const QList<TocHeading> &headings;
    const NoteExportVisualRenderer::Assets &assets;
    const NoteExportResourceResolver &resolveResource;
    NoteExportVisualRenderer &visuals;
};

// The marker must be the paragraph's single child, but may be wrapped: an emphasised "[TOC]"
// counts, since the text of the child's whole subtree is compared, trimmed and without regard to
// case. "[toc] and more" does not count.
bool isTocParagraph(const Node &node)
{
    if (!node.isElement(u"p") || !node.children || node.children->size() != 1) {
        return false;
    }
    // A long text cannot be the marker; most paragraphs are rejected without a copy.
    const Node &child = *node.children->first();
    if (child.isText && child.text.size() > 64) {
        return false;
    }
    return mkTrim(child.textContent()).toLower() == QLatin1String("[toc]");
}

// Builds a flat list of links; the level shows only in each link's class, which the style sheet
// indents. Without headings the result is an empty "nav".
Ptr buildToc(const QList<TocHeading> &headings)
{
    QList<Ptr> links;
    for (const TocHeading &heading : headings) {
        // The heading's text was collected from text nodes in the form in which they are written,
        // so it goes into a text node without being escaped again. The id is an attribute value,
        // which the writer escapes.
        links.append(Node::makeElement(
            QStringLiteral("a"),
            {{QStringLiteral("href"), QLatin1Char('#') + heading.id},
             {QStringLiteral("class"), QLatin1String("mk-toc-level-") + QString::number(heading.level)}},
            QList<Ptr>{Node::makeText(heading.text)}, Layout::block));
    }
    return Node::makeElement(QStringLiteral("nav"),
                             {{QStringLiteral("class"), QStringLiteral("mk-toc")}}, links,
                             Layout::container);
}

// Width and height are left out when the visual has none, and are otherwise rounded to whole
// numbers: 120.4 becomes "120" and 120.5 becomes "121".
Ptr visualImage(const NoteExportVisual &visual, const QString &alt, const QString &className,
                Layout layout)
{
    QList<Node::Attribute> attributes{{QStringLiteral("class"), className},
                                      {QStringLiteral("src"), visual.dataUri()},
                                      // Plain here: the writer escapes every value once.
                                      {QStringLiteral("alt"), alt}};
    if (visual.width()) {
        attributes.append({QStringLiteral("width"), QString::number(std::llround(*visual.width()))});
    }
    if (visual.height()) {
        attributes.append(
            {QStringLiteral("height"), QString::number(std::llround(*visual.height()))});
    }
    // No child list, so that the writer closes the image with " />".
    return Node::makeElement(QStringLiteral("img"), attributes, std::nullopt, layout);
}

std::optional<QString> dataUriMimeType(const QString &source)
{
    if (!source.startsWith(QLatin1String("data:"))) {
        return std::nullopt;
    }
    static const QRegularExpression typeEnd(QStringLiteral("[;,]"));
    // The search starts at 5, the length of "data:". In "data:image/png;base64,AA" the semicolon
    // is at 14, so nine characters from 5 give "image/png".
    const qsizetype end = source.indexOf(typeEnd, 5);
    const QString type = source.mid(5, end < 0 ? -1 : end - 5);
    // "data:,x" names no type: its comma is at 5, which leaves an empty string.
    if (type.isEmpty()) {
        return std::nullopt;
    }
    return type;
}

// Returns the first capture as typed in the source, without turning it into a number.
std::optional<QString> imageDimension(const QString &source, const QRegularExpression &pattern)
{
    // A cheap test that spares most sources the regular expression, as both patterns need an
    // equals sign.
    if (!source.contains(QLatin1Char('='))) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = pattern.match(source);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1);
}

// Gives the file behind a reference as a base64 data URI, or none when it cannot be resolved,
// opened or read. The source is taken by value so that it lives in the coroutine's frame across
// the await; the resolver is a reference and must outlive the task.
QCoro::Task<std::optional<QString>> resolvedDataUri(QString source,
                                                    const NoteExportResourceResolver &resolve)
{
    try {
        // The converter percent-encodes destinations; the resolver wants the note's reference.
        const QString reference = QUrl::fromPercentEncoding(source.toUtf8());
        const std::optional<QString> path = co_await resolve(reference);
        if (!path || path->isEmpty()) {
            co_return std::nullopt;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            co_return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        // readAll() reports no failure itself and may return only part of the file, so the error
        // state decides whether the bytes are used.
        if (file.error() != QFileDevice::NoError) {
            co_return std::nullopt;
        }
        // The type comes from the path's extension, not from the bytes.
        co_return QLatin1String("data:") + HtmlNoteRenderer::mimeTypeForPath(*path)
            + QLatin1String(";base64,") + QString::fromLatin1(bytes.toBase64());
    } catch (...) {
        // An unreadable resource stays a reference.
        co_return std::nullopt;
    }
}

// Finds the final source of an image node and then decides by media kind: audio and video become a
// new player element, anything else stays the same image node with its attributes updated. The
// source may come from the note's own assets, from a resolved relative file, or stay as it was.
QCoro::Task<Ptr> transformEmbed(Ptr image, const RenderContext &context)
{
    const QString original = image->attribute(u"src").value_or(QString());
    QString source = noteExportSourceWithoutSizeFragment(original);
    // An asset reference is "mk:" and an id; mid(3) drops the prefix, and the assets map the id to
    // its data URI.
    if (source.startsWith(QLatin1String("mk:")) && context.assets.contains(source.mid(3))) {
        source = context.assets.value(source.mid(3));
    } else if (context.resolveResource && !source.isEmpty() && !noteExportHasUriScheme(source)
               && !QDir::isAbsolutePath(source)) {
        const std::optional<QString> dataUri =
            co_await resolvedDataUri(source, context.resolveResource);
        // A file that could not be read leaves the reference in place, so the page still names it.
        if (dataUri) {
            source = *dataUri;
        }
    }
    // Judged after the source was replaced, so that a data URI's own type can be used as well.
    const std::optional<MkMediaKind> kind = mediaKindForSource(source, dataUriMimeType(source));
    if (!kind) {
        image->setAttribute(QStringLiteral("src"), source);
        // The name must stand at the start or after "&" or "#": "a.png#width=320&height=200.5"
        // gives "320" and "200.5", while "maxwidth=10" gives nothing.
        static const QRegularExpression width(QStringLiteral("(?:^|[&#])width=(\\d+(?:\\.\\d+)?)"));
        static const QRegularExpression height(
            QStringLiteral("(?:^|[&#])height=(\\d+(?:\\.\\d+)?)"));
        // Read from the original source, because the size fragment was cut from the one in use.
        if (const auto dimension = imageDimension(original, width)) {
            image->setAttribute(QStringLiteral("width"), *dimension);
        }
        if (const auto dimension = imageDimension(original, height)) {
            image->setAttribute(QStringLiteral("height"), *dimension);
        }
        co_return image;
    }
    // The image's other attributes, its alternative text among them, are not carried over. The
    // empty "controls" value is still a value, so it is written as controls="", and the default
    // empty child list gives the element an end tag.
    co_return Node::makeElement(kind == MkMediaKind::audio ? QStringLiteral("audio")
                                                           : QStringLiteral("video"),
                                {{QStringLiteral("src"), source},
                                 {QStringLiteral("controls"), QString()},
                                 {QStringLiteral("preload"), QStringLiteral("metadata")}});
}

// Returns the block unchanged when it has no language, when the language has no visual, or when no
// visual came back, so the reader still gets the code.
QCoro::Task<Ptr> transformCodeBlock(Ptr pre, const RenderContext &context)
{
    const std::optional<QString> language = noteExportCodeLanguage(*pre);
    if (!language) {
        co_return pre;
    }
    // The tree holds escaped text, but the visual renderers need the source: "A --&gt; B" must
    // reach them as "A --> B".
    const QString text = MkHtmlExportWriter::decodeEntities(pre->textContent());
    std::optional<NoteExportVisual> visual;
    QString alt;
    if (*language == QLatin1String("mk-scratch")) {
        alt = QStringLiteral("Scratch board");
        visual = co_await noteExportGuardedVisual(context.visuals.renderScratch(text, context.assets));
    } else if (*language == QLatin1String("mermaid") || *language == QLatin1String("mmd")) {
        alt = QStringLiteral("Mermaid diagram");
        visual = co_await noteExportGuardedVisual(context.visuals.renderMermaid(text));
    }
    if (!visual) {
        co_return pre;
    }
    co_return visualImage(*visual, alt, QStringLiteral("mk-block-visual"), Layout::block);
}

// Replaces a formula by an image, or by inline code in dollar signs when no visual came back.
QCoro::Task<Ptr> transformMath(Ptr math, const RenderContext &context)
{
    const QString escapedTex = math->textContent();
    const QString tex = MkHtmlExportWriter::decodeEntities(escapedTex);
    const std::optional<NoteExportVisual> visual =
        co_await noteExportGuardedVisual(context.visuals.renderMath(tex));
    if (visual) {
        // The alternative text takes the decoded formula, since the writer escapes attribute
        // values. Passing the escaped one would write "a<b" as "a&amp;lt;b".
        co_return visualImage(*visual, QLatin1Char('$') + tex + QLatin1Char('$'),
                              QStringLiteral("mk-inline-math"), Layout::inlineFlow);
    }
    // A text node is written as it is, so the fallback needs the escaped formula.
    const QString code = QLatin1Char('$') + escapedTex + QLatin1Char('$');
    co_return Node::makeElement(QStringLiteral("code"), {}, QList<Ptr>{Node::makeText(code)});
}

// Replaces elements in document order, awaiting each visual before the next. Only the marked
// code blocks, formulas, images and paragraphs can change; the tree itself is not walked.
QCoro::Task<void> transformNodes(MkHtmlExportTree &tree, const RenderContext &context)
{
    using Kind = MkHtmlExportMark::Kind;
    for (const MkHtmlExportMark &mark : std::as_const(tree.marks)) {
        if (mark.kind != Kind::paragraph && mark.kind != Kind::codeBlock && mark.kind != Kind::math
            && mark.kind != Kind::image) {
            continue;
        }
        // This reads the marked node before the tree is searched for it, which relies on the
        // tree's "detached" list keeping removed nodes alive.
        if (mark.kind == Kind::paragraph && !isTocParagraph(*mark.node)) {
            continue;
        }
        // A paragraph that an alert emptied has left the tree.
        const auto place = tree.locate(mark);
        if (!place) {
            continue;
        }
        // One node is put in place of one node, so no list changes its length here and the indexes
        // noted in later marks still hold.
        auto [list, index] = *place;
        switch (mark.kind) {
        case Kind::paragraph:
            // The same node may then stand in several lists, so a change made to it at one place
            // would show at all of them.
            if (!context.toc) {
                context.toc = buildToc(context.headings);
            }
            (*list)[index] = context.toc;
            break;
        case Kind::codeBlock:
            (*list)[index] = co_await transformCodeBlock(list->at(index), context);
            break;
        case Kind::math:
            (*list)[index] = co_await transformMath(list->at(index), context);
            break;
        // Only images get here; the test at the top of the loop has passed over the remaining
        // kinds.
        default:
            (*list)[index] = co_await transformEmbed(list->at(index), context);
            break;
        }
    }
}

// Built once and shared by later pages. The class names must match those given to the visuals and
// the table of contents above. Contents links are indented by 18px for each level below the first:
// level 3 gets 36px and level 6 gets 90px.
const QStringList &styleSheetRules()
{
    static const QStringList rules{
        QStringLiteral(":root { color-scheme: light; font-family: -apple-system, "
                       "BlinkMacSystemFont, \"Segoe UI\", sans-serif; line-height: 1.6; color: "
                       "#1f2933; background: #f7f7f4; }"),
        QStringLiteral("body { margin: 0; padding: 32px 18px; }"),
        QStringLiteral("main { max-width: 860px; margin: 0 auto; background: #fff; padding: 40px "
                       "48px; border: 1px solid #ddd8cf; border-radius: 8px; }"),
        QStringLiteral("h1, h2, h3, h4, h5, h6 { line-height: 1.25; color: #18212b; }"),
        QStringLiteral("a { color: #1463a5; }"),
        QStringLiteral("code { font-family: \"Cascadia Code\", Consolas, monospace; background: "
                       "#f1f3f5; padding: .12em .32em; border-radius: 4px; }"),
        QStringLiteral("pre { overflow-x: auto; background: #f1f3f5; padding: 16px; "
                       "border-radius: 6px; }"),
        QStringLiteral("pre code { padding: 0; background: transparent; }"),
        QStringLiteral("blockquote { margin-left: 0; padding-left: 18px; border-left: 4px solid "
                       "#c8d2dc; color: #52606d; }"),
        QStringLiteral("mark { background: rgba(255, 241, 118, .55); }"),
        QStringLiteral(".mk-block-visual { display: block; max-width: 100%; height: auto; margin: "
                       "0 0 16px; }"),
        QStringLiteral(".mk-inline-math { display: inline-block; width: auto; max-width: 100%; "
                       "height: 1.45em; vertical-align: -.3em; }"),
        QStringLiteral(".mk-toc { margin: 0 0 18px; }"),
        QStringLiteral(".mk-toc a { display: block; text-decoration: none; }"),
        QStringLiteral(".mk-toc-level-2 { margin-left: 18px; } .mk-toc-level-3 { margin-left: "
                       "36px; }"),
        QStringLiteral(".mk-toc-level-4 { margin-left: 54px; } .mk-toc-level-5 { margin-left: "
                       "72px; } .mk-toc-level-6 { margin-left: 90px; }"),
        QStringLiteral("img, video { max-width: 100%; height: auto; }"),
        QStringLiteral("audio { width: min(100%, 520px); }"),
        QStringLiteral("table { border-collapse: collapse; width: 100%; overflow-wrap: anywhere; }"),
        QStringLiteral("th, td { border: 1px solid #d6d3cb; padding: 8px 10px; text-align: left; "
                       "vertical-align: top; }"),
        QStringLiteral("th { background: #f1f3f5; }"),
        QStringLiteral("@media (max-width: 720px) { body { padding: 0; } main { border: 0; "
                       "border-radius: 0; padding: 24px 18px; } }"),
    };
    return rules;
}

// The page up to its body, ending with a line feed, and the page after the body.
QString pageHead(const QString &escapedTitle)
{
    // The title goes in as it is, so the caller must have escaped it.
    QStringList lines{
        QStringLiteral("<!doctype html>"),
        QStringLiteral("<html lang=\"en\">"),
        QStringLiteral("<head>"),
        QStringLiteral("  <meta charset=\"utf-8\">"),
        QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
        QLatin1String("  <title>") + escapedTitle + QLatin1String("</title>"),
        QStringLiteral("  <style>"),
    };
    for (const QString &rule : styleSheetRules()) {
        lines.append(QLatin1String("    ") + rule);
    }
    // join() puts line feeds only between entries, so the empty last entry is what makes the head
    // end with one. The writer relies on this to start the body without a blank line.
    lines.append({QStringLiteral("  </style>"), QStringLiteral("</head>"), QStringLiteral("<body>"),
                  QStringLiteral("  <main>"), QString()});
    return lines.join(QLatin1Char('\n'));
}

// Starts with a line feed so that the closing tag gets its own line even after a body that does
// not end with one.
constexpr QLatin1StringView kPageTail("\n  </main>\n</body>\n</html>\n");

} // namespace

// The source, resolver and title are taken by value and so live in this coroutine's frame; the
// visual renderer is a reference that the caller must keep alive until the task has finished.
QCoro::Task<QString> HtmlNoteRenderer::render(QString source,
                                              NoteExportResourceResolver resolveResource,
                                              QString title, NoteExportVisualRenderer &visuals)
{
    const MkExtractedAssets extracted = MkMarkdownAssetCodec::extractAssetBlock(source);
    NoteExportVisualRenderer::Assets assets;
    for (const auto &[id, dataUri] : extracted.assets) {
        assets.insert(id, dataUri);
    }
    const QString body = filterTodoLinksForExport(filterRecallCardLinksForExport(extracted.body));
    const MkMarkdownHtmlConverter::Options options;
    MkHtmlExportTree tree = MkMarkdownHtmlConverter::parseTree(body, options);
    QList<Ptr> &nodes = tree.nodes;
    // Must come before the transforms: they build the table of contents from this list, and they
    // turn formulas into images, whose text would then be missing from a heading's entry.
    const QList<TocHeading> headings = prepareHeadings(nodes);
    const RenderContext context{nullptr, headings, assets, resolveResource, visuals};
    co_await transformNodes(tree, context);
    // The body is written straight into the page, which has room for about what a note's text
    // grows to, so a long note's page is neither copied nor grown step by step.
    QString page = pageHead(MkHtmlExportWriter::escapeHtml(title));
    // For a body of 10000 units this leaves room for 15000 besides the head and tail; a longer
    // result makes the page grow.
    page.reserve(page.size() + body.size() + body.size() / 2 + kPageTail.size());
    MkHtmlExportWriter::write(page, nodes);
    co_return page.append(kPageTail);
}

// Gives each heading it reaches a unique id, stored in the node for the writer, and returns level,
// text and id in document order. The list is const, but the nodes it points to are changed.
QList<HtmlNoteRenderer::TocHeading>
HtmlNoteRenderer::prepareHeadings(const QList<MkHtmlExportNode::Ptr> &nodes)
{
    QList<TocHeading> headings;
    // "uses" holds how many numbers were tried for a base id, so the next search continues there;
    // "taken" holds the ids given out, whatever their base.
    QHash<QString, int> uses;
    QSet<QString> taken;
    // Headings stand at block level, so only elements that hold blocks are entered; paragraphs,
    // code and tables are passed over whole.
    const auto holdsBlocks = [](const Node &element) {
        const QString &tag = element.tag;
        return tag == u"blockquote" || tag == u"ul" || tag == u"ol" || tag == u"li"
               || tag == u"div" || tag == u"section";
    };
    mkWalkHtmlExportNodes(nodes, [&](const Ptr &node) {
        if (node->isText) {
            return false;
        }
        const int level = mkHtmlExportHeadingLevel(*node);
        if (level == 0) {
            return holdsBlocks(*node);
        }
        // A heading for which the converter made no id shares the base "section" with others like
        // it.
        const QString base = node->generatedId.value_or(QStringLiteral("section"));
        int count = uses.value(base);
        QString id;
        // An id that an earlier heading already holds ("Intro 2" after two "Intro") is passed
        // over, so every link of the table of contents leads to its own heading.
        do {
            // With bases "intro", "intro" and "intro-2", the first takes "intro" and the second
            // "intro-2". The third finds "intro-2" taken at count 0 and gets "intro-2-2" at count
            // 1.
            id = count == 0 ? base : base + QLatin1Char('-') + QString::number(count + 1);
            ++count;
        } while (taken.contains(id));
        uses.insert(base, count);
        taken.insert(id);
        node->generatedId = id;
        headings.append({level, node->textContent(), id});
        return false;
    });
    return headings;
}

// Puts a finished body into the same head and tail that render() uses. Neither the body nor the
// title is escaped here.
QString HtmlNoteRenderer::pageTemplate(const QString &body, const QString &escapedTitle)
{
    QString page = pageHead(escapedTitle);
    page.reserve(page.size() + body.size() + kPageTail.size());
    return page.append(body).append(kPageTail);
}

QString HtmlNoteRenderer::mimeTypeForPath(const QString &path)
{
    // The folder is cut off first, at the later of the two kinds of separator, so a dot in a
    // folder's name is not taken for an extension: "notes.v2/photo" has none. Without a separator
    // both searches give -1, and adding 1 keeps the whole path.
    const QString name = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')),
                                           path.lastIndexOf(QLatin1Char('\\')))
                                  + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Lower case, so "A.PNG" is looked up as "png"; a name without a dot is looked up with an
    // empty extension.
    return mimeTypeForFileExtension(dot < 0 ? QString() : name.mid(dot + 1).toLower());
}
