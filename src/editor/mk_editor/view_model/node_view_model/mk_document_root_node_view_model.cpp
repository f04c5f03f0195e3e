/*
 * Keeps the view state of one note beside its document tree: a registry of view models by node,
 * the scope of blocks on view, the caret and selection, spell check ranges and search matches. A
 * lookup asks the registry first and then, for an inline text node whose parent is registered,
 * makes the view model on the spot. The caret is derived from the selection's extent whenever the
 * selection is set or restored. The render-active queries compute their ids from caret, selection
 * and pinned nodes at each call, so nothing has to be invalidated when these change.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include "editor/mk_editor/document/editing/mk_text_node_walk.h"
#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"
#include "foundation/mk_exceptions.h"

namespace {

// Inline text runs (links included), images, media and formulas.
bool isCaretActiveKind(const MkNode &node)
{
    return isMkInlineTextKind(node.nodeKind()) || isMkInlineObjectKind(node.nodeKind());
}

} // namespace

bool mkSamePosition(const DocumentPosition &first, const DocumentPosition &second)
{
    // Nodes are compared by id, not by pointer, so positions on two node objects with the same id
    // can be equal. The same offset in a different offset space counts as a different position.
    return first.node()->id() == second.node()->id() && first.offset() == second.offset()
        && first.offsetSpace() == second.offsetSpace() && first.affinity() == second.affinity()
        && first.nodePath() == second.nodePath();
}

bool mkSameSelection(const std::optional<DocumentSelection> &first,
                     const std::optional<DocumentSelection> &second)
{
    // Two absent selections are the same; an absent one never equals a present one.
    if (!first || !second) {
        return !first && !second;
    }
    // Direction matters: the same range selected backwards has base and extent swapped and counts
    // as different.
    return mkSamePosition(first->base(), second->base())
        && mkSamePosition(first->extent(), second->extent());
}

MkDocumentRootNodeViewModel::MkDocumentRootNodeViewModel(
    std::shared_ptr<MkDocumentRootNode> documentRoot, MkDocumentScope scope)
    : MkNodeViewModel(documentRoot), m_documentRoot(documentRoot), m_scope(std::move(scope)),
      m_searchMatchIndex(documentRoot)
{
}

MkDocumentRootNodeViewModel::~MkDocumentRootNodeViewModel() = default;

std::shared_ptr<MkDocumentRootNode> MkDocumentRootNodeViewModel::documentRoot() const
{
    return m_documentRoot;
}

// ---- registry ---------------------------------------------------------------------------------

void MkDocumentRootNodeViewModel::registerNodeViewModel(const MkNodeViewModel::Ptr &viewModel)
{
    // The root is owned by the document view model; an owning entry of itself would never be
    // freed.
    const MkNodeViewModel::Ptr stored = viewModel.get() == this
        ? MkNodeViewModel::Ptr(std::shared_ptr<void>(), this)
        : viewModel;
    const MkNode &node = viewModel->node();
    if (MkNodeViewModel::Ptr *existing = m_entries.find(node)) {
        // In place: the replacement takes the registration order of the one it replaces.
        if (existing->get() != stored.get()) {
            stored->m_registrationOrder = (*existing)->m_registrationOrder;
            *existing = stored;
        }
        return;
    }
    // A node that is unregistered and registered again gets a new number and sorts last; only a
    // direct replacement keeps its place.
    stored->m_registrationOrder = m_nextOrder++;
    m_entries[node] = stored;
}

template <typename Key>
void MkDocumentRootNodeViewModel::unregisterEntry(const Key &key)
{
    m_entries.remove(key);
}

void MkDocumentRootNodeViewModel::unregisterNodeViewModel(const QString &id)
{
    // For an inline text node this need not be final: while its parent stays registered and the
    // node is in scope, a later lookup makes a fresh view model.
    unregisterEntry(id);
}

void MkDocumentRootNodeViewModel::unregisterNodeViewModel(const MkNode &node)
{
    unregisterEntry(node);
}

MkNodeViewModel::Ptr MkDocumentRootNodeViewModel::getNodeViewModel(const QString &id) const
{
    // For callers that cannot go on without a view model; the lookup may make one, and only when
    // that is impossible too does this throw.
    MkNodeViewModel::Ptr viewModel = maybeGetNodeViewModel(id);
    if (!viewModel) {
        throw MkStateException(QStringLiteral("No node view model found for node \"%1\".").arg(id));
    }
    return viewModel;
}

MkNodeViewModel::Ptr MkDocumentRootNodeViewModel::maybeGetNodeViewModel(const QString &id) const
{
    if (const MkNodeViewModel::Ptr *existing = m_entries.find(id)) {
        return *existing;
    }
    // An id without an entry must name a node of the document, since a view model can only be made
    // from the node itself.
    const MkNode::Ptr node = m_documentRoot->nodeById(id);
    return node ? makeOnDemand(*node) : nullptr;
}

MkNodeViewModel::Ptr MkDocumentRootNodeViewModel::maybeGetNodeViewModel(const MkNode &node) const
{
    // The caller already has the node, so this overload does not ask the document whether the
    // node's id is known there.
    if (const MkNodeViewModel::Ptr *existing = m_entries.find(node)) {
        return *existing;
    }
    return makeOnDemand(node);
}

MkNodeViewModel::Ptr
MkDocumentRootNodeViewModel::maybeGetRegisteredNodeViewModel(const MkNode &node) const
{
    // Never makes a view model, so this is the lookup that leaves the registry and its order
    // unchanged.
    const MkNodeViewModel::Ptr *existing = m_entries.find(node);
    return existing ? *existing : nullptr;
}

bool MkDocumentRootNodeViewModel::hasNodeViewModel(const QString &id) const
{
    if (m_entries.contains(id)) {
        return true;
    }
    // Also true for a view model that does not exist yet but would be made by a lookup; asking
    // does not make it.
    const MkNode::Ptr node = m_documentRoot->nodeById(id);
    return node && canMakeOnDemand(*node);
}

bool MkDocumentRootNodeViewModel::canMakeOnDemand(const MkNode &node) const
{
    if (!isMkInlineTextKind(node.nodeKind())) {
        return false;
    }
    // The parent must have an entry of its own. An inline node that is detached, or whose parent
    // is not registered, therefore gets no view model.
    const MkNode *parent = node.parent();
    return parent && m_entries.contains(*parent) && m_scope.includes(node);
}

MkNodeViewModel::Ptr MkDocumentRootNodeViewModel::makeOnDemand(const MkNode &node) const
{
    if (!canMakeOnDemand(node)) {
        return nullptr;
    }
    // A lookup answers as if the view model had been there all along: only the registry
    // changes, so a const lookup may make one.
    auto *self = const_cast<MkDocumentRootNodeViewModel *>(this);
    // shared_from_this needs a node that is owned by a shared pointer, as nodes in the tree are.
    MkNodeViewModel::Ptr made
        = createNodeViewModel(std::const_pointer_cast<MkNode>(node.shared_from_this()));
    // Set before registering, so that whatever the registry hands out already knows its root.
    made->setRootNodeViewModel(self);
    self->registerNodeViewModel(made);
    return made;
}

MkNode::Ptr MkDocumentRootNodeViewModel::tryGetNodeById(const QString &id) const
{
    // Narrower than the document's own lookup: a node that has no view model and cannot get one,
    // such as an unregistered block, gives null although it is in the document.
    const MkNodeViewModel::Ptr viewModel = maybeGetNodeViewModel(id);
    return viewModel ? viewModel->nodePtr() : nullptr;
}

QList<MkNodeViewModel::Ptr> MkDocumentRootNodeViewModel::nodeViewModels() const
{
    // Sorted by registration, which need not be document order: an inline node's view model made
    // on demand is placed by when it was first looked up.
    const QList<const MkNodeViewModel::Ptr *> entries = m_entries.sortedValues(
        [](const MkNodeViewModel::Ptr &a, const MkNodeViewModel::Ptr &b) {
            return a->m_registrationOrder < b->m_registrationOrder;
        });
    QList<MkNodeViewModel::Ptr> viewModels;
    viewModels.reserve(entries.size());
    for (const MkNodeViewModel::Ptr *entry : entries) {
        viewModels.append(*entry);
    }
    return viewModels;
}

// ---- scope ------------------------------------------------------------------------------------

bool MkDocumentRootNodeViewModel::isPositionInScope(const DocumentPosition &position) const
{
    return m_scope.includes(*position.node());
}

bool MkDocumentRootNodeViewModel::isSelectionInScope(const DocumentSelection &selection) const
{
    // Looks at the two ends only; blocks between them are not tested.
    return isPositionInScope(selection.base()) && isPositionInScope(selection.extent());
}

QList<MkNode::Ptr> MkDocumentRootNodeViewModel::scopedRootNodes() const
{
    QList<MkNode::Ptr> blocks;
    // Sections are opened one level deep and never listed themselves. With root children A, a
    // section holding B and C, and D, the result is A, B, C, D, less whatever is out of scope.
    for (const auto &child : node().children()) {
        if (child->isSectionNode()) {
            for (const auto &block : child->children()) {
                if (m_scope.includes(*block)) {
                    blocks.append(block);
                }
            }
        } else if (m_scope.includes(*child)) {
            blocks.append(child);
        }
    }
    return blocks;
}

std::shared_ptr<MkTextNode> MkDocumentRootNodeViewModel::nextScopedTextNode(const MkNode &node) const
{
    // The start node itself is neither tested nor returned. Text nodes out of scope are stepped
    // over, and null means none in scope follows.
    std::shared_ptr<MkTextNode> next = getNextTextNode(node);
    while (next && !m_scope.includes(*next)) {
        next = getNextTextNode(*next);
    }
    return next;
}

std::shared_ptr<MkTextNode>
MkDocumentRootNodeViewModel::previousScopedTextNode(const MkNode &node) const
{
    std::shared_ptr<MkTextNode> previous = getPreviousTextNode(node);
    while (previous && !m_scope.includes(*previous)) {
        previous = getPreviousTextNode(*previous);
    }
    return previous;
}

bool MkDocumentRootNodeViewModel::isNodeWithin(const QString &id) const
{
    return m_caretPosition && m_caretPosition->containsNode(id);
}

void MkDocumentRootNodeViewModel::toggleOpenMediaControlsNodeId(const QString &id)
{
    // One id is held at a time, so opening the controls of a second node closes those of the
    // first.
    if (m_openMediaControlsNodeId == id) {
        m_openMediaControlsNodeId.reset();
    } else {
        m_openMediaControlsNodeId = id;
    }
}

// ---- caret and selection ----------------------------------------------------------------------

void MkDocumentRootNodeViewModel::setSelection(const std::optional<DocumentSelection> &selection)
{
    // Setting the same selection again must not reach the next lines, or the previous caret would
    // be overwritten with the current one. After a move from A to B, repeating B still leaves A as
    // the previous caret.
    if (mkSameSelection(selection, m_selection)) {
        return;
    }
    // Has to come before the caret is reassigned below.
    m_previousCaretPosition = m_caretPosition;
    m_selection = selection;
    m_caretPosition = selection ? std::optional<DocumentPosition>(selection->extent())
                                : std::nullopt;
}

void MkDocumentRootNodeViewModel::setCaretPosition(const std::optional<DocumentPosition> &position)
{
    // A caret is a collapsed selection with both ends at the position, so the equality check and
    // the previous caret work as in setSelection.
    setSelection(position ? std::optional<DocumentSelection>(DocumentSelection(*position, *position))
                          : std::nullopt);
}

void MkDocumentRootNodeViewModel::restoreCaretState(std::optional<DocumentPosition> previousCaret,
                                                    std::optional<DocumentSelection> selection)
{
    // Takes the previous caret as given. Going through setSelection would record the caret being
    // replaced instead, and would skip the call when the selection is unchanged.
    m_previousCaretPosition = std::move(previousCaret);
    m_selection = std::move(selection);
    m_caretPosition = m_selection ? std::optional<DocumentPosition>(m_selection->extent())
                                  : std::nullopt;
}

std::optional<DocumentPosition> MkDocumentRootNodeViewModel::inlineCaretPosition() const
{
    if (!m_caretPosition) {
        return std::nullopt;
    }
    // Only a caret held on a rich text block is resolved, through that block's view model; on
    // another node, or without such a view model, the stored position is returned as it is.
    if (dynamic_cast<const MkRichTextNode *>(m_caretPosition->node().get()) != nullptr) {
        const auto viewModel = std::dynamic_pointer_cast<MkRichTextNodeViewModel>(
            maybeGetNodeViewModel(m_caretPosition->node()->id()));
        if (viewModel) {
            return viewModel->resolveRichTextPosition(*m_caretPosition);
        }
    }
    return m_caretPosition;
}

// ---- render-active state ----------------------------------------------------------------------

MkNode::Ptr MkDocumentRootNodeViewModel::caretActiveNode() const
{
    if (!m_caretPosition) {
        return nullptr;
    }
    // With a range selected, the extent is used as stored and not resolved, so an extent held on a
    // block makes no node active.
    if (m_selection && !m_selection->isCollapsed()) {
        return isCaretActiveKind(*m_caretPosition->node()) ? m_caretPosition->node() : nullptr;
    }
    const std::optional<DocumentPosition> caret = inlineCaretPosition();
    return isCaretActiveKind(*caret->node()) ? caret->node() : nullptr;
}

bool MkDocumentRootNodeViewModel::isNodeCaretActive(const QString &id) const
{
    // Does not depend on whether the view is editable, unlike the render-active ids below.
    const MkNode::Ptr active = caretActiveNode();
    return active && active->id() == id;
}

QSet<QString> MkDocumentRootNodeViewModel::renderActiveNodeIds() const
{
    QSet<QString> ids;
    if (!m_editable || !m_caretPosition) {
        return ids;
    }
    const bool collapsed = !m_selection || m_selection->isCollapsed();
    // Must be chosen the same way as in caretActiveNode, or the offset used below would belong to
    // a different node than the active one.
    const DocumentPosition caret = collapsed ? *inlineCaretPosition() : *m_caretPosition;
    const MkNode::Ptr active = caretActiveNode();
    if (!active) {
        return ids;
    }
    if (hasEditableRawDisplay(*active)) {
        ids.insert(active->id());
    }
    // The neighbour search works in Markdown offsets, so a content offset is converted within the
    // active node first.
    const qsizetype markdownOffset = caret.offsetSpace() == OffsetSpace::markdown
        ? caret.offset()
        : active->contentOffsetToMarkdownOffset(caret.offset());
    // A caret can touch a second inline node besides its own. The neighbour is looked up even when
    // the active node has no editable raw display, so the result holds zero, one or two ids.
    const MkNode::Ptr neighbour = findAdjacentInlineNodeAtMarkdownOffset(*active, markdownOffset);
    if (neighbour && hasEditableRawDisplay(*neighbour)) {
        ids.insert(neighbour->id());
    }
    return ids;
}

void MkDocumentRootNodeViewModel::addSelectionEndIds(const DocumentPosition &end,
                                                     QSet<QString> &ids) const
{
    // An end given in content offsets contributes nothing, because the prefix arithmetic below is
    // valid for Markdown offsets only.
    if (end.offsetSpace() != OffsetSpace::markdown) {
        return;
    }
    const MkNode &endNode = *end.node();
    // The end already lies on a node that can show its raw text, so no search among children is
    // needed.
    if (hasEditableRawDisplay(endNode)) {
        ids.insert(endNode.id());
        return;
    }
    if (dynamic_cast<const MkRichTextNode *>(&endNode) == nullptr) {
        return;
    }
    // The block's own prefix (a heading's marker, a list item's marker) comes before the inline
    // Markdown; an end inside it touches no inline node.
    qsizetype inlineLength = 0;
    for (const auto &child : endNode.children()) {
        inlineLength += child->markdownLength();
    }
    // For a block 13 long with 10 of inline Markdown the prefix is 3: an end at 5 gives inline
    // offset 2, and an end at 1 gives -2 and is dropped.
    const qsizetype inlineOffset = end.offset() - (endNode.markdownLength() - inlineLength);
    if (inlineOffset < 0) {
        return;
    }
    // More than one child may be returned for an offset, and each that has an editable raw display
    // is added.
    for (const auto &child : inlineNodesAtBlockMarkdownOffset(endNode.children(), inlineOffset)) {
        if (hasEditableRawDisplay(*child)) {
            ids.insert(child->id());
        }
    }
}

QSet<QString> MkDocumentRootNodeViewModel::selectionRenderActiveNodeIds() const
{
    QSet<QString> ids;
    if (!m_editable) {
        return ids;
    }
    // A collapsed selection is left to renderActiveNodeIds, which handles the caret.
    if (m_selection && !m_selection->isCollapsed()) {
        addSelectionEndIds(m_selection->base(), ids);
        addSelectionEndIds(m_selection->extent(), ids);
    }
    // Counted in addition to the real selection, and without a test for being collapsed.
    if (m_transientRenderActiveSelection) {
        addSelectionEndIds(m_transientRenderActiveSelection->base(), ids);
        addSelectionEndIds(m_transientRenderActiveSelection->extent(), ids);
    }
    ids.unite(m_dragRenderActivePinnedNodeIds);
    return ids;
}

QSet<QString> MkDocumentRootNodeViewModel::effectiveRenderActiveNodeIds() const
{
    QSet<QString> caretIds = renderActiveNodeIds();
    QSet<QString> selectionIds = selectionRenderActiveNodeIds();
    // Both sets are empty when the view is not editable, so no node is render-active then, pinned
    // ones included.
    if (caretIds.isEmpty()) {
        return selectionIds;
    }
    return caretIds.unite(selectionIds);
}

// ---- spell check ------------------------------------------------------------------------------

void MkDocumentRootNodeViewModel::setSpellCheckRangesForNode(const QString &id,
                                                             const QList<MkSpellCheckRange> &ranges)
{
    // An empty list removes the entry, so the hash holds only nodes that have ranges. Otherwise
    // the list replaces the old one as given, without a look at the ignored words.
    if (ranges.isEmpty()) {
        m_spellCheckRangesByNodeId.remove(id);
    } else {
        m_spellCheckRangesByNodeId.insert(id, ranges);
    }
}

void MkDocumentRootNodeViewModel::ignoreSpellCheckWord(const QString &word)
{
    // Words are kept and compared in lower case, so ignoring "Foo" also drops the ranges over
    // "foo" and "FOO".
    const QString lowered = word.toLower();
    if (m_ignoredSpellCheckWords.contains(lowered)) {
        return;
    }
    m_ignoredSpellCheckWords.insert(lowered);
    // The loop header has no increment because erase already returns the next entry; each path
    // through the body advances exactly once.
    for (auto entry = m_spellCheckRangesByNodeId.begin();
         entry != m_spellCheckRangesByNodeId.end();) {
        const auto textNode = std::dynamic_pointer_cast<MkTextNode>(
            m_documentRoot->nodeById(entry.key()));
        // The id names no text node in the document now, so there is no text to compare and its
        // ranges stay as they are.
        if (!textNode) {
            ++entry;
            continue;
        }
        const QString text = textNode->text();
        QList<MkSpellCheckRange> kept;
        for (const MkSpellCheckRange &range : entry.value()) {
            // Stored ranges may reach past the current text. In a text of 10, a range 8 to 14 is
            // read as 8 to 10, and 12 to 14 becomes the empty range at 10, which matches no real
            // word and is kept.
            const qsizetype start = mkClampOffset(range.range().contentStart(), 0, text.size());
            const qsizetype end = mkClampOffset(range.range().contentEnd(), start, text.size());
            if (text.mid(start, end - start).toLower() != lowered) {
                kept.append(range);
            }
        }
        // Keeps the rule of setSpellCheckRangesForNode that no node is stored with an empty list.
        if (kept.isEmpty()) {
            entry = m_spellCheckRangesByNodeId.erase(entry);
        } else {
            entry.value() = kept;
            ++entry;
        }
    }
}

// ---- search -----------------------------------------------------------------------------------

void MkDocumentRootNodeViewModel::setSearchMatches(const QString &query, bool caseSensitive,
                                                   bool wholeWord,
                                                   const QList<MkSearchMatch> &matches,
                                                   qsizetype activeIndex)
{
    m_searchQuery = query;
    m_caseSensitive = caseSensitive;
    m_wholeWord = wholeWord;
    // The matches have to be in document order, since positions are counted from it; an active
    // index out of range is clamped there.
    m_searchMatchIndex.replaceAll(matches, activeIndex);
}

void MkDocumentRootNodeViewModel::clearSearchMatches()
{
    // The query and both flags are reset together with the matches, so no setting of the closed
    // search remains.
    m_searchQuery.clear();
    m_caseSensitive = false;
    m_wholeWord = false;
    m_searchMatchIndex.clear();
}
