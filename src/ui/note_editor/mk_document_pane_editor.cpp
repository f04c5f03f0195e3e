/*
 * Hosts the document widget of one pane and keeps it in step with the pane's controller. The
 * controller's changed() and its destruction both lead to showCurrentView(), which refreshes the
 * pointer filter and then creates, retargets or detaches the one widget. A search reveal is
 * fetched only once a widget has a view to show it in. While an undisposed pane is in a state
 * other than responsive, an application-wide event filter swallows pointer input meant for this
 * editor.
 */
#include "ui/note_editor/mk_document_pane_editor.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

MkDocumentPaneEditor::MkDocumentPaneEditor(MkDocumentPaneController &pane, QWidget *parent)
    : QWidget(parent), m_pane(&pane)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&pane, &MkDocumentPaneController::changed, this,
            &MkDocumentPaneEditor::showCurrentView);
    connect(&pane, &QObject::destroyed, this, &MkDocumentPaneEditor::showCurrentView);
    connect(&pane, &MkDocumentPaneController::searchTextRevealRequested, this,
            &MkDocumentPaneEditor::showSearchTextReveal);
    // The signals report only later changes, so a view or reveal the pane already has is picked up
    // here.
    showCurrentView();
    showSearchTextReveal();
}

MkDocumentPaneEditor::~MkDocumentPaneEditor()
{
    if (m_filteringPointerInput && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

std::unique_ptr<MkDocumentPaneEditor> buildEditor(MkDocumentPaneController &pane, QWidget *parent)
{
    return std::make_unique<MkDocumentPaneEditor>(pane, parent);
}

void MkDocumentPaneEditor::showCurrentView()
{
    // Comes before the early return because the pane's lifecycle state can change while its view
    // stays the same.
    updatePointerFilter();
    MkDocumentView *view = m_pane && !m_pane->isDisposed() ? m_pane->documentView() : nullptr;
    // A view without a widget does not count as shown, so the widget is still built.
    if (view == m_shownView && (view == nullptr || m_documentWidget)) {
        return;
    }
    m_shownView = view;
    if (!view) {
        if (m_documentWidget) {
            m_documentWidget->detachView();
        }
        return;
    }
    if (m_documentWidget) {
        // One widget for the pane's life keeps its place and focus across loads.
        m_documentWidget->setDocumentView(*view);
        return;
    }
    m_documentWidget = new MkDocumentWidget(*view, this);
    layout()->addWidget(m_documentWidget);
    setFocusProxy(m_documentWidget);
}

void MkDocumentPaneEditor::showSearchTextReveal()
{
    // Brings the widget up to date first, as the request may come before the view was taken over.
    // The checks precede takeSearchTextReveal(), so nothing is taken that could not be shown.
    showCurrentView();
    if (!m_pane || m_pane->isDisposed() || !m_documentWidget || !m_shownView) {
        return;
    }
    if (const std::optional<MkSearchTextReveal> reveal = m_pane->takeSearchTextReveal()) {
        m_documentWidget->searchController().showMatches(reveal->text, reveal->fromTopBlockId);
    }
}

void MkDocumentPaneEditor::updatePointerFilter()
{
    // An application filter sees an event before any filter the editor's own parts install, so
    // nothing inside the editor can take pointer input first. It is there only while needed.
    const bool filter = !acceptsPointerInput();
    // The flag mirrors whether the filter is installed, so it is added and removed only when the
    // need changes.
    if (filter == m_filteringPointerInput || !QCoreApplication::instance()) {
        return;
    }
    m_filteringPointerInput = filter;
    if (filter) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// A missing or disposed pane counts as accepting, so the filter does not stay installed after the
// pane is gone.
bool MkDocumentPaneEditor::acceptsPointerInput() const
{
    return !m_pane || m_pane->isDisposed()
        || m_pane->lifecycleState() == MkDocumentPaneLifecycleState::responsive;
}

bool MkDocumentPaneEditor::isPointerEvent(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    // Matched by type alone, so a context menu asked for from the keyboard is held back too.
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool MkDocumentPaneEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (m_filteringPointerInput && isPointerEvent(*event)) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The filter sees the events of the whole application. isAncestorOf() holds only within
        // one window, so dialogs and popups parented to the editor keep their input.
        if (widget && (widget == this || isAncestorOf(widget))) {
            // Both steps count: returning true stops delivery to the widget, and accepting keeps
            // Qt from offering the event to its parents.
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
