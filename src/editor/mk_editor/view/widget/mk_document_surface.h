#pragma once

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "theme/mk_edge_insets.h"

#include <QPointer>

#include <memory>

class MkRenderViewportAnchorSliver;
class MkViewContext;

// The scroll view that shows one document view: its only segment is the chain the view builds
// (buildDocumentSlivers), rebuilt whenever the view notifies and repainted when its overlays
// change. It reads the theme through its window's view context, and on each theme change gives
// the view a new typography and the current colours. It attaches itself as the view's scroll
// viewport and detaches before it goes, so the view never asks a destroyed scroll view.
class MkDocumentSurface : public MkSliverViewport
{
    Q_OBJECT

public:
    // Room around the text: the sides as the viewport's margins, top and bottom as the
    // document's own scroll insets.
    static constexpr MkEdgeInsets kDefaultContentInsets{24, 16, 24, 24};

    explicit MkDocumentSurface(MkDocumentView &view, QWidget *parent = nullptr);
    ~MkDocumentSurface() override;

    MkDocumentView *documentView() const { return m_view; }
    const std::shared_ptr<MkRenderViewportAnchorSliver> &rootSliver() const { return m_root; }
    const MkEdgeInsets &contentInsets() const { return m_contentInsets; }
    void setContentInsets(const MkEdgeInsets &insets);
    // Builds the segment chain again from the view and the theme.
    void rebuild();
    // Stops showing the view: detaches from it and drops the segments. Idempotent.
    void detachView();

protected:
    bool event(QEvent *event) override;

private:
    void attachViewContext();
    void applyTheme();

    QPointer<MkDocumentView> m_view;
    QPointer<MkViewContext> m_viewContext;
    QMetaObject::Connection m_viewContextConnection;
    std::shared_ptr<MkRenderViewportAnchorSliver> m_root;
    MkEdgeInsets m_contentInsets = kDefaultContentInsets;
};
