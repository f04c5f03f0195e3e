#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"

#include "editor/mk_editor/document/editing/mk_list_structure.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "foundation/mk_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <typeinfo>

namespace {

enum class ReadMode
{
    lazy,
    full,
};

// A leading U+FEFF goes; CR LF and then lone CR become LF.
QString normalizedMarkdown(const QString &markdown)
{
    QString text = markdown;
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    if (text.contains(u'\r')) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

// The list-item pattern needs a bullet or a digit after the indentation; most lines fail this
// cheap test and skip the expression.
bool mayBeListItemLine(QStringView line)
{
    qsizetype index = 0;
    while (index < line.size() && mkIsEcmaWhiteSpace(line[index].unicode())) {
        ++index;
    }
    if (index >= line.size()) {
        return false;
    }
    const char16_t unit = line[index].unicode();
    return unit == u'-' || unit == u'+' || unit == u'*' || (unit >= u'0' && unit <= u'9');
}

struct ListLine
{
    int level = 0;
    MkListMarkerKind kind = MkListMarkerKind::unordered;
};

// Level and kind of a line that matches the list-item pattern: its indentation is the leading
// white space (tabs count two), and it is ordered when a digit follows.
ListLine listLineOf(QStringView line)
{
    qsizetype index = 0;
    qsizetype width = 0;
    while (index < line.size() && mkIsEcmaWhiteSpace(line[index].unicode())) {
        width += line[index] == u'\t' ? 2 : 1;
        ++index;
    }
    const char16_t marker = index < line.size() ? line[index].unicode() : u' ';
    return {static_cast<int>(std::min<qsizetype>(width / 2, std::numeric_limits<int>::max())),
            marker >= u'0' && marker <= u'9' ? MkListMarkerKind::ordered
                                              : MkListMarkerKind::unordered};
}

class BlockReader
{
public:
    BlockReader(const QString &text, ReadMode mode, const MkContents &contents, int quoteDepth)
        : m_text(text), m_mode(mode), m_contents(contents), m_quoteDepth(quoteDepth)
    {
        m_lines = text.split(u'\n');
        m_lineStarts.reserve(m_lines.size() + 1);
        qsizetype start = 0;
        for (const QString &line : std::as_const(m_lines)) {
            m_lineStarts.append(start);
            start += line.size() + 1;
        }
        m_lineStarts.append(start);
    }

    QList<MkNode::Ptr> read()
    {
        qsizetype index = 0;
        while (index < m_lines.size()) {
            if (mkIsBlank(m_lines[index])) {
                index = readBlankRun(index);
            } else {
                index = readBlock(index);
            }
        }
        finishList();
        if (m_blocks.isEmpty()) {
            m_blocks.append(emptyParagraphNode(m_contents));
        }
        return m_blocks;
    }

private:
    // The lines [first, end) as one text, joined with LF.
    QString linesText(qsizetype first, qsizetype end) const
    {
        return m_text.mid(m_lineStarts[first], m_lineStarts[end] - m_lineStarts[first] - 1);
    }

    qsizetype readBlankRun(qsizetype index)
    {
        qsizetype next = index;
        while (next < m_lines.size() && mkIsBlank(m_lines[next])) {
            ++next;
        }
        const qsizetype count = next - index;
        const bool previous = !m_blocks.isEmpty();
        const bool following = next < m_lines.size();
        qsizetype paragraphs = 0;
        if (!previous && !following) {
            paragraphs = (count - 1) / 2 + 1;
        } else if (previous && following) {
            paragraphs = (count - 1) / 2;
        } else {
            paragraphs = count / 2;
        }
        m_pending.append(QString(count, u'\n'));
        for (qsizetype made = 0; made < paragraphs; ++made) {
            finishList();
            // A text of blank lines only has one line end fewer than lines: the first paragraph
            // takes one, so the written text reads back to as many paragraphs.
            const qsizetype wanted = !previous && !following && made == 0 ? 1 : 2;
            const qsizetype taken = std::min<qsizetype>(wanted, m_pending.size());
            auto paragraph = emptyParagraphNode(m_contents);
            if (!m_blocks.isEmpty()) {
                // Leading blank lines are not written back; written, they would be read as
                // fewer paragraphs each time.
                paragraph->setSeparatorBefore(!previous && following ? QString()
                                                                       : m_pending.left(taken));
            }
            m_blocks.append(paragraph);
            m_lastListKind.reset();
            m_pending.remove(0, taken);
        }
        if (!previous && following) {
            m_pending.clear();
        }
        return next;
    }

    void addBlock(const MkNode::Ptr &block)
    {
        finishList();
        if (!m_blocks.isEmpty()) {
            block->setSeparatorBefore(m_pending);
        }
        m_blocks.append(block);
        m_lastListKind.reset();
        m_pending = QStringLiteral("\n");
    }

    qsizetype readBlock(qsizetype index)
    {
        const QString &line = m_lines[index];
        if (mkIsTocLine(line)) {
            addBlock(std::make_shared<MkTocNode>(createNodeId()));
            return index + 1;
        }
        if (mkIsHorizontalRuleLine(line)) {
            addBlock(std::make_shared<MkHorizontalRuleNode>(createNodeId()));
            return index + 1;
        }
        if (MkMarkdownTableCodec::isTableStart(m_lines, index)) {
            return readTable(index);
        }
        if (mayBeListItemLine(line) && MkMarkdownListCodec::matchListItem(line)) {
            return readList(index);
        }
        if (m_quoteDepth < MkMarkdownDocumentCodec::kMaxQuoteDepth
            && mkQuoteLineContentStart(line)) {
            return readQuote(index);
        }
        if (const auto heading = mkMatchHeadingLine(line)) {
            addBlock(headingNode(line, *heading));
            return index + 1;
        }
        if (const auto info = mkOpeningFenceInfo(line)) {
            if (const auto closing = closingFenceAfter(index)) {
                return readCodeBlock(index, *info, *closing);
            }
        }
        addBlock(paragraphNode(line));
        return index + 1;
    }

    // The first closing fence after `index`. Searched once per stretch of text, so a note full of
    // unclosed fences is not scanned again for every one of them.
    std::optional<qsizetype> closingFenceAfter(qsizetype index)
    {
        const qsizetype start = index + 1;
        if (!m_closingFenceSearched || (m_closingFence && *m_closingFence < start)) {
            m_closingFence = MkMarkdownCodeBlockCodec::findClosingFenceIndex(m_lines, start);
            m_closingFenceSearched = true;
        }
        return m_closingFence;
    }

    qsizetype readTable(qsizetype index)
    {
        const qsizetype columns = MkMarkdownTableCodec::splitTableRowCells(m_lines[index]).size();
        QList<qsizetype> rowLines{index};
        qsizetype next = index + 1;
        while (next < m_lines.size() && mkIsBlank(m_lines[next])) {
            ++next;
        }
        // The divider row, which isTableStart has checked.
        ++next;
        while (next < m_lines.size()) {
            qsizetype row = next;
            if (mkIsBlank(m_lines[row])) {
                // One blank line between two rows is swallowed; two end the table.
                if (row + 1 >= m_lines.size() || mkIsBlank(m_lines[row + 1])) {
                    break;
                }
                ++row;
            }
            if (!isRowOf(m_lines[row], columns)) {
                break;
            }
            rowLines.append(row);
            next = row + 1;
        }
        if (m_mode == ReadMode::lazy) {
            auto table = std::make_shared<MkTableNode>(createNodeId());
            table->setLazyMarkdown(linesText(index, next));
            addBlock(table);
        } else {
            QList<MkNode::Ptr> rows;
            rows.reserve(rowLines.size());
            for (const qsizetype rowLine : std::as_const(rowLines)) {
                rows.append(MkMarkdownTableCodec::parseTableRow(m_lines[rowLine]));
            }
            addBlock(std::make_shared<MkTableNode>(createNodeId(), rows));
        }
        return next;
    }

    static bool isRowOf(const QString &line, qsizetype columns)
    {
        return line.contains(u'|')
            && MkMarkdownTableCodec::splitTableRowCells(line).size() == columns;
    }

    qsizetype readList(qsizetype index)
    {
        const ListLine first = listLineOf(m_lines[index]);
        qsizetype next = index + 1;
        while (next < m_lines.size() && mayBeListItemLine(m_lines[next])
               && MkMarkdownListCodec::matchListItem(m_lines[next])) {
            const ListLine line = listLineOf(m_lines[next]);
            if (line.level <= first.level && line.kind != first.kind) {
                break;
            }
            ++next;
        }
        const bool merges = m_lastListKind == first.kind && m_list;
        if (m_mode == ReadMode::lazy) {
            if (merges) {
                // The blank lines between the runs stay, so an unmodified loose list is written
                // back loose.
                m_listText.append(m_pending);
                m_listText.append(linesText(index, next));
            } else {
                startList(std::make_shared<MkListNode>(createNodeId()));
                m_listText = linesText(index, next);
            }
        } else {
            QList<MkNode::Ptr> items;
            items.reserve(next - index);
            for (qsizetype line = index; line < next; ++line) {
                items.append(MkMarkdownListCodec::parseListItem(
                    *MkMarkdownListCodec::matchListItem(m_lines[line])));
            }
            if (merges) {
                m_list->addChildren(items);
                m_listNeedsRenumbering = true;
            } else {
                startList(std::make_shared<MkListNode>(createNodeId(), items));
            }
        }
        m_lastListKind = first.kind;
        m_pending = QStringLiteral("\n");
        return next;
    }

    void startList(const std::shared_ptr<MkListNode> &list)
    {
        addBlock(list);
        m_list = list;
    }

    // A list takes the text of its merged runs, or its numbering, once no further run can join.
    void finishList()
    {
        if (!m_list) {
            return;
        }
        if (m_mode == ReadMode::lazy) {
            m_list->setLazyMarkdown(m_listText);
            m_listText.clear();
        } else if (m_listNeedsRenumbering) {
            normalizeOrderedListNumbers(*m_list);
        }
        m_list.reset();
        m_listNeedsRenumbering = false;
    }

    qsizetype readQuote(qsizetype index)
    {
        qsizetype next = index;
        QStringList quoted;
        while (next < m_lines.size()) {
            const auto contentStart = mkQuoteLineContentStart(m_lines[next]);
            if (!contentStart) {
                break;
            }
            if (m_mode == ReadMode::full) {
                quoted.append(m_lines[next].mid(*contentStart));
            }
            ++next;
        }
        if (m_mode == ReadMode::lazy) {
            auto quote = std::make_shared<MkQuoteNode>(createNodeId());
            quote->setLazyMarkdown(linesText(index, next));
            addBlock(quote);
        } else {
            const QString inner = quoted.join(u'\n');
            addBlock(std::make_shared<MkQuoteNode>(
                createNodeId(),
                BlockReader(inner, ReadMode::full, m_contents, m_quoteDepth + 1).read()));
        }
        return next;
    }

    MkNode::Ptr headingNode(const QString &line, const MkHeadingLine &heading) const
    {
        const QString text = line.mid(heading.textStart);
        const MkContents &contents =
            m_mode == ReadMode::full ? m_contents : MkMdContents::instance();
        QList<MkNode::Ptr> children =
            MkMarkdownInlineCodec::parseParagraphInlineNodes(text, contents);
        const QString plainText = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
        return std::make_shared<MkParagraphNode>(
            createNodeId(), plainText,
            MkParagraphNode::Options{.children = std::move(children),
                                     .headingLevel = heading.level,
                                     .nodeContent = contents.paragraph()});
    }

    qsizetype readCodeBlock(qsizetype index, QStringView info, qsizetype closing)
    {
        const QString trimmedInfo = mkTrim(info.toString());
        const std::optional<QString> language =
            trimmedInfo.isEmpty() ? std::nullopt : std::optional<QString>(trimmedInfo);
        if (m_mode == ReadMode::lazy) {
            addBlock(std::make_shared<MkCodeBlockNode>(createNodeId(), language, QString(),
                                                       linesText(index, closing + 1)));
            return closing + 1;
        }
        const QString body = closing > index + 1 ? linesText(index + 1, closing) : QString();
        addBlock(std::make_shared<MkCodeBlockNode>(createNodeId(), language, body));
        if (MkMarkdownCodeBlockCodec::closingFenceHasCaretSentinel(m_lines[closing])) {
            // Editing operations re-read text with this sentinel to find the caret's place after
            // the block.
            const QString sentinel(MkMarkdownCodeBlockCodec::kCaretSentinel);
            const QString paragraphId = createNodeId();
            auto run = std::make_shared<MkInlineTextNode>(
                createNodeId(), sentinel,
                MkInlineTextNode::Options{.nodeContent = m_contents.text()});
            m_blocks.append(std::make_shared<MkParagraphNode>(
                paragraphId, sentinel,
                MkParagraphNode::Options{.children = {run},
                                         .nodeContent = m_contents.paragraph()}));
            m_pending = QStringLiteral("\n");
        }
        return closing + 1;
    }

    MkNode::Ptr paragraphNode(const QString &line) const
    {
        if (m_mode == ReadMode::lazy) {
            return std::make_shared<MkParagraphNode>(
                createNodeId(), line,
                MkParagraphNode::Options{.lazyMarkdown = line,
                                         .nodeContent = MkMdParagraphContent::shared()});
        }
        QList<MkNode::Ptr> children =
            MkMarkdownInlineCodec::parseParagraphInlineNodes(line, m_contents);
        const QString plainText = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
        return std::make_shared<MkParagraphNode>(
            createNodeId(), plainText,
            MkParagraphNode::Options{.children = std::move(children),
                                     .nodeContent = m_contents.paragraph()});
    }

    const QString &m_text;
    const ReadMode m_mode;
    const MkContents &m_contents;
    const int m_quoteDepth;
    QStringList m_lines;
    QList<qsizetype> m_lineStarts;

    QList<MkNode::Ptr> m_blocks;
    QString m_pending;
    std::optional<MkListMarkerKind> m_lastListKind;
    // The last list while another run may still join it, with its text so far (open mode).
    std::shared_ptr<MkListNode> m_list;
    QString m_listText;
    bool m_listNeedsRenumbering = false;
    bool m_closingFenceSearched = false;
    std::optional<qsizetype> m_closingFence;
};

// Reads text that is already normalised: a lazy block's text, where a leading U+FEFF belongs to
// the block.
QList<MkNode::Ptr> readNormalized(const QString &text, ReadMode mode, const MkContents &contents)
{
    return BlockReader(text, mode, contents, 0).read();
}

// Moves the content of a freshly parsed block into the lazy block it was parsed from, without a
// change record or a modification mark, so the block keeps its preserved text.
void copyParsedBlockIntoNode(MkNode &target, const MkNode::Ptr &parsed)
{
    if (typeid(target) != typeid(*parsed)) {
        return;
    }
    if (auto *paragraph = dynamic_cast<MkParagraphNode *>(&target)) {
        const auto &source = static_cast<const MkParagraphNode &>(*parsed);
        paragraph->replaceTextSilently(source.storedText());
        paragraph->replaceHeadingLevelSilently(source.headingLevel());
        paragraph->replaceChildrenSilently(source.children());
    } else if (auto *codeBlock = dynamic_cast<MkCodeBlockNode *>(&target)) {
        const auto &source = static_cast<const MkCodeBlockNode &>(*parsed);
        codeBlock->replaceLanguageSilently(source.language());
        codeBlock->replaceTextSilently(source.storedText());
        // The fence and body ids derive from the block's own id, not the parsed copy's.
        codeBlock->resetChildrenFromFieldsSilently();
    } else if (dynamic_cast<MkListNode *>(&target) || dynamic_cast<MkQuoteNode *>(&target)
               || dynamic_cast<MkTableNode *>(&target)) {
        target.replaceChildrenSilently(parsed->children());
    }
}

} // namespace

QList<MkNode::Ptr> MkMarkdownDocumentCodec::parseNodesLazy(const QString &markdown)
{
    return readNormalized(normalizedMarkdown(markdown), ReadMode::lazy, MkMdContents::instance());
}

QList<MkNode::Ptr> MkMarkdownDocumentCodec::parseNodes(const QString &markdown,
                                                       const MkContents &contents)
{
    return readNormalized(normalizedMarkdown(markdown), ReadMode::full, contents);
}

MkNode::Ptr MkMarkdownDocumentCodec::parseSingleLine(const QString &markdown)
{
    return parseNodes(markdown).constFirst();
}

QList<MkNode::Ptr> MkMarkdownDocumentCodec::parseParagraphInlineNodes(const QString &line)
{
    return MkMarkdownInlineCodec::parseParagraphInlineNodes(line, MkMdContents::instance());
}

void MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(MkNode &node)
{
    MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    if (!lazy || lazy->isMarkdownParsed()) {
        return;
    }
    const std::optional<QString> markdown = lazy->takeLazyMarkdown();
    if (!markdown) {
        return;
    }
    const QList<MkNode::Ptr> parsed =
        readNormalized(*markdown, ReadMode::full, MkMdContents::instance());
    if (!parsed.isEmpty()) {
        copyParsedBlockIntoNode(node, parsed.constFirst());
    }
    normalizeEmbeddedMediaNodes(node);
}
