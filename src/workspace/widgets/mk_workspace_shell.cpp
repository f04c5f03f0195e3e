/*
 * Arranges the workspace page by hand: this widget has no layout manager of its own, so geometry
 * comes from layoutRow(). New inputs, view model notifications and divider drags all end in
 * refresh(), which derives visibility, divider callbacks and status bar inputs from m_inputs and
 * the view model, and then calls layoutRow(). Panel widths are not stored here: a drag writes to
 * the view model and the next layout reads them back. In compact mode the placing is left to
 * m_compact, which borrows the panels; refresh() takes them back when the desktop layout returns.
 */
#include "workspace/widgets/mk_workspace_shell.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/compact/mk_compact_workspace_layout.h"
#include "workspace/widgets/mk_panel_resize_divider.h"
#include "workspace/widgets/mk_workspace_status_bar.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Members are initialised in the order of their declaration, and this list depends on it: the
// editor column must exist before its layout, the status bar and the compact layout, which all
// receive it.
MkWorkspaceShell::MkWorkspaceShell(QWidget *parent, MkCompactWorkspacePlatform compactPlatform)
    : QWidget(parent)
    , m_leftDivider(new PanelResizeDivider(this))
    , m_rightDivider(new PanelResizeDivider(this))
    , m_editorColumn(new QWidget(this))
    , m_editorLayout(new QVBoxLayout(m_editorColumn))
    , m_statusBar(new WorkspaceStatusBar(m_editorColumn))
    , m_compact(new MkCompactWorkspaceLayout(*this, *m_editorColumn, std::move(compactPlatform)))
{
    m_editorLayout->setContentsMargins(0, 0, 0, 0);
    m_editorLayout->setSpacing(0);
    // The status bar goes in first and alone; setInputs() later inserts the centre view at index
    // 0, which puts it above the bar.
    m_editorLayout->addWidget(m_statusBar);
    m_leftDivider->hide();
    m_rightDivider->hide();
    // There are no bindings yet, so viewModel() is null and both dividers stay hidden.
    refresh();
}

MkWorkspaceShell::~MkWorkspaceShell()
{
    // This runs while the shell's members and child widgets still exist; the QWidget base
    // destructor deletes the children only after this body.
    m_compact->dispose();
    // Override cursors form an application-wide stack. A shell destroyed in the middle of a drag
    // must pop the one it pushed, or the whole application would keep the resize cursor.
    if (m_cursorOverridden) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void MkWorkspaceShell::setInputs(Inputs inputs)
{
    // Stored first, because viewModel() and cloudWorkspaceActions() below read the bindings from
    // m_inputs.
    m_inputs = std::move(inputs);
    MkWorkspaceViewModel *model = viewModel();
    m_viewModelSubscription.follow(model, this, [this] { refresh(); });
    MkCloudWorkspaceActions *cloudActions = cloudWorkspaceActions();
    // Only a change of object reconnects. Without this test each rebuild with the same object
    // would add another connection, and one status change would refresh the bar several times.
    if (m_listenedCloudActions != cloudActions) {
        disconnect(m_syncStatusConnection);
        m_listenedCloudActions = cloudActions;
        if (cloudActions != nullptr) {
            m_syncStatusConnection =
                connect(cloudActions,
                        &MkCloudWorkspaceActions::activeDocumentSyncStatusChanged, this,
                        &MkWorkspaceShell::refreshStatusBar);
        }
    }
    adoptView(m_leftPanel, m_inputs.leftPanel, this);
    adoptView(m_rightPanel, m_inputs.rightPanel, this);
    // An unchanged centre view is already in the layout. A new one gets stretch 1, so it takes the
    // height the status bar leaves.
    if (m_centre != m_inputs.centre) {
        adoptView(m_centre, m_inputs.centre, m_editorColumn);
        if (m_centre) {
            m_editorLayout->insertWidget(0, m_centre, 1);
        }
    }
    // Comes after the views are adopted and before refresh(), which calls m_compact->refresh() and
    // so relies on these inputs.
    m_compact->setInputs(m_inputs);
    refresh();
}

QString MkWorkspaceShell::currentDocumentLabel(const QList<MkOpenDocumentStatus> &documents)
{
    for (const MkOpenDocumentStatus &document : documents) {
        if (document.isActive) {
            return document.label;
        }
    }
    return documents.isEmpty() ? QString() : documents.first().label;
}

void MkWorkspaceShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRow();
}

void MkWorkspaceShell::paintEvent(QPaintEvent *)
{
    // Beneath the editor column, which the centre view fills; the compact layout's whole stack
    // stands on it, also where the keyboard leaves the window.
    QPainter painter(this);
    painter.fillRect(m_inputs.shell.isCompact ? rect() : m_editorColumn->geometry(),
                     mkColor(MkViewContext::themeOf(this).colorScheme.surface));
}

