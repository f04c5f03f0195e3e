/*
 * Implements a document tree in which each child list shares ownership of its nodes, while parent
 * and sibling links are plain pointers kept in step with the lists. Ordinary mutations drop the
 * preserved source of the enclosing top block, then tell the change tracker, the history recorders
 * and the live-node registry, all found by climbing to the document root. Silent mutations update
 * only links, lists and the registry. Because the root is found through parent links, detachments
 * are reported before a child is unlinked and attachments after it is linked. In a tree without a
 * document root the same mutations work but report nothing.
 */
#include "editor/mk_editor/document/model/mk_node.h"

#include "editor/mk_editor/document/model/mk_concurrent_modification_exception.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/content/mk_md_node_content.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_value.h"
#include "foundation/mk_exceptions.h"

#include <algorithm>
#include <atomic>

namespace {

// Nodes are built on worker threads too, so the count is atomic; relaxed is enough, since only
// equality of two readings on one thread is ever asked.
std::atomic<quint64> treeRevisionCount{1};

const QString &oneLineFeed()
{
    static const QString text = QStringLiteral("\n");
    return text;
}

const QString &twoLineFeeds()
{
    static const QString text = QStringLiteral("\n\n");
    return text;
}

} // namespace

// Kept out of line so that only a node with a non-numeric id or an unusual separator pays for the
// two strings.
struct MkNode::RareFields
{
    QString idText;
    QString separator;
};

quint64 MkNode::treeRevision()
{
    // One counter serves all trees, so a different reading tells that something changed, but not
    // in which tree.
    return treeRevisionCount.load(std::memory_order_relaxed);
}

void MkNode::noteTreeChange()
{
    treeRevisionCount.fetch_add(1, std::memory_order_relaxed);
}

MkNode::MkNode(QString id, QList<Ptr> children, std::shared_ptr<const MkNodeContent> nodeContent)
    : m_nodeContent(nodeContent ? std::move(nodeContent) : MkMdNodeContent::shared())
{
    // An id with a numeric form is kept as the number alone and its text is rebuilt on request;
    // any other id keeps its text in the rare fields.
    if (const std::optional<qint64> number = mkNodeIdNumber(id)) {
        m_idNumber = *number;
    } else {
        m_rare = std::make_unique<RareFields>();
        m_rare->idText = std::move(id);
        m_hasTextId = true;
    }
    m_children.reserve(children.size());
    for (const Ptr &child : children) {
        if (!child) {
            throw MkArgumentException(QStringLiteral("A child node must not be null."));
        }
        requireAttachable(child);
        // A child may still belong to another parent, or come twice in the list. The later
        // occurrence wins: [a, b, a] ends up as [b, a].
        detachSilently(child);
        linkAndAppend(child);
    }
}

MkNode::~MkNode()
{
    // The registry holds plain pointers: a node leaves it whenever it leaves its document's tree,
    // and a root forgets all of them before its tree goes.
    Q_ASSERT(!m_registered);
    // Children that outlive this node (held by positions or undo steps) lose their links to it.
    // Children that die with it are taken apart here, one level at a time, so destroying a deeply
    // nested tree does not recurse once per level.
    QList<Ptr> pending = std::move(m_children);
    m_children.clear();
    while (!pending.isEmpty()) {
        Ptr node = std::move(pending.last());
        pending.removeLast();
        node->m_parent = nullptr;
        node->m_previousSibling = nullptr;
        node->m_nextSibling = nullptr;
        // A count of one means this local pointer is the last owner and the node dies at the end
        // of this pass, so its children join the pending list first. A node held elsewhere keeps
        // its children and lives on as the top of a loose tree.
        if (node.use_count() == 1) {
            pending.append(std::move(node->m_children));
            node->m_children.clear();
        }
    }
}

const MkNode::Ptr &MkNode::childAt(qsizetype index) const
{
    // The returned reference is to the list's own entry, so it holds only until the child list
    // changes. With no children the upper bound is -1 and every index is refused.
    requireIndex(index, m_children.size() - 1);
    return m_children.at(index);
}

