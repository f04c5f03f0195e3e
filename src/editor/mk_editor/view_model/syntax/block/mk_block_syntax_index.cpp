/*
 * Collects the fence lines of a root's top blocks and pairs them into closures. Both factories
 * turn blocks into entries through the same helper: one sorts and filters a loose candidate list,
 * the other walks the whole document. The private constructor then pairs the boundaries in a
 * single pass, so entries must reach it in document order. Lookups afterwards go from block id to
 * entry, and from boundary to closure.
 */
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString kBareFence = QStringLiteral("```");

// A top block is a child of the root, or a child of a section that itself hangs directly from the
// root. Anything deeper, such as a paragraph in a quote, fails the test.
bool isTopBlockOf(const MkNode &node, const MkNode &root)
{
    const MkNode *parent = node.parent();
    return parent
        && (parent == &root || (parent->isSectionNode() && parent->parent() == &root));
}

// Markdown is read as it stands: a lazy block's kept source, so nothing is materialised.
std::optional<MkBlockSyntaxEntry> entryOf(const QString &rootId, const MkNode::Ptr &block,
                                          const std::optional<QString> &previewText)
{
    QList<MkBlockSyntaxBoundary> boundaries;
    if (dynamic_cast<const MkCodeBlockNode *>(block.get())) {
        // Preview text stands for a paragraph being typed, so a code block given such text yields
        // no entry.
        if (previewText) {
            return std::nullopt;
        }
        const QString text = block->markdownText();
        // The body is never split: only the first and the last line matter.
        const qsizetype firstBreak = text.indexOf(QLatin1Char('\n'));
        // For a block whose Markdown is "```js", "x", "```" on three lines, the first line is
        // "```js" and the last is "```".
        const QString firstLine = firstBreak < 0 ? text : text.left(firstBreak);
        // Markdown without a line break has no last line of its own. A bare fence stands in for
        // it, so ordinal 1 can still close the block's opening instead of leaving it pending for
        // later blocks.
        const QString lastLine =
            firstBreak < 0 ? kBareFence : text.mid(text.lastIndexOf(QLatin1Char('\n')) + 1);
        boundaries.append(
            MkBlockSyntaxBoundary(rootId, block->id(), MkBlockSyntaxKind::codeFence, 0, firstLine));
        boundaries.append(
            MkBlockSyntaxBoundary(rootId, block->id(), MkBlockSyntaxKind::codeFence, 1, lastLine));
    } else if (const auto *paragraph = dynamic_cast<const MkParagraphNode *>(block.get())) {
        // Headings never take part in pairing, whatever their text.
        if (paragraph->headingLevel()) {
            return std::nullopt;
        }
        const QString text = previewText ? *previewText : block->markdownText();
        // The line break test is needed as well as the pattern: a class that excludes only
        // backticks also matches line feeds, so "```js" followed by a second line would pass
        // isFenceLine.
        if (!text.contains(QLatin1Char('\n')) && MkBlockSyntaxIndex::isFenceLine(text)) {
            boundaries.append(
                MkBlockSyntaxBoundary(rootId, block->id(), MkBlockSyntaxKind::codeFence, 0, text));
        }
    }
    if (boundaries.isEmpty()) {
        return std::nullopt;
    }
    return MkBlockSyntaxEntry{block, block->id(), boundaries};
}

// Candidates that are top blocks of this root, first of each id only, sorted by (index of the
// root child, index within its section).
QList<MkNode::Ptr> inDocumentOrder(MkDocumentRootNode &root, const QList<MkNode::Ptr> &candidates)
{
    // A direct child of the root gets section index -1. The second block of a section that is root
    // child 4 gets (4, 1), which sorts after every block under root child 3.
    struct Keyed
    {
        qsizetype rootChildIndex;
        qsizetype sectionIndex;
        MkNode::Ptr block;
    };
    QList<Keyed> keyed;
    QSet<QString> taken;
    for (const MkNode::Ptr &candidate : candidates) {
        // Tracked nodes may have been removed from the tree since they were recorded; their root
        // then differs and they are dropped here.
        if (!candidate || candidate->root() != &root || taken.contains(candidate->id())) {
            continue;
        }
        taken.insert(candidate->id());
        if (!isTopBlockOf(*candidate, root)) {
            continue;
        }
        MkNode *parent = candidate->parent();
        const qsizetype ownIndex = parent->indexOfChild(*candidate);
        const qsizetype rootChildIndex =
            parent == &root ? ownIndex : root.indexOfChild(*parent);
        // A negative index means a parent does not list the node as its child, so it has no place
        // in the order.
        if (ownIndex < 0 || rootChildIndex < 0) {
            continue;
        }
        keyed.append({rootChildIndex, parent == &root ? -1 : ownIndex, candidate});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &left, const Keyed &right) {
        return left.rootChildIndex != right.rootChildIndex
            ? left.rootChildIndex < right.rootChildIndex
            : left.sectionIndex < right.sectionIndex;
    });
    QList<MkNode::Ptr> ordered;
    ordered.reserve(keyed.size());
    for (const Keyed &item : keyed) {
        ordered.append(item.block);
    }
    return ordered;
}

