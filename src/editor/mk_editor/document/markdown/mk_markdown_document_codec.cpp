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
#include "editor/mk_editor/document/model/mk_shared_text_slice.h"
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
#include <bit>
#include <limits>
#include <typeinfo>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

enum class ReadMode
{
    lazy,
    full,
};

// A leading U+FEFF goes; CR LF and then lone CR become LF.
QString normalizedMarkdown(const QString &markdown)
{
    // A slice, so a note that starts with a byte-order mark is not copied for it.
    QString text = markdown.startsWith(QChar(0xFEFF))
        ? mkSharedTextSlice(markdown, 1, markdown.size() - 1)
        : markdown;
    if (text.contains(u'\r')) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

struct ListLine
{
    int level = 0;
    MkListMarkerKind kind = MkListMarkerKind::unordered;
    // The indentation's width, tabs counted two.
    qsizetype width = 0;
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
                                              : MkListMarkerKind::unordered,
            width};
}

bool isSpaceOrTab(QChar character)
{
    return character == u' ' || character == u'\t';
}

// Columns of the leading spaces and tabs.
qsizetype indentationColumns(QStringView line)
{
    qsizetype index = 0;
    while (index < line.size() && isSpaceOrTab(line[index])) {
        ++index;
    }
    return mkColumnAfter(line.left(index));
}

// A fence that opens a fenced code block inside a list item: three or more backticks or tildes
// after the indentation; a backtick fence's info text holds no backtick.
struct ItemFence
{
    QChar marker;
    qsizetype length = 0;
    // The content column of the item that holds the fence: a line indented less ends the item
    // and with it the fence.
    qsizetype itemColumn = 0;
};

std::optional<ItemFence> itemFenceOpening(QStringView line, qsizetype itemColumn)
{
    qsizetype index = 0;
    while (index < line.size() && isSpaceOrTab(line[index])) {
        ++index;
    }
    if (index >= line.size() || (line[index] != u'`' && line[index] != u'~')) {
        return std::nullopt;
    }
    const QChar marker = line[index];
    qsizetype end = index;
    while (end < line.size() && line[end] == marker) {
        ++end;
    }
    if (end - index < 3 || (marker == u'`' && line.mid(end).contains(u'`'))) {
        return std::nullopt;
    }
    return ItemFence{marker, end - index, itemColumn};
}

// Whether a line after a table's divider is one of its rows: a line with the table's number of
// cells that other Markdown readers do not take as the start of another block (indented code,
// a quote, a list item, a heading or a code fence). Such a line ends the table there, so it is
// never written back as a row.
bool isTableBodyRow(QStringView line, qsizetype columns)
{
    if (!line.contains(u'|') || indentationColumns(line) >= 4
        || mkQuoteLineContentStart(line) || mkIsListItemLine(line) || mkMatchHeadingLine(line)
        || itemFenceOpening(line, 0)) {
        return false;
    }
    return MkMarkdownTableCodec::countTableRowCells(line) == columns;
}

bool closesItemFence(QStringView line, const ItemFence &fence)
{
    qsizetype index = 0;
    while (index < line.size() && isSpaceOrTab(line[index])) {
        ++index;
    }
    qsizetype end = index;
    while (end < line.size() && line[end] == fence.marker) {
        ++end;
    }
    if (end - index < fence.length) {
        return false;
    }
    while (end < line.size() && isSpaceOrTab(line[end])) {
        ++end;
    }
    return end == line.size();
}

MkNode::Ptr fullParagraphNode(const QString &line, const MkContents &contents)
{
    QList<MkNode::Ptr> children = MkMarkdownInlineCodec::parseParagraphInlineNodes(line, contents);
    const QString plainText = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
    return std::make_shared<MkParagraphNode>(
        createNodeId(), plainText,
        MkParagraphNode::Options{.children = std::move(children),
                                 .nodeContent = contents.paragraph()});
}

// Separators of one or two line feeds, the common ones, shared instead of allocated per block.
QString lineFeeds(qsizetype count)
{
    static const QString one = QStringLiteral("\n");
    static const QString two = QStringLiteral("\n\n");
    return count == 1 ? one : count == 2 ? two : QString(count, u'\n');
}

// The lines of a note where "![" occurs (an image may start there) and where "height=" does (an
// image may give its height), each in order.
struct ImageMarkLines
{
    std::vector<qsizetype> images;
    std::vector<qsizetype> heights;
};

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#define MK_SPLIT_LINES_AVX2 1
// Sixteen units at a time, where the processor has AVX2: from `index` to the first stretch of
// sixteen that holds a line feed or (with `marks`) one of "!", "[", "=".
__attribute__((target("avx2"))) qsizetype skipPlainUnitsAvx2(const char16_t *data,
                                                             qsizetype index, qsizetype size,
                                                             bool marks)
{
    const __m256i lineFeed = _mm256_set1_epi16(u'\n');
    const __m256i exclamationMark = _mm256_set1_epi16(u'!');
    const __m256i openingBracket = _mm256_set1_epi16(u'[');
    const __m256i equalsSign = _mm256_set1_epi16(u'=');
    for (; index + 16 <= size; index += 16) {
        const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + index));
        __m256i found = _mm256_cmpeq_epi16(chunk, lineFeed);
        if (marks) {
            found = _mm256_or_si256(found, _mm256_cmpeq_epi16(chunk, exclamationMark));
            found = _mm256_or_si256(found, _mm256_cmpeq_epi16(chunk, openingBracket));
            found = _mm256_or_si256(found, _mm256_cmpeq_epi16(chunk, equalsSign));
        }
        if (!_mm256_testz_si256(found, found)) {
            break;
        }
    }
    return index;
}
#endif