qsizetype MkNode::indexOfChild(const MkNode &child) const
{
    // The parent link rules out foreign nodes at once; only real children cost a scan of the list.
    if (child.m_parent != this) {
        return -1;
    }
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        if (m_children.at(index).get() == &child) {
            return index;
        }
    }
    return -1;
}

QString MkNode::id() const
{
    return m_hasTextId ? m_rare->idText : mkNodeIdForNumber(m_idNumber);
}

const QString &MkNode::idText() const
{
    // Requires m_hasTextId: a node with a numeric id has no stored text to refer to, and may have
    // no rare fields at all.
    return m_rare->idText;
}

bool MkNode::hasSameId(const MkNode &other) const
{
    // The constructor chooses the form from the id alone, so a textual and a numeric id can't be
    // equal, and numeric ids compare without building strings.
    if (m_hasTextId != other.m_hasTextId) {
        return false;
    }
    return m_hasTextId ? m_rare->idText == other.m_rare->idText
                       : m_idNumber == other.m_idNumber;
}

std::optional<QString> MkNode::separatorBefore() const
{
    switch (m_separatorKind) {
    case SeparatorKind::none:
        return std::nullopt;
    case SeparatorKind::empty:
        // An empty separator is a value of its own, distinct from having none.
        return QString();
    case SeparatorKind::lineFeed:
        return oneLineFeed();
    case SeparatorKind::twoLineFeeds:
        return twoLineFeeds();
    case SeparatorKind::other:
        return m_rare->separator;
    }
    return std::nullopt;
}

void MkNode::setSeparatorBefore(const std::optional<QString> &separator)
{
    const std::optional<QString> current = separatorBefore();
    if (current == separator) {
        return;
    }
    // Asked first because recordValueChange needs a document root, and so that the variants are
    // built only when a recorder will receive them.
    if (recordsValueChanges()) {
        // The stored step replays through this same setter, so applying it also updates the tree
        // revision and the change tracker.
        recordValueChange(QStringLiteral("separatorBefore"), mkNodeValue(current),
                          mkNodeValue(separator), [](MkNode &node, const QVariant &stored) {
                              node.setSeparatorBefore(
                                  mkReadNodeValue<std::optional<QString>>(stored));
                          });
    }
    storeSeparatorBefore(separator);
    noteTreeChange();
    // A separator lives between blocks, outside the block's own source: the preserved source
    // stays valid.
    if (auto *documentRoot = root()) {
        documentRoot->changeTracker().recordModifiedNodeId(id());
    }
}

void MkNode::storeSeparatorBefore(const std::optional<QString> &separator)
{
    if (!separator) {
        m_separatorKind = SeparatorKind::none;
    } else if (separator->isEmpty()) {
        m_separatorKind = SeparatorKind::empty;
    } else if (*separator == oneLineFeed()) {
        m_separatorKind = SeparatorKind::lineFeed;
    } else if (*separator == twoLineFeeds()) {
        m_separatorKind = SeparatorKind::twoLineFeeds;
    } else {
        if (!m_rare) {
            m_rare = std::make_unique<RareFields>();
        }
        m_rare->separator = *separator;
        m_separatorKind = SeparatorKind::other;
        // The rare fields now hold the separator text, so the clean-up below must be skipped.
        return;
    }
    if (m_rare) {
        // A common separator is told by its kind alone. The old text is cleared even when the rare
        // fields have to stay for a textual id.
        m_rare->separator = QString();
        dropEmptyRareFields();
    }
}

void MkNode::dropEmptyRareFields()
{
    // Relies on m_separatorKind already being the new kind; with the old one, the fields would be
    // kept needlessly or dropped while still in use.
    if (m_rare && !m_hasTextId && m_separatorKind != SeparatorKind::other) {
        m_rare.reset();
    }
}

