#include "search/content/mk_plain_text_extractor.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_text.h"

#include <QFileInfo>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <typeinfo>

namespace {

// Whether inline Markdown is its text as it stands: words, numbers, spaces and hyphens, none of
// which opens an inline construct. Most cells of a big table are such names, figures and dates,
// and reading them as inline Markdown would only copy them.
bool isPlainInlineText(QStringView cell)
{
    return std::all_of(cell.cbegin(), cell.cend(), [](QChar character) {
        const char16_t code = character.unicode();
        return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z')
            || (code >= u'0' && code <= u'9') || code == u' ' || code == u'-';
    });
}

// The text that one line of inline Markdown shows, without the white space at its ends.
QString trimmedInlineText(const QString &markdown)
{
    return isPlainInlineText(markdown)
        ? mkTrim(markdown)
        : mkTrim(MkMarkdownInlineCodec::plainTextForParagraphLine(markdown));
}

// The text of the blocks whose lines of inline Markdown `read` hands on: each line's text
// trimmed and the non-empty ones joined with spaces, as textForBlock joins the blocks that
// parsing them gives. None when `read` declines.
template<typename Read>
std::optional<QString> joinedInlineLinesText(Read read)
{
    QStringList parts;
    const bool accepted = read([&parts](QStringView markdown) {
        QString text = trimmedInlineText(markdown.toString());
        if (!text.isEmpty()) {
            parts.append(std::move(text));
        }
    });
    if (!accepted) {
        return std::nullopt;
    }
    return parts.join(u' ');
}

// A pending table's text read row by row, each cell's inline Markdown read alone and dropped:
// the text that parsing the table gives, without building its rows and cells. None when the
// table's text does not read back as one table.
std::optional<QString> pendingTableText(const MkNode &table)
{
    QStringList rows;
    const bool read = MkMarkdownDocumentCodec::forEachPendingTableRowLine(
        table, [&rows](QStringView line) {
            QStringList cells;
            for (const QString &cell : MkMarkdownTableCodec::splitTableRowCells(line.toString())) {
                const QString text = trimmedInlineText(cell);
                if (!text.isEmpty()) {
                    cells.append(text);
                }
            }
            const QString text = mkTrim(cells.join(u' '));
            if (!text.isEmpty()) {
                rows.append(text);
            }
        });
    if (!read) {
        return std::nullopt;
    }
    return rows.join(u' ');
}

} // namespace

MkPlainTextExtraction MkPlainTextExtractor::extractMarkdown(const QString &markdown,
                                                            const QString &path)
{
    const std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, path);
    return extractDocument(*document, QFileInfo(path).completeBaseName());
}

MkPlainTextExtraction MkPlainTextExtractor::extractDocument(MkDocument &document,
                                                            const QString &fallbackTitle)
{
    MkPlainTextExtraction extraction;
    std::optional<QString> title;
    QString heading;
    QStringList bodyLines;
    const auto flush = [&] {
        if (heading.isEmpty() && bodyLines.isEmpty()) {
            return;
        }
        extraction.blocks.append(
            MkPlainTextBlock{extraction.blocks.size(), heading, bodyLines.join(u'\n')});
        bodyLines.clear();
    };
    for (MkNode::Ptr node = firstTopBlockNodeIn(*document.root()); node;
         node = nextTopBlockNode(*node)) {
        const QString text = mkTrim(pendingBlockText(*node));
        if (text.isEmpty()) {
            continue;
        }
        const bool isHeading = node->nodeKind() == MkNodeKind::Paragraph
                            && static_cast<const MkParagraphNode &>(*node).headingLevel();
        if (isHeading) {
            flush();
            heading = text;
            if (!title) {
                title = text;
            }
        } else {
            bodyLines.append(text);
        }
    }
    flush();
    extraction.title = title.value_or(fallbackTitle);
    return extraction;
}

QString MkPlainTextExtractor::pendingBlockText(MkNode &node)
{
    // A pending table is read row by row; another pending block from a parse of its own,
    // dropped at once. Parsing either in place would keep every table of a huge note in
    // memory until the extraction ends.
    if (node.nodeKind() == MkNodeKind::Table) {
        if (std::optional<QString> text = pendingTableText(node)) {
            return *std::move(text);
        }
    }
    // A pending list or quote of item lines and paragraph lines is read line by line, and a
    // code block's body taken as it stands, none of them built into nodes.
    if (node.nodeKind() == MkNodeKind::List) {
        if (std::optional<QString> text = joinedInlineLinesText([&node](const auto &visit) {
                return MkMarkdownDocumentCodec::forEachPendingListItemLine(node, visit);
            })) {
            return *std::move(text);
        }
    }
    if (node.nodeKind() == MkNodeKind::Quote) {
        if (std::optional<QString> text = joinedInlineLinesText([&node](const auto &visit) {
                return MkMarkdownDocumentCodec::forEachPendingQuoteLine(node, visit);
            })) {
            return *std::move(text);
        }
    }
    if (const std::optional<QStringView> body =
            MkMarkdownDocumentCodec::pendingCodeBlockBody(node)) {
        return body->toString();
    }
    // A pending body paragraph is one line of inline Markdown, whose text is read a window at
    // a time: a note of one huge line never holds all of its runs.
    if (node.nodeKind() == MkNodeKind::Paragraph && typeid(node) == typeid(MkParagraphNode)) {
        if (const std::optional<QStringView> pending = node.lazyMarkdownBlock()->lazyMarkdownView()) {
            return MkMarkdownInlineCodec::plainTextForParagraphLine(pending->toString());
        }
    }
    if (const MkNode::Ptr detached = MkMarkdownDocumentCodec::parseDetachedMarkdownBlock(node)) {
        return textForBlock(*detached);
    }
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(node);
    return textForBlock(node);
}

QString MkPlainTextExtractor::textForBlock(const MkNode &node)
{
    if (node.nodeKind() == MkNodeKind::CodeBlock) {
        return static_cast<const MkCodeBlockNode &>(node).text();
    }
    // Every class with text of its own derives from MkTextNode; the outermost one speaks for
    // the runs inside it.
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    if (textNode && !dynamic_cast<const MkTextNode *>(node.parent())) {
        return textNode->text();
    }
    QStringList parts;
    for (const MkNode::Ptr &child : node.children()) {
        const QString part = mkTrim(textForBlock(*child));
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(u' ');
}
