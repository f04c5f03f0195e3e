#pragma once

#include "platform/app/mk_app_lifecycle_state.h"
#include "search/sync/mk_workspace_sync_policy.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>

class MkAppActivityController;
class MkDocumentsController;
class MkWindowManager;
class MkWorkspaceViewModel;
class OpenedNoteActions;

// What the lifecycle controller is handed by the composition root. The objects must outlive it;
// an empty callback does nothing.
struct WorkspaceLifecycleControllerDependencies
{
    MkWorkspaceViewModel *viewModel = nullptr;
    MkDocumentsController *documents = nullptr;
    MkAppActivityController *activity = nullptr;
    MkWindowManager *windowManager = nullptr;
    std::function<OpenedNoteActions *()> openedNoteActions;
    std::function<bool()> isMounted;
    // The search controller's synchronisation of a root.
    std::function<QCoro::Task<void>(QString root, WorkspaceSyncReason reason)> syncRoot;
    // Saves every document with a pending autosave now.
    std::function<QCoro::Task<void>()> flushAutosave;
    // Writes the review events buffered in memory. Waited for only on exit, and then for at
    // most `reviewFlushLimit`.
    std::function<QCoro::Task<void>()> flushReviewEvents;
    std::chrono::milliseconds reviewFlushLimit{2000};
    // Pauses or resumes the review stopwatch.
    std::function<void(bool active)> reviewTimingActive;
    // Flushes and stops the log writer; the program's logger when none.
    std::function<QCoro::Task<void>()> shutdownLogger;
};

// Connects the workspace page to the application and window events: keeps the activity state
// current, gets buffered work to disk when the program goes to the background, re-checks open
// files and the index when it comes back, and runs the exit sequence that asks about every
// note with unsaved changes before the window closes.
class WorkspaceLifecycleController : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceLifecycleController(WorkspaceLifecycleControllerDependencies dependencies,
                                          QObject *parent = nullptr);
    ~WorkspaceLifecycleController() override;

    bool isExiting() const { return m_exiting; }

    void handleAppLifecycleState(MkAppLifecycleState state);
    void handleWindowRestore();
    void handleWindowMinimize();
    void handleWindowBlur();
    void handleWindowFocus();
    void handleWindowClose();
    // Asks about each open note in turn (one cancel keeps the window open), writes the buffered
    // review events, then closes the window. A second request while the sequence runs is ignored.
    QCoro::Task<void> exitApp();

    // Takes the window's events and turns its close button into a request.
    void attachWindowListener();
    void detachWindowListener();
    QCoro::Task<void> syncInitialDesktopWindowActivity();
    // The review stopwatch runs exactly while the program is resumed, focused and not minimised.
    void syncReviewTimingWithAppActivity();
    // Tells a mobile platform that the first real content is drawn; nothing on the desktop.
    QCoro::Task<void> reportAndroidFullyDrawnAfterNextFrame();

private:
    bool isMounted() const { return !m_dependencies.isMounted || m_dependencies.isMounted(); }
    void flushReviewEvents();
    // Completes when the flush did or its time ran out, whichever comes first.
    QCoro::Task<void> flushReviewEventsBeforeExit();
    QCoro::Task<void> closeWindow();

    WorkspaceLifecycleControllerDependencies m_dependencies;
    // Guarded: the window may go before the page.
    QPointer<MkWindowManager> m_window;
    QList<QMetaObject::Connection> m_windowConnections;
    bool m_exiting = false;
    bool m_startupReported = false;
};
