#include "editor/note_export/mk_markdown_html_web_passes.h"

#include "editor/note_export/mk_markdown_html_converter.h"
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
void addColourSwatch(const Ptr &node)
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
void convertAlert(const Ptr &node)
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
        const Ptr &first = node->children->first();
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
        if (leading.text.isEmpty()) {
            first->children->removeFirst();
        }
        // A line break right after the marker line would open the body with an empty line.
        if (!first->children->isEmpty() && first->children->first()->isElement(u"br")) {
            first->children->removeFirst();
        }
        if (first->children->isEmpty()) {
            node->children->removeFirst();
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

void mkApplyMarkdownHtmlWebPasses(QList<MkHtmlExportNode::Ptr> &nodes)
{
    // One walk for all additions. Each entry is a list, its next index and whether it lies
    // inside code, where shortcodes stay as written.
    struct Frame
    {
        QList<Ptr> *list;
        qsizetype index;
        bool insideCode;
    };
    QList<Frame> stack{{&nodes, 0, false}};
    QList<Ptr> headings;
    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.index >= frame.list->size()) {
            stack.removeLast();
            continue;
        }
        // A reference: the passes change a node's own children, never the list holding it.
        const Ptr &node = frame.list->at(frame.index++);
        const bool insideCode = frame.insideCode;
        if (node->isText) {
            if (!insideCode && !node->isRawHtml && node->text.contains(QLatin1Char(':'))) {
                node->text = mkReplaceNoteExportEmojiShortcodes(node->text);
            }
            continue;
        }
        const bool code = node->tag == QLatin1String("code") || node->tag == QLatin1String("pre");
        if (node->tag == QLatin1String("code")) {
            addColourSwatch(node);
        } else if (node->tag == QLatin1String("blockquote")) {
            convertAlert(node);
        } else if (mkHtmlExportHeadingLevel(*node) != 0) {
            headings.append(node);
        }
        if (node->children && !node->children->isEmpty()) {
            stack.append({&*node->children, 0, insideCode || code});
        }
    }
    // Ids once the shortcodes of their text are emoji.
    for (const Ptr &heading : headings) {
        if (heading->children && !heading->children->isEmpty()) {
            heading->generatedId = mkGeneratedHeadingId(heading->children->first()->textContent());
        }
    }
}
