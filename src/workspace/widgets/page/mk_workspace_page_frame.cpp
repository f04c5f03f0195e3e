/*
 * Turns the page's inputs into one visible layout, a menu bar above a shell with two side panels,
 * and keeps it in step with window width and on-screen keyboard. Nearly everything passes through
 * rebuild(), which measures the window, chooses compact or desktop, derives one snapshot and hands
 * its parts to the menu bar, panels and shell. New inputs rebuild at once, while a width change
 * queues a rebuild on the event loop. Work that has to wait, such as hiding a side panel or
 * opening a dropped file, holds guarded pointers and checks them again when it runs.
 */
#include "workspace/widgets/page/mk_workspace_page_frame.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "logging/mk_app_log_catch.h"
#include "ui/mk_frame_callback.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_left_panel.h"
#include "workspace/widgets/mk_note_editor_menu_bar.h"
#include "workspace/widgets/mk_right_panel.h"
#include "workspace/widgets/mk_workspace_menu_bar.h"
#include "workspace/widgets/mk_workspace_shell.h"
#include "workspace/widgets/page/mk_workspace_file_drop_target.h"
#include "workspace/widgets/page/mk_workspace_page_content.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kFrameLogArea = QStringLiteral("workspace");

} // namespace

// Members are initialised in the order the class declares them, so the skeleton exists before the
// layout, menu bar, shell and panels that take it as their parent. Reordering the declarations
// would pass an unset pointer.
MkWorkspacePageFrame::MkWorkspacePageFrame(QWidget *parent)
    : QWidget(parent)
    , m_dropTarget(new MkWorkspaceFileDropTarget(this))
    , m_skeleton(new QWidget)
    , m_skeletonLayout(new QVBoxLayout(m_skeleton))
    , m_menuBar(new NoteEditorMenuBar(m_skeleton))
    , m_shell(new MkWorkspaceShell(m_skeleton))
    , m_leftPanel(new MkLeftPanel(m_skeleton))
    , m_rightPanel(new MkRightPanel(m_skeleton))
{
    // Keys that no view inside takes end here.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dropTarget);
    m_dropTarget->setChild(m_skeleton);
    m_skeletonLayout->setContentsMargins(0, 0, 0, 0);
    m_skeletonLayout->setSpacing(0);
    m_skeletonLayout->addWidget(m_menuBar);
    m_skeletonLayout->addWidget(m_shell, 1);
    // Hidden until a rebuild knows the width; rebuild() then sets the visibility from the compact
    // flag each time.
    m_menuBar->hide();
    // The shell places the hosts once the first build hands them over.
    m_leftPanel->hide();
    m_rightPanel->hide();

    // The shortcuts are made once and outlive every setInputs call. The lambda therefore reads
    // m_inputs.keyActions when the key is pressed rather than capturing it, and a shortcut does
    // nothing while no key actions are set. The context limits them to times when the focus is in
    // the frame or one of its children.
    const auto addShortcut = [this](QKeyCombination keys, MkKeyCommandId command) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this,
                mkCatchingAndLogging(kFrameLogArea, QStringLiteral("Shortcut failed"),
                                     [this, command] {
                                         if (m_inputs.keyActions != nullptr) {
                                             m_inputs.keyActions->dispatchWorkspaceCommand(command);
                                         }
                                     }));
        m_shortcuts.append(shortcut);
    };
    // Two modifiers times three keys register six shortcuts.
    for (const Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
        addShortcut(QKeyCombination(modifier, Qt::Key_N), MkKeyCommandId::workspaceNewFile);
        addShortcut(QKeyCombination(modifier, Qt::Key_O), MkKeyCommandId::workspaceOpenFile);
        addShortcut(QKeyCombination(modifier, Qt::Key_S), MkKeyCommandId::workspaceSave);
    }

    if (QInputMethod *inputMethod = QGuiApplication::inputMethod()) {
        // A keyboard that appears, moves or resizes changes only the bottom margin, so this skips
        // the full rebuild and reuses the compact flag of the last build.
        connect(inputMethod, &QInputMethod::keyboardRectangleChanged, this,
                [this] { updateKeyboardInset(m_buildState.isCompact); });
    }
}