// ---- child mutations -------------------------------------------------------------------------

void MkNode::addChild(const Ptr &child)
{
    // Checked before anything is touched, so a refused child leaves both trees as they were.
    requireAttachable(child);
    clearPreservedMarkdownOnContainingTopBlock();
    reportStructuralChange();
    if (child->m_parent == this) {
        // A child already in this list moves to its end, reported as a removal and an insertion:
        // adding a to [a, b, c] reports a removed at 0 and inserted at 2.
        const qsizetype index = indexOfChild(*child);
        reportChildRemoved(child, index);
        // Must come before unlinkAt, which cuts the parent link that leads to the document root.
        reportDetachedSubtree(*child);
        unlinkAt(index);
        m_children.removeAt(index);
        bumpModificationCount();
    } else {
        // The old parent reports the loss itself, to its own document, which may be a different
        // one from this node's.
        child->removeFromParent();
    }
    linkAndAppend(child);
    reportChildInserted(child, m_children.size() - 1);
    reportAttachedSubtree(*child);
}

void MkNode::addChildren(const QList<Ptr> &children)
{
    // The caller may pass some node's own child list, which addChild alters as it moves children
    // away; the copy keeps the iteration steady.
    const QList<Ptr> copy = children;
    for (const Ptr &child : copy) {
        addChild(child);
    }
}

qsizetype MkNode::detachForMove(const Ptr &child, qsizetype index)
{
    // A child of another parent leaves through the reported removal there, which shifts nothing in
    // this list.
    if (child->m_parent != this) {
        child->removeFromParent();
        return index;
    }
    // A move within this list: the child leaves first, so later positions shift down by one.
    const qsizetype oldIndex = indexOfChild(*child);
    reportChildRemoved(child, oldIndex);
    reportDetachedSubtree(*child);
    unlinkAt(oldIndex);
    m_children.removeAt(oldIndex);
    bumpModificationCount();
    // The index counts positions before the move. Moving b in [a, b, c, d] to index 3 first leaves
    // [a, c, d], so the target becomes 2 and the result is [a, c, b, d].
    return oldIndex < index ? index - 1 : index;
}

void MkNode::insertChildAt(qsizetype index, const Ptr &child)
{
    requireAttachable(child);
    requireIndex(index, m_children.size());
    clearPreservedMarkdownOnContainingTopBlock();
    reportStructuralChange();
    index = detachForMove(child, index);
    // Detaching can call a history recorder, so the index is checked against the list as it stands
    // now.
    requireIndex(index, m_children.size());
    MkNode *previous = index > 0 ? m_children.at(index - 1).get() : nullptr;
    MkNode *next = index < m_children.size() ? m_children.at(index).get() : nullptr;
    // Parent, sibling links and list entry are all in place before the insertion is reported,
    // since the reports climb from the child to the root and recorders see the tree.
    child->m_parent = this;
    child->m_previousSibling = previous;
    child->m_nextSibling = next;
    if (previous) {
        previous->m_nextSibling = child.get();
    }
    if (next) {
        next->m_previousSibling = child.get();
    }
    m_children.insert(index, child);
    bumpModificationCount();
    reportChildInserted(child, index);
    reportAttachedSubtree(*child);
}

bool MkNode::removeChild(const MkNode &child)
{
    // Matches by identity, not by id: a different node with an equal id is not removed.
    const qsizetype index = indexOfChild(child);
    if (index < 0) {
        return false;
    }
    removeChildAt(index);
    return true;
}

void MkNode::removeFromParent()
{
    if (m_parent) {
        // The parent's list may hold the last owning pointer, in which case this node is destroyed
        // during the call. Nothing here may use the node afterwards, and callers that go on using
        // it must hold a pointer to it.
        m_parent->removeChild(*this);
    }
}

