/*
 * Connects a document view to the scrolling widget that shows it. The constructor hands the view
 * callbacks for the viewport's size, its layout roots and the animation setting, then listens for
 * changes; detachView() takes all of that back. Content changes, new insets and theme changes all
 * end in rebuild(), which asks the view for a description and applies it to one lasting render
 * object.
 */
#include "editor/mk_editor/view/widget/mk_document_surface.h"

#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"
#include "ui/appearance/mk_motion.h"
#include "ui/mk_view_context.h"

#include <QEvent>

MkDocumentSurface::MkDocumentSurface(MkDocumentView &view, QWidget *parent)
    : MkSliverViewport(parent), m_view(&view)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The side margins are the scroll area's own; they take the page's colour, not the window's.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setContentInsets(kDefaultContentInsets);
    setScrollPosition(&view.scrollController());
    // The view holds these callbacks, so they watch the viewport weakly and report no size once it
    // is gone.
    QPointer<QWidget> shown = viewport();
    view.scrollViewportKey().attach([shown]() -> std::optional<double> {
        if (!shown) {
            return std::nullopt;
        }
        return shown->height();
    }, [shown]() -> std::optional<double> {
        if (!shown) {
            return std::nullopt;
        }
        return shown->width();
    });
    QPointer<MkDocumentSurface> self = this;
    view.scrollViewportKey().attachLayoutRoots([self] {
        return self ? self->slivers() : std::vector<std::shared_ptr<MkRenderSliver>>{};
    });
    view.setAnimationsEnabled([self] { return self && MkMotion::animationsEnabledOf(self); });
    connect(&view, &MkDocumentView::changed, this, &MkDocumentSurface::rebuild);
    connect(&view.interactionChanges(), &MkContentChangeNotifier::changed, this,
            [this] { renderObjectNeedsPaint(); });
    // Qt clears QPointers before sending destroyed(), so m_view is already null here and
    // detachView() only drops the surface's own state.
    connect(&view, &QObject::destroyed, this, [this] { detachView(); });
    attachViewContext();
    // Without a context attachViewContext() returns early, as null equals the initial
    // m_viewContext, so the theme is applied here for that case.
    applyTheme();
}

MkDocumentSurface::~MkDocumentSurface()
{
    detachView();
}

void MkDocumentSurface::detachView()
{
    if (m_view) {
        MkDocumentView *view = m_view;
        disconnect(view, nullptr, this, nullptr);
        disconnect(&view->interactionChanges(), nullptr, this, nullptr);
        view->scrollViewportKey().detachLayoutRoots();
        view->scrollViewportKey().detach();
        view->setAnimationsEnabled({});
    }
    m_view = nullptr;
    setScrollPosition(nullptr);
    m_root.reset();
    setSlivers({});
}

void MkDocumentSurface::setContentInsets(const MkEdgeInsets &insets)
{
    m_contentInsets = insets;
    // Top and bottom stay 0 because rebuild() passes them to the view with the insets; fractions
    // of the sides are cut off, 24.6 becoming 24.
    setViewportMargins(int(insets.left), 0, int(insets.right), 0);
    rebuild();
}

void MkDocumentSurface::rebuild()
{
    if (!m_view || m_view->isDisposed()) {
        return;
    }
    const MkNodeBuildContext context =
        MkNodeBuildContext::fromTheme(MkViewContext::themeOf(this));
    const MkViewportAnchorSliver description = m_view->buildDocumentSlivers(context, m_contentInsets);
    // Later builds update the same object in place, so the viewport's segment list is set only
    // once.
    if (m_root) {
        description.updateRenderObject(*m_root);
        return;
    }
    m_root = description.createRenderObject();
    setSlivers({m_root});
}

bool MkDocumentSurface::event(QEvent *event)
{
    // A reparented surface may have moved into another window with another context.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        attachViewContext();
    }
    return MkSliverViewport::event(event);
}

void MkDocumentSurface::attachViewContext()
{
    MkViewContext *context = MkViewContext::of(this);
    if (context == m_viewContext) {
        return;
    }
    // Otherwise theme changes in the window left behind would still restyle this surface.
    disconnect(m_viewContextConnection);
    m_viewContext = context;
    if (context) {
        m_viewContextConnection =
            connect(context, &MkViewContext::changed, this, &MkDocumentSurface::applyTheme);
    }
    // The signal reports only later changes, so the new context's current theme is taken at once.
    applyTheme();
}

void MkDocumentSurface::applyTheme()
{
    if (!m_view || m_view->isDisposed()) {
        return;
    }
    // A new pointer each time: the view compares typographies by identity.
    m_view->setMarkdownTypography(std::make_shared<const AppMarkdownTypography>(
        MkViewContext::themeOf(this).markdownTypography()));
    rebuild();
}
