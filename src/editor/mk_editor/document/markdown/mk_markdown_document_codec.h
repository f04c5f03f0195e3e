#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/markdown/mk_markdown_export.h"
#include "editor/mk_editor/document/model/mk_node.h"

#include <QStringView>

#include <functional>

struct MkMarkdownExportOptions
{
    // Write blocks that still hold the text they were read from with that text.
    bool preserveSourceMarkdown = false;
    // Also record the spans inside blocks (list items, quoted blocks, code bodies) when source
    // Markdown is preserved.
    bool recordNestedPositions = false;
};

// Reads the Markdown of a note into top blocks and writes top blocks back.
//
// The dialect is line-based: a block starts at the beginning of a line, a paragraph is one
// line, and the line ends and blank lines before a block are kept as its separator. The open
// mode (parseNodesLazy) builds headings, tables of contents and rules at once and leaves every
// other block as raw text on a node of its kind until ensureParsedMarkdownBlock; the full mode
// (parseNodes) builds everything. Writing gives every block that was not modified since it was
// read the exact text it was read from.
class MkMarkdownDocumentCodec
{
public:
    // Quotes nested deeper than this are read as text: each level copies the rest of its lines,
    // so unbounded nesting would cost memory and stack quadratic in the line length.
    static constexpr int kMaxQuoteDepth = 32;

    MkMarkdownDocumentCodec() = delete;

    // Never empty, never fails.
    static QList<MkNode::Ptr> parseNodesLazy(const QString &markdown);
    static QList<MkNode::Ptr> parseNodes(const QString &markdown,
                                         const MkContents &contents = MkMdContents::instance());
    static MkNode::Ptr parseSingleLine(const QString &markdown);
    static QList<MkNode::Ptr> parseParagraphInlineNodes(const QString &line);

    // Builds the children of an unparsed lazy block from its pending text; the block keeps its
    // id and its preserved text, and nothing is recorded. Anything else is left alone.
    // A paragraph whose line was read only in part (ensureShownPartParsed) is read to its end.
    static void ensureParsedMarkdownBlock(MkNode &node);
    // How much of a long line the editor reads before showing it: a few screens.
    static constexpr qsizetype kShownPartCharacters = 16384;
    // For a block about to be shown: like ensureParsedMarkdownBlock, except that a paragraph of
    // one line longer than `characters` gets only the inline nodes of its first windows (about
    // `characters` long), the rest of the line left as the paragraph's pending tail.
    static void ensureShownPartParsed(MkNode &node,
                                      qsizetype characters = kShownPartCharacters);
    // Reads a paragraph's pending tail on until its line's offset `characters` or just past it
    // (the whole line when that is beyond the end), appending the nodes silently; the nodes
    // appended, none when `node` has no pending tail.
    static QList<MkNode::Ptr> readPendingTail(MkNode &node, qsizetype characters);
    // The way back for a table that was parsed from its pending text and never modified: its
    // rows are dropped silently and that text is pending again, so the next parse reads the same
    // table (with new ids). False, changing nothing, for any other node.
    static bool returnUnmodifiedTableToPending(MkNode &node);
    static bool canReturnTableToPending(const MkNode &node);
    // The same block parsed from its pending text into a node of its own, leaving `node` and its
    // document untouched: for readers that want a block's content once without keeping it.
    // Images stay images (nothing tells media apart outside a document). Null when the block is
    // parsed already or holds nothing to parse.
    static MkNode::Ptr parseDetachedMarkdownBlock(const MkNode &node);
    // The row lines of a pending table as parsing it would read them, the header first and
    // then the body rows (never the divider), without building rows or cells. False, having
    // visited nothing, when `node` is no pending table or its text would not read back as one.
    static bool forEachPendingTableRowLine(const MkNode &node,
                                           const std::function<void(QStringView row)> &visit);
    // The inline Markdown of each item of a pending list, as parsing it would read them, in
    // order, without building the items. False, having visited nothing, when `node` is no
    // pending list or its text would not read back as one run of items.
    static bool forEachPendingListItemLine(const MkNode &node,
                                           const std::function<void(QStringView item)> &visit);
    // The inline Markdown of each paragraph and heading a pending quote holds, as parsing it
    // would read them, in order, without building them. False, having visited nothing, when
    // `node` is no pending quote or its text holds any other block or would not read back as
    // one quote.
    static bool forEachPendingQuoteLine(const MkNode &node,
                                        const std::function<void(QStringView line)> &visit);
    // The body of a pending code block as parsing it would read it. None when `node` is no
    // pending code block or its text would not read back as one.
    static std::optional<QStringView> pendingCodeBlockBody(const MkNode &node);

    // Sections in `blocks` are replaced by their children.
    static MkMarkdownExport exportNodesWithPositions(const QList<MkNode::Ptr> &blocks,
                                                     MkMarkdownExportOptions options = {});
    static QString exportNodes(const QList<MkNode::Ptr> &blocks);
    // The line (from 0) of exportNodesWithPositions(blocks) that an offset inside `node`'s text
    // falls on, without putting that text together: the blocks before the one that holds the
    // node are written one at a time, for their line ends only. None when no block holds the
    // node or the node has no place in the text.
    static std::optional<qsizetype> exportedLineOf(const QList<MkNode::Ptr> &blocks,
                                                   const MkNode &node, qsizetype offset);
    // Saving: preserved text where there is one, raw Markdown nodes verbatim.
    static MkMarkdownExport
    exportNodesWithRawSegmentsAndPositions(const QList<MkNode::Ptr> &blocks);
    static QString exportNodesWithRawSegments(const QList<MkNode::Ptr> &blocks);

private:
    static MkMarkdownExport writeWithRawSegments(const QList<MkNode::Ptr> &blocks, bool withSpans);
};
