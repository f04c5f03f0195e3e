#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/node_view/mk_node_render_state.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class EditorPointerHandler;
class MkDocumentContextMenuController;
class MkDocumentRootNodeView;
class MkRenderBox;

// The presentation-side companion of one shown node: it holds the node, its render state, its
// view model and the editor's callbacks, and builds the node's box when its parent asks. Node
// views exist only for realised nodes; the root view keeps them in its registry.
class MkNodeView
{
public:
    using Ptr = std::shared_ptr<MkNodeView>;
    using ExecuteCallback = std::function<void(const MkViewCommand &command)>;
    using SpellCheckSuggestions = std::function<QStringList(const QString &word)>;

    MkNodeView(MkNode::Ptr node, std::unique_ptr<MkNodeRenderState> renderState);
    // A view whose render state `makeRenderState` makes the first time it is asked for: inline
    // runs, which their block lays out, are most of a long block's views and rarely need one.
    struct RenderStateOnFirstUse
    {
    };
    MkNodeView(MkNode::Ptr node, RenderStateOnFirstUse);
    virtual ~MkNodeView();
    MkNodeView(const MkNodeView &) = delete;
    MkNodeView &operator=(const MkNodeView &) = delete;

    MkNode &node() const { return *m_node; }
    const MkNode::Ptr &nodePtr() const { return m_node; }
    QString nodeId() const { return m_node->id(); }
    MkNodeRenderState &renderState() const
    {
        if (!m_renderState)
            m_renderState = makeRenderState();
        return *m_renderState;
    }
    // False while a view with a render state made on first use has not been asked for it.
    bool hasRenderState() const { return m_renderState != nullptr; }

    // Unset until the registering function sets it.
    const MkNodeViewModel::Ptr &viewModel() const { return m_viewModel; }
    void setViewModel(MkNodeViewModel::Ptr viewModel) { m_viewModel = std::move(viewModel); }

    // The editor's callbacks. Every view of one tree shares one copy of them with its root, as
    // a huge note realises thousands of views; setting one on a view gives it its own copy.
    const ExecuteCallback &execute() const { return m_hooks->execute; }
    void setExecute(ExecuteCallback execute) { ownHooks().execute = std::move(execute); }
    const std::shared_ptr<EditorPointerHandler> &pointerHandler() const
    {
        return m_hooks->pointerHandler;
    }
    void setPointerHandler(std::shared_ptr<EditorPointerHandler> handler)
    {
        ownHooks().pointerHandler = std::move(handler);
    }
    const std::shared_ptr<MkDocumentContextMenuController> &contextMenuController() const
    {
        return m_hooks->contextMenuController;
    }
    void setContextMenuController(std::shared_ptr<MkDocumentContextMenuController> controller)
    {
        ownHooks().contextMenuController = std::move(controller);
    }
    const SpellCheckSuggestions &spellCheckSuggestions() const
    {
        return m_hooks->spellCheckSuggestions;
    }
    void setSpellCheckSuggestions(SpellCheckSuggestions suggestions)
    {
        ownHooks().spellCheckSuggestions = std::move(suggestions);
    }
    // None when the editor has no dictionary controller.
    const MkAddDictionaryWordCallback &addDictionaryWord() const
    {
        return m_hooks->addDictionaryWord;
    }
    void setAddDictionaryWord(MkAddDictionaryWordCallback add)
    {
        ownHooks().addDictionaryWord = std::move(add);
    }
    // Tells the editor that the view under an id wants to be built again.
    void setNotifyNodeView(std::function<void(const QString &id)> notify)
    {
        ownHooks().notifyNodeView = std::move(notify);
    }
    // Takes the callbacks of `other` (the root), sharing its copy.
    void shareCallbacksOf(const MkNodeView &other) { m_hooks = other.m_hooks; }
    // The root of the tree (the root view's is itself); none once disposed.
    MkDocumentRootNodeView *rootView() const { return m_rootView; }
    void setRootView(MkDocumentRootNodeView *root) { m_rootView = root; }
    // The one set, or else a request that notifies the view's id while the root still
    // registers a view under it (a late request of an evicted or replaced view rebuilds nothing);
    // none without a root or a notification.
    std::function<void()> requestRebuild() const;
    void setRequestRebuild(std::function<void()> request)
    {
        m_requestRebuild = request ? std::make_unique<std::function<void()>>(std::move(request))
                                   : nullptr;
    }

