/*
 * Finds a query's matches in the scoped top blocks, keeps one active and turns it into the
 * document selection. A query runs through applyQuery, which searches block by block, picks the
 * active match and stores the result in the root view model, where the other methods read it back.
 * Unparsed blocks are searched outside the tree and materialised when a match in them is selected
 * or replaced. Replacements go out as commands; reconcileDocumentChanges takes a report of changes
 * and searches the affected blocks again. Detached parses are cached between queries.
 */
#include "editor/mk_editor/view/search/mk_document_search_model.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view_model/commands/search/mk_replace_all_search_matches_command.h"
#include "editor/mk_editor/view_model/commands/search/mk_replace_search_match_command.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_text.h"

#include <algorithm>

namespace {

// The block of a position's node: the rich-text block that holds an inline run, or the text
// node itself (a code body); none for anything else.
std::shared_ptr<MkTextNode> searchTextBlockOf(const MkNode::Ptr &node)
{
    if (!node) {
        return nullptr;
    }
    MkNode *block = node.get();
    // Climbs through an unbroken chain of rich-text parents, so positions in two different runs of
    // one paragraph lead to the same block and can be compared by offset.
    while (dynamic_cast<MkRichTextNode *>(block) && dynamic_cast<MkRichTextNode *>(block->parent())) {
        block = block->parent();
    }
    if (!dynamic_cast<MkTextNode *>(block)) {
        return nullptr;
    }
    return std::static_pointer_cast<MkTextNode>(block->shared_from_this());
}

// Letters outside ASCII do not count as word characters, so a whole-word search for "caf" accepts
// the start of "café".
bool isAsciiWordCharacter(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z')
        || (code >= u'0' && code <= u'9') || code == u'_';
}

} // namespace

// The view model is held by reference and must outlive this object. The callbacks may be empty:
// each is tested before it is called. The comparator returns a positive number when its first node
// comes after its second.
MkDocumentSearchModel::MkDocumentSearchModel(MkDocumentViewModel &documentViewModel,
                                             CommandExecutor executeCommand,
                                             NodeOrderComparator compareNodeOrder,
                                             TextRangeScroller scrollToTextRange,
                                             NodeScroller scrollToNode,
                                             std::function<void()> notifyViewChanged)
    : m_documentViewModel(documentViewModel), m_executeCommand(std::move(executeCommand)),
      m_compareNodeOrder(std::move(compareNodeOrder)),
      m_scrollToTextRange(std::move(scrollToTextRange)), m_scrollToNode(std::move(scrollToNode)),
      m_notifyViewChanged(std::move(notifyViewChanged))
{
}

void MkDocumentSearchModel::updateQuery(const QString &query, std::optional<qsizetype> activeIndex,
                                        std::optional<bool> caseSensitive,
                                        std::optional<bool> wholeWord)
{
    applyQuery(query, activeIndex, std::nullopt, caseSensitive, wholeWord);
}

void MkDocumentSearchModel::updateQueryFromTopBlock(const QString &query,
                                                    const QString &topBlockId)
{
    applyQuery(query, std::nullopt, topBlockId, std::nullopt, std::nullopt);
}

// Shared by both query entry points. An option left out keeps the value stored in the root, and
// the trimmed query is what gets searched and stored, so a query of blanks ends with no matches.
void MkDocumentSearchModel::applyQuery(const QString &query, std::optional<qsizetype> activeIndex,
                                       const std::optional<QString> &fromTopBlockId,
                                       std::optional<bool> caseSensitive,
                                       std::optional<bool> wholeWord)
{
    MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    const bool useCaseSensitive = caseSensitive.value_or(root.caseSensitive());
    const bool useWholeWord = wholeWord.value_or(root.wholeWord());
    const QString trimmed = mkTrim(query);
    const QList<MkSearchMatch> matches =
        trimmed.isEmpty() ? QList<MkSearchMatch>()
                          : findContentMatches(trimmed, useCaseSensitive, useWholeWord);
    std::optional<qsizetype> chosen = activeIndex;
    if (!chosen && fromTopBlockId && !matches.isEmpty()) {
        chosen = firstMatchIndexFromTopBlock(matches, *fromTopBlockId);
    }
    // The active match is chosen in order of precedence: the caller's index, the first match from
    // the given top block on, then the selection or caret. With no matches the index is -1.
    const qsizetype active = matches.isEmpty()
        ? -1
        : (chosen ? *chosen : activeIndexForMatches(matches));
    root.setSearchMatches(trimmed, useCaseSensitive, useWholeWord, matches, active);
    // Without a match the selection and scroll position stay as they are, and the view is told to
    // refresh its highlights here because selectActiveMatch is not reached.
    if (matches.isEmpty()) {
        if (m_notifyViewChanged) {
            m_notifyViewChanged();
        }
        return;
    }
    selectActiveMatch();
}

