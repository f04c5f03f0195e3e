#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"
#include "editor/mk_editor/view/layout/mk_caret_line_boundary.h"
#include "editor/mk_editor/view/layout/mk_text_position.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_vertical_navigation_resolver.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view/node_view/mk_node_view_services.h"
#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"

#include <QHash>

#include <optional>

class MkDocumentRootNodeViewModel;
class MkTextNodeView;
class ScratchBoardController;

// A text node view with a display offset in that view's block.
struct MkTextLayoutPosition
{
    qsizetype displayOffset = 0;
    std::shared_ptr<MkTextNodeView> view;
};

// The root of the node view tree. It owns the registry from node id to node view and answers
// the geometry questions of the document view, the editing commands and the block views: caret
// rectangles, the position nearest a point, rows above and below, line ends, selection sides,
// document order and context menus at a point. It also carries the editor state block views
// read through it. Points are global (scroll view) coordinates; every query answers none (or
// false, or inside) when what it needs is missing or not laid out, except the lookups that name
// an unregistered id, which are programming errors.
class MkDocumentRootNodeView : public MkNodeView, public MkDocumentLayoutOracle
{
public:
    using ScrollToNode = std::function<void(const QString &nodeId)>;
    using HasLinkReferenceDefinition = std::function<bool(const QString &label)>;
    using ResolveLinkReference = std::function<std::optional<QString>(const QString &label)>;
    using LinkReferenceRevision = std::function<qint64()>;

    explicit MkDocumentRootNodeView(std::shared_ptr<MkDocumentRootNode> root);
    ~MkDocumentRootNodeView() override;

    MkDocumentRootNode &node() const { return static_cast<MkDocumentRootNode &>(MkNodeView::node()); }
    // The view model as the root view model; a state error before it is set.
    MkDocumentRootNodeViewModel &rootViewModel() const;

    // ---- registry ----
    // Text runs, links and reference links get their views on first lookup, and only while
    // their block's view is registered; releasing the block releases them with it.
    // "No node view found for node \"<id>\"." for an unregistered id.
    Ptr getNodeView(const QString &id) const;
    Ptr maybeGetNodeView(const QString &id) const;
    // Without writing the node's id out, for walks over every child of a long block.
    Ptr maybeGetNodeView(const MkNode &node) const;
    // Only a registered one: never makes one on demand.
    Ptr maybeGetRegisteredNodeView(const MkNode &node) const;
    // Whether a lookup finds one, without making it.
    bool hasNodeView(const QString &id) const;
    // Without writing the node's id out, for walks over every node of a block.
    bool hasNodeView(const MkNode &node) const
    {
        return m_entries.contains(node) || canMakeOnDemand(node);
    }
    // Replaces an earlier view of the same id in place (the root's own entry does not own it).
    void registerNodeView(const Ptr &view);
    // Children first; each removed view is disposed, and an evicted code block's active
    // scratch board is cleared.
    void evictNodeViewSubtree(const MkNode &node);
    // Frees the laid-out text of the subtree's text views, which stay registered: for a block
    // that left the viewport's neighbourhood but stays realised. True when any held some.
    bool releaseLaidOutTextIn(const MkNode &node);
    // For a realised top block that no section shows any more: every view of its subtree lets
    // go of its boxes, spans and text layouts and stays registered. False, with nothing
    // released, while a box tree still holds the block's box.
    bool releaseBuiltBoxesIn(const MkNode &topBlock);
    // Drops the entry without disposing the view (its node left the document).
    void removeNodeView(const QString &id);
    // In registration order.
    QList<Ptr> nodeViews() const;
    qsizetype nodeViewCount() const { return m_entries.size(); }

