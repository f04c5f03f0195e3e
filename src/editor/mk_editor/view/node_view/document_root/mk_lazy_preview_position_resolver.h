#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "theme/mk_app_markdown_typography.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

// Where a top block's preview lies on screen (global coordinates), as its last report said.
struct LazyPreviewRegistration
{
    MkNode::Ptr node;
    QRectF bounds;
};

// The registry of the previews of unrealised blocks on screen, turning points inside them into
// document positions and the current selection into the part each preview highlights. Clickable
// previews (blocks, diagrams) and previews that only caret movement enters (scratch boards) are
// kept apart. Lookups answer none rather than fail.
class MkLazyPreviewPositionResolver
{
public:
    using SelectionGetter = std::function<std::optional<DocumentSelection>()>;
    using PositionComparator
        = std::function<int(const DocumentPosition &first, const DocumentPosition &second)>;
    using NodeComparator = std::function<int(const MkNode &first, const MkNode &second)>;

    MkLazyPreviewPositionResolver(SelectionGetter selection,
                                  PositionComparator compareDocumentPosition,
                                  NodeComparator compareNodeOrder);

    // The typography the previews are painted with, so that clicks land on the painted text.
    void setTypography(const AppMarkdownTypography &typography) { m_typography = typography; }
    const AppMarkdownTypography &typography() const { return m_typography; }

    // A newer node object under the same id replaces the entry; the same object only moves it.
    void registerBounds(const MkNode::Ptr &node, const QRectF &bounds);
    // Only the very node object that registered removes its entry, so a replaced node's preview
    // cannot remove its successor's.
    void unregister(const MkNode &node);
    void registerCaretNavigation(const MkNode::Ptr &node, const QRectF &bounds);
    void unregisterCaretNavigation(const MkNode &node);

    // In registration order.
    const QList<LazyPreviewRegistration> &registrations() const { return m_registrations; }
    const QList<LazyPreviewRegistration> &caretNavigationRegistrations() const
    {
        return m_caretNavigationRegistrations;
    }
    std::optional<LazyPreviewRegistration> registrationForNode(const MkNode &node) const;

    // The position under a global point inside a registered preview; a miss drops the entries
    // of detached nodes.
    std::optional<DocumentPosition> positionAtGlobalOffset(QPointF point);
    std::optional<DocumentPosition> positionForNodeAtGlobalOffset(const MkNode &node,
                                                                  QPointF point) const;
    std::optional<DocumentPosition> positionForRegistration(const LazyPreviewRegistration &registration,
                                                            QPointF point) const;

    // The part of a non-collapsed Markdown-space selection that falls into the preview text.
    std::optional<DocumentTextRange> selectionRangeForNode(const MkNode &node,
                                                           const QString &text) const;

private:
    static void store(QList<LazyPreviewRegistration> &list, const MkNode::Ptr &node,
                      const QRectF &bounds);
    static void remove(QList<LazyPreviewRegistration> &list, const MkNode &node);
    std::optional<DocumentPosition> positionForNode(const QRectF &bounds, QPointF local,
                                                    const MkNode::Ptr &node) const;

    SelectionGetter m_selection;
    PositionComparator m_compareDocumentPosition;
    NodeComparator m_compareNodeOrder;
    AppMarkdownTypography m_typography;
    QList<LazyPreviewRegistration> m_registrations;
    QList<LazyPreviewRegistration> m_caretNavigationRegistrations;
};