MkNode::Ptr MkNode::removeChildAt(qsizetype index)
{
    requireIndex(index, m_children.size() - 1);
    clearPreservedMarkdownOnContainingTopBlock();
    reportStructuralChange();
    // Keeps the child alive through the reports and after its list entry is gone.
    const Ptr child = m_children.at(index);
    reportChildRemoved(child, index);
    reportDetachedSubtree(*child);
    unlinkAt(index);
    m_children.removeAt(index);
    bumpModificationCount();
    return child;
}

MkNode::Ptr MkNode::replaceChildAt(qsizetype index, const Ptr &newChild)
{
    requireIndex(index, m_children.size() - 1);
    clearPreservedMarkdownOnContainingTopBlock();
    if (m_children.at(index) == newChild) {
        return newChild;
    }
    requireAttachable(newChild);
    reportStructuralChange();
    Ptr oldChild = m_children.at(index);
    // The root's registry has one live node per id, so two objects with the same id must not trade
    // places.
    if (oldChild->hasSameId(*newChild)) {
        throw MkStateException(
            QStringLiteral("Cannot replace node \"") + oldChild->id()
            + QStringLiteral("\" with a different object using the same id. Mutate the existing "
                             "node or create the replacement with a new id."));
    }
    // The replacement may come from this same list, which shifts the target. Replacing index 2 of
    // [a, b, c] with a first leaves [b, c], so c is now at 1 and the result is [b, a].
    index = detachForMove(newChild, index);
    reportChildRemoved(oldChild, index);
    reportDetachedSubtree(*oldChild);
    MkNode *previous = index > 0 ? m_children.at(index - 1).get() : nullptr;
    // The old child still occupies its slot, so the next sibling is one past the index, unlike in
    // insertChildAt.
    MkNode *next = index + 1 < m_children.size() ? m_children.at(index + 1).get() : nullptr;
    newChild->m_parent = this;
    newChild->m_previousSibling = previous;
    newChild->m_nextSibling = next;
    if (previous) {
        previous->m_nextSibling = newChild.get();
    }
    if (next) {
        next->m_previousSibling = newChild.get();
    }
    m_children[index] = newChild;
    bumpModificationCount();
    // Only the old child's own links are cleared. Its neighbours already point at the replacement,
    // and unlinkAt would join them to each other instead.
    oldChild->m_parent = nullptr;
    oldChild->m_previousSibling = nullptr;
    oldChild->m_nextSibling = nullptr;
    reportChildInserted(newChild, index);
    reportAttachedSubtree(*newChild);
    return oldChild;
}

void MkNode::clearChildren()
{
    clearPreservedMarkdownOnContainingTopBlock();
    reportStructuralChange();
    const quint32 expected = m_modificationCount;
    // Goes from last to first, so each reported index is right at the moment of that removal. For
    // [a, b, c] the reports are c at 2, b at 1, a at 0, and undoing them in reverse order inserts
    // at 0, 1, 2.
    for (qsizetype index = m_children.size() - 1; index >= 0; --index) {
        const Ptr child = m_children.at(index);
        reportChildRemoved(child, index);
        reportDetachedSubtree(*child);
        // The list itself stays untouched until the loop ends, so any change in the count means a
        // callback altered it and the remaining indexes can't be relied on.
        checkUnmodified(expected);
        child->m_parent = nullptr;
        child->m_previousSibling = nullptr;
        child->m_nextSibling = nullptr;
    }
    m_children.clear();
    bumpModificationCount();
}

void MkNode::replaceChildrenSilently(const QList<Ptr> &children)
{
    // All children are checked before the first change, so a bad one leaves the old list whole.
    for (const Ptr &child : children) {
        if (!child) {
            throw MkArgumentException(QStringLiteral("A child node must not be null."));
        }
        requireAttachable(child);
    }
    // The argument may be this node's own list, which the move below empties.
    const QList<Ptr> newChildren = children;
    const QList<Ptr> oldChildren = std::move(m_children);
    m_children.clear();
    bumpModificationCount();
    MkDocumentRootNode *documentRoot = root();
    // The old children leave the registry before the new ones enter it. A child present in both
    // lists is therefore released here and registered again below, ending up live.
    for (const Ptr &child : oldChildren) {
        if (documentRoot) {
            child->forEachInSubtree(
                [documentRoot](MkNode &node) { documentRoot->unregisterNode(node); });
        }
        child->m_parent = nullptr;
        child->m_previousSibling = nullptr;
        child->m_nextSibling = nullptr;
    }
    attachAndRegister(newChildren, documentRoot);
}

