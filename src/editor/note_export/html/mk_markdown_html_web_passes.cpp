#include "editor/note_export/html/mk_markdown_html_web_passes.h"

#include "editor/note_export/html/mk_markdown_html_converter.h"
#include "editor/note_export/mk_note_export_emoji.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

using Node = MkHtmlExportNode;
using Ptr = MkHtmlExportNode::Ptr;
using Layout = MkHtmlExportNode::Layout;

// Inline code whose whole text is a CSS colour ("#f80", "#ff8800", "rgb(255, 136, 0)",
// "hsla(30, 100%, 50%, .5)") shows a small square of that colour after it. The pattern admits
// nothing that could leave the style value.
void addColourSwatch(Node *node)
{
    static const QRegularExpression colour(QStringLiteral(
        R"(^(?:#(?:[0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})|(?:rgb|hsl)a?\(\d+(?:\.\d+)?%?,\s*\d+(?:\.\d+)?%?,\s*\d+(?:\.\d+)?%?(?:,\s*(?:0?\.\d+|[01]))?\))$)"));
    {
        if (!node->children || node->children->size() != 1 || !node->children->first()->isText) {
            return;
        }
        const QString value = node->children->first()->text;
        // Most code is no colour, which its first letter tells without the pattern.
        const QChar first = value.isEmpty() ? QChar() : value.front();
        if ((first != u'#' && first != u'r' && first != u'h') || !colour.match(value).hasMatch()) {
            return;
        }
        const Ptr swatch = Node::makeElement(
            QStringLiteral("span"),
            {{QStringLiteral("class"), QStringLiteral("mk-color-swatch")},
             // Styled in place: the page's style sheet is fixed.
             {QStringLiteral("style"),
              QLatin1String("display: inline-block; width: .8em; height: .8em; margin-left: "
                            ".3em; border: 1px solid rgba(0, 0, 0, .25); border-radius: 2px; "
                            "vertical-align: -.05em; background-color: ")
                  + value + QLatin1Char(';')}});
        node->children->append(swatch);
    }
}

// "> [!NOTE]" on the first line of a quote makes it an alert: a div of class "mk-alert
// mk-alert-note" with a title paragraph, then the rest of the quote.
void convertAlert(Node *node, QList<Ptr> &detached)
{
    struct AlertKind
    {
        QString code;
        QString title;
        QString colour;
    };
    static const QList<AlertKind> kinds{
        {QStringLiteral("note"), QStringLiteral("Note"), QStringLiteral("#1463a5")},
        {QStringLiteral("tip"), QStringLiteral("Tip"), QStringLiteral("#1a7f37")},
        {QStringLiteral("important"), QStringLiteral("Important"), QStringLiteral("#8250df")},
        {QStringLiteral("warning"), QStringLiteral("Warning"), QStringLiteral("#9a6700")},
        {QStringLiteral("caution"), QStringLiteral("Caution"), QStringLiteral("#cf222e")},
    };
    static const QRegularExpression marker(QStringLiteral(R"(^\[!([A-Za-z]+)\][ \t]*(?:\n|$))"));
    {
        if (!node->children || node->children->isEmpty()) {
            return;
        }
        const Ptr first = node->children->first();
        if (!first->isElement(u"p") || !first->children || first->children->isEmpty()
            || !first->children->first()->isText || first->children->first()->isRawHtml) {
            return;
        }
        Node &leading = *first->children->first();
        const QRegularExpressionMatch match = marker.match(leading.text);
        if (!match.hasMatch()) {
            return;
        }
        const QString kind = match.captured(1).toLower();
        const auto found = std::find_if(kinds.begin(), kinds.end(),
                                        [&](const AlertKind &entry) { return entry.code == kind; });
        if (found == kinds.end()) {
            return;
        }
        leading.text = leading.text.mid(match.capturedLength(0));
        // What leaves the tree is kept while marks may point into it.
        if (leading.text.isEmpty()) {
            detached.append(first->children->takeFirst());
        }
        // A line break right after the marker line would open the body with an empty line.
        if (!first->children->isEmpty() && first->children->first()->isElement(u"br")) {
            detached.append(first->children->takeFirst());
        }
        if (first->children->isEmpty()) {
            detached.append(node->children->takeFirst());
        }
        node->tag = QStringLiteral("div");
        // Styled in place: the page's style sheet is fixed.
        node->attributes = {
            {QStringLiteral("class"), QLatin1String("mk-alert mk-alert-") + found->code},
            {QStringLiteral("style"), QLatin1String("margin: 0 0 16px; padding: 2px 18px; "
                                                    "border-left: 4px solid ")
                                          + found->colour + QLatin1Char(';')}};
        node->children->prepend(Node::makeElement(
            QStringLiteral("p"),
            {{QStringLiteral("class"), QStringLiteral("mk-alert-title")},
             {QStringLiteral("style"),
              QLatin1String("font-weight: 600; color: ") + found->colour + QLatin1Char(';')}},
            QList<Ptr>{Node::makeText(found->title)}, Layout::block));
    }
}

} // namespace

QString mkGeneratedHeadingId(const QString &text)
{
    static const QRegularExpression disallowed(QStringLiteral("[^a-z0-9 _-]"));
    QString id = mkTrim(text.toLower());
    id.remove(disallowed);
    id.replace(QLatin1Char(' '), QLatin1Char('-'));
    return id;
}

void mkApplyMarkdownHtmlWebPasses(MkHtmlExportTree &tree)
{
    // The marks stand in document order, each element before what it holds, as a walk of the
    // tree would meet them; the converter marked no text inside code.
    QList<Node *> headings;
    for (const MkHtmlExportMark &mark : std::as_const(tree.marks)) {
        Node *node = mark.node;
        switch (mark.kind) {
        case MkHtmlExportMark::Kind::text:
            if (node->isText && !node->isRawHtml && node->text.contains(QLatin1Char(':'))) {
                node->text = mkReplaceNoteExportEmojiShortcodes(node->text);
            }
            break;
        case MkHtmlExportMark::Kind::code:
            addColourSwatch(node);
            break;
        case MkHtmlExportMark::Kind::blockquote:
            convertAlert(node, tree.detached);
            break;
        case MkHtmlExportMark::Kind::heading:
            headings.append(node);
            break;
        default: // the page's transforms look at these
            break;
        }
    }
    // Ids once the shortcodes of their text are emoji.
    for (Node *heading : std::as_const(headings)) {
        if (heading->children && !heading->children->isEmpty()) {
            heading->generatedId = mkGeneratedHeadingId(heading->children->first()->textContent());
        }
    }
}
