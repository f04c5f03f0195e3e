#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include "editor/mk_editor/document/model/mk_node_kind.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class MkDocumentRootNode;
class MkLazyMarkdownBlock;
class MkNodeContent;

// The base of every node of a note's tree. A node owns its children (shared, because positions,
// undo steps and removal results keep removed nodes alive and may attach them again); its parent
// and sibling links are plain back links, cleared when it leaves a list.
//
// Every mutation of a node under a document root reports to that root: the change tracker learns
// which ids were attached, detached or modified and which parents changed, and the history
// recorders get the undoable operations. Mutations of a detached subtree report nothing.
//
// Nodes are always owned by std::shared_ptr (create them with std::make_shared).
class MkNode : public std::enable_shared_from_this<MkNode>
{
public:
    using Ptr = std::shared_ptr<MkNode>;

    explicit MkNode(QString id, QList<Ptr> children = {},
                    std::shared_ptr<const MkNodeContent> nodeContent = nullptr);
    virtual ~MkNode();

    MkNode(const MkNode &) = delete;
    MkNode &operator=(const MkNode &) = delete;

    // Ids that createNodeId wrote are kept as their number and written out on each call.
    QString id() const;
    bool hasSameId(const MkNode &other) const;
    const QList<Ptr> &children() const { return m_children; }
    qsizetype childCount() const { return m_children.size(); }
    bool hasChildren() const { return !m_children.isEmpty(); }
    const Ptr &childAt(qsizetype index) const;
    // The index of `child` in this node's list, or -1.
    qsizetype indexOfChild(const MkNode &child) const;

    MkNode *parent() const { return m_parent; }
    MkNode *previousSibling() const { return m_previousSibling; }
    MkNode *nextSibling() const { return m_nextSibling; }

    const std::shared_ptr<const MkNodeContent> &nodeContent() const { return m_nodeContent; }

    // The text between the previous top block and this one in the source; none means the
    // default blank line.
    std::optional<QString> separatorBefore() const;
    void setSeparatorBefore(const std::optional<QString> &separator);

    // Child mutations; each reports to the root in a fixed order: structural change of this
    // node, removal of the moved or replaced child, its detached subtree, the insertion, the
    // attached subtree.
    void addChild(const Ptr &child);
    void addChildren(const QList<Ptr> &children);
    void insertChildAt(qsizetype index, const Ptr &child);
    bool removeChild(const MkNode &child);
    void removeFromParent();
    Ptr removeChildAt(qsizetype index);
    Ptr replaceChildAt(qsizetype index, const Ptr &newChild);
    void clearChildren();
    // Swaps the children for equivalent ones without any report (lazy materialisation, media
    // normalisation); the live-node registry still follows.
    void replaceChildrenSilently(const QList<Ptr> &children);
    // Adds children after the last without any report (reading more of a long block); only the
    // added ones are registered, so the cost is theirs, not the children's already there.
    void appendChildrenSilently(const QList<Ptr> &children);

    void markModified();
    void markRenderInvalidated();

    // A number that grows with every change to any node in the process, recorded or silent:
    // fields, text, child lists, lazy sources. Reading the same value twice means no node
    // changed in between, so a result derived from a node's Markdown still holds.
    static quint64 treeRevision();
    // Every mutation, silent ones included, calls this before it returns.
    static void noteTreeChange();

    // Markdown and offsets, answered by the content strategy unless a class knows better.
    virtual QString markdownText() const;
    virtual qsizetype markdownLength() const;
    // 1 for atoms (images, formulas, rules); a text node's text length.
    virtual qsizetype contentLength() const;
    virtual qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const;
    virtual qsizetype markdownOffsetToContentOffset(qsizetype offset) const;
    virtual qsizetype inlineContentOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                               qsizetype offset) const;
    virtual qsizetype inlineMarkdownOffsetToBlockMarkdownOffset(const MkNode &inlineChild,
                                                                qsizetype offset) const;

    virtual MkNodeKind nodeKind() const { return MkNodeKind::Other; }

    // Kind questions the tree walks ask without knowing the concrete classes.
    virtual MkDocumentRootNode *asDocumentRoot() { return nullptr; }
    virtual const MkDocumentRootNode *asDocumentRoot() const { return nullptr; }
    virtual bool isSectionNode() const { return false; }
    // The lazy-Markdown part of the block classes that have one, else none.
    virtual MkLazyMarkdownBlock *lazyMarkdownBlock() { return nullptr; }
    virtual const MkLazyMarkdownBlock *lazyMarkdownBlock() const { return nullptr; }

    // The topmost ancestor when it is a document root, else none.
    MkDocumentRootNode *root() const;
    // The top block holding this node: a child of the root or of a section under the root; the
    // topmost ancestor of a detached subtree; the node itself for the root or such a section.
    MkNode *containingTopBlock();
    const MkNode *containingTopBlock() const;
    // Whether `node` is this node or one of its ancestors.
    bool isSelfOrAncestor(const MkNode &node) const;

    // Pre-order walk of the subtree (this node first) without recursion, so hostile nesting
    // cannot exhaust the stack.
    void forEachInSubtree(const std::function<void(MkNode &)> &visit);
    void forEachInSubtree(const std::function<void(const MkNode &)> &visit) const;