void MkWorkspaceShell::setResizingLeftPanel(bool value)
{
    // Besides saving work, this ends the recursion: refresh() may hide a divider, whose drag end
    // calls back here with false.
    if (m_resizingLeftPanel == value) {
        return;
    }
    m_resizingLeftPanel = value;
    refresh();
}

void MkWorkspaceShell::setResizingRightPanel(bool value)
{
    if (m_resizingRightPanel == value) {
        return;
    }
    m_resizingRightPanel = value;
    refresh();
}

void MkWorkspaceShell::updateResizeCursor()
{
    // While a divider is dragged the whole row shows the resize cursor, so it does not change
    // when the pointer leaves the 6-pixel strip.
    const bool resizing = m_resizingLeftPanel || m_resizingRightPanel;
    // Both drags share a single override, and m_cursorOverridden records whether it is pushed.
    // Pushes and pops therefore stay paired even if one flag changes while the other is still set.
    if (resizing == m_cursorOverridden) {
        return;
    }
    m_cursorOverridden = resizing;
    if (resizing) {
        QGuiApplication::setOverrideCursor(Qt::SplitHCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

// Puts a view into a slot and disposes of the one it replaces; a null view just empties the slot.
// An unchanged view returns early without a parent check, so a panel that the compact layout has
// moved into its own surface is not pulled out by a rebuild.
void MkWorkspaceShell::adoptView(QPointer<QWidget> &slot, QWidget *view, QWidget *parent)
{
    if (slot == view) {
        return;
    }
    if (slot) {
        slot->hide();
        // Deletion waits for the event loop, so a view that triggered its own replacement can
        // still finish the call it is in.
        slot->deleteLater();
    }
    slot = view;
    // QWidget::setParent() also hides the widget, so a newly adopted view stays unseen until it is
    // shown again, as refresh() does in the desktop layout.
    if (view != nullptr && view->parentWidget() != parent) {
        view->setParent(parent);
    }
}

void MkWorkspaceShell::refresh()
{
    const MkWorkspaceViewModel *viewModel = this->viewModel();
    const bool compact = m_inputs.shell.isCompact;
    const bool leftVisible = !compact && viewModel != nullptr && viewModel->leftPanelVisible();
    const bool rightVisible = !compact && viewModel != nullptr && viewModel->rightPanelVisible();

    // A divider that goes away ends its drag; its flag is cleared first so that the drag's end
    // finds nothing left to change.
    if (!leftVisible) {
        m_resizingLeftPanel = false;
    }
    if (!rightVisible) {
        m_resizingRightPanel = false;
    }
    m_leftDivider->setVisible(leftVisible);
    m_rightDivider->setVisible(rightVisible);
    // Must follow the clearing of the flags above, so that a divider that vanishes during a drag
    // also gives the cursor back.
    updateResizeCursor();

    // The callbacks look the view model up when they run instead of capturing it, so they follow a
    // change of bindings. A delta is added to the current width: 240 with a delta of 10 becomes
    // 250.
    m_leftDivider->setInputs({Qt::AlignRight, m_resizingLeftPanel,
                              [this] { setResizingLeftPanel(true); },
                              [this] { setResizingLeftPanel(false); },
                              [this](double delta) {
                                  if (MkWorkspaceViewModel *model = this->viewModel()) {
                                      model->setLeftPanelWidth(model->leftPanelWidth() + delta);
                                  }
                              }});
    // The right panel lies on the other side of its divider, so the sign is reversed: 240 with a
    // delta of 10 becomes 230.
    m_rightDivider->setInputs({Qt::AlignLeft, m_resizingRightPanel,
                               [this] { setResizingRightPanel(true); },
                               [this] { setResizingRightPanel(false); },
                               [this](double delta) {
                                   if (MkWorkspaceViewModel *model = this->viewModel()) {
                                       model->setRightPanelWidth(model->rightPanelWidth() - delta);
                                   }
                               }});
    // The compact layout holds the panels in its sliding surfaces; they come back here.
    for (QWidget *panel : {m_leftPanel.data(), m_rightPanel.data()}) {
        if (!compact && panel != nullptr && panel->parentWidget() != this) {
            panel->setParent(this);
        }
    }
    // Set after the reparenting above, which hides the panel. In compact mode the visibility is
    // not touched here.
    if (m_leftPanel && !compact) {
        m_leftPanel->setVisible(leftVisible);
    }
    if (m_rightPanel && !compact) {
        m_rightPanel->setVisible(rightVisible);
    }
    m_statusBar->setVisible(!compact);
    m_editorColumn->show();
    if (m_centre) {
        m_centre->show();
    }
    // layoutRow() comes last because it reads the divider visibility set above and, in compact
    // mode, lays out the layers of m_compact, which should be refreshed by then.
    refreshStatusBar();
    m_compact->refresh();
    layoutRow();
}

// Also runs on its own when the sync status changes, without a new layout. The two callbacks hold
// the panel actions pointer as it was at this call, so they are replaced together with the other
// inputs.
void MkWorkspaceShell::refreshStatusBar()
{
    WorkspacePanelActions *panelActions =
        m_inputs.bindings != nullptr ? m_inputs.bindings->panelActions : nullptr;
    const MkCloudWorkspaceActions *cloudActions = cloudWorkspaceActions();
    m_statusBar->setInputs({
        viewModel(),
        currentDocumentLabel(m_inputs.shell.statusDocuments),
        cloudActions != nullptr ? cloudActions->activeDocumentSyncStatus() : std::nullopt,
        [panelActions] {
            if (panelActions != nullptr) {
                panelActions->toggleLeftPanel();
            }
        },
        [panelActions] {
            if (panelActions != nullptr) {
                panelActions->toggleRightPanel();
            }
        },
    });
}

void MkWorkspaceShell::layoutRow()
{
    if (m_inputs.shell.isCompact) {
        m_compact->layoutLayers();
        update();
        return;
    }
    const int height = this->height();
    const MkWorkspaceViewModel *viewModel = this->viewModel();
    // isVisibleTo() ignores whether the shell itself is on screen. With isVisible() a layout made
    // before the first show would find no dividers and give the editor the whole width.
    const bool leftVisible = m_leftDivider->isVisibleTo(this);
    const bool rightVisible = m_rightDivider->isVisibleTo(this);
    if (viewModel == nullptr || (!leftVisible && !rightVisible)) {
        m_editorColumn->setGeometry(rect());
        update();
        return;
    }
    // The result serves this layout only; the chosen widths in the view model stay as they are.
    const MkWorkspacePanelWidths widths = layoutController().panelWidthsForNormalLayout(
        leftVisible, rightVisible, width(), viewModel->leftPanelWidth(),
        viewModel->rightPanelWidth());
    const int divider = PanelResizeDivider::kWidth;
    const int leftWidth = leftVisible ? int(std::lround(widths.left)) : 0;
    const int rightWidth = rightVisible ? int(std::lround(widths.right)) : 0;
    const int used = leftWidth + rightWidth + (leftVisible ? divider : 0)
        + (rightVisible ? divider : 0);
    // The editor column may get less than its minimum, never less than nothing.
    const int editorWidth = std::max(0, width() - used);

    // Places the parts from left to right. For a width of 1000 with panels of 240 and 260, the
    // left divider is at 240, the editor at 246 with a width of 488, the right divider at 734 and
    // the right panel at 740.
    int x = 0;
    if (leftVisible) {
        // A side can be visible without a view in its slot; its width stays reserved, since x
        // advances either way.
        if (m_leftPanel) {
            m_leftPanel->setGeometry(x, 0, leftWidth, height);
        }
        x += leftWidth;
        m_leftDivider->setGeometry(x, 0, divider, height);
        x += divider;
    }
    m_editorColumn->setGeometry(x, 0, editorWidth, height);
    x += editorWidth;
    if (rightVisible) {
        m_rightDivider->setGeometry(x, 0, divider, height);
        x += divider;
        if (m_rightPanel) {
            m_rightPanel->setGeometry(x, 0, rightWidth, height);
        }
    }
    // paintEvent() fills the area of the editor column, so a moved column needs a repaint.
    update();
}

// Falls back to the shared instance, so callers get a usable controller even without bindings.
const MkWorkspaceLayoutController &MkWorkspaceShell::layoutController() const
{
    const MkWorkspaceLayoutController *layout =
        m_inputs.bindings != nullptr ? m_inputs.bindings->coreBindings.layoutController : nullptr;
    return layout != nullptr ? *layout : MkWorkspaceLayoutController::instance();
}

MkWorkspaceViewModel *MkWorkspaceShell::viewModel() const
{
    // Null exactly when there are no bindings, since the bindings refer to the view model
    // directly.
    return m_inputs.bindings != nullptr ? &m_inputs.bindings->coreBindings.viewModel : nullptr;
}

MkCloudWorkspaceActions *MkWorkspaceShell::cloudWorkspaceActions() const
{
    return m_inputs.bindings != nullptr ? m_inputs.bindings->cloudWorkspaceActions : nullptr;
}