    // The child's box, carrying the child's node id as the key its saved state is kept under.
    std::shared_ptr<MkRenderBox> buildKeyedChild(const MkNodeBuildContext &context,
                                                 MkNodeView &childView);
    QList<std::shared_ptr<MkRenderBox>> buildKeyedChildren(const MkNodeBuildContext &context);
    // The registered views of the node's children, in order; a child without one is the
    // registry's state error.
    virtual QList<Ptr> childViews() const;
    Ptr getNodeView(const QString &id) const;

    // A control of the block took the pointer: the editor's own gestures ignore it.
    void consumePointerCandidate(int pointerId);
    void consumeContextMenuPointerCandidate(int pointerId);

    bool isActive() const;
    // Views that own more release it first and then call this.
    virtual void dispose();

    // Builds (or updates) the node's box and returns it.
    virtual std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) = 0;
    // Lets go of every box, span and text layout the view keeps for showing its node, once
    // nothing shows it; the next build makes them again. Views that keep boxes of their own
    // drop those too.
    virtual void releaseBuiltBoxes()
    {
        if (m_renderState)
            m_renderState->releaseBoxes();
    }
    // A block shown by a resting viewport may let go of the boxes of its parts that the last
    // paint's window did not reach; true when its next build shows them as spaces of their
    // heights. Most blocks have no such parts.
    virtual bool stowPartsAwayFromWindow() { return false; }
    // Takes back the stowed parts that meet the window (in the block's coordinates, with some
    // room to spare), or all of them without one; true when the next build must make any again.
    virtual bool unstowPartsNear(std::optional<std::pair<double, double>> window)
    {
        (void)window;
        return false;
    }
    virtual bool hasStowedParts() const { return false; }
    // The box the last build returned; none before the first build or after a release.
    virtual std::shared_ptr<MkRenderBox> builtBox() const
    {
        return m_renderState ? m_renderState->madeKey() : nullptr;
    }

protected:
    // The render state of a view made with RenderStateOnFirstUse.
    virtual std::unique_ptr<MkNodeRenderState> makeRenderState() const;
    // The root view, failing with a state error once the view is disposed.
    MkDocumentRootNodeView &requireRootView() const;
    // The key box as a column of the children's boxes inside the padding.
    std::shared_ptr<MkRenderBox> buildColumn(const MkNodeBuildContext &context,
                                             const MkEdgeInsets &padding = {});
    // The key box as an empty leaf of a fixed height (and width, when given).
    std::shared_ptr<MkRenderBox> buildLeaf(std::optional<double> width, double height);
    // The key box as a leaf of the size holding the content box (a picture, a formula).
    std::shared_ptr<MkRenderBox> buildContentLeaf(const std::shared_ptr<MkNodeBox> &content,
                                                  QSizeF size);

private:
    // Shared by reference count without a control block of its own: every view keeps one
    // pointer to it.
    struct Hooks : QSharedData
    {
        ExecuteCallback execute;
        std::shared_ptr<EditorPointerHandler> pointerHandler;
        std::shared_ptr<MkDocumentContextMenuController> contextMenuController;
        SpellCheckSuggestions spellCheckSuggestions;
        MkAddDictionaryWordCallback addDictionaryWord;
        std::function<void(const QString &id)> notifyNodeView;
    };
    Hooks &ownHooks();

    // The root view numbers the views it registers here rather than in its registry's entries,
    // where the number would cost a slot of its own for every realised node; here it fills the
    // room the last pointer leaves before the next field of a subclass.
    friend class MkDocumentRootNodeView;

    MkNode::Ptr m_node;
    mutable std::unique_ptr<MkNodeRenderState> m_renderState;
    MkNodeViewModel::Ptr m_viewModel;
    QExplicitlySharedDataPointer<Hooks> m_hooks;
    MkDocumentRootNodeView *m_rootView = nullptr;
    // Only the root is given one; the others make theirs when asked, so the view of every run of
    // a long block keeps a pointer here rather than a whole function.
    std::unique_ptr<std::function<void()>> m_requestRebuild;
    quint32 m_registrationOrder = 0;
};
