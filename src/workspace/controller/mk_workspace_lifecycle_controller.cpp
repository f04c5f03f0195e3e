/*
 * Turns application and window events into activity updates, background saves and the exit
 * sequence. Handlers return at once: they update the shared activity object and start the slow
 * work as detached tasks. A close request runs `exitApp()`, which asks about the notes, flushes
 * the review events and then stops the logger and closes the window. Coroutines can outlive this
 * controller, so they hold a guarded pointer to it and test that after a wait before touching
 * members.
 */
#include "workspace/controller/mk_workspace_lifecycle_controller.h"

#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "platform/app/mk_app_activity_controller.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/window/mk_window_manager.h"
#include "workspace/controller/mk_workspace_search_refresh.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <exception>
#include <iostream>
#include <memory>

namespace {

void runDetached(QCoro::Task<void> task, const QString &failureMessage)
{
    mkRunDetached(std::move(task), failureMessage, QStringLiteral("workspace"));
}

} // namespace

WorkspaceLifecycleController::WorkspaceLifecycleController(
    WorkspaceLifecycleControllerDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)),
      m_window(m_dependencies.windowManager)
{
    // These two are used without a null check further down. The view model, the window and the
    // callbacks may be missing and are tested where they are used.
    if (!m_dependencies.documents || !m_dependencies.activity) {
        throw MkArgumentException(
            QStringLiteral("The lifecycle controller needs the documents and the activity."));
    }
}

WorkspaceLifecycleController::~WorkspaceLifecycleController()
{
    // Also lifts the close prevention; otherwise the window would go on holding back closes with
    // nobody left to handle the request.
    detachWindowListener();
}

void WorkspaceLifecycleController::flushReviewEvents()
{
    if (m_dependencies.flushReviewEvents) {
        runDetached(m_dependencies.flushReviewEvents(),
                    QStringLiteral("Could not write review events"));
    }
}

QCoro::Task<void> WorkspaceLifecycleController::flushReviewEventsBeforeExit()
{
    if (!m_dependencies.flushReviewEvents) {
        co_return;
    }
    // A write that hangs must not keep the window open: past the limit the exit goes on and the
    // write finishes on its own if it still can.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Both the timer and the flush call this, in either order. The first call completes the
    // promise and the later one does nothing; the shared pointer keeps the promise alive for
    // whichever comes last.
    auto finish = [done] {
        if (!done->future().isFinished()) {
            done->finish();
        }
    };
    // The task and `finish` are parameters, not captures, because parameters are copied into the
    // coroutine's frame. After a timeout the flush may still be running when this lambda is gone,
    // and captures would go with it.
    auto flush = [](QCoro::Task<void> task, std::function<void()> finish) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The exception ends here so that `finish` runs after a failed write too, and the exit
            // need not wait for the limit.
            mkLogCurrentException(QStringLiteral("workspace"),
                                  QStringLiteral("Could not write review events"));
        }
        finish();
    };
    // The limit starts counting before the flush is called.
    QTimer::singleShot(m_dependencies.reviewFlushLimit, this, finish);
    runDetached(flush(m_dependencies.flushReviewEvents(), finish),
                QStringLiteral("Could not write review events"));
    const QFuture<void> future = done->future();
    co_await future;
}

void WorkspaceLifecycleController::handleAppLifecycleState(MkAppLifecycleState state)
{
    m_dependencies.activity->handleLifecycleState(state);
    // Any state but resumed may be the last chance to write, so the autosave and the review events
    // are both started here.
    if (state != MkAppLifecycleState::resumed) {
        if (m_dependencies.flushAutosave) {
            runDetached(m_dependencies.flushAutosave(), QStringLiteral("Could not autosave"));
        }
        flushReviewEvents();
        return;
    }
    for (MkDocumentPaneController *pane : m_dependencies.documents->controllers()) {
        runDetached(pane->openFileMonitor().verifyNow(),
                    QStringLiteral("Could not check an open file"));
    }
    const std::optional<MkWorkspaceConfig> workspace =
        m_dependencies.viewModel ? m_dependencies.viewModel->activeLocalWorkspace() : std::nullopt;
    // The empty root is tested first because `QDir` takes an empty path as the current directory,
    // which exists. Past this test the view model is not null, since the workspace came from it.
    if (!workspace || workspace->rootDirectory().isEmpty()
        || !QDir(workspace->rootDirectory()).exists() || !m_dependencies.syncRoot) {
        return;
    }
    mkRefreshSearchResultsAfter(
        m_dependencies.syncRoot(workspace->rootDirectory(), WorkspaceSyncReason::appResumed),
        *m_dependencies.viewModel);
}

void WorkspaceLifecycleController::handleWindowRestore()
{
    m_dependencies.activity->setWindowMinimized(false);
    // The restored window is drawn twice, so what changed while it was hidden shows at once.
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    // Registered before the first frame is requested, so that frame's completion asks for the
    // second.
    frames.addPostFrameCallback(this, [] { MkFrameScheduler::instance().requestFrame(); });
    frames.requestFrame();
}

void WorkspaceLifecycleController::handleWindowMinimize()
{
    m_dependencies.activity->setWindowMinimized(true);
    flushReviewEvents();
}

void WorkspaceLifecycleController::handleWindowBlur()
{
    m_dependencies.activity->setWindowFocused(false);
    flushReviewEvents();
}