MkWorkspacePageFrame::~MkWorkspacePageFrame() = default;

void MkWorkspacePageFrame::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

void MkWorkspacePageFrame::rebuild()
{
    // Cleared before anything else so that a direct call also settles a queued one: the timer
    // still fires, finds the flag false and does not build a second time.
    m_rebuildScheduled = false;
    // Without bindings nothing is built: the build count, the built width and the previous
    // snapshot all stay as they were.
    if (m_inputs.bindings == nullptr) {
        return;
    }
    ++m_buildCount;
    const double width = windowWidth();
    // Remembered for resizeEvent, which compares the window's current width with it to tell
    // whether another build is due.
    m_builtWidth = width;
    if (m_inputs.reportWidth) {
        m_inputs.reportWidth(width);
    }
    const MkWorkspaceLayoutController &layout =
        m_inputs.bindings->coreBindings.layoutController != nullptr
            ? *m_inputs.bindings->coreBindings.layoutController
            : MkWorkspaceLayoutController::instance();
    const bool isCompact = layout.isCompactForWidth(width);
    // Only queues work for after the next frame, so this build still shows the panels as the view
    // model has them now.
    scheduleSidePanelAdjustment(isCompact);
    m_buildState = deriveBuildState(isCompact);

    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    // The compact layout skips filling the bar, so while hidden it keeps the contents of the last
    // desktop build.
    if (!isCompact) {
        WorkspaceMenuBar(bindings, m_buildState.menuBar).applyTo(*m_menuBar);
    }
    m_menuBar->setVisible(!isCompact);

    MkWorkspaceFileDropTarget::Inputs drop;
    if (MkWorkspaceDocumentSessionController *session = m_inputs.documentSession) {
        const QPointer<MkWorkspaceDocumentSessionController> alive(session);
        // Not a coroutine itself: the next build replaces this function while a drop still
        // opens its file.
        drop.onOpenFile = [alive](QString path) { return openDroppedFile(alive, std::move(path)); };
    }
    drop.onMessage = m_inputs.showMessage;
    m_dropTarget->setInputs(std::move(drop));

    // The panels get their inputs and the content its style before the shell receives all three,
    // so the shell is handed widgets that already match this snapshot.
    m_leftPanel->setInputs({&bindings, m_buildState.leftPanel});
    m_rightPanel->setInputs({&bindings, m_buildState.rightPanel});
    applyDocumentStyle();
    m_shell->setInputs({&bindings, m_buildState.shell, m_leftPanel,
                        QPointer<QWidget>(m_inputs.content.data()), m_rightPanel});
    updateKeyboardInset(isCompact);
}

// The guarded session and the path are taken by value, so the coroutine keeps its own copies while
// it is suspended. A session destroyed before the drop is handled gives a cancelled result instead
// of a call through a dangling pointer.
QCoro::Task<MkOpenSourceFileResult>
MkWorkspacePageFrame::openDroppedFile(QPointer<MkWorkspaceDocumentSessionController> session,
                                      QString path)
{
    if (!session) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    co_return co_await session->openDroppedFile(std::move(path));
}

bool MkWorkspacePageFrame::isMounted() const
{
    return !m_inputs.isMounted || m_inputs.isMounted();
}

// Measures the top-level window rather than the frame, so the compact decision follows the window
// even where the frame is narrower than it.
double MkWorkspacePageFrame::windowWidth() const
{
    const QWidget *top = window();
    return top != nullptr ? top->width() : width();
}

