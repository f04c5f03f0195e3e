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
#include <utility>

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

} // namespace

// Writes a text of trimmed pieces, the empty ones left out, into a string in place: the text
// that trimming each piece and joining the non-empty ones with `separator` gives, without a
// string per piece or a list of them.
class MkSearchTextJoin
{
public:
    MkSearchTextJoin(QString &text, char16_t separator)
        : m_text(text), m_separator(separator), m_start(text.size())
    {
    }

    // Whether nothing has been written since the join began.
    bool isEmpty() const { return m_text.size() == m_start; }

    // `write` appends a piece to the string; it is then trimmed and dropped when empty.
    template <typename Write>
    void appendPiece(Write write)
    {
        const qsizetype mark = m_text.size();
        if (!isEmpty()) {
            m_text += QChar(m_separator);
        }
        const qsizetype pieceStart = m_text.size();
        write(m_text);
        const QStringView trimmed = mkTrimView(QStringView(m_text).sliced(pieceStart));
        if (trimmed.isEmpty()) {
            m_text.truncate(mark);
            return;
        }
        const qsizetype leading = trimmed.data() - (m_text.constData() + pieceStart);
        m_text.truncate(pieceStart + leading + trimmed.size());
        if (leading > 0) {
            m_text.remove(pieceStart, leading);
        }
    }

    void appendText(QStringView text)
    {
        appendPiece([text](QString &into) { into.append(text); });
    }

    // The text that one line of inline Markdown shows.
    void appendInline(QStringView markdown)
    {
        appendPiece([markdown](QString &into) {
            // Words, numbers, spaces and hyphens open no inline construct: most cells of a big
            // table are such names, figures and dates, and are their own text.
            if (isPlainInlineText(markdown)) {
                into.append(markdown);
            } else {
                MkMarkdownInlineCodec::appendPlainTextForParagraphLine(markdown, into);
            }
        });
    }

private:
    QString &m_text;
    char16_t m_separator;
    qsizetype m_start;
};

namespace {

// A pending table's text read row by row, each cell's inline Markdown read alone and dropped:
// the text that parsing the table gives, without building its rows and cells. False, having
// written nothing, when the table's text does not read back as one table.
bool appendPendingTableText(const MkNode &table, MkSearchTextJoin &join)
{
    return MkMarkdownDocumentCodec::forEachPendingTableRowLine(table, [&join](QStringView line) {
        MkMarkdownTableCodec::forEachTableRowCell(
            line, [&join](QStringView cell) { join.appendInline(cell); });
    });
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
    // The blocks' texts are written one after the other into the body, which so never also
    // holds them apart.
    QString body;
    MkSearchTextJoin lines(body, u'\n');
    QString headingText;
    const auto flush = [&] {
        if (heading.isEmpty() && body.isEmpty()) {
            return;
        }
        if (body.capacity() - body.size() > 1024) {
            body.squeeze();
        }
        // The body is empty again, as `lines` began.
        extraction.blocks.append(
            MkPlainTextBlock{extraction.blocks.size(), heading, std::exchange(body, QString())});
    };
    for (MkNode::Ptr node = firstTopBlockNodeIn(*document.root()); node;
         node = nextTopBlockNode(*node)) {
        const bool isHeading = node->nodeKind() == MkNodeKind::Paragraph
                            && static_cast<const MkParagraphNode &>(*node).headingLevel();
        if (isHeading) {
            headingText.clear();
            MkSearchTextJoin join(headingText, u' ');
            appendPendingBlockText(*node, join);
            if (headingText.isEmpty()) {
                continue;
            }
            flush();
            heading = headingText;
            if (!title) {
                title = heading;
            }
        } else {
            lines.appendPiece([&node](QString &into) {
                MkSearchTextJoin join(into, u' ');
                appendPendingBlockText(*node, join);
            });
        }
    }
    flush();
    extraction.title = title.value_or(fallbackTitle);
    return extraction;
}

void MkPlainTextExtractor::appendPendingBlockText(MkNode &node, MkSearchTextJoin &join)
{
    // A pending table is read row by row; another pending block from a parse of its own,
    // dropped at once. Parsing either in place would keep every table of a huge note in
    // memory until the extraction ends.
    if (node.nodeKind() == MkNodeKind::Table && appendPendingTableText(node, join)) {
        return;
    }
    // A pending list or quote of item lines and paragraph lines is read line by line, and a
    // code block's body taken as it stands, none of them built into nodes.
    const auto appendInline = [&join](QStringView markdown) { join.appendInline(markdown); };
    if (node.nodeKind() == MkNodeKind::List
        && MkMarkdownDocumentCodec::forEachPendingListItemLine(node, appendInline)) {
        return;
    }
    if (node.nodeKind() == MkNodeKind::Quote
        && MkMarkdownDocumentCodec::forEachPendingQuoteLine(node, appendInline)) {
        return;
    }
    if (const std::optional<QStringView> body =
            MkMarkdownDocumentCodec::pendingCodeBlockBody(node)) {
        join.appendText(*body);
        return;
    }
    // A pending body paragraph is one line of inline Markdown, read where it lies.
    if (node.nodeKind() == MkNodeKind::Paragraph && typeid(node) == typeid(MkParagraphNode)) {
        if (const std::optional<QStringView> pending = node.lazyMarkdownBlock()->lazyMarkdownView()) {
            join.appendPiece([&pending](QString &into) {
                MkMarkdownInlineCodec::appendPlainTextForParagraphLine(*pending, into);
            });
            return;
        }
    }
    if (const MkNode::Ptr detached = MkMarkdownDocumentCodec::parseDetachedMarkdownBlock(node)) {
        join.appendText(textForBlock(*detached));
        return;
    }
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(node);
    join.appendText(textForBlock(node));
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
