#include "ui/note_editor/mk_document_pane_editor.h"

#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/note_editor/mk_document_pane_controller.h"

#include <QChildEvent>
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
    showCurrentView();
}

MkDocumentPaneEditor::~MkDocumentPaneEditor() = default;

std::unique_ptr<MkDocumentPaneEditor> buildEditor(MkDocumentPaneController &pane, QWidget *parent)
{
    return std::make_unique<MkDocumentPaneEditor>(pane, parent);
}

void MkDocumentPaneEditor::showCurrentView()
{
    MkDocumentView *view = m_pane && !m_pane->isDisposed() ? m_pane->documentView() : nullptr;
    if (view == m_shownView && (view != nullptr) == (m_documentWidget != nullptr)) {
        return;
    }
    const bool hadFocus = m_documentWidget && m_documentWidget->hasFocus();
    if (m_documentWidget) {
        m_documentWidget->detachView();
        delete m_documentWidget;
        m_documentWidget = nullptr;
    }
    m_shownView = view;
    if (!view) {
        return;
    }
    m_documentWidget = new MkDocumentWidget(*view, this);
    layout()->addWidget(m_documentWidget);
    setFocusProxy(m_documentWidget);
    filterPointerInputOf(m_documentWidget);
    QPointer<MkDocumentWidget> widget = m_documentWidget;
    connect(&view->focusNode(), &MkDocumentFocusNode::focusRequested, m_documentWidget,
            [widget] {
                if (widget) {
                    widget->setFocus(Qt::OtherFocusReason);
                }
            });
    if (hadFocus) {
        m_documentWidget->setFocus(Qt::OtherFocusReason);
    }
}

void MkDocumentPaneEditor::filterPointerInputOf(QObject *object)
{
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        filterPointerInputOf(child);
    }
}

bool MkDocumentPaneEditor::acceptsPointerInput() const
{
    return m_pane && m_pane->lifecycleState() == MkDocumentPaneLifecycleState::responsive;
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
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

bool MkDocumentPaneEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded) {
        // Parts the editor adds later are filtered as well.
        filterPointerInputOf(static_cast<QChildEvent *>(event)->child());
    } else if (isPointerEvent(*event) && !acceptsPointerInput()) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