void MkNode::appendChildrenSilently(const QList<Ptr> &children)
{
    // As with replacing, the whole list is checked first, so a refusal appends nothing.
    for (const Ptr &child : children) {
        if (!child) {
            throw MkArgumentException(QStringLiteral("A child node must not be null."));
        }
        requireAttachable(child);
    }
    // No reserve of the exact size: a long line read on step by step appends to the same list
    // every step, and an exact reserve would copy all of it each time; appends grow it geometrically.
    attachAndRegister(children, root());
}

void MkNode::attachAndRegister(const QList<Ptr> &children, MkDocumentRootNode *documentRoot)
{
    for (const Ptr &child : children) {
        // Also takes the child out of the registry of whichever document it came from, before it
        // is registered in this one.
        detachSilently(child);
        linkAndAppend(child);
        if (documentRoot) {
            child->forEachInSubtree(
                [documentRoot](MkNode &node) { documentRoot->registerNode(node); });
        }
    }
}

void MkNode::markModified()
{
    // The block's source as read no longer matches its content, so it must not be written back
    // verbatim.
    clearPreservedMarkdownOnContainingTopBlock();
    if (auto *documentRoot = root()) {
        documentRoot->changeTracker().recordModifiedNodeId(id());
    }
}

void MkNode::markRenderInvalidated()
{
    // Unlike markModified, this leaves the preserved source alone: only the rendering is out of
    // date, not the text.
    if (auto *documentRoot = root()) {
        documentRoot->changeTracker().recordRenderInvalidatedNodeId(id());
    }
}

// ---- content ---------------------------------------------------------------------------------

QString MkNode::markdownText() const
{
    // The node passes itself along because one content object can serve many nodes; the default
    // one is shared.
    return m_nodeContent->sourceText(*this);
}

qsizetype MkNode::markdownLength() const
{
    return m_nodeContent->sourceLength(*this);
}

qsizetype MkNode::contentLength() const
{
    return 1;
}

qsizetype MkNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    return m_nodeContent->contentOffsetToSourceOffset(*this, offset);
}

qsizetype MkNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    return m_nodeContent->sourceOffsetToContentOffset(*this, offset);
}

qsizetype MkNode::inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                           qsizetype offset) const
{
    return m_nodeContent->inlineContentOffsetToBlockSourceOffset(*this, inlineChild, offset);
}

qsizetype MkNode::inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                            qsizetype offset) const
{
    return m_nodeContent->inlineSourceOffsetToBlockSourceOffset(*this, inlineChild, offset);
}

// ---- tree questions --------------------------------------------------------------------------

MkDocumentRootNode *MkNode::root() const
{
    // The climb costs one step per level. The result is null for a loose tree, which is how the
    // reporting methods know to stay silent.
    const MkNode *top = this;
    while (top->m_parent) {
        top = top->m_parent;
    }
    return const_cast<MkNode *>(top)->asDocumentRoot();
}

MkNode *MkNode::containingTopBlock()
{
    // Stops below the document root, or below a section that stands directly under it. For root >
    // section > list > item, the item yields the list, while the section yields itself. In a loose
    // tree the result is the topmost node, so it is never null.
    MkNode *current = this;
    while (MkNode *parent = current->m_parent) {
        if (parent->asDocumentRoot()) {
            break;
        }
        if (parent->isSectionNode() && parent->m_parent && parent->m_parent->asDocumentRoot()) {
            break;
        }
        current = parent;
    }
    return current;
}