protected:
    using ValueApplier = std::function<void(MkNode &node, const QVariant &value)>;

    // The shared step of every recorded property setter: assigns `value` to `member` and, when
    // the node is under a recording root, first reports the change to the history, whose undo
    // and redo call `setter` with the stored value. Nothing is built for a detached node, which
    // is every node while a note is read. Returns false when the value is unchanged.
    template <typename Node, typename Field, typename Argument>
    bool setRecorded(const char *fieldName, Field Node::*member,
                     const std::type_identity_t<Field> &value, void (Node::*setter)(Argument))
    {
        Node &self = static_cast<Node &>(*this);
        if (self.*member == value) {
            return false;
        }
        if (recordsValueChanges()) {
            recordValueChange(QString::fromLatin1(fieldName), mkNodeValue(self.*member),
                              mkNodeValue(value), [setter](MkNode &node, const QVariant &stored) {
                                  (static_cast<Node &>(node).*setter)(
                                      mkReadNodeValue<Field>(stored));
                              });
        }
        self.*member = value;
        noteTreeChange();
        return true;
    }
    void clearPreservedMarkdownOnContainingTopBlock();
    // The parts of setRecorded, for a setter whose field is stored in another form.
    bool recordsValueChanges() const;
    void recordValueChange(const QString &fieldName, const QVariant &oldValue,
                           const QVariant &newValue, ValueApplier apply);

private:
    friend class MkDocumentRootNode;
    template <typename>
    friend class MkNodeIdHash;

    void requireIndex(qsizetype index, qsizetype end) const;
    void requireAttachable(const Ptr &child) const;
    // Takes a child out of its old list without any report (construction, silent swaps).
    static void detachSilently(const Ptr &child);
    void linkAndAppend(const Ptr &child);
    // Links each child in after the last one and registers its subtree with the document.
    void attachAndRegister(const QList<Ptr> &children, MkDocumentRootNode *documentRoot);
    void unlinkAt(qsizetype index);
    // Takes `child` out of its current list before it is placed at `index` here; gives the
    // index adjusted for a move within this list.
    qsizetype detachForMove(const Ptr &child, qsizetype index);
    void bumpModificationCount()
    {
        ++m_modificationCount;
        noteTreeChange();
    }
    // Fails when a callback changed this list since `expected` was read.
    void checkUnmodified(quint32 expected) const;
    void reportStructuralChange();
    void reportChildRemoved(const Ptr &child, qsizetype index);
    void reportChildInserted(const Ptr &child, qsizetype index);
    static void reportDetachedSubtree(MkNode &child);
    static void reportAttachedSubtree(MkNode &child);
    // The id of a node whose id is not a number (m_hasTextId).
    const QString &idText() const;
    void storeSeparatorBefore(const std::optional<QString> &separator);
    void dropEmptyRareFields();

    // The separators the reader writes, kept without a string of their own.
    enum class SeparatorKind : quint8
    {
        none,
        empty,
        lineFeed,
        twoLineFeeds,
        other, // in the rare fields
    };
    // What few nodes need: an id that is not a number, an unusual separator.
    struct RareFields;

    // A huge note holds tens of thousands of nodes, so the fields are kept small: the id as its
    // number, the common separators as a kind, the rest behind one pointer.
    qint64 m_idNumber = 0;
    QList<Ptr> m_children;
    std::shared_ptr<const MkNodeContent> m_nodeContent;
    std::unique_ptr<RareFields> m_rare;
    MkNode *m_parent = nullptr;
    MkNode *m_previousSibling = nullptr;
    MkNode *m_nextSibling = nullptr;
    // Compared only for equality across one callback.
    quint32 m_modificationCount = 0;
    SeparatorKind m_separatorKind = SeparatorKind::none;
    bool m_hasTextId : 1 = false;
    // Whether a document root's live-node registry holds this node.
    bool m_registered : 1 = false;
};
