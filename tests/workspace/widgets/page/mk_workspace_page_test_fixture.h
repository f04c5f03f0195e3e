/*
 * Builds a window with the page frame and content over the harness's controllers, and gives tests
 * helpers to rebuild, show and settle it. contentInputs() and frameInputs() copy the current
 * controller state at each build, while their callbacks read and write the fixture's fields later:
 * the frame reports its width into pageWidth, and the panel actions read it from there. A test
 * changes the harness, calls build() or showWindow(), settles and then looks at the widgets or the
 * captured inputs.
 */
#pragma once

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/support/mk_workspace_harness.h"
#include "workspace/widgets/page/mk_workspace_page_content.h"
#include "workspace/widgets/page/mk_workspace_page_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Key actions that record every key that reaches them and handle none. The presses of the
// modifier keys themselves, which come first, are not recorded.
class MkRecordingKeyActions final : public WorkspaceKeyActions
{
public:
    explicit MkRecordingKeyActions(WorkspaceKeyActionsDependencies dependencies = {})
        : WorkspaceKeyActions(std::move(dependencies))
    {
    }

    // Returning ignored tells the caller that the key was not used. Without the modifier cases,
    // pressing Ctrl and then S would leave two entries instead of one combination.
    MkKeyEventResult handleKeyEvent(const QKeyEvent &event) override
    {
        switch (event.key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
            return MkKeyEventResult::ignored;
        default:
            break;
        }
        keys.append(QKeyCombination(event.modifiers(), Qt::Key(event.key())));
        return MkKeyEventResult::ignored;
    }

    QList<QKeyCombination> keys;
};

// A window that holds the page frame and content over the workspace harness's real controllers,
// built as the workspace page builds them. The start page is a label the fixture owns.
class MkWorkspacePageTest : public testing::Test
{
protected:
    MkWorkspacePageTest()
    {
        window.resize(1000, 500);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new MkWorkspacePageFrame(&window);
        layout->addWidget(frame);
        // Not added to the layout here: the frame receives it through its inputs and gives it to
        // the shell as the centre.
        content = new MkWorkspacePageContent(&window);
        // The content takes it as its child once it shows the start page.
        startPage = new QLabel(QStringLiteral("start"), &window);
        // A child is shown along with its window unless it was hidden explicitly, and the label
        // must stay unseen until the content uses it.
        startPage->hide();
    }

    ~MkWorkspacePageTest() override
    {
        // Pending events are run here, in the destructor's body, because the members they may
        // refer to are still alive.
        window.hide();
        mkSettleEvents();
    }

    MkWorkspacePageContent::Inputs contentInputs()
    {
        MkWorkspacePageContent::Inputs in;
        in.bindings = &bindings;
        in.surfaceController = h.surface.get();
        in.documentSession = h.session.get();
        in.splitController = h.split.get();
        in.pageInitialised = pageInitialised;
        in.views.startPage = [this](const MkWorkspaceStartPageInputs &inputs) -> QWidget * {
            lastStartPageInputs = inputs;
            return startPage;
        };
        return in;
    }

    MkWorkspacePageFrame::Inputs frameInputs()
    {
        MkWorkspacePageFrame::Inputs in;
        in.bindings = &bindings;
        in.surface = h.surface->surface();
        // A snapshot: after another note becomes active, the frame needs a new build to know of
        // it.
        in.activeController = h.split->activeController();
        in.splitController = h.split.get();
        in.documentSession = h.session.get();
        in.keyActions = &keys;
        in.isMounted = [this] { return h.mounted; };
        in.lastWidth = [this] { return pageWidth; };
        in.reportWidth = [this](double width) { pageWidth = width; };
        in.showMessage = [this](const QString &text) { dropMessages.append(text); };
        in.content = content;
        return in;
    }

    // One page build: the content first, then the frame around it.
    void build()
    {
        content->setInputs(contentInputs());
        frame->setInputs(frameInputs());
    }

    void showWindow()
    {
        build();
        window.show();
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Key presses and focus checks need an active window, not merely a visible one.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    // Lets posted events, paints and the callbacks after a frame run.
    static void settle()
    {
        // Handling one event can post others, so several rounds are run. processEvents() leaves
        // deferred deletions alone, hence the explicit second call.
        for (int round = 0; round < 6; ++round) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static bool settleUntil(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            // Gives up after five seconds and lets the caller assert on the result; a condition
            // that already holds returns without handling an event.
            if (timer.elapsed() > 5000) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // Saves through the opened-note actions, as the page's autosave queue does.
    ActiveEditorActionsDependencies activeEditorDependencies()
    {
        ActiveEditorActionsDependencies dependencies;
        dependencies.isDocumentInteractionVisible = [] { return true; };
        dependencies.activeInteractionPane = [this] { return h.split->activeController(); };
        dependencies.saveActiveDocument = [this]() -> QCoro::Task<void> {
            // A lambda coroutine reads its captures from the lambda object, so the stored function
            // has to outlive the running save.
            co_await h.openedNoteActions->saveSourceFile();
        };
        return dependencies;
    }

    // The commands of the frame's shortcuts, run as the page runs them.
    WorkspaceKeyActionsDependencies keyDependencies()
    {
        WorkspaceKeyActionsDependencies dependencies;
        dependencies.viewModel = &h.viewModel;
        dependencies.activeEditorActions = &activeEditor;
        dependencies.createWorkspaceNote = [this] { return h.session->createWorkspaceNote(); };
        dependencies.openSourceFile = [this] { return h.openedNoteActions->openSourceFile(); };
        return dependencies;
    }

    // Order matters below: members are built from top to bottom and destroyed in reverse. The
    // harness comes first because later ones take references and pointers into it, and window
    // comes after them so that the widgets are gone before the controllers they point to.
    MkWorkspaceHarness h;
    double pageWidth = 0;
    bool pageInitialised = true;
    WorkspacePanelActions panelActions{h.viewModel, [this] { return pageWidth; }};
    ActiveEditorActions activeEditor{activeEditorDependencies()};
    MkRecordingKeyActions keys{keyDependencies()};
    WorkspaceCoreBindings core{h.viewModel};
    WorkspacePageBindings bindings{.coreBindings = core,
                                   .openedNoteActions = h.openedNoteActions.get(),
                                   .activeEditorActions = &activeEditor,
                                   .panelActions = &panelActions,
                                   .documentActions = h.documentActions.get(),
                                   .reviewActions = &h.reviewActions,
                                   .documentScopeController = &h.scopes};
    QStringList dropMessages;
    // Empty until the content first asks for the start page, then overwritten by each later
    // request.
    std::optional<MkWorkspaceStartPageInputs> lastStartPageInputs;
    QWidget window;
    // Plain pointers, since the window deletes its children.
    MkWorkspacePageFrame *frame = nullptr;
    MkWorkspacePageContent *content = nullptr;
    QLabel *startPage = nullptr;
};