const MkNode *MkNode::containingTopBlock() const
{
    return const_cast<MkNode *>(this)->containingTopBlock();
}

bool MkNode::isSelfOrAncestor(const MkNode &node) const
{
    // Climbs from this node, so the answer is about the argument: true when it is this node or
    // stands above it.
    for (const MkNode *current = this; current; current = current->m_parent) {
        if (current == &node) {
            return true;
        }
    }
    return false;
}

void MkNode::forEachInSubtree(const std::function<void(MkNode &)> &visit)
{
    // An explicit stack keeps deep trees from exhausting the call stack. It holds plain pointers,
    // so the visitor must not free nodes that are still waiting.
    QList<MkNode *> stack{this};
    while (!stack.isEmpty()) {
        MkNode *node = stack.takeLast();
        visit(*node);
        // Pushed last to first so that the first child is taken next: a node with children a and
        // b, where a holds x, is visited as node, a, x, b.
        for (qsizetype index = node->m_children.size() - 1; index >= 0; --index) {
            stack.append(node->m_children.at(index).get());
        }
    }
}

void MkNode::forEachInSubtree(const std::function<void(const MkNode &)> &visit) const
{
    const_cast<MkNode *>(this)->forEachInSubtree([&visit](MkNode &node) { visit(node); });
}

// ---- recording -------------------------------------------------------------------------------

bool MkNode::recordsValueChanges() const
{
    MkDocumentRootNode *documentRoot = root();
    return documentRoot && documentRoot->valueChangeRecorder();
}

void MkNode::recordValueChange(const QString &fieldName, const QVariant &oldValue,
                               const QVariant &newValue, ValueApplier apply)
{
    // Requires a document root, which recordsValueChanges confirms. The closure owns the node, so
    // the recorded step can still be applied after the node has left the tree.
    root()->recordHistoryValueChange(
        fieldName, id(), oldValue, newValue,
        [node = shared_from_this(), apply = std::move(apply)](const QVariant &value) {
            apply(*node, value);
        });
}

void MkNode::clearPreservedMarkdownOnContainingTopBlock()
{
    // Mutations call this while the changed node is still linked, since the top block is found
    // through its parents. Top blocks that don't keep lazy source give null and are passed over.
    if (MkLazyMarkdownBlock *block = containingTopBlock()->lazyMarkdownBlock()) {
        block->clearPreservedMarkdown();
    }
}

void MkNode::requireIndex(qsizetype index, qsizetype end) const
{
    // The end is inclusive: insertion passes the child count, so appending is allowed, while
    // access passes the count minus one.
    if (index < 0 || index > end) {
        throw MkArgumentException(QStringLiteral("Index out of range: ") + QString::number(index)
                                  + QStringLiteral(" is not in 0..") + QString::number(end)
                                  + QStringLiteral(" for the children of \"") + id()
                                  + QStringLiteral("\"."));
    }
}

void MkNode::requireAttachable(const Ptr &child) const
{
    if (!child) {
        throw MkArgumentException(QStringLiteral("A child node must not be null."));
    }
    // A root is the top of its own document: under another node its live-node registry would
    // keep nodes that the other tree removes and frees.
    if (child->asDocumentRoot()) {
        throw MkArgumentException(QStringLiteral("Document root \"") + child->id()
                                  + QStringLiteral("\" cannot become a child."));
    }
    // A node inside its own subtree would make the tree a cycle that every walk follows forever.
    if (isSelfOrAncestor(*child)) {
        throw MkArgumentException(QStringLiteral("Node \"") + child->id()
                                  + QStringLiteral("\" cannot become a child of itself or of one "
                                                   "of its descendants."));
    }
}