// Looks at one character on either side of the hit; the text's own start and end count as
// boundaries. "cat" is refused in "cat_1", since the underscore belongs to the word, and accepted
// in "cat-1".
bool MkDocumentSearchModel::isWholeWordMatch(QStringView text, qsizetype start, qsizetype length)
{
    if (start > 0 && isAsciiWordCharacter(text.at(start - 1))) {
        return false;
    }
    const qsizetype end = start + length;
    return end >= text.size() || !isAsciiWordCharacter(text.at(end));
}

QList<MkSearchMatch> MkDocumentSearchModel::findContentMatches(const QString &query,
                                                               bool caseSensitive, bool wholeWord)
{
    QList<MkSearchMatch> matches;
    // Matches are collected in the order of the scoped blocks. The searches for a first match at
    // or after some place return the first hit in the list and so rely on this order.
    for (const MkNode::Ptr &topBlock : m_documentViewModel.rootNodeViewModel().scopedRootNodes()) {
        appendContentMatchesInTopBlock(topBlock, query, caseSensitive, wholeWord, matches);
    }
    return matches;
}

// Case-insensitive matching compares the unchanged texts: a lower-cased copy may differ in
// length ("İ" lower-cases to two code units), and its offsets would then point at other
// characters of the note.
QList<MkSearchMatch> MkDocumentSearchModel::findContentMatchesInTopBlock(
    const MkNode::Ptr &topBlock, const QString &query, bool caseSensitive, bool wholeWord)
{
    QList<MkSearchMatch> matches;
    appendContentMatchesInTopBlock(topBlock, query, caseSensitive, wholeWord, matches);
    return matches;
}

void MkDocumentSearchModel::appendContentMatchesInTopBlock(const MkNode::Ptr &topBlock,
                                                           const QString &query,
                                                           bool caseSensitive, bool wholeWord,
                                                           QList<MkSearchMatch> &matches)
{
    ++m_searchedTopBlockCount;
    // Most blocks of a lazily read note are such paragraphs: searched in place, without a copy.
    if (const std::optional<QStringView> source =
            MkBlockSearchProjection::directlySearchableSource(*topBlock)) {
        // The empty path says that the text belongs to the top block itself. The range is already
        // in content offsets because this paragraph's source equals its text.
        appendMatchesIn(*source, topBlock, {}, query, caseSensitive, wholeWord, matches);
        return;
    }
    // Held in a local because appendMatchesIn reads the target texts through views, which need
    // their strings alive for the whole loop.
    const MkBlockSearchProjection projection = projectionOf(*topBlock);
    for (const MkBlockSearchTarget &target : projection.targets()) {
        appendMatchesIn(target.text, topBlock, target.path, query, caseSensitive, wholeWord,
                        matches);
    }
}

void MkDocumentSearchModel::appendMatchesIn(QStringView haystack, const MkNode::Ptr &topBlock,
                                            const QList<int> &path, const QString &query,
                                            bool caseSensitive, bool wholeWord,
                                            QList<MkSearchMatch> &matches)
{
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const qsizetype length = query.size();
    qsizetype offset = 0;
    // The sizes are signed, so a text shorter than the query gives a negative limit and the loop
    // does not run. The query must not be empty: with length 0 the offset would not advance.
    // applyQuery and reconcileDocumentChanges both stop before searching when there is no query.
    while (offset <= haystack.size() - length) {
        const qsizetype start = haystack.indexOf(query, offset, sensitivity);
        if (start < 0) {
            break;
        }
        // Moves past the hit before the whole-word test, so that a refused hit also advances the
        // search. Matches therefore do not overlap: "aa" in "aaaa" gives 0 to 2 and 2 to 4, but
        // not 1 to 3.
        offset = start + length;
        if (wholeWord && !isWholeWordMatch(haystack, start, length)) {
            continue;
        }
        matches.append(MkSearchMatch(topBlock, path, DocumentTextRange(start, start + length)));
    }
}