// The start of every line of `text` after the first, and with `marks` the lines that may hold an
// image or its height, in one pass: the note is split into lines anyway, and so the open mode
// learns for the height estimates what the blocks hold without their text being read again.
void splitLines(QStringView text, QList<qsizetype> &lineStarts, ImageMarkLines *marks)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const auto markLine = [&lineStarts](std::vector<qsizetype> &lines) {
        const qsizetype line = lineStarts.size() - 1;
        if (lines.empty() || lines.back() != line) {
            lines.push_back(line);
        }
    };
    // "height" before the "=" at `index`.
    const auto followsHeight = [data](qsizetype index) {
        static constexpr char16_t kHeight[] = u"height";
        return index >= 6 && std::equal(kHeight, kHeight + 6, data + index - 6);
    };
    qsizetype index = 0;
    bool afterExclamationMark = false;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i exclamationMark = _mm_set1_epi16(u'!');
    const __m128i openingBracket = _mm_set1_epi16(u'[');
    const __m128i equalsSign = _mm_set1_epi16(u'=');
    const auto maskOf = [](__m128i chunk, __m128i unit) {
        // Two mask bits per code unit; the even ones are kept.
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, unit))) & 0x5555u;
    };
    const auto anyOf = [&](__m128i chunk) {
        __m128i found = _mm_cmpeq_epi16(chunk, lineFeed);
        if (marks) {
            found = _mm_or_si128(found, _mm_cmpeq_epi16(chunk, exclamationMark));
            found = _mm_or_si128(found, _mm_cmpeq_epi16(chunk, openingBracket));
            found = _mm_or_si128(found, _mm_cmpeq_epi16(chunk, equalsSign));
        }
        return found;
    };
#if defined(MK_SPLIT_LINES_AVX2)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif
    for (; index + 8 <= size; index += 8) {
        // Most of a note's text holds none of the four: sixteen units at a time are passed over
        // on one test.
#if defined(MK_SPLIT_LINES_AVX2)
        if (hasAvx2) {
            const qsizetype next = skipPlainUnitsAvx2(data, index, size, marks != nullptr);
            if (next != index) {
                afterExclamationMark = false;
                index = next;
                if (index + 8 > size) {
                    break;
                }
            }
        } else
#endif
        if (index + 16 <= size) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + index));
            const __m128i second =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + index + 8));
            if (_mm_movemask_epi8(_mm_or_si128(anyOf(first), anyOf(second))) == 0) {
                afterExclamationMark = false;
                index += 8;
                continue;
            }
        }
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + index));
        if (_mm_movemask_epi8(anyOf(chunk)) == 0) {
            afterExclamationMark = false;
            continue;
        }
        unsigned feeds = maskOf(chunk, lineFeed);
        unsigned images = 0;
        unsigned equals = 0;
        if (marks) {
            const unsigned exclamations = maskOf(chunk, exclamationMark);
            // The "[" of every "![", the "!" possibly in the chunk before.
            images = ((exclamations << 2) | (afterExclamationMark ? 1u : 0u))
                & maskOf(chunk, openingBracket);
            afterExclamationMark = (exclamations & 0x4000u) != 0;
            equals = maskOf(chunk, equalsSign);
        }
        while ((feeds | images | equals) != 0) {
            const int bit = std::countr_zero(feeds | images | equals);
            const unsigned lowest = 1u << bit;
            if (feeds & lowest) {
                lineStarts.append(index + bit / 2 + 1);
            } else if (images & lowest) {
                markLine(marks->images);
            } else if (followsHeight(index + bit / 2)) {
                markLine(marks->heights);
            }
            feeds &= ~lowest;
            images &= ~lowest;
            equals &= ~lowest;
        }
    }
#endif
    for (; index < size; ++index) {
        const char16_t unit = data[index];
        if (unit == u'\n') {
            lineStarts.append(index + 1);
        } else if (marks && unit == u'[' && afterExclamationMark) {
            markLine(marks->images);
        } else if (marks && unit == u'=' && followsHeight(index)) {
            markLine(marks->heights);
        }
        afterExclamationMark = unit == u'!';
    }
}

// Reads a note line by line. Lines are views into the text, and every block made in the open
// mode keeps its source as a slice sharing the text's buffer: a huge note is neither split into
// line strings nor copied block by block.
class BlockReader
{
public:
    BlockReader(const QString &text, ReadMode mode, const MkContents &contents, int quoteDepth)
        : m_text(text), m_mode(mode), m_contents(contents), m_quoteDepth(quoteDepth)
    {
        m_lineStarts.reserve(text.size() / 64 + 2);
        m_lineStarts.append(0);
        splitLines(text, m_lineStarts, mode == ReadMode::lazy ? &m_imageMarkLines : nullptr);
        m_lineCount = m_lineStarts.size();
        m_lineStarts.append(text.size() + 1);
    }

