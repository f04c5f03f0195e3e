/*
 * Manages a document's registry of live nodes by id and the recorders that edits are reported to.
 * Creation builds the root and then registers its whole subtree; later register and unregister
 * calls advance a registry revision. That revision tells when the registry state must be renewed
 * and, together with the change tracker's revision, whether the cached export still holds. The
 * registry stores raw pointers, so a node has to be unregistered before it is destroyed.
 */
#include "editor/mk_editor/document/model/mk_document_root_node.h"

#include "editor/mk_editor/document/history/mk_value_change_operation.h"
#include "editor/mk_editor/document/markdown/mk_markdown_export.h"
#include "foundation/mk_exceptions.h"

#include <atomic>

namespace {

// Registry states are handed out from one counter, so no two roots, not even one made where a
// dead one stood, ever share a state.
quint64 nextRegistryState()
{
    static std::atomic<quint64> last{0};
    // The first state is 1, so 0 is not handed out at the start. Relaxed order is enough because
    // only uniqueness matters and no other data is passed through the counter.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

std::shared_ptr<MkDocumentRootNode>
MkDocumentRootNode::create(QList<Ptr> children, QString id,
                           std::shared_ptr<const MkNodeContent> nodeContent)
{
    auto root = std::make_shared<MkDocumentRootNode>(Passkey(), std::move(children),
                                                     std::move(id), std::move(nodeContent));
    // Registration needs the shared owner, which exists only after construction. The registry
    // is sized once for the root, its sections and their blocks: a huge note registers tens of
    // thousands of blocks here.
    qsizetype count = 1 + root->childCount();
    // Two sections with three blocks each reserve 1 + 2 + 6 = 9 entries; deeper nodes are
    // registered too but not counted.
    for (const Ptr &child : root->children()) {
        count += child->childCount();
    }
    root->m_liveNodes.reserve(count);
    // A duplicate id throws here, so no root is returned for such a tree.
    root->forEachInSubtree([&root](MkNode &node) { root->registerNode(node); });
    return root;
}

MkDocumentRootNode::MkDocumentRootNode(Passkey, QList<Ptr> children, QString id,
                                       std::shared_ptr<const MkNodeContent> nodeContent)
    : MkNode(std::move(id), std::move(children), std::move(nodeContent)),
      m_registryState(nextRegistryState())
{
}

quint64 MkDocumentRootNode::registryState() const
{
    // A new state is drawn only on the first read after a registry change: ten registrations
    // between two reads use up one state, and reads without a change return the same one.
    if (m_registryStateRevision != m_registryRevision) {
        m_registryState = nextRegistryState();
        m_registryStateRevision = m_registryRevision;
    }
    return m_registryState;
}

// Runs before the base class releases the children, so the raw pointers are still valid. Nodes
// held elsewhere can outlive the root and must not keep a set flag.
MkDocumentRootNode::~MkDocumentRootNode()
{
    // The tree goes with the root; its nodes are no longer live anywhere.
    m_liveNodes.forEachValue([](MkNode *node) { node->m_registered = false; });
}

MkNode::Ptr MkDocumentRootNode::nodeById(const QString &id) const
{
    MkNode *const *node = m_liveNodes.find(id);
    // Returns a shared owner, so the caller can keep the node even if it leaves the tree; an
    // unknown id gives null.
    return node ? (*node)->shared_from_this() : nullptr;
}

bool MkDocumentRootNode::isLive(const MkNode &node) const
{
    // A registered node under this root is the registry's entry for its id.
    return node.m_registered && node.root() == this;
}

MkDocumentChanges MkDocumentRootNode::takeChanges()
{
    return m_changeTracker.takeChanges();
}

void MkDocumentRootNode::clearRecordedChanges()
{
    m_changeTracker.clear();
}

void MkDocumentRootNode::setTextChangeRecorder(TextChangeRecorder recorder)
{
    m_textChangeRecorder = std::move(recorder);
}

void MkDocumentRootNode::setValueChangeRecorder(ValueChangeRecorder recorder)
{
    m_valueChangeRecorder = std::move(recorder);
}

void MkDocumentRootNode::setHistoryChildRecorders(ChildRecorder inserted, ChildRecorder removed)
{
    m_childInsertedRecorder = std::move(inserted);
    m_childRemovedRecorder = std::move(removed);
}

void MkDocumentRootNode::recordHistoryValueChange(const QString &fieldName,
                                                  const QString &nodeId,
                                                  const QVariant &oldValue,
                                                  const QVariant &newValue,
                                                  std::function<void(const QVariant &)> apply)
{
    // Without a recorder no operation is built and the callback is dropped without being called;
    // this method reports a change and does not apply it.
    if (!m_valueChangeRecorder) {
        return;
    }
    m_valueChangeRecorder(std::make_shared<MkValueChangeOperation>(nodeId, fieldName, oldValue,
                                                                   newValue, std::move(apply)));
}

std::shared_ptr<const MkMarkdownExport> MkDocumentRootNode::cachedSourceExport() const
{
    // Either revision moving on makes the export stale: one follows the change tracker, the other
    // nodes entering or leaving the registry.
    if (m_cachedSourceExportTrackerRevision != m_changeTracker.revision()
        || m_cachedSourceExportRegistryRevision != m_registryRevision) {
        return nullptr;
    }
    return m_cachedSourceExport;
}

void MkDocumentRootNode::setCachedSourceExport(
    std::shared_ptr<const MkMarkdownExport> exported) const
{
    m_cachedSourceExport = std::move(exported);
    // The export is stamped with the revisions of this moment, so the tree must not change between
    // building it and storing it, or old text would pass as current.
    m_cachedSourceExportTrackerRevision = m_changeTracker.revision();
    m_cachedSourceExportRegistryRevision = m_registryRevision;
}

void MkDocumentRootNode::registerNode(MkNode &node)
{
    // Advanced before the duplicate check, so even a call that throws invalidates the cached
    // export and the registry state.
    ++m_registryRevision;
    MkNode *&entry = m_liveNodes[node];
    // Registering the same node again is allowed; only a different node under the same id is
    // refused.
    if (entry && entry != &node) {
        throw MkStateException(QStringLiteral("Duplicate live node id \"") + node.id()
                               + QStringLiteral("\"."));
    }
    entry = &node;
    node.m_registered = true;
}

void MkDocumentRootNode::unregisterNode(MkNode &node)
{
    ++m_registryRevision;
    MkNode *const *entry = m_liveNodes.find(node);
    // The address is compared because the id may belong to another node, whose entry has to stay.
    if (entry && *entry == &node) {
        m_liveNodes.remove(node);
        node.m_registered = false;
    }
}
