#pragma once

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/history/mk_document_change_tracker.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"

class MkMarkdownExport;
class MkTextNode;
class MkValueChangeOperation;

// The top of a document's tree. It keeps the live node of every id in the tree, the change
// tracker that collects each edit's change set, the hooks through which the undo history records
// mutations, and the note's embedded media.
class MkDocumentRootNode : public MkNode
{
    struct Passkey
    {
        explicit Passkey() = default;
    };

public:
    MkNodeKind nodeKind() const override { return MkNodeKind::DocumentRoot; }
    using TextChangeRecorder = std::function<void(
        const std::shared_ptr<MkTextNode> &node, const QString &oldText, const QString &newText)>;
    using ValueChangeRecorder =
        std::function<void(const std::shared_ptr<MkValueChangeOperation> &operation)>;
    // (parent, child, index): the index at which the child now stands (inserted) or stood
    // before its removal (removed).
    using ChildRecorder = std::function<void(const MkNode::Ptr &parent, const MkNode::Ptr &child,
                                             qsizetype index)>;

    // Builds the root over the given children and registers its whole tree as live.
    static std::shared_ptr<MkDocumentRootNode>
    create(QList<Ptr> children, QString id,
           std::shared_ptr<const MkNodeContent> nodeContent = nullptr);

    MkDocumentRootNode(Passkey, QList<Ptr> children, QString id,
                       std::shared_ptr<const MkNodeContent> nodeContent);
    ~MkDocumentRootNode() override;

    MkDocumentRootNode *asDocumentRoot() override { return this; }
    const MkDocumentRootNode *asDocumentRoot() const override { return this; }

    MkDocumentChangeTracker &changeTracker() { return m_changeTracker; }
    MkAssetStore &assetStore() { return m_assetStore; }
    const MkAssetStore &assetStore() const { return m_assetStore; }

    // The live node with that id, or none.
    Ptr nodeById(const QString &id) const;
    // Whether `node` is the live node of its id here, answered without a lookup.
    bool isLive(const MkNode &node) const;
    // A value that changes whenever a node enters or leaves the registry, and that no other
    // root's registry ever has: what was found live holds while it stays the same.
    quint64 registryState() const;
    MkDocumentChanges takeChanges();
    void clearRecordedChanges();

    const TextChangeRecorder &textChangeRecorder() const { return m_textChangeRecorder; }
    void setTextChangeRecorder(TextChangeRecorder recorder);
    const ValueChangeRecorder &valueChangeRecorder() const { return m_valueChangeRecorder; }
    void setValueChangeRecorder(ValueChangeRecorder recorder);
    const ChildRecorder &childInsertedRecorder() const { return m_childInsertedRecorder; }
    const ChildRecorder &childRemovedRecorder() const { return m_childRemovedRecorder; }
    void setHistoryChildRecorders(ChildRecorder inserted, ChildRecorder removed);

    // The whole tree written with spans, as the processor last stored it; none once the tree
    // changed since (any recorded change, or a silent swap of children).
    std::shared_ptr<const MkMarkdownExport> cachedSourceExport() const;
    void setCachedSourceExport(std::shared_ptr<const MkMarkdownExport> exported) const;

    // Hands a value change to the history's recorder when one is installed.
    void recordHistoryValueChange(const QString &fieldName, const QString &nodeId,
                                  const QVariant &oldValue, const QVariant &newValue,
                                  std::function<void(const QVariant &)> apply);

private:
    friend class MkNode;

    void registerNode(MkNode &node);
    void unregisterNode(MkNode &node);

    MkDocumentChangeTracker m_changeTracker;
    // Plain pointers: every node leaves the registry when it leaves the tree, and the tree owns
    // every node in it, so an entry never outlives its node.
    MkNodeIdHash<MkNode *> m_liveNodes;
    TextChangeRecorder m_textChangeRecorder;
    ValueChangeRecorder m_valueChangeRecorder;
    ChildRecorder m_childInsertedRecorder;
    ChildRecorder m_childRemovedRecorder;
    MkAssetStore m_assetStore;
    // Registrations and removals, which silent swaps make without a change record.
    quint64 m_registryRevision = 0;
    // Taken afresh when asked for after a change, not at every registration.
    mutable quint64 m_registryState = 0;
    mutable quint64 m_registryStateRevision = 0;
    mutable std::shared_ptr<const MkMarkdownExport> m_cachedSourceExport;
    mutable quint64 m_cachedSourceExportTrackerRevision = 0;
    mutable quint64 m_cachedSourceExportRegistryRevision = 0;
};