    QList<MkNode::Ptr> read()
    {
        qsizetype index = 0;
        while (index < m_lineCount) {
            if (mkIsBlank(line(index))) {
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
    QStringView line(qsizetype index) const
    {
        return QStringView(m_text).mid(m_lineStarts[index],
                                       m_lineStarts[index + 1] - m_lineStarts[index] - 1);
    }

    // What a block of the lines [first, end) holds, for its height estimate.
    MkLazyMarkdownOutline outlineOf(qsizetype first, qsizetype end) const
    {
        const auto anyBetween = [first, end](const std::vector<qsizetype> &lines) {
            const auto line = std::lower_bound(lines.cbegin(), lines.cend(), first);
            return line != lines.cend() && *line < end;
        };
        return {end - first - 1, anyBetween(m_imageMarkLines.images),
                anyBetween(m_imageMarkLines.heights)};
    }

    // The lines [first, end) as one text, joined with LF: a slice of the read text.
    QString linesText(qsizetype first, qsizetype end) const
    {
        return mkSharedTextSlice(m_text, m_lineStarts[first],
                                 m_lineStarts[end] - m_lineStarts[first] - 1);
    }

    qsizetype readBlankRun(qsizetype index)
    {
        qsizetype next = index;
        while (next < m_lineCount && mkIsBlank(line(next))) {
            ++next;
        }
        const qsizetype count = next - index;
        const bool previous = !m_blocks.isEmpty();
        const bool following = next < m_lineCount;
        qsizetype paragraphs = 0;
        if (!previous && !following) {
            paragraphs = (count - 1) / 2 + 1;
        } else if (previous && following) {
            paragraphs = (count - 1) / 2;
        } else {
            paragraphs = count / 2;
        }
        m_pending += count;
        for (qsizetype made = 0; made < paragraphs; ++made) {
            finishList();
            // A text of blank lines only has one line end fewer than lines: the first paragraph
            // takes one, so the written text reads back to as many paragraphs.
            const qsizetype wanted = !previous && !following && made == 0 ? 1 : 2;
            const qsizetype taken = std::min<qsizetype>(wanted, m_pending);
            auto paragraph = emptyParagraphNode(m_contents);
            if (!m_blocks.isEmpty()) {
                // Leading blank lines are not written back; written, they would be read as
                // fewer paragraphs each time.
                paragraph->setSeparatorBefore(!previous && following ? QString()
                                                                       : lineFeeds(taken));
            }
            m_blocks.append(paragraph);
            m_lastListKind.reset();
            m_pending -= taken;
        }
        if (!previous && following) {
            m_pending = 0;
        }
        return next;
    }

    void addBlock(const MkNode::Ptr &block)
    {
        finishList();
        if (!m_blocks.isEmpty()) {
            block->setSeparatorBefore(lineFeeds(m_pending));
        }
        m_blocks.append(block);
        m_lastListKind.reset();
        m_pending = 1;
    }

    qsizetype readBlock(qsizetype index)
    {
        const QStringView text = line(index);
        if (isListItemText(text)) {
            addBlock(paragraphNode(index));
            return index + 1;
        }
        // Indented four columns or more, other Markdown readers take the line as code or as
        // the paragraph's text, never as a rule or a table of contents.
        const bool indentedAsCode = indentationColumns(text) >= 4;
        if (!indentedAsCode && mkIsTocLine(text)) {
            addBlock(std::make_shared<MkTocNode>(createNodeId()));
            return index + 1;
        }
        if (!indentedAsCode && mkIsHorizontalRuleLine(text)) {
            addBlock(std::make_shared<MkHorizontalRuleNode>(createNodeId()));
            return index + 1;
        }
        if (isTableStart(index)) {
            return readTable(index);
        }
        if (mkIsListItemLine(text)) {
            return readList(index);
        }
        if (m_quoteDepth < MkMarkdownDocumentCodec::kMaxQuoteDepth
            && mkQuoteLineContentStart(text)) {
            return readQuote(index);
        }
        if (const auto heading = mkMatchHeadingLine(text)) {
            addBlock(headingNode(index, *heading));
            return index + 1;
        }
        if (const auto info = mkOpeningFenceInfo(text)) {
            if (const auto closing = closingFenceAfter(index)) {
                return readCodeBlock(index, *info, *closing);
            }
        }
        addBlock(paragraphNode(index));
        return index + 1;
    }

    // Whether a line stays part of the list item above it as a paragraph of its own text: every
    // line of a fenced code block inside the item, and a rule or table-of-contents line indented
    // into the item. Built as blocks, such lines would be written from their nodes without the
    // indentation that keeps them in the item, so the list would be cut in two.
    bool isListItemText(QStringView line)
    {
        const qsizetype column = indentationColumns(line);
        if (m_itemFence) {
            if (column >= m_itemFence->itemColumn) {
                if (closesItemFence(line, *m_itemFence)) {
                    m_itemFence.reset();
                }
                return true;
            }
            // The item ends here, and its unclosed fence with it.
            m_itemFence.reset();
        }
        while (!m_itemColumns.isEmpty() && m_itemColumns.constLast() > column) {
            m_itemColumns.removeLast();
        }
        if (m_itemColumns.isEmpty()) {
            return false;
        }
        if (const auto fence = itemFenceOpening(line, m_itemColumns.constLast())) {
            m_itemFence = fence;
            return true;
        }
        return mkIsTocLine(line) || mkIsHorizontalRuleLine(line);
    }

    // The items of a list run become the open items that later indented lines continue; an item
    // line closes the open items that it is not indented into.
    void openListItems(qsizetype first, qsizetype end)
    {
        for (qsizetype index = first; index < end; ++index) {
            const QStringView line = this->line(index);
            const qsizetype column = indentationColumns(line);
            while (!m_itemColumns.isEmpty() && m_itemColumns.constLast() > column) {
                m_itemColumns.removeLast();
            }
            m_itemColumns.append(mkListItemContentColumn(line));
        }
    }

    // A row line directly followed by a divider with as many cells.
    bool isTableStart(qsizetype index) const
    {
        return index + 1 < m_lineCount && line(index).contains(u'|')
            && MkMarkdownTableCodec::isTableHeaderAndDivider(line(index), line(index + 1));
    }

    // The first closing fence after `index`. Searched once per stretch of text, so a note full of
    // unclosed fences is not scanned again for every one of them.
    std::optional<qsizetype> closingFenceAfter(qsizetype index)
    {
        const qsizetype start = index + 1;
        if (!m_closingFenceSearched || (m_closingFence && *m_closingFence < start)) {
            m_closingFence.reset();
            for (qsizetype candidate = start; candidate < m_lineCount; ++candidate) {
                if (MkMarkdownCodeBlockCodec::isClosingFenceLine(line(candidate))) {
                    m_closingFence = candidate;
                    break;
                }
            }
            m_closingFenceSearched = true;
        }
        return m_closingFence;
    }

    qsizetype readTable(qsizetype index)
    {
        const qsizetype columns = MkMarkdownTableCodec::countTableRowCells(line(index));
        QList<qsizetype> rowLines{index};
        // The divider row, which isTableStart has checked.
        const qsizetype divider = index + 1;
        qsizetype next = divider + 1;
        // A blank line ends the table, as it does for other Markdown readers: taken in, it would
        // be dropped when the table is written, and the block after it would become rows.
        while (next < m_lineCount && isTableBodyRow(line(next), columns)) {
            if (m_mode == ReadMode::full) {
                rowLines.append(next);
            }
            ++next;
        }
        if (m_mode == ReadMode::lazy) {
            auto table = std::make_shared<MkTableNode>(createNodeId());
            table->setLazyMarkdown(linesText(index, next));
            table->setLazyMarkdownOutline(outlineOf(index, next));
            addBlock(table);
        } else {
            QList<MkNode::Ptr> rows;
            rows.reserve(rowLines.size());
            for (const qsizetype rowLine : std::as_const(rowLines)) {
                rows.append(MkMarkdownTableCodec::parseTableRow(line(rowLine).toString()));
            }
            auto table = std::make_shared<MkTableNode>(createNodeId(), rows);
            table->setCellAlignments(MkMarkdownTableCodec::cellAlignments(
                rows, MkMarkdownTableCodec::dividerAlignments(line(divider).toString())));
            addBlock(table);
        }
        return next;
    }

    qsizetype readList(qsizetype index)
    {
        const ListLine first = listLineOf(line(index));
        qsizetype next = index + 1;
        while (next < m_lineCount && mkIsListItemLine(line(next))) {
            const ListLine each = listLineOf(line(next));
            if (each.level <= first.level && each.kind != first.kind) {
                break;
            }
            ++next;
        }
        openListItems(index, next);
        const bool merges = m_lastListKind == first.kind && m_list;
        if (m_mode == ReadMode::lazy) {
            if (merges && m_listTextIsSlice && joinsAsSlice(index)) {
                // The runs and the empty lines between them are one stretch of the text: the
                // list's source stays a slice of it.
                m_listText = linesText(m_listFirstLine, next);
                m_listOutline = outlineOf(m_listFirstLine, next);
            } else if (merges) {
                // The blank lines between the runs stay, so an unmodified loose list is written
                // back loose.
                const qsizetype runLength = m_lineStarts[next] - m_lineStarts[index] - 1;
                if (m_listTextIsSlice) {
                    // Never grow the slice itself: it would detach into a buffer as large as
                    // the note before it.
                    QString merged;
                    merged.reserve(m_listText.size() + m_pending + runLength);
                    merged.append(m_listText);
                    m_listText = std::move(merged);
                    m_listTextIsSlice = false;
                }
                m_listText.append(lineFeeds(m_pending));
                m_listText.append(line(index).data(), runLength);
                const MkLazyMarkdownOutline run = outlineOf(index, next);
                m_listOutline.lineFeeds += m_pending + run.lineFeeds;
                m_listOutline.mayHoldImage |= run.mayHoldImage;
                m_listOutline.mayHoldImageHeight |= run.mayHoldImageHeight;
            } else {
                startList(std::make_shared<MkListNode>(createNodeId()));
                m_listText = linesText(index, next);
                m_listOutline = outlineOf(index, next);
                m_listTextIsSlice = true;
                m_listFirstLine = index;
            }
        } else {
            if (!merges) {
                m_listNesting = {};
            }
            QList<MkNode::Ptr> items;
            items.reserve(next - index);
            for (qsizetype each = index; each < next; ++each) {
                items.append(MkMarkdownListCodec::parseListItem(
                    *MkMarkdownListCodec::matchListItem(line(each).toString()), m_listNesting));
            }
            if (merges && m_pending > 1) {
                // The runs stood apart by blank lines: the list is loose.
                static_cast<MkListItemNode &>(*items.constFirst()).setFollowsBlankLine(true);
            }
            if (merges) {
                m_list->addChildren(items);
                m_listNeedsRenumbering = true;
            } else {
                auto list = std::make_shared<MkListNode>(createNodeId(), items);
                list->setParentlessIndentationOffset(first.width % 2);
                startList(list);
            }
        }
        m_lastListKind = first.kind;
        m_pending = 1;
        return next;
    }

    // Whether the list's text so far, the pending line feeds and the run at `index` are exactly
    // the text from the list's first line to that run: true when every blank line between them
    // is empty.
    bool joinsAsSlice(qsizetype index) const
    {
        const qsizetype listEnd = m_lineStarts[m_listFirstLine] + m_listText.size();
        return m_lineStarts[index] - listEnd == m_pending;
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
            if (!m_listTextIsSlice) {
                // Appending to a slice detached it into a copy of its own; give back what the
                // growth reserved.
                m_listText.squeeze();
            }
            m_list->setLazyMarkdown(m_listText);
            m_list->setLazyMarkdownOutline(m_listOutline);
            m_listText = QString();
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
        while (next < m_lineCount) {
            const QStringView text = line(next);
            const auto contentStart = mkQuoteLineContentStart(text);
            if (!contentStart) {
                break;
            }
            if (m_mode == ReadMode::full) {
                quoted.append(text.mid(*contentStart).toString());
            }
            ++next;
        }
        if (m_mode == ReadMode::lazy) {
            auto quote = std::make_shared<MkQuoteNode>(createNodeId());
            quote->setLazyMarkdown(linesText(index, next));
            quote->setLazyMarkdownOutline(outlineOf(index, next));
            addBlock(quote);
        } else {
            const QString inner = quoted.join(u'\n');
            addBlock(std::make_shared<MkQuoteNode>(
                createNodeId(),
                BlockReader(inner, ReadMode::full, m_contents, m_quoteDepth + 1).read()));
        }
        return next;
    }

    MkNode::Ptr headingNode(qsizetype index, const MkHeadingLine &heading) const
    {
        const QString text = mkSharedTextSlice(m_text, m_lineStarts[index] + heading.textStart,
                                               line(index).size() - heading.textStart);
        const MkContents &contents =
            m_mode == ReadMode::full ? m_contents : MkMdContents::instance();
        QList<MkNode::Ptr> children =
            MkMarkdownInlineCodec::parseParagraphInlineNodes(text, contents);
        const QString plainText = MkMarkdownInlineCodec::plainTextForParagraphChildren(children);
        auto paragraph = std::make_shared<MkParagraphNode>(
            createNodeId(), plainText,
            MkParagraphNode::Options{.children = std::move(children),
                                     .headingLevel = heading.level,
                                     .nodeContent = contents.paragraph()});
        if (m_mode == ReadMode::lazy) {
            // Kept like a paragraph's source, so an unchanged heading is written back as read
            // rather than rewritten from its runs. The marker is kept in its written form.
            const bool markerAsWritten = heading.textStart == heading.level + 1
                && line(index).at(heading.level) == u' ';
            paragraph->setPreservedMarkdown(
                markerAsWritten
                    ? mkSharedTextSlice(m_text, m_lineStarts[index], line(index).size())
                    : QString(heading.level, u'#') + u' ' + text);
        }
        return paragraph;
    }

    qsizetype readCodeBlock(qsizetype index, QStringView info, qsizetype closing)
    {
        const QString trimmedInfo = mkTrim(info.toString());
        const std::optional<QString> language =
            trimmedInfo.isEmpty() ? std::nullopt : std::optional<QString>(trimmedInfo);
        if (m_mode == ReadMode::lazy) {
            auto codeBlock = std::make_shared<MkCodeBlockNode>(createNodeId(), language, QString(),
                                                               linesText(index, closing + 1));
            codeBlock->setLazyMarkdownOutline(outlineOf(index, closing + 1));
            addBlock(codeBlock);
            return closing + 1;
        }
        const QString body = closing > index + 1 ? linesText(index + 1, closing) : QString();
        addBlock(std::make_shared<MkCodeBlockNode>(createNodeId(), language, body));
        if (MkMarkdownCodeBlockCodec::closingFenceHasCaretSentinel(line(closing))) {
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
            m_pending = 1;
        }
        return closing + 1;
    }

    MkNode::Ptr paragraphNode(qsizetype index) const
    {
        const QString text = linesText(index, index + 1);
        if (m_mode == ReadMode::lazy) {
            auto paragraph = std::make_shared<MkParagraphNode>(
                createNodeId(), text,
                MkParagraphNode::Options{.lazyMarkdown = text,
                                         .nodeContent = MkMdParagraphContent::shared()});
            paragraph->setLazyMarkdownOutline(outlineOf(index, index + 1));
            return paragraph;
        }
        return fullParagraphNode(text, m_contents);
    }

    const QString &m_text;
    const ReadMode m_mode;
    const MkContents &m_contents;
    const int m_quoteDepth;
    // The start of every line, and one past the end of the text after the last.
    QList<qsizetype> m_lineStarts;
    qsizetype m_lineCount = 0;
    // Open mode only.
    ImageMarkLines m_imageMarkLines;

    QList<MkNode::Ptr> m_blocks;
    // The line feeds since the last block.
    qsizetype m_pending = 0;
    std::optional<MkListMarkerKind> m_lastListKind;
    // The last list while another run may still join it, with its text so far (open mode).
    std::shared_ptr<MkListNode> m_list;
    QString m_listText;
    MkLazyMarkdownOutline m_listOutline;
    // While the text is a slice: the line it starts at.
    qsizetype m_listFirstLine = 0;
    bool m_listTextIsSlice = false;
    bool m_listNeedsRenumbering = false;
    // The open items of the list being read, across the runs merged into it.
    MkMarkdownListCodec::Nesting m_listNesting;
    bool m_closingFenceSearched = false;
    std::optional<qsizetype> m_closingFence;
    // Content columns of the list items that indented lines still continue, outermost first,
    // and the fenced code block open inside one of them.
    QList<qsizetype> m_itemColumns;
    std::optional<ItemFence> m_itemFence;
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
    const MkNode &parsedNode = *parsed;
    if (typeid(target) != typeid(parsedNode)) {
        return;
    }
    switch (target.nodeKind()) {
    case MkNodeKind::Paragraph: {
        auto &paragraph = static_cast<MkParagraphNode &>(target);
        const auto &source = static_cast<const MkParagraphNode &>(*parsed);
        paragraph.replaceTextSilently(source.storedText());
        paragraph.replaceHeadingLevelSilently(source.headingLevel());
        paragraph.replaceChildrenSilently(source.children());
        break;
    }
    case MkNodeKind::CodeBlock: {
        auto &codeBlock = static_cast<MkCodeBlockNode &>(target);
        const auto &source = static_cast<const MkCodeBlockNode &>(*parsed);
        codeBlock.replaceLanguageSilently(source.language());
        codeBlock.replaceTextSilently(source.storedText());
        // The fence and body ids derive from the block's own id, not the parsed copy's.
        codeBlock.resetChildrenFromFieldsSilently();
        break;
    }
    case MkNodeKind::List:
    case MkNodeKind::Quote:
    case MkNodeKind::Table:
        target.replaceChildrenSilently(parsed->children());
        if (target.nodeKind() == MkNodeKind::List) {
            static_cast<MkListNode &>(target).setParentlessIndentationOffset(
                static_cast<const MkListNode &>(*parsed).parentlessIndentationOffset());
        }
        if (target.nodeKind() == MkNodeKind::Table) {
            static_cast<MkTableNode &>(target).setCellAlignments(
                static_cast<const MkTableNode &>(*parsed).cellAlignments());
        }
        break;
    default: // the other kinds are read whole: nothing of them was left lazy
        break;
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

namespace {

// A paragraph whose pending source is one line the note's reading took as text: its inline
// nodes go straight under it.
MkParagraphNode *plainLineParagraph(MkNode &node)
{
    if (node.nodeKind() != MkNodeKind::Paragraph || typeid(node) != typeid(MkParagraphNode)) {
        return nullptr;
    }
    return static_cast<MkParagraphNode *>(&node);
}

// Reads `line` from `from` window by window until at least `until`; the nodes read and where
// the next window would start.
MkParagraphInlineWindow readLineWindows(const MkMarkdownInlineLineContext &line, qsizetype from,
                                        qsizetype until)
{
    MkParagraphInlineWindow read;
    read.end = from;
    do {
        MkParagraphInlineWindow window =
            MkMarkdownInlineCodec::parseParagraphInlineWindow(line, read.end, until);
        read.nodes.append(std::move(window.nodes));
        read.end = window.end;
    } while (read.end < until && read.end < line.length());
    return read;
}

} // namespace

void MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(MkNode &node)
{
    MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    if (!lazy) {
        return;
    }
    if (lazy->isMarkdownParsed()) {
        if (MkParagraphNode *paragraph = plainLineParagraph(node);
            paragraph && paragraph->hasPendingTail()) {
            readPendingTail(*paragraph, paragraph->pendingTail()->line.size());
        }
        return;
    }
    const std::optional<QString> markdown = lazy->takeLazyMarkdown();
    if (!markdown) {
        return;
    }
    // A paragraph holds one line that the note's reading took as text; read alone, a line of a
    // list item's code could look like another block. Its inline nodes go straight under it, so
    // a long line's tens of thousands of runs are attached once, not to a copy first.
    if (MkParagraphNode *paragraph = plainLineParagraph(node)) {
        const QList<MkNode::Ptr> children
            = MkMarkdownInlineCodec::parseParagraphInlineNodes(*markdown, MkMdContents::instance());
        paragraph->replaceTextSilently(MkMarkdownInlineCodec::plainTextForParagraphChildren(children));
        paragraph->replaceHeadingLevelSilently(std::nullopt);
        paragraph->replaceChildrenSilently(children);
        normalizeEmbeddedMediaNodes(node);
        return;
    }
    const QList<MkNode::Ptr> parsed = node.nodeKind() == MkNodeKind::Paragraph
        ? QList<MkNode::Ptr>{fullParagraphNode(*markdown, MkMdContents::instance())}
        : readNormalized(*markdown, ReadMode::full, MkMdContents::instance());
    if (!parsed.isEmpty()) {
        copyParsedBlockIntoNode(node, parsed.constFirst());
    }
    normalizeEmbeddedMediaNodes(node);
}

void MkMarkdownDocumentCodec::ensureShownPartParsed(MkNode &node, qsizetype characters)
{
    MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    MkParagraphNode *paragraph = plainLineParagraph(node);
    const std::optional<QStringView> pending = lazy ? lazy->lazyMarkdownView() : std::nullopt;
    if (paragraph && paragraph->hasPendingTail()) {
        return;
    }
    if (!paragraph || !pending || pending->size() <= characters) {
        ensureParsedMarkdownBlock(node);
        return;
    }
    const std::optional<QString> markdown = lazy->takeLazyMarkdown();
    auto line = std::make_shared<const MkMarkdownInlineLineContext>(*markdown);
    MkParagraphInlineWindow read = readLineWindows(*line, 0, characters);
    paragraph->replaceTextSilently(MkMarkdownInlineCodec::plainTextForParagraphChildren(read.nodes));
    paragraph->replaceHeadingLevelSilently(std::nullopt);
    paragraph->replaceChildrenSilently(read.nodes);
    paragraph->setPendingTailSilently(MkParagraphPendingTail{*markdown, read.end, std::move(line)});
    normalizeEmbeddedMediaNodes(node);
}

QList<MkNode::Ptr> MkMarkdownDocumentCodec::readPendingTail(MkNode &node, qsizetype characters)
{
    MkParagraphNode *paragraph = plainLineParagraph(node);
    if (!paragraph || !paragraph->hasPendingTail()) {
        return {};
    }
    MkParagraphPendingTail tail = *paragraph->pendingTail();
    if (!tail.context) {
        tail.context = std::make_shared<const MkMarkdownInlineLineContext>(tail.line);
    }
    const MkMarkdownInlineLineContext &line = *tail.context;
    MkParagraphInlineWindow read = readLineWindows(
        line, tail.from, std::clamp<qsizetype>(characters, tail.from + 1, line.length()));
    // Appended in place: the paragraph lets go of its text first, so the copy is the only one.
    QString text = paragraph->text();
    paragraph->replaceTextSilently(QString());
    const QString gained = MkMarkdownInlineCodec::plainTextForParagraphChildren(read.nodes);
    // Grown by half at least, so a step does not copy all that was read before; the slack goes
    // once the line is read to its end.
    if (text.capacity() < text.size() + gained.size()) {
        text.reserve(std::max(text.size() + gained.size(), text.size() + text.size() / 2));
    }
    text.append(gained);
    if (read.end >= line.length()) {
        text.squeeze();
    }
    paragraph->replaceTextSilently(text);
    paragraph->appendChildrenSilently(read.nodes);
    tail.from = read.end;
    paragraph->setPendingTailSilently(std::move(tail));
    normalizeEmbeddedMediaNodes(node);
    return read.nodes;
}

bool MkMarkdownDocumentCodec::canReturnTableToPending(const MkNode &node)
{
    const MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    return node.nodeKind() == MkNodeKind::Table && lazy && lazy->isMarkdownParsed()
        && lazy->preservedMarkdownView();
}

bool MkMarkdownDocumentCodec::returnUnmodifiedTableToPending(MkNode &node)
{
    if (!canReturnTableToPending(node)) {
        return false;
    }
    MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    auto &table = static_cast<MkTableNode &>(node);
    table.replaceChildrenSilently({});
    table.setCellAlignments({});
    return lazy->restorePendingFromPreserved();
}

MkNode::Ptr MkMarkdownDocumentCodec::parseDetachedMarkdownBlock(const MkNode &node)
{
    const MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    if (!lazy) {
        return nullptr;
    }
    const std::optional<QStringView> pending = lazy->lazyMarkdownView();
    if (!pending) {
        return nullptr;
    }
    const QString markdown = pending->toString();
    const QList<MkNode::Ptr> parsed = node.nodeKind() == MkNodeKind::Paragraph
        ? QList<MkNode::Ptr>{fullParagraphNode(markdown, MkMdContents::instance())}
        : readNormalized(markdown, ReadMode::full, MkMdContents::instance());
    // A block that reads back as another kind stays empty in the document; so it does here.
    if (parsed.isEmpty()) {
        return nullptr;
    }
    const MkNode &parsedNode = *parsed.constFirst();
    if (typeid(parsedNode) != typeid(node)) {
        return nullptr;
    }
    return parsed.constFirst();
}

namespace {

// The lines of a pending block's text, as BlockReader splits them.
QList<QStringView> pendingBlockLines(QStringView text)
{
    QList<QStringView> lines;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        lines.append(text.mid(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines of the pending text of a lazy block of `kind`.
std::optional<QList<QStringView>> pendingLinesOfKind(const MkNode &node, MkNodeKind kind)
{
    const MkLazyMarkdownBlock *lazy = node.lazyMarkdownBlock();
    if (node.nodeKind() != kind || !lazy) {
        return std::nullopt;
    }
    const std::optional<QStringView> pending = lazy->lazyMarkdownView();
    if (!pending) {
        return std::nullopt;
    }
    return pendingBlockLines(*pending);
}

// Whether BlockReader, at the start of a text, may read `line` as anything but a paragraph, a
// heading or a fenced code block: a rule, a table of contents, a table (it holds a "|"), a
// list item or a quote. Kept on the safe side: a line it names may still be a paragraph.
bool mayStartOtherBlock(QStringView line)
{
    return mkIsTocLine(line) || mkIsHorizontalRuleLine(line) || line.contains(u'|')
        || mkIsListItemLine(line) || mkQuoteLineContentStart(line);
}

} // namespace

bool MkMarkdownDocumentCodec::forEachPendingTableRowLine(
    const MkNode &node, const std::function<void(QStringView row)> &visit)
{
    const std::optional<QList<QStringView>> pendingLines =
        pendingLinesOfKind(node, MkNodeKind::Table);
    if (!pendingLines) {
        return false;
    }
    // The table's extent by the rules of readTable; any other line means another reading.
    const QList<QStringView> &lines = *pendingLines;
    if (lines.size() < 2 || !lines.at(0).contains(u'|')
        || !MkMarkdownTableCodec::isTableHeaderAndDivider(lines.at(0), lines.at(1))) {
        return false;
    }
    const qsizetype columns = MkMarkdownTableCodec::countTableRowCells(lines.at(0));
    qsizetype end = 2;
    while (end < lines.size() && isTableBodyRow(lines.at(end), columns)) {
        ++end;
    }
    if (end != lines.size()) {
        return false;
    }
    visit(lines.at(0));
    for (qsizetype row = 2; row < end; ++row) {
        visit(lines.at(row));
    }
    return true;
}

bool MkMarkdownDocumentCodec::forEachPendingListItemLine(
    const MkNode &node, const std::function<void(QStringView item)> &visit)
{
    const std::optional<QList<QStringView>> pendingLines =
        pendingLinesOfKind(node, MkNodeKind::List);
    if (!pendingLines) {
        return false;
    }
    // The runs of readList that one list takes in: each starts with an item line of the first
    // run's kind, the blank lines between them make no paragraph, and every line of a run is an
    // item line that the run takes in (none of another kind at its first level).
    const QList<QStringView> &lines = *pendingLines;
    QList<QStringView> items;
    items.reserve(lines.size());
    std::optional<MkListMarkerKind> listKind;
    std::optional<ListLine> run;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QStringView line = lines.at(index);
        if (mkIsBlank(line)) {
            qsizetype next = index;
            while (next < lines.size() && mkIsBlank(lines.at(next))) {
                ++next;
            }
            // Three blank lines or more between runs make a paragraph, which ends the list.
            if (index == 0 || next == lines.size() || next - index > 2) {
                return false;
            }
            run.reset();
            index = next - 1;
            continue;
        }
        if (!mkIsListItemLine(line)) {
            return false;
        }
        const ListLine each = listLineOf(line);
        if (!run) {
            if (mkIsTocLine(line) || mkIsHorizontalRuleLine(line) || line.contains(u'|')
                || (listKind && *listKind != each.kind)) {
                return false;
            }
            run = each;
            listKind = each.kind;
        } else if (each.level <= run->level && each.kind != run->kind) {
            return false;
        }
        const std::optional<QStringView> item = MkMarkdownListCodec::itemInlineMarkdown(line);
        if (!item) {
            return false;
        }
        items.append(*item);
    }
    for (const QStringView item : std::as_const(items)) {
        visit(item);
    }
    return true;
}

bool MkMarkdownDocumentCodec::forEachPendingQuoteLine(
    const MkNode &node, const std::function<void(QStringView line)> &visit)
{
    const std::optional<QList<QStringView>> pendingLines =
        pendingLinesOfKind(node, MkNodeKind::Quote);
    if (!pendingLines) {
        return false;
    }
    // readQuote takes every line in, and the quote's own text is read line by line: blank lines
    // give empty paragraphs, headings and paragraphs their inline text; any other block ends
    // this reading.
    const QList<QStringView> &lines = *pendingLines;
    const QStringView head = lines.constFirst();
    if (mkIsTocLine(head) || mkIsHorizontalRuleLine(head) || mkIsListItemLine(head)) {
        return false;
    }
    QList<QStringView> texts;
    texts.reserve(lines.size());
    for (const QStringView line : lines) {
        const std::optional<qsizetype> contentStart = mkQuoteLineContentStart(line);
        if (!contentStart || line.contains(u'|')) {
            return false;
        }
        const QStringView content = line.mid(*contentStart);
        if (mkIsBlank(content)) {
            continue;
        }
        if (mayStartOtherBlock(content) || mkOpeningFenceInfo(content)) {
            return false;
        }
        if (const std::optional<MkHeadingLine> heading = mkMatchHeadingLine(content)) {
            texts.append(content.mid(heading->textStart));
        } else {
            texts.append(content);
        }
    }
    for (const QStringView text : std::as_const(texts)) {
        visit(text);
    }
    return true;
}

std::optional<QStringView> MkMarkdownDocumentCodec::pendingCodeBlockBody(const MkNode &node)
{
    const std::optional<QList<QStringView>> pendingLines =
        pendingLinesOfKind(node, MkNodeKind::CodeBlock);
    if (!pendingLines) {
        return std::nullopt;
    }
    // readCodeBlock from the opening fence to the first closing fence, which must be the last
    // line.
    const QList<QStringView> &lines = *pendingLines;
    const QStringView opening = lines.constFirst();
    if (lines.size() < 2 || mayStartOtherBlock(opening) || mkMatchHeadingLine(opening)
        || !mkOpeningFenceInfo(opening)) {
        return std::nullopt;
    }
    for (qsizetype index = 1; index + 1 < lines.size(); ++index) {
        if (MkMarkdownCodeBlockCodec::isClosingFenceLine(lines.at(index))) {
            return std::nullopt;
        }
    }
    if (!MkMarkdownCodeBlockCodec::isClosingFenceLine(lines.constLast())) {
        return std::nullopt;
    }
    if (lines.size() == 2) {
        return QStringView();
    }
    // The lines are views into one text: the body runs from the second to the last but one.
    const QStringView last = lines.at(lines.size() - 2);
    return QStringView(lines.at(1).data(), last.data() + last.size());
}
