/*
 * Turns a tree of blocks back into Markdown and, on request, records where the nodes ended up in
 * it. Sections give way to their children; then a block becomes either a view of text it still
 * holds or text built for its kind, and the pieces are joined with their separators. Spans are
 * keyed by node id; nested ones are measured inside their block first and then shifted into the
 * outer text. Quotes run the same writer on their children, so text and spans grow level by level.
 * Saving adds a layer that puts raw Markdown nodes between groups of ordinary blocks.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_list_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "foundation/mk_text.h"

#include <QSet>

#include <algorithm>

namespace {

// Opens one level of sections and keeps the order of the blocks. The section itself leaves no
// trace in the list, so it gets no text, separator or span of its own.
QList<MkNode::Ptr> withoutSections(const QList<MkNode::Ptr> &blocks)
{
    QList<MkNode::Ptr> flat;
    flat.reserve(blocks.size());
    for (const MkNode::Ptr &block : blocks) {
        if (block->isSectionNode()) {
            flat.append(block->children());
        } else {
            flat.append(block);
        }
    }
    return flat;
}

// The text of one block between writing it and joining it. It is held either in `text` or, when
// `source` is set, as a view into the block, so the block must stay alive and unchanged until the
// text has been appended.
struct WrittenBlock
{
    QString text;
    // A quote written from its nodes keeps the export of its children, which also gives the
    // spans inside it: exporting them twice per level would double the work at every level.
    std::shared_ptr<const MkMarkdownExport> quoteChildren;
    // The Markdown a block was read from, written without a copy of its own.
    std::optional<QStringView> source = {};

    QStringView markdown() const { return source ? *source : QStringView(text); }
};

// Maps offsets in a quote's unquoted children text to offsets in its quoted text. The line
// table is built once per quote, so mapping all spans of a long quote stays linear.
class QuotedOffsetMap
{
public:
    // Walks the quoted lines once and notes where each starts with and without its marker. For ">
    // ab", ">", "> c" the outer starts are 0, 5, 7 and the unquoted starts 0, 3, 4, because the
    // unquoted text is "ab", an empty line and "c".
    explicit QuotedOffsetMap(QStringView quotedText) : m_quotedLength(quotedText.size())
    {
        qsizetype outer = 0;
        qsizetype unquoted = 0;
        bool allMatched = true;
        for (QStringView line : quotedText.split(u'\n')) {
            const auto contentStart = mkQuoteLineContentStart(line);
            const qsizetype content = contentStart ? line.size() - *contentStart : 0;
            if (!contentStart && allMatched) {
                // Only the first line without a quote marker is noted. Its content counts as 0, so
                // the starts computed after it no longer follow the children's text and the
                // bisection has to stop before it.
                m_firstUnmatched = m_lines.size();
                allMatched = false;
            }
            m_lines.append({outer, unquoted, content, line.size()});
            outer += line.size() + 1;
            unquoted += content + 1;
        }
        // Each line added one for its line end, but the last line has none. Splitting gives at
        // least one line, so the length is never negative and is a valid upper bound for the clamp
        // in map().
        m_unquotedLength = unquoted - 1;
        if (allMatched) {
            m_firstUnmatched = m_lines.size();
        }
    }

    qsizetype map(qsizetype offset) const
    {
        const qsizetype clamped = std::clamp<qsizetype>(offset, 0, m_unquotedLength);
        // Among the leading quote lines the unquoted line ends grow, so the first line that
        // reaches the offset is found by bisection.
        const auto end = m_lines.cbegin() + m_firstUnmatched;
        // Compares with the end of a line, not its start, so an offset just behind the last
        // character of a line stays on that line instead of moving to the next one. This keeps the
        // end of a span on the line it closes.
        const auto line = std::lower_bound(m_lines.cbegin(), end, clamped,
                                           [](const Line &each, qsizetype value) {
                                               return each.unquotedStart + each.content < value;
                                           });
        if (line != end) {
            // The marker length is the line's length less its content, so ">a" and "> a" both map
            // correctly. In the example of the constructor, offset 4 lands on the third line: 7 +
            // (3 - 1) + (4 - 4) = 9, the place of "c".
            return line->outerStart + (line->length - line->content)
                + (clamped - line->unquotedStart);
        }
        if (m_firstUnmatched < m_lines.size()) {
            // Behind the first line without a marker no shift is known, so the offset is passed on
            // as it is, kept within the quoted text.
            return std::clamp<qsizetype>(clamped, 0, m_quotedLength);
        }
        return m_quotedLength;
    }

private:
    struct Line
    {
        qsizetype outerStart;
        qsizetype unquotedStart;
        // Length of the line without its marker; 0 for a line that has no marker.
        qsizetype content;
        qsizetype length;
    };

    QList<Line> m_lines;
    // Index of the first line without a quote marker, or the number of lines when every line has
    // one.
    qsizetype m_firstUnmatched = 0;
    qsizetype m_quotedLength;
    qsizetype m_unquotedLength = 0;
};

// Keeps no state between calls. writeBlocks and writeBlock call each other for quotes, one round
// per nesting level, and lineOf builds on both so that its line counts follow the same rules as
// the text.
class BlockWriter
{
public:
    // Without `withSpans` only the text is written (saving needs no spans); the text is the same.
    static MkMarkdownExport writeBlocks(const QList<MkNode::Ptr> &blocks,
                                        MkMarkdownExportOptions options, bool withSpans = true)
    {
        const QList<MkNode::Ptr> flat = withoutSections(blocks);
        // Every block is written first and the text is put together in one buffer of the summed
        // length: appending a huge note block by block would copy it again at every growth.
        QList<WrittenBlock> written;
        written.reserve(flat.size());
        qsizetype length = 0;
        for (qsizetype index = 0; index < flat.size(); ++index) {
            const MkNode &block = *flat.at(index);
            if (index > 0) {
                // Must agree with the joining loop below: the 2 stands for the two line ends
                // written when a block has no separator. The first block gets none, even if it
                // holds one.
                length += block.separatorBefore() ? block.separatorBefore()->size() : 2;
            }
            written.append(writeBlock(block, options.preserveSourceMarkdown));
            length += written.constLast().markdown().size();
        }
        QString markdown;
        markdown.reserve(length);
        QHash<QString, MkMarkdownSpan> spans;
        if (withSpans) {
            spans.reserve(flat.size());
        }
        for (qsizetype index = 0; index < flat.size(); ++index) {
            const MkNode &block = *flat.at(index);
            if (index > 0) {
                if (block.separatorBefore()) {
                    markdown.append(*block.separatorBefore());
                } else {
                    markdown.append(QLatin1String("\n\n"));
                }
            }
            // Taken after the separator, so a span covers the block's own text only. Blocks "# A"
            // and "b" without separators give a text of 6 characters with the spans 0 to 3 and 5
            // to 6.
            const qsizetype start = markdown.size();
            markdown.append(written.at(index).markdown());
            if (!withSpans) {
                continue;
            }
            spans.insert(block.id(), {start, markdown.size()});
            // Text built from nodes always gets its nested spans; with preserved text they are
            // recorded only when asked for.
            if (!options.preserveSourceMarkdown || options.recordNestedPositions) {
                recordNestedSpans(block, start, written.at(index), options.preserveSourceMarkdown,
                                  spans);
            }
        }
        return MkMarkdownExport(std::move(markdown), std::move(spans));
    }

    static std::optional<qsizetype> lineOf(const QList<MkNode::Ptr> &blocks, const MkNode &node,
                                           qsizetype offset)
    {
        // The node and all its ancestors, so that finding the top block that holds the node takes
        // one lookup per block.
        QSet<const MkNode *> holders;
        for (const MkNode *holder = &node; holder; holder = holder->parent()) {
            holders.insert(holder);
        }
        const QList<MkNode::Ptr> flat = withoutSections(blocks);
        qsizetype lines = 0;
        for (qsizetype index = 0; index < flat.size(); ++index) {
            const MkNode &block = *flat.at(index);
            if (index > 0) {
                // Added before the holder is looked for, because the separator also pushes down
                // the block that holds the node. With "# A" followed by "b", the line of "b" is 0
                // + 2 = 2.
                lines += block.separatorBefore() ? block.separatorBefore()->count(u'\n') : 2;
            }
            if (holders.contains(&block)) {
                // A block is written the same alone as among others.
                const MkMarkdownExport alone = writeBlocks({flat.at(index)}, {});
                const std::optional<qsizetype> local = alone.offsetFor(node, offset);
                if (!local) {
                    return std::nullopt;
                }
                return lines + QStringView(alone.markdown()).left(*local).count(u'\n');
            }
            // Written without preserved text, like the default options used for the holder above;
            // mixing the two modes could count different line ends.
            lines += writeBlock(block, false).markdown().count(u'\n');
        }
        // Also reached when the node is itself a section, since sections were replaced by their
        // children and no block in the list matches.
        return std::nullopt;
    }

private:
    // Picks the source of a block's text in a fixed order: preserved text if wanted, then text
    // still waiting to be parsed, then the nodes. Pending text is used even when `preserve` is
    // false, because an unparsed block has no children to write from.
    static WrittenBlock writeBlock(const MkNode &block, bool preserve)
    {
        if (const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock()) {
            if (preserve && lazy->preservedMarkdownView()) {
                return {QString(), nullptr, lazy->preservedMarkdownView()};
            }
            if (lazy->lazyMarkdownView()) {
                return {QString(), nullptr, lazy->lazyMarkdownView()};
            }
        }
        switch (block.nodeKind()) {
        case MkNodeKind::TableOfContents:
            return {QStringLiteral("[TOC]"), nullptr};
        case MkNodeKind::HorizontalRule:
            return {QStringLiteral("---"), nullptr};
        case MkNodeKind::CodeBlock:
            return {MkMarkdownCodeBlockCodec::buildRawMarkdown(
                        static_cast<const MkCodeBlockNode &>(block)),
                    nullptr};
        case MkNodeKind::Paragraph: {
            const auto &paragraph = static_cast<const MkParagraphNode &>(block);
            QString text = MkMarkdownInlineCodec::exportParagraphMarkdown(paragraph);
            // A long line may have been read only in part; its nodes cover the beginning and the
            // tail holds the rest, so both together give the whole line.
            if (const MkParagraphPendingTail *tail = paragraph.pendingTail()) {
                text.append(tail->source());
            }
            if (const std::optional<int> level = paragraph.headingLevel()) {
                // The level is held between 1 and 6: level 3 gives "### " and a level of 9 would
                // give six signs.
                text.prepend(QString(std::clamp(*level, 1, 6), u'#') + u' ');
            }
            return {text, nullptr};
        }
        case MkNodeKind::Table:
            return {
                MkMarkdownTableCodec::exportTableMarkdown(static_cast<const MkTableNode &>(block)),
                nullptr};
        case MkNodeKind::Quote: {
            // Nested positions are asked for here so that the spans of inner quotes are already
            // part of this export when recordNestedSpans maps them one level further out.
            auto children = std::make_shared<const MkMarkdownExport>(
                writeBlocks(block.children(), {.preserveSourceMarkdown = preserve,
                                               .recordNestedPositions = true}));
            return {quoted(children->markdown()), children};
        }
        case MkNodeKind::List:
            return {MkMarkdownListCodec::exportListMarkdown(static_cast<const MkListNode &>(block)),
                    nullptr};
        default: // raw segments are written by the caller; other kinds are never top blocks
            break;
        }
        return {};
    }

    // Puts a marker before every line, empty ones included, so that the quote is not broken apart
    // at a blank line. "a", an empty line and "b" become "> a", ">" and "> b"; an empty text
    // becomes a single ">".
    static QString quoted(const QString &text)
    {
        QString result;
        result.reserve(text.size() + text.size() / 8 + 2);
        bool first = true;
        for (QStringView line : QStringView(text).split(u'\n')) {
            if (!first) {
                result.append(u'\n');
            }
            first = false;
            if (line.isEmpty()) {
                result.append(u'>');
            } else {
                result.append(QLatin1String("> "));
                result.append(line);
            }
        }
        return result;
    }

    // Adds the spans of the nodes inside `block`, whose text begins at `start` in the outer text.
    // `written` must be the very text placed there, since the offsets are measured on it.
    static void recordNestedSpans(const MkNode &block, qsizetype start,
                                  const WrittenBlock &written, bool preserve,
                                  QHash<QString, MkMarkdownSpan> &spans)
    {
        // An unparsed block has no child nodes yet, so there is nothing to record.
        if (const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock();
            lazy && !lazy->isMarkdownParsed()) {
            return;
        }
        switch (block.nodeKind()) {
        case MkNodeKind::List:
            recordListItemSpans(block, start, written.markdown(), spans);
            break;
        case MkNodeKind::Quote: {
            std::shared_ptr<const MkMarkdownExport> children = written.quoteChildren;
            // A quote written from held text comes without an export of its children, so one is
            // made now, only for its spans.
            if (!children) {
                children = std::make_shared<const MkMarkdownExport>(writeBlocks(
                    block.children(),
                    {.preserveSourceMarkdown = preserve, .recordNestedPositions = true}));
            }
            const QuotedOffsetMap map(written.markdown());
            for (auto span = children->spans().cbegin(); span != children->spans().cend();
                 ++span) {
                // The children's offsets do not count this quote's markers; the map adds them, and
                // `start` then moves the span into the outer text.
                spans.insert(span.key(),
                             {start + map.map(span->start), start + map.map(span->end)});
            }
            break;
        }
        case MkNodeKind::CodeBlock: {
            const auto &codeBlock = static_cast<const MkCodeBlockNode &>(block);
            if (codeBlock.childCount() > 1) {
                const MkNode &body = *codeBlock.childAt(1);
                // A missing language counts as 0. For a block at 10 with the language "cpp" the
                // body starts at 10 + 3 + 4 = 17.
                const qsizetype bodyStart =
                    start + (codeBlock.language() ? codeBlock.language()->size() : 0) + 4;
                spans.insert(body.id(), {bodyStart, bodyStart + body.markdownLength()});
            }
            break;
        }
        default: // the other blocks hold no nested positions
            break;
        }
    }

    // One line per item. A list that kept the text it was read from may hold the blank lines
    // between its merged runs; an item's line starts after them.
    static void recordListItemSpans(const MkNode &list, qsizetype start, QStringView text,
                                    QHash<QString, MkMarkdownSpan> &spans)
    {
        // Position within the list's own text; `start` is added only when a span is stored. With
        // prefixes of 2, the text "- a", a blank line, "- bc" gives 0 to 3 for the first item,
        // then 4 moves past the blank line to 5, and the second item covers 5 to 9.
        qsizetype offset = 0;
        // Carries the indentation from item to item, so next() has to be called once per item and
        // in list order.
        MkListIndentation indentation(
            static_cast<const MkListNode &>(list).parentlessIndentationOffset());
        for (const MkNode::Ptr &child : list.children()) {
            if (child->nodeKind() != MkNodeKind::ListItem) {
                continue;
            }
            const auto *item = static_cast<const MkListItemNode *>(child.get());
            offset = skipBlankLines(text, offset);
            // The prefix as exportListMarkdown writes it, found in the same single pass.
            const qsizetype prefixLength =
                item->markdownPrefixLengthAtIndentation(indentation.next(*item));
            const qsizetype end =
                offset + prefixLength + item->richTextContent().sourceLength(*item);
            spans.insert(item->id(), {start + offset, start + end});
            // Steps over the line end behind the item. After the last item this may lie one past
            // the text, which skipBlankLines returns unchanged.
            offset = end + 1;
        }
    }

    static qsizetype skipBlankLines(QStringView text, qsizetype offset)
    {
        while (offset < text.size()) {
            const qsizetype lineEnd = text.indexOf(u'\n', offset);
            // A last line without a line end is not skipped even when blank, as no further line
            // could start after it.
            if (lineEnd < 0 || !mkIsBlank(text.mid(offset, lineEnd - offset))) {
                break;
            }
            offset = lineEnd + 1;
        }
        return offset;
    }
};

} // namespace

MkMarkdownExport MkMarkdownDocumentCodec::exportNodesWithPositions(const QList<MkNode::Ptr> &blocks,
                                                                   MkMarkdownExportOptions options)
{
    return BlockWriter::writeBlocks(blocks, options);
}

std::optional<qsizetype> MkMarkdownDocumentCodec::exportedLineOf(const QList<MkNode::Ptr> &blocks,
                                                                 const MkNode &node,
                                                                 qsizetype offset)
{
    return BlockWriter::lineOf(blocks, node, offset);
}

QString MkMarkdownDocumentCodec::exportNodes(const QList<MkNode::Ptr> &blocks)
{
    // Same text as exportNodesWithPositions with default options, without collecting the top-level
    // spans.
    return BlockWriter::writeBlocks(blocks, {}, false).markdown();
}

MkMarkdownExport
MkMarkdownDocumentCodec::exportNodesWithRawSegmentsAndPositions(const QList<MkNode::Ptr> &blocks)
{
    return writeWithRawSegments(blocks, true);
}

MkMarkdownExport MkMarkdownDocumentCodec::writeWithRawSegments(const QList<MkNode::Ptr> &blocks,
                                                               bool withSpans)
{
    constexpr MkMarkdownExportOptions kSaving{.preserveSourceMarkdown = true,
                                              .recordNestedPositions = true};
    const QList<MkNode::Ptr> flat = withoutSections(blocks);
    const bool hasRawSegments =
        std::any_of(flat.cbegin(), flat.cend(), [](const MkNode::Ptr &block) {
            return block->nodeKind() == MkNodeKind::RawMarkdown;
        });
    // Without raw segments the text can be written in one go, which saves the second buffer and
    // the shifting of spans below.
    if (!hasRawSegments) {
        return BlockWriter::writeBlocks(flat, kSaving, withSpans);
    }
    QString markdown;
    QHash<QString, MkMarkdownSpan> spans;
    QList<MkNode::Ptr> group;
    // Writes the collected ordinary blocks as one run and empties the group. The first block of a
    // run gets no separator, so it follows directly on the line ends of the raw text before it.
    const auto flush = [&]() {
        if (group.isEmpty()) {
            return;
        }
        const MkMarkdownExport written = BlockWriter::writeBlocks(group, kSaving, withSpans);
        // Read before the text is appended: the spans of the run count from its own beginning.
        // Behind 10 characters of raw text, a span of 0 to 3 becomes 10 to 13.
        const qsizetype shift = markdown.size();
        markdown.append(written.markdown());
        for (auto span = written.spans().cbegin(); span != written.spans().cend(); ++span) {
            spans.insert(span.key(), {span->start + shift, span->end + shift});
        }
        group.clear();
    };
    for (const MkNode::Ptr &block : flat) {
        if (block->nodeKind() == MkNodeKind::RawMarkdown) {
            const auto *raw = static_cast<const MkRawMarkdownNode *>(block.get());
            // The blocks collected so far come before this segment, so they must be in the text
            // before its start is taken.
            flush();
            const qsizetype start = markdown.size();
            // The raw text carries its own line ends; nothing is written before it.
            markdown.append(raw->markdown());
            if (withSpans) {
                spans.insert(raw->id(), {start, markdown.size()});
            }
        } else {
            group.append(block);
        }
    }
    // Writes the blocks behind the last raw segment; nothing else would write them.
    flush();
    return MkMarkdownExport(std::move(markdown), std::move(spans));
}

QString MkMarkdownDocumentCodec::exportNodesWithRawSegments(const QList<MkNode::Ptr> &blocks)
{
    return writeWithRawSegments(blocks, false).markdown();
}