// A detached parse is kept by block id and the identity of the kept source, so typing a query
// letter by letter parses each such block once.
MkBlockSearchProjection MkDocumentSearchModel::projectionOf(const MkNode &topBlock)
{
    const MkContents &contents = m_documentViewModel.document().processor()->contents();
    if (!MkBlockSearchProjection::needsDetachedParse(topBlock)) {
        // Parsed blocks and plain paragraphs are cheap to read directly, so an entry left from an
        // earlier state of the block is dropped.
        m_projectionCache.remove(topBlock.id());
        return MkBlockSearchProjection::fromTopBlock(topBlock, contents);
    }
    const MkLazyMarkdownBlock &lazy = *topBlock.lazyMarkdownBlock();
    // For an unparsed block this picks the source in the same order as the projection does, lazy
    // text first and preserved text second. The two must agree, or the key would describe a
    // different text from the one parsed.
    const QStringView source =
        lazy.lazyMarkdownView().value_or(lazy.preservedMarkdownView().value_or(QStringView()));
    const auto cached = m_projectionCache.constFind(topBlock.id());
    // Address and length are compared instead of characters, which makes a hit cheap however long
    // the block is. The stored address is only compared, not read through.
    if (cached != m_projectionCache.constEnd() && cached->source == source.data()
        && cached->sourceLength == source.size()) {
        return cached->projection;
    }
    ++m_detachedParseCount;
    MkBlockSearchProjection projection = MkBlockSearchProjection::fromTopBlock(topBlock, contents);
    m_projectionCache.insert(topBlock.id(), {source.data(), source.size(), projection});
    return projection;
}

// Prefers the match under the selection, then the next one from the caret on, and wraps to the
// first match when the caret lies behind them all. The list must not be empty.
qsizetype MkDocumentSearchModel::activeIndexForMatches(const QList<MkSearchMatch> &matches) const
{
    if (const std::optional<qsizetype> overlapping = matchIndexOverlappingSelection(matches)) {
        return *overlapping;
    }
    if (const std::optional<qsizetype> afterCaret = firstMatchIndexAtOrAfterCaret(matches)) {
        return *afterCaret;
    }
    return 0;
}

std::optional<qsizetype>
MkDocumentSearchModel::firstMatchIndexFromTopBlock(const QList<MkSearchMatch> &matches,
                                                   const QString &topBlockId) const
{
    MkNode::Ptr from;
    for (const MkNode::Ptr &topBlock : m_documentViewModel.rootNodeViewModel().scopedRootNodes()) {
        if (topBlock->id() == topBlockId) {
            from = topBlock;
            break;
        }
    }
    // A block that is gone or out of scope gives no index, and applyQuery then falls back to the
    // selection and caret.
    if (!from) {
        return std::nullopt;
    }
    for (qsizetype index = 0; index < matches.size(); ++index) {
        const MkNode &topBlock = *matches.at(index).topBlock();
        // The block's own matches are recognised by id, so without a comparator they are still
        // found; later blocks need the comparator.
        if (topBlock.id() == topBlockId
            || (m_compareNodeOrder && m_compareNodeOrder(topBlock, *from) > 0)) {
            return index;
        }
    }
    return std::nullopt;
}

// Converts a position to an offset in the block's content text, the unit that match ranges use. A
// rich-text block with a view model converts through it, which also covers positions in its inline
// runs.
qsizetype MkDocumentSearchModel::contentOffsetOf(const MkTextNode &node,
                                                 const DocumentPosition &position) const
{
    const MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    const auto *block = dynamic_cast<const MkRichTextNode *>(&node);
    if (block && root.hasNodeViewModel(block->id())) {
        return blockContentOffsetForPosition(root, *block, position, position.offset());
    }
    qsizetype offset = position.offset();
    // A Markdown offset can be converted by this node only if the position names this very node;
    // otherwise the offset is taken as it is and clamped to the content.
    if (position.offsetSpace() == OffsetSpace::markdown && position.node().get() == &node) {
        offset = node.markdownOffsetToContentOffset(offset);
    }
    return std::clamp<qsizetype>(offset, 0, node.contentLength());
}