// Decides now but acts after the next frame, because changing panel visibility here would alter
// the view model in the middle of a build. Each callback checks again that the actions and the
// page still exist. The compact layout never adjusts panels.
void MkWorkspacePageFrame::scheduleSidePanelAdjustment(bool isCompact)
{
    WorkspacePanelActions *actions = m_inputs.bindings->panelActions;
    if (isCompact || actions == nullptr) {
        return;
    }
    const MkWorkspaceViewModel &viewModel = m_inputs.bindings->coreBindings.viewModel;
    const bool wide = actions->canShowBothSidePanels();
    const QPointer<WorkspacePanelActions> panelActions(actions);
    if (!wide && viewModel.leftPanelVisible() && viewModel.rightPanelVisible()) {
        const double bothPanelsWidth =
            m_inputs.bindings->coreBindings.layoutController != nullptr
                ? m_inputs.bindings->coreBindings.layoutController->bothPanelsWidth()
                : MkWorkspaceLayoutController::instance().bothPanelsWidth();
        mkAfterNextFrame(this, [this, panelActions, bothPanelsWidth] {
            // The width may have changed since the build. If both panels need 1100 and the build
            // saw 1000, a window widened to 1200 before this runs keeps both panels, since 1200 is
            // not below 1100.
            const double lastWidth = m_inputs.lastWidth ? m_inputs.lastWidth() : windowWidth();
            if (panelActions && isMounted() && lastWidth < bothPanelsWidth) {
                panelActions->autoHideSidePanel();
            }
        });
    } else if (wide && actions->autoHiddenSidePanel()) {
        mkAfterNextFrame(this, [this, panelActions] {
            if (panelActions && isMounted()) {
                panelActions->restoreAutoHiddenSidePanelIfPossible();
            }
        });
    }
}

WorkspaceBuildState MkWorkspacePageFrame::deriveBuildState(bool isCompact)
{
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    const MkWorkspaceViewModel &viewModel = bindings.coreBindings.viewModel;
    // The snapshot inputs hold plain pointers into these two optionals, so both are declared
    // outside the conditions that fill them and must live until WorkspaceBuildState::from has read
    // them.
    std::optional<WorkspaceBuildDocumentPane> active;
    std::optional<WorkspaceBuildDocumentPane> reviewSource;
    WorkspaceBuildStateInputs in;
    if (m_inputs.activeController != nullptr) {
        active.emplace(*m_inputs.activeController);
        in.activeController = &*active;
    }
    if (m_inputs.reviewSourceController != nullptr) {
        reviewSource.emplace(*m_inputs.reviewSourceController);
        in.reviewSourceController = &*reviewSource;
    }
    in.documentActions = bindings.documentActions;
    in.documentCjkFontFamily = m_inputs.documentCjkFontFamily;
    in.documentFontFamily = m_inputs.documentFontFamily;
    in.splitController = m_inputs.splitController;
    in.isCompact = isCompact;
    in.documentZoomScale = m_inputs.documentZoomScale;

    // At most one of the two paths is set. A standalone document counts as local only while no
    // workspace is active: with one open, the same file sets neither path. A cloud document sets
    // its remote path only if its workspace is the active one.
    if (m_inputs.activeController != nullptr && bindings.documentScopeController != nullptr) {
        const MkDocumentWorkspaceScope scope =
            bindings.documentScopeController->scopeFor(*m_inputs.activeController);
        const bool noWorkspace =
            !viewModel.activeLocalWorkspace().has_value() && !viewModel.activeCloudWorkspace();
        if (std::holds_alternative<MkLocalWorkspaceDocumentScope>(scope) ||
            std::holds_alternative<MkLocalWorkspaceDraftScope>(scope) ||
            (std::holds_alternative<MkStandaloneDocumentScope>(scope) && noWorkspace)) {
            in.localDocumentPath = m_inputs.activeController->filePath();
        } else if (const auto *cloud = std::get_if<MkCloudWorkspaceDocumentScope>(&scope);
                   cloud != nullptr && cloud->isActiveWorkspace) {
            in.cloudDocumentRemotePath = cloud->remotePath;
        }
    }
    // Both card lookups run again on every build, including those caused only by a width change,
    // so their cost is paid during resizing.
    in.cardFiles = bindings.coreBindings.searchController.runLoadSrsCardFiles();
    in.cardStats = bindings.coreBindings.searchController.runLoadSrsCardStats();
    in.reviewEditor = m_inputs.reviewEditor;
    in.reviewSession = m_inputs.reviewSession;
    in.surface = m_inputs.surface;
    in.viewModel = &viewModel;
    return WorkspaceBuildState::from(in);
}