void MkNode::detachSilently(const Ptr &child)
{
    MkNode *oldParent = child->m_parent;
    if (!oldParent) {
        return;
    }
    // Looked up before unlinking, after which the child no longer leads to its old document.
    MkDocumentRootNode *oldRoot = oldParent->root();
    const qsizetype index = oldParent->indexOfChild(*child);
    if (index >= 0) {
        oldParent->unlinkAt(index);
        oldParent->m_children.removeAt(index);
        oldParent->bumpModificationCount();
    }
    child->m_parent = nullptr;
    // Taken out of a document's tree, the subtree is no longer live there, reported or not.
    if (oldRoot) {
        child->forEachInSubtree(
            [oldRoot](MkNode &node) { oldRoot->unregisterNode(node); });
    }
}

void MkNode::linkAndAppend(const Ptr &child)
{
    MkNode *last = m_children.isEmpty() ? nullptr : m_children.last().get();
    // The links are overwritten without a look at their old values, so the child must already be
    // out of any other list.
    child->m_parent = this;
    child->m_previousSibling = last;
    child->m_nextSibling = nullptr;
    if (last) {
        last->m_nextSibling = child.get();
    }
    m_children.append(child);
    bumpModificationCount();
}

void MkNode::unlinkAt(qsizetype index)
{
    // Only the links change here. The list entry stays, and the caller must remove it at the same
    // index or put another node there.
    MkNode *child = m_children.at(index).get();
    if (child->m_previousSibling) {
        child->m_previousSibling->m_nextSibling = child->m_nextSibling;
    }
    if (child->m_nextSibling) {
        child->m_nextSibling->m_previousSibling = child->m_previousSibling;
    }
    child->m_previousSibling = nullptr;
    child->m_nextSibling = nullptr;
    child->m_parent = nullptr;
}

void MkNode::checkUnmodified(quint32 expected) const
{
    // The count moves with changes to this node's own child list, so a callback that edits other
    // nodes passes the check.
    if (m_modificationCount != expected) {
        throw MkConcurrentModificationException(id());
    }
}

void MkNode::reportStructuralChange()
{
    if (auto *documentRoot = root()) {
        documentRoot->changeTracker().recordStructurallyChangedParentId(id());
    }
}

void MkNode::reportChildRemoved(const Ptr &child, qsizetype index)
{
    MkDocumentRootNode *documentRoot = root();
    if (!documentRoot || !documentRoot->childRemovedRecorder()) {
        return;
    }
    // The recorder is outside code running in the middle of a mutation. At this point the child is
    // still in the list at the index reported.
    const quint32 expected = m_modificationCount;
    documentRoot->childRemovedRecorder()(shared_from_this(), child, index);
    checkUnmodified(expected);
}

void MkNode::reportChildInserted(const Ptr &child, qsizetype index)
{
    MkDocumentRootNode *documentRoot = root();
    if (!documentRoot || !documentRoot->childInsertedRecorder()) {
        return;
    }
    // Taken after the insertion has been counted, so only a change made by the recorder itself
    // trips the check.
    const quint32 expected = m_modificationCount;
    documentRoot->childInsertedRecorder()(shared_from_this(), child, index);
    checkUnmodified(expected);
}

void MkNode::reportDetachedSubtree(MkNode &child)
{
    // Climbs from the child, so it finds the root only while the child is still linked.
    MkDocumentRootNode *documentRoot = child.root();
    if (!documentRoot) {
        return;
    }
    child.forEachInSubtree([documentRoot](MkNode &node) {
        // Recorded before it is unregistered, so the tracker hears of the node while it is still
        // live.
        documentRoot->changeTracker().recordDetachedNode(node);
        documentRoot->unregisterNode(node);
    });
}

void MkNode::reportAttachedSubtree(MkNode &child)
{
    MkDocumentRootNode *documentRoot = child.root();
    if (!documentRoot) {
        return;
    }
    child.forEachInSubtree([documentRoot](MkNode &node) {
        // The mirror of detaching: the node is registered first, so it is live by the time the
        // tracker hears of it. A move within one document thus reports each node of the subtree as
        // detached and then attached.
        documentRoot->registerNode(node);
        documentRoot->changeTracker().recordAttachedNode(node);
    });
}