    // The views of the scoped top blocks in document order.
    QList<Ptr> childViews() const override;
    QList<std::shared_ptr<MkTextNodeView>> textNodeViews() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // ---- geometry ----
    std::optional<MkTextLayoutPosition> getTextLayoutPosition(const DocumentPosition &position) const;
    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const override;
    std::optional<DocumentPosition> getTextLayoutPositionNearestToGlobalOffset(QPointF point);
    std::optional<DocumentPosition> getDocumentPositionNearestToGlobalOffset(QPointF point);
    std::optional<DocumentPosition> getSelectionTextLayoutPositionNearestToGlobalOffset(QPointF point);
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                             QPointF point) const override;
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                             QPointF point) const override;
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                        CaretLineBoundary boundary) const override;
    MkSelectionBoundarySide selectionBoundarySideForPosition(
        const std::optional<DocumentPosition> &position, QPointF point) const;
    bool isInsideTextNodeBounds(QPointF point) const;
    bool showContextMenuAtGlobalPosition(const MkNodeBuildContext &context, QPointF point);

    // Negative, 0 or positive as the first comes before, at or after the second; 0 when the two
    // share no root or the common ancestor has no view.
    int compareNodeOrder(const MkNode &first, const MkNode &second) const;
    int compareDocumentPosition(const DocumentPosition &first,
                                const DocumentPosition &second) const;

    // ---- previews of unrealised blocks ----
    MkLazyPreviewPositionResolver &lazyPreviewPositions() { return *m_lazyPreviewPositions; }
    // For previews that may outlive this view: a lock that fails once it is gone.
    std::weak_ptr<MkLazyPreviewPositionResolver> lazyPreviewPositionsHandle() const
    {
        return m_lazyPreviewPositions;
    }
    std::optional<DocumentTextRange> lazyPreviewSelectionRangeForNode(const MkNode &node,
                                                                      const QString &markdown) const;
    void registerLazyPreviewBounds(const MkNode::Ptr &node, const QRectF &bounds);
    void unregisterLazyPreviewBounds(const MkNode &node);
    void registerCaretNavigationPreviewBounds(const MkNode::Ptr &node, const QRectF &bounds);
    void unregisterCaretNavigationPreviewBounds(const MkNode &node);

    // ---- editor state ----
    const std::shared_ptr<ScratchBoardController> &activeScratchBoardController() const
    {
        return m_activeScratchBoardController;
    }
    const std::optional<QString> &activeScratchBoardNodeId() const
    {
        return m_activeScratchBoardNodeId;
    }
    // Asks for a rebuild once stored.
    void setActiveScratchBoardController(const MkNode &codeBlock,
                                         std::shared_ptr<ScratchBoardController> controller);

    const MkContextMenuPreferences &contextMenuPreferences() const { return m_contextMenuPreferences; }
    void setContextMenuPreferences(MkContextMenuPreferences preferences)
    {
        m_contextMenuPreferences = std::move(preferences);
    }
    const MkOpenAnchorCallback &openAnchor() const { return m_openAnchor; }
    void setOpenAnchor(MkOpenAnchorCallback open) { m_openAnchor = std::move(open); }
    const MkWorkspaceRequestCallback &workspaceRequestHandler() const
    {
        return m_workspaceRequestHandler;
    }
    void setWorkspaceRequestHandler(MkWorkspaceRequestCallback handler)
    {
        m_workspaceRequestHandler = std::move(handler);
    }
    const MkDocActionResolver &docActionResolver() const { return m_docActionResolver; }
    void setDocActionResolver(MkDocActionResolver resolver)
    {
        m_docActionResolver = std::move(resolver);
    }
    const ScrollToNode &scrollToNode() const { return m_scrollToNode; }
    void setScrollToNode(ScrollToNode scroll) { m_scrollToNode = std::move(scroll); }
    const HasLinkReferenceDefinition &hasLinkReferenceDefinition() const
    {
        return m_hasLinkReferenceDefinition;
    }
    void setHasLinkReferenceDefinition(HasLinkReferenceDefinition has)
    {
        m_hasLinkReferenceDefinition = std::move(has);
    }
    const ResolveLinkReference &resolveLinkReference() const { return m_resolveLinkReference; }
    void setResolveLinkReference(ResolveLinkReference resolve)
    {
        m_resolveLinkReference = std::move(resolve);
    }
    const LinkReferenceRevision &linkReferenceRevision() const { return m_linkReferenceRevision; }
    void setLinkReferenceRevision(LinkReferenceRevision revision)
    {
        m_linkReferenceRevision = std::move(revision);
    }
    const std::optional<QString> &sourcePath() const { return m_sourcePath; }
    void setSourcePath(std::optional<QString> path) { m_sourcePath = std::move(path); }
    const MkNodeViewServices &services() const { return m_services; }
    void setServices(MkNodeViewServices services) { m_services = std::move(services); }
    // Expires with this view: views that wait on a menu test it before they touch the root.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }
    const std::optional<MkImeCompositionSession> &imeComposition() const { return m_imeComposition; }
    void setImeComposition(std::optional<MkImeCompositionSession> composition)
    {
        m_imeComposition = std::move(composition);
    }

