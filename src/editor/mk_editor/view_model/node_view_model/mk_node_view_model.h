#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

#include <QList>

#include <memory>
#include <optional>

class MkDocumentRootNodeViewModel;

// The presentation side of one shown node: it knows its node and the root view model, maps
// offsets between what the node displays and its Markdown, and tells whether its node is active
// at the caret. Nothing is cached: every answer is computed from the node tree and the root's
// caret state when it is asked.
//
// `isActive` arguments: none means "the node's own state decides" (render-active for text runs
// and images, caret-active for formulas); true or false forces the raw or the rendered display.
class MkNodeViewModel
{
public:
    using Ptr = std::shared_ptr<MkNodeViewModel>;

    explicit MkNodeViewModel(MkNode::Ptr node);
    virtual ~MkNodeViewModel();

    MkNodeViewModel(const MkNodeViewModel &) = delete;
    MkNodeViewModel &operator=(const MkNodeViewModel &) = delete;

    MkNode &node() const { return *m_node; }
    const MkNode::Ptr &nodePtr() const { return m_node; }
    QString nodeId() const { return m_node->id(); }

    // Set on registration; none once disposed.
    MkDocumentRootNodeViewModel *rootNodeViewModel() const { return m_rootNodeViewModel; }
    void setRootNodeViewModel(MkDocumentRootNodeViewModel *root) { m_rootNodeViewModel = root; }

    // The registered view models of the node's children in child order; fails with the
    // registry's state error for a child without one.
    QList<Ptr> childViewModels() const;
    Ptr getNodeViewModel(const QString &id) const;

    // Whether the node is the caret's inline node.
    virtual bool isActive() const;
    bool isRenderActive() const;
    // What decides the display when no `isActive` is given.
    virtual bool showsRawMarkdownByOwnState() const { return isRenderActive(); }

    qsizetype contentLength() const { return m_node->contentLength(); }
    virtual qsizetype getDisplayLength(std::optional<bool> isActive = std::nullopt) const;
    virtual qsizetype displayOffsetToMarkdownOffset(qsizetype offset,
                                                    std::optional<bool> isActive = std::nullopt) const;
    virtual qsizetype markdownOffsetToDisplayOffset(qsizetype offset,
                                                    std::optional<bool> isActive = std::nullopt) const;
    virtual qsizetype contentOffsetToDisplayOffset(qsizetype offset,
                                                   std::optional<bool> isActive = std::nullopt) const;
    // Where a content offset lands in the node's raw display when the node turns raw.
    virtual qsizetype nonActiveOffsetToActiveOffset(qsizetype offset) const;

    // For view models that keep data read from their node.
    virtual void refreshFromNode() {}
    virtual void dispose();

protected:
    // The registry's root, failing with a state error when the view model is not registered.
    MkDocumentRootNodeViewModel &requireRoot() const;
    // Not value_or: its argument is worked out even when the caller gave the answer, and for a
    // run of a long line that is a walk over all the line's runs.
    bool resolveActive(std::optional<bool> isActive) const
    {
        return isActive ? *isActive : showsRawMarkdownByOwnState();
    }

private:
    // The registry numbers its view models here rather than in its entries, where the number
    // would cost a slot of its own for every registered node: the object has room to spare in
    // the block it is allocated in.
    friend class MkDocumentRootNodeViewModel;

    MkNode::Ptr m_node;
    MkDocumentRootNodeViewModel *m_rootNodeViewModel = nullptr;
    quint64 m_registrationOrder = 0;
};