std::optional<MkDocumentSearchModel::SelectionInNode>
MkDocumentSearchModel::selectionInOneTextNode() const
{
    const std::optional<DocumentSelection> &selection = m_documentViewModel.selection();
    if (!selection) {
        return std::nullopt;
    }
    const std::shared_ptr<MkTextNode> node = searchTextBlockOf(selection->base().node());
    // A selection that spans two blocks has no single range to compare with a match, so it counts
    // as none. A collapsed one passes and yields equal start and end.
    if (!node || searchTextBlockOf(selection->extent().node()) != node) {
        return std::nullopt;
    }
    const qsizetype base = contentOffsetOf(*node, selection->base());
    const qsizetype extent = contentOffsetOf(*node, selection->extent());
    return SelectionInNode{node, std::min(base, extent), std::max(base, extent)};
}

std::optional<qsizetype>
MkDocumentSearchModel::matchIndexOverlappingSelection(const QList<MkSearchMatch> &matches) const
{
    const std::optional<SelectionInNode> selected = selectionInOneTextNode();
    if (!selected) {
        return std::nullopt;
    }
    const std::shared_ptr<MkTextNode> &node = selected->node;
    const qsizetype start = selected->start;
    const qsizetype end = selected->end;
    for (qsizetype index = 0; index < matches.size(); ++index) {
        const MkSearchMatch &match = matches.at(index);
        // Ranges that merely touch do not overlap: a selection from 3 to 6 misses a match from 6
        // to 9. A caret at 5 does fall inside a match from 4 to 8, one at 4 does not. This test
        // comes first because it spares resolving the node of most distant matches.
        if (match.range().contentStart() >= end || start >= match.range().contentEnd()) {
            continue;
        }
        const std::shared_ptr<MkTextNode> resolved = match.resolveNode();
        if (resolved && resolved->id() == node->id()) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<qsizetype>
MkDocumentSearchModel::firstMatchIndexAtOrAfterCaret(const QList<MkSearchMatch> &matches) const
{
    const std::optional<DocumentPosition> &caret =
        m_documentViewModel.rootNodeViewModel().caretPosition();
    if (!caret || !m_compareNodeOrder) {
        return std::nullopt;
    }
    const std::shared_ptr<MkTextNode> caretNode = searchTextBlockOf(caret->node());
    if (!caretNode) {
        return std::nullopt;
    }
    const MkNode *caretTopBlock = caretNode->containingTopBlock();
    if (!caretTopBlock) {
        return std::nullopt;
    }
    const qsizetype caretOffset = contentOffsetOf(*caretNode, *caret);
    for (qsizetype index = 0; index < matches.size(); ++index) {
        const MkSearchMatch &match = matches.at(index);
        // Matches in other top blocks are placed by comparing the blocks alone, so their text
        // nodes need not exist yet.
        if (match.topBlock()->id() != caretTopBlock->id()) {
            if (m_compareNodeOrder(*match.topBlock(), *caretTopBlock) > 0) {
                return index;
            }
            continue;
        }
        const std::shared_ptr<MkTextNode> resolved = match.resolveNode();
        if (!resolved) {
            continue;
        }
        if (resolved->id() == caretNode->id()) {
            // A match that ends exactly at the caret still counts: with the caret at 6, a match
            // from 3 to 6 is chosen.
            if (match.range().contentEnd() >= caretOffset) {
                return index;
            }
        } else if (m_compareNodeOrder(*resolved, *caretNode) > 0) {
            return index;
        }
    }
    return std::nullopt;
}

void MkDocumentSearchModel::materializeTopBlock(const MkNode::Ptr &topBlock)
{
    if (!topBlock) {
        return;
    }
    m_documentViewModel.document().ensureNodeMaterialized(*topBlock);
    // The cached projection was made for the unparsed block, so it goes as soon as the block is
    // materialised.
    m_projectionCache.remove(topBlock->id());
}

std::shared_ptr<MkTextNode>
MkDocumentSearchModel::materializeAndResolveMatch(const MkSearchMatch &match)
{
    // Must come before resolving: the match's path leads through child nodes that an unparsed
    // block does not have yet.
    materializeTopBlock(match.topBlock());
    return match.resolveNode();
}

// Materialises the active match's block, selects the match and scrolls to it, in that order, since
// selection and scrolling both need the real node.
void MkDocumentSearchModel::selectActiveMatch()
{
    const std::optional<MkSearchMatch> active =
        m_documentViewModel.rootNodeViewModel().activeSearchMatch();
    const std::shared_ptr<MkTextNode> node = active ? materializeAndResolveMatch(*active) : nullptr;
    if (!node) {
        if (m_notifyViewChanged) {
            m_notifyViewChanged();
        }
        return;
    }
    // The selection is normalised through the block's view models, which an unrealised block
    // gets here.
    m_documentViewModel.realizeTopBlock(active->topBlock());
    const DocumentTextRange &range = active->range();
    // Selecting the whole match also lets a later query without an index find its place:
    // activeIndexForMatches looks for a match overlapping this selection first.
    m_documentViewModel.moveSelectionToPosition(
        DocumentPosition(node, TextNodePosition(range.contentStart())),
        DocumentPosition(node, TextNodePosition(range.contentEnd())));
    // Scrolling to the exact range may be unavailable or report failure; bringing the node into
    // view is the fallback.
    if (!m_scrollToTextRange || !m_scrollToTextRange(node, range)) {
        if (m_scrollToNode) {
            m_scrollToNode(node->id());
        }
    }
}

// Steps through the matches and wraps at both ends. With three matches, forward from 2 gives 0 and
// backward from 0 gives 2; with none active, forward starts at 0 and backward at 2.
void MkDocumentSearchModel::activateNextMatch(bool backward)
{
    MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    const qsizetype count = root.searchMatchCount();
    if (count == 0) {
        return;
    }
    const qsizetype active = root.activeSearchMatchIndex();
    qsizetype next = 0;
    if (backward) {
        next = active > 0 ? active - 1 : count - 1;
    } else {
        next = (active < 0 || active >= count - 1) ? 0 : active + 1;
    }
    root.setActiveSearchMatchIndex(next);
    selectActiveMatch();
}

// Searches again with the stored query and hands on the current active index, so selection and
// caret have no say in the choice. With an empty query the setting is still stored.
void MkDocumentSearchModel::setCaseSensitive(bool caseSensitive)
{
    const MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    updateQuery(root.searchQuery(), root.activeSearchMatchIndex(), caseSensitive, std::nullopt);
}

void MkDocumentSearchModel::setWholeWord(bool wholeWord)
{
    const MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    updateQuery(root.searchQuery(), root.activeSearchMatchIndex(), std::nullopt, wholeWord);
}

void MkDocumentSearchModel::clear()
{
    m_documentViewModel.rootNodeViewModel().clearSearchMatches();
    m_projectionCache.clear();
    if (m_notifyViewChanged) {
        m_notifyViewChanged();
    }
}

// The text node's id when the match can be resolved, otherwise its top block's, so a repaint has a
// target even if the path no longer leads to a node.
QString MkDocumentSearchModel::resolvedIdOf(const MkSearchMatch &match) const
{
    if (const std::shared_ptr<MkTextNode> node = match.resolveNode()) {
        return node->id();
    }
    return match.topBlock()->id();
}

// Brings the stored matches in line with an edit by searching the affected top blocks instead of
// the whole document. It neither selects nor scrolls. The result names the nodes whose highlight
// changed because another match became active, and is empty when the active match stayed the same.
QSet<QString> MkDocumentSearchModel::reconcileDocumentChanges(const MkDocumentChanges &changes)
{
    MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    if (!root.hasSearchQuery() || !changes.hasChanges()) {
        return {};
    }
    // Match and index are copied before the index is touched, because both are needed afterwards
    // to restore the active match and to see whether it changed.
    const std::optional<MkSearchMatch> previous = root.activeSearchMatch();
    const qsizetype previousIndex = root.activeSearchMatchIndex();
    MkSearchMatchIndex &index = root.searchMatchIndex();
    // Must be paired with endIncrementalReconciliation, so nothing between the two may return
    // early.
    index.beginIncrementalReconciliation();
    index.removeDeletedTopBlocks(changes.detachedNodeIds());
    for (const QString &id : changes.detachedNodeIds()) {
        m_projectionCache.remove(id);
    }

    MkDocumentRootNode &documentRoot = *m_documentViewModel.document().root();
    QList<MkNode::Ptr> affected;
    QSet<QString> affectedIds;
    const auto collect = [&](const MkOrderedIdSet &ids) {
        for (const QString &id : ids) {
            const MkNode::Ptr node = documentRoot.nodeById(id);
            // Deleted ids, the root and sections stand for no single top block that could be
            // searched again. Changed parents are still handed to reconcileStructure in full.
            if (!node || node->asDocumentRoot() || node->isSectionNode()) {
                continue;
            }
            MkNode *topBlock = node->containingTopBlock();
            // Several changed nodes in one top block lead to a single new search of it.
            if (!topBlock || affectedIds.contains(topBlock->id())) {
                continue;
            }
            affectedIds.insert(topBlock->id());
            affected.append(topBlock->shared_from_this());
        }
    };
    collect(changes.refreshNodeIds());
    collect(changes.attachedNodeIds());
    collect(changes.structurallyChangedParentIds());

    const QString &query = root.searchQuery();
    for (const MkNode::Ptr &topBlock : affected) {
        m_projectionCache.remove(topBlock->id());
        // A block outside the scope is given an empty list, which clears the matches it had
        // before.
        const QList<MkSearchMatch> matches = root.isNodeInScope(*topBlock)
            ? findContentMatchesInTopBlock(topBlock, query, root.caseSensitive(), root.wholeWord())
            : QList<MkSearchMatch>();
        index.replaceTopBlockMatches(topBlock, matches);
    }
    index.reconcileStructure(changes.structurallyChangedParentIds());
    // Runs after all replacements so that the active match is picked from the updated list.
    index.restoreActiveMatch(previous, previousIndex);
    index.endIncrementalReconciliation();

    const std::optional<MkSearchMatch> &current = index.activeMatch();
    if (previous && current && previous->isSameMatch(*current)) {
        return {};
    }
    if (!previous && !current) {
        return {};
    }
    QSet<QString> repaint;
    if (previous) {
        repaint.insert(resolvedIdOf(*previous));
    }
    if (current) {
        repaint.insert(resolvedIdOf(*current));
    }
    return repaint;
}

void MkDocumentSearchModel::replaceActiveMatch(const QString &replacement)
{
    const MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    const std::optional<MkSearchMatch> active = root.activeSearchMatch();
    if (!active || !root.hasSearchQuery()) {
        return;
    }
    // The command works on a real text node, so the block is materialised first; the range found
    // in the detached text applies to that node's content.
    const std::shared_ptr<MkTextNode> node = materializeAndResolveMatch(*active);
    if (!node || !m_executeCommand) {
        return;
    }
    m_executeCommand(ReplaceSearchMatchCommand(node, active->range(), replacement));
}

void MkDocumentSearchModel::replaceAllMatches(const QString &replacement)
{
    const MkDocumentRootNodeViewModel &root = m_documentViewModel.rootNodeViewModel();
    if (!root.hasSearchQuery() || root.searchMatchCount() == 0 || !m_executeCommand) {
        return;
    }
    QList<MkSearchMatch> kept;
    // Iterates over a snapshot, since materialising blocks on the way may alter the live match
    // index. All blocks are materialised before the one command runs, and matches that do not
    // resolve are left out.
    for (const MkSearchMatch &match : root.createSearchMatchSnapshot()) {
        if (materializeAndResolveMatch(match)) {
            kept.append(match);
        }
    }
    m_executeCommand(ReplaceAllSearchMatchesCommand(kept, replacement));
}

std::optional<QString> MkDocumentSearchModel::selectedText() const
{
    const std::optional<DocumentSelection> &selection = m_documentViewModel.selection();
    if (!selection || selection->isCollapsed()) {
        return std::nullopt;
    }
    const std::optional<SelectionInNode> selected = selectionInOneTextNode();
    // Two different positions can map to the same content offset, for example when both are
    // clamped to the end, so the converted range is tested for emptiness as well.
    if (!selected || selected->start == selected->end) {
        return std::nullopt;
    }
    const QString text = selected->node->text().mid(selected->start, selected->end - selected->start);
    // Text with a line break yields nothing, so the result is always a single line.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        return std::nullopt;
    }
    return text;
}