void MkWorkspacePageFrame::applyDocumentStyle()
{
    QWidget *content = m_inputs.content.data();
    if (content == nullptr) {
        return;
    }
    const MkThemeData theme = m_inputs.documentTheme ? *m_inputs.documentTheme
                                                     : MkViewContext::themeOf(this);
    // The order matters: Qt tries font families from first to last, so the CJK family serves
    // characters the document family lacks.
    QStringList families;
    if (m_inputs.documentFontFamily) {
        families.append(*m_inputs.documentFontFamily);
    }
    if (m_inputs.documentCjkFontFamily) {
        families.append(*m_inputs.documentCjkFontFamily);
    }
    // The guarded pointer turns null when the old content is destroyed, so a new widget that
    // happens to get the same address is still styled.
    if (m_styledContent == content && m_appliedTheme == theme && m_appliedFamilies == families) {
        return;
    }
    m_styledContent = content;
    m_appliedTheme = theme;
    m_appliedFamilies = families;
    mkApplyTheme(content, theme);
    // Read after mkApplyTheme so that the two text colours are laid over whatever palette the
    // theme left, for the active, inactive and disabled states alike.
    QPalette palette = content->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, mkColor(theme.colorScheme.onSurface));
    palette.setColor(QPalette::All, QPalette::Text, mkColor(theme.colorScheme.onSurface));
    content->setPalette(palette);
    if (!families.isEmpty()) {
        QFont font = content->font();
        font.setFamilies(families);
        content->setFont(font);
    }
}

// Reserves the keyboard's height below the shell: a visible keyboard 300.4 high gives a bottom
// margin of 300. A hidden keyboard or the compact layout gives 0, which also removes an earlier
// margin.
void MkWorkspacePageFrame::updateKeyboardInset(bool isCompact)
{
    // The compact layout makes room for the on-screen keyboard itself.
    int inset = 0;
    if (!isCompact) {
        if (const QInputMethod *inputMethod = QGuiApplication::inputMethod();
            inputMethod != nullptr && inputMethod->isVisible()) {
            inset = qRound(inputMethod->keyboardRectangle().height());
        }
    }
    m_skeletonLayout->setContentsMargins(0, 0, 0, inset);
}

// Merges a burst of requests: three width changes before the event loop runs again lead to one
// rebuild, at the width found then. With the frame as the timer's context, the call is dropped if
// the frame is destroyed first.
void MkWorkspacePageFrame::scheduleRebuild()
{
    if (m_rebuildScheduled) {
        return;
    }
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, mkCatchingAndLogging(kFrameLogArea,
                                                     QStringLiteral("Could not lay out the page"),
                                                     [this] {
                                                         if (m_rebuildScheduled) {
                                                             rebuild();
                                                         }
                                                     }));
}

// Keys the actions do not handle go to the base class, which ignores them so that they travel on
// to the parent.
void MkWorkspacePageFrame::keyPressEvent(QKeyEvent *event)
{
    if (m_inputs.keyActions != nullptr &&
        m_inputs.keyActions->handleKeyEvent(*event) == MkKeyEventResult::handled) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MkWorkspacePageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone leaves the width equal and builds nothing. Before the first build
    // no width is stored, so the comparison differs and a rebuild is queued, which returns at once
    // if there are no bindings yet.
    if (m_builtWidth != windowWidth()) {
        scheduleRebuild();
    }
}