private:
    // The registration number is the view's own (see MkNodeView), so an entry is its key and
    // one pointer.
    struct Entry
    {
        Ptr view;
    };

    // The registered views in the order they were registered.
    QList<const Entry *> entriesInOrder() const;
    // Numbers the registered views again from 0 in their order, once the numbers run out.
    void renumberEntries();
    MkTextNodeLayout *textLayoutForNodeId(const QString &id) const;
    QList<MkTextNodeLayout *> laidOutTextLayoutsIn(const MkNode &node) const;
    // The bounds of the realised top blocks in document order; given a point, the walk stops at
    // the first block that spans it vertically, which is the nearest one anyway.
    QList<MkDocumentVerticalNavigationResolver::TopBlockBounds>
    realizedTopBlockBounds(std::optional<QPointF> stopAtSpanning = std::nullopt) const;
    DocumentPosition resolveRichTextPosition(const DocumentPosition &position) const;
    std::optional<DocumentPosition> rawInlineBoundaryPositionAtStart(const DocumentPosition &position,
                                                                     const MkNodeViewModel &block) const;
    std::optional<qsizetype> inlineToBlockDisplayOffset(const DocumentPosition &position,
                                                        const MkNodeViewModel &parentViewModel) const;
    MkNodeLookup registryLookup() const;
    // Whether the node is a text run or link whose block's view is registered.
    bool canMakeOnDemand(const MkNode &node) const;
    // Its view, made and registered now; none when it cannot be made.
    Ptr makeOnDemand(const MkNode &node) const;
    [[noreturn]] static void throwMissingView(const QString &id);

    // Kept without a second ordered index (a huge note registers thousands): the few callers
    // that want registration order sort by `order`.
    // Mutable: a lookup may register an inline view it makes on demand.
    mutable MkNodeIdHash<Entry> m_entries;
    mutable quint32 m_nextOrder = 0;
    std::shared_ptr<MkLazyPreviewPositionResolver> m_lazyPreviewPositions;
    std::unique_ptr<MkDocumentVerticalNavigationResolver> m_verticalNavigation;
    std::shared_ptr<ScratchBoardController> m_activeScratchBoardController;
    std::optional<QString> m_activeScratchBoardNodeId;
    MkContextMenuPreferences m_contextMenuPreferences;
    MkOpenAnchorCallback m_openAnchor;
    MkWorkspaceRequestCallback m_workspaceRequestHandler;
    MkDocActionResolver m_docActionResolver;
    ScrollToNode m_scrollToNode;
    HasLinkReferenceDefinition m_hasLinkReferenceDefinition;
    ResolveLinkReference m_resolveLinkReference;
    LinkReferenceRevision m_linkReferenceRevision;
    std::optional<QString> m_sourcePath;
    std::optional<MkImeCompositionSession> m_imeComposition;
    MkNodeViewServices m_services;
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};