std::optional<QString> previewTextFor(const MkNode::Ptr &block,
                                      const MkBlockSyntaxIndex::Preview &preview)
{
    // The match is by node pointer, not by id. A preview without Markdown leaves the block to be
    // read from its own text.
    return preview.block && block == preview.block ? preview.markdown : std::nullopt;
}

} // namespace

// Pairs fences in one pass over the boundaries. With "```js", "```py", "```", "```", the third
// line closes the first and takes "```py" as interior; the fourth finds nothing pending, so it
// waits as an opening itself and ends up unclosed.
MkBlockSyntaxIndex::MkBlockSyntaxIndex(QString rootId, QList<MkBlockSyntaxEntry> entries)
    : m_rootId(std::move(rootId)), m_entries(std::move(entries))
{
    for (const MkBlockSyntaxEntry &entry : m_entries) {
        // The hash holds copies of the entries, so pointers handed out by entryForBlock point into
        // this hash and not into the list.
        m_entriesById.insert(entry.blockId, entry);
    }
    // One root per index, so one group of boundaries.
    QList<MkBlockSyntaxBoundary> pending;
    for (const MkBlockSyntaxEntry &entry : m_entries) {
        for (const MkBlockSyntaxBoundary &boundary : entry.boundaries) {
            // A bare fence closes only when something is pending; otherwise it opens a region.
            if (boundary.lineText() == kBareFence && !pending.isEmpty()) {
                m_closures.append(
                    MkBlockSyntaxClosure(pending.first(), boundary, pending.mid(1)));
                pending.clear();
            } else {
                pending.append(boundary);
            }
        }
    }
    // Each leftover line becomes its own unclosed closure rather than interior of the first.
    // Looking up any of them then finds a closure with no closing line, which the planner reads as
    // a standalone block.
    for (const MkBlockSyntaxBoundary &boundary : pending) {
        m_closures.append(MkBlockSyntaxClosure(boundary, std::nullopt, {}));
    }
}

MkBlockSyntaxIndex MkBlockSyntaxIndex::fromTrackedBlocks(MkDocumentRootNode &root,
                                                         const QList<MkNode::Ptr> &candidates,
                                                         const Preview &preview)
{
    QList<MkNode::Ptr> all = candidates;
    if (preview.block) {
        // The block may already be among the candidates; the ordering step keeps one node per id.
        all.append(preview.block);
    }
    QList<MkBlockSyntaxEntry> entries;
    for (const MkNode::Ptr &block : inDocumentOrder(root, all)) {
        if (auto entry = entryOf(root.id(), block, previewTextFor(block, preview))) {
            entries.append(std::move(*entry));
        }
    }
    return MkBlockSyntaxIndex(root.id(), std::move(entries));
}

MkBlockSyntaxIndex MkBlockSyntaxIndex::scan(MkDocumentRootNode &root, const Preview &preview)
{
    // The walk is already in document order without repeats; a preview block that is not a top
    // block of this root is never met, as sorting would drop it.
    QList<MkBlockSyntaxEntry> entries;
    for (MkNode::Ptr block = firstTopBlockNodeIn(root); block; block = nextTopBlockNode(*block)) {
        if (auto entry = entryOf(root.id(), block, previewTextFor(block, preview))) {
            entries.append(std::move(*entry));
        }
    }
    return MkBlockSyntaxIndex(root.id(), std::move(entries));
}

// "```cpp" and a bare "```" pass; "```a```" fails because of the later backticks.
bool MkBlockSyntaxIndex::isFenceLine(const QString &text)
{
    // Anchored: a bare `$` would also match before a final line feed.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("```([^`]*)")));
    return text.startsWith(kBareFence) && pattern.match(text).hasMatch();
}

// The pointer is into this index and must not outlive it.
const MkBlockSyntaxEntry *MkBlockSyntaxIndex::entryForBlock(const QString &blockId) const
{
    const auto found = m_entriesById.constFind(blockId);
    return found == m_entriesById.cend() ? nullptr : &*found;
}

// Compares by id, so the boundary may come from another index. The result points into this index
// and must not outlive it.
const MkBlockSyntaxClosure *
MkBlockSyntaxIndex::codeFenceClosureFor(const MkBlockSyntaxBoundary &boundary) const
{
    for (const MkBlockSyntaxClosure &closure : m_closures) {
        if (closure.contains(boundary)) {
            return &closure;
        }
    }
    return nullptr;
}
