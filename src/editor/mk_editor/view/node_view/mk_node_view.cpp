#include "editor/mk_editor/view/node_view/mk_node_view.h"

#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "foundation/mk_exceptions.h"

namespace {

// One empty set for every view made before it is given callbacks.
template <typename Hooks>
const QExplicitlySharedDataPointer<Hooks> &sharedNoHooks()
{
    static const QExplicitlySharedDataPointer<Hooks> none(new Hooks);
    return none;
}

} // namespace

MkNodeView::MkNodeView(MkNode::Ptr node, std::unique_ptr<MkNodeRenderState> renderState)
    : m_node(std::move(node)), m_renderState(std::move(renderState)), m_hooks(sharedNoHooks<Hooks>())
{
    if (!m_node)
        throw MkArgumentException(QStringLiteral("A node view needs a node."));
    if (!m_renderState)
        throw MkArgumentException(QStringLiteral("A node view needs a render state."));
}

MkNodeView::MkNodeView(MkNode::Ptr node, RenderStateOnFirstUse)
    : m_node(std::move(node)), m_hooks(sharedNoHooks<Hooks>())
{
    if (!m_node)
        throw MkArgumentException(QStringLiteral("A node view needs a node."));
}

MkNodeView::~MkNodeView() = default;

std::unique_ptr<MkNodeRenderState> MkNodeView::makeRenderState() const
{
    // Only views made with RenderStateOnFirstUse get here, and each of them makes its own.
    throw MkStateException(
        QStringLiteral("Node view for node \"%1\" has no render state.").arg(nodeId()));
}

MkNodeView::Hooks &MkNodeView::ownHooks()
{
    // Shared with the root, another view or the empty default: copied before it changes.
    m_hooks.detach();
    return *m_hooks;
}

std::function<void()> MkNodeView::requestRebuild() const
{
    if (m_requestRebuild)
        return *m_requestRebuild;
    if (!m_rootView || !m_hooks->notifyNodeView)
        return {};
    // Answers that arrive later (a highlighting, a formula's size) may outlive the root.
    return [root = m_rootView, life = m_rootView->lifetime(), id = nodeId(),
            notify = m_hooks->notifyNodeView] {
        if (!life.expired() && root->hasNodeView(id))
            notify(id);
    };
}

MkDocumentRootNodeView &MkNodeView::requireRootView() const
{
    if (!m_rootView)
        throw MkStateException(
            QStringLiteral("Node view for node \"%1\" has no root view.").arg(nodeId()));
    return *m_rootView;
}

std::shared_ptr<MkRenderBox> MkNodeView::buildKeyedChild(const MkNodeBuildContext &context,
                                                         MkNodeView &childView)
{
    std::shared_ptr<MkRenderBox> box = childView.build(context);
    // The box the child built carries its node id, whichever of its boxes that is.
    if (auto *nodeBox = dynamic_cast<MkNodeBox *>(box.get()))
        nodeBox->setStorageKey(childView.nodeId());
    return box;
}

QList<std::shared_ptr<MkRenderBox>> MkNodeView::buildKeyedChildren(const MkNodeBuildContext &context)
{
    QList<std::shared_ptr<MkRenderBox>> boxes;
    for (const Ptr &child : childViews())
        boxes.append(buildKeyedChild(context, *child));
    return boxes;
}

QList<MkNodeView::Ptr> MkNodeView::childViews() const
{
    MkDocumentRootNodeView &root = requireRootView();
    QList<Ptr> views;
    views.reserve(m_node->childCount());
    for (const MkNode::Ptr &child : m_node->children()) {
        // Looked up by node, so a table's build writes out no id per cell; a missing view
        // fails through the lookup by id, which names it.
        MkNodeView::Ptr view = root.maybeGetNodeView(*child);
        views.append(view ? std::move(view) : root.getNodeView(child->id()));
    }
    return views;
}

MkNodeView::Ptr MkNodeView::getNodeView(const QString &id) const
{
    return requireRootView().getNodeView(id);
}

void MkNodeView::consumePointerCandidate(int pointerId)
{
    if (m_hooks->pointerHandler)
        m_hooks->pointerHandler->consumePointer(pointerId);
}

void MkNodeView::consumeContextMenuPointerCandidate(int pointerId)
{
    consumePointerCandidate(pointerId);
}

bool MkNodeView::isActive() const
{
    return m_viewModel && m_viewModel->isActive();
}

void MkNodeView::dispose()
{
    m_requestRebuild = nullptr;
    m_rootView = nullptr;
}

std::shared_ptr<MkRenderBox> MkNodeView::buildColumn(const MkNodeBuildContext &context,
                                                     const MkEdgeInsets &padding)
{
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(padding);
    box->setChildren(buildKeyedChildren(context));
    return box;
}

std::shared_ptr<MkRenderBox> MkNodeView::buildLeaf(std::optional<double> width, double height)
{
    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::leaf);
    box->setLeafSize(width, height);
    box->setChildren({});
    return box;
}

std::shared_ptr<MkRenderBox> MkNodeView::buildContentLeaf(const std::shared_ptr<MkNodeBox> &content,
                                                          QSizeF size)
{
    content->setArrangement(MkNodeBox::Arrangement::leaf);
    content->setLeafSize(size.width(), size.height());
    buildLeaf(size.width(), size.height());
    renderState().key()->setChildren({content});
    return renderState().key();
}