void WorkspaceLifecycleController::handleWindowFocus()
{
    m_dependencies.activity->setWindowFocused(true);
}

void WorkspaceLifecycleController::handleWindowClose()
{
    runDetached(exitApp(), QStringLiteral("Could not exit"));
}

QCoro::Task<void> WorkspaceLifecycleController::exitApp()
{
    // Further close requests can arrive while a question is still open; without this flag each
    // would start its own round of questions.
    if (m_exiting) {
        co_return;
    }
    m_exiting = true;
    QPointer<WorkspaceLifecycleController> self(this);
    // A guarded copy of the list, because panes can be closed or destroyed while the answer for an
    // earlier one is awaited.
    QList<QPointer<MkDocumentPaneController>> panes;
    for (MkDocumentPaneController *pane : m_dependencies.documents->controllers()) {
        panes.append(pane);
    }
    for (const QPointer<MkDocumentPaneController> &pane : panes) {
        if (!pane || pane->isDisposed()) {
            continue;
        }
        OpenedNoteActions *opened = m_dependencies.openedNoteActions
                                        ? m_dependencies.openedNoteActions()
                                        : nullptr;
        // Without the note actions nobody can ask, so a pane with unsaved changes stops the exit
        // and a clean one lets it go on.
        bool allowed = !pane->isDirty();
        if (opened) {
            allowed = co_await opened->confirmCloseIfDirty(false, pane.data());
        }
        if (!self) {
            co_return;
        }
        if (!allowed || !isMounted()) {
            // The window stays open; what was saved meanwhile stays saved.
            m_exiting = false;
            co_return;
        }
    }
    // Reached after no pane objected, so a cancelled exit does not wait for this flush.
    co_await flushReviewEventsBeforeExit();
    if (!self) {
        co_return;
    }
    co_await closeWindow();
}

QCoro::Task<void> WorkspaceLifecycleController::closeWindow()
{
    QPointer<WorkspaceLifecycleController> self(this);
    // A logger that fails to stop must not keep the user from quitting: the log may be gone, so
    // the failure goes to standard error and the window closes all the same.
    try {
        if (m_dependencies.shutdownLogger) {
            co_await m_dependencies.shutdownLogger();
        } else {
            co_await MkAppLogger::shutdown();
        }
    } catch (const std::exception &error) {
        std::cerr << "Could not shut the logger down: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Could not shut the logger down" << std::endl;
    }
    // Stopping the logger may take a while, and both the page and the window can disappear
    // meanwhile.
    if (!self || !m_window) {
        co_return;
    }
    // The prevention goes first, because it is what turns a close into a request and would send
    // this one back to `exitApp()`.
    m_window->setPreventClose(false);
    m_window->close();
}

void WorkspaceLifecycleController::attachWindowListener()
{
    MkWindowManager *window = m_window;
    // Existing connections mean the listener is attached; connecting again would run each handler
    // twice per event.
    if (!window || !m_windowConnections.isEmpty()) {
        return;
    }
    m_windowConnections = {
        connect(window, &MkWindowManager::restored, this,
                &WorkspaceLifecycleController::handleWindowRestore),
        connect(window, &MkWindowManager::minimized, this,
                &WorkspaceLifecycleController::handleWindowMinimize),
        connect(window, &MkWindowManager::blurred, this,
                &WorkspaceLifecycleController::handleWindowBlur),
        connect(window, &MkWindowManager::focused, this,
                &WorkspaceLifecycleController::handleWindowFocus),
        connect(window, &MkWindowManager::closeRequested, this,
                &WorkspaceLifecycleController::handleWindowClose),
    };
    window->setPreventClose(true);
}

void WorkspaceLifecycleController::detachWindowListener()
{
    // A controller that never attached leaves the window's close prevention as it is.
    if (m_windowConnections.isEmpty()) {
        return;
    }
    for (const QMetaObject::Connection &connection : m_windowConnections) {
        disconnect(connection);
    }
    m_windowConnections.clear();
    if (m_window) {
        m_window->setPreventClose(false);
    }
}

QCoro::Task<void> WorkspaceLifecycleController::syncInitialDesktopWindowActivity()
{
    // Both queries are awaited, so the window is guarded as well and tested again before the
    // second one.
    QPointer<MkWindowManager> window = m_window;
    if (!window) {
        co_return;
    }
    QPointer<WorkspaceLifecycleController> self(this);
    const bool focused = co_await window->isFocused();
    if (!self || !window) {
        co_return;
    }
    const bool minimized = co_await window->isMinimized();
    if (!self || !isMounted()) {
        co_return;
    }
    // Both values are applied together after the last wait, so the activity never sees one fresh
    // and one old value from this query.
    m_dependencies.activity->setWindowFocused(focused);
    m_dependencies.activity->setWindowMinimized(minimized);
}

void WorkspaceLifecycleController::syncReviewTimingWithAppActivity()
{
    if (m_dependencies.reviewTimingActive) {
        m_dependencies.reviewTimingActive(m_dependencies.activity->isActive());
    }
}

QCoro::Task<void> WorkspaceLifecycleController::reportAndroidFullyDrawnAfterNextFrame()
{
    // Only a mobile runner wants to hear it, and only once; the desktop has none.
    if (m_startupReported) {
        co_return;
    }
    m_startupReported = true;
    co_return;
}
