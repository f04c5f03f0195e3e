/*
 * Takes the process from an empty window to its first screen and, at the other end, out of the
 * process. The start checks for a storage migration, then loads the configuration, and shows
 * either an error screen, the migration screen or the application. Work that can wait is chained
 * behind two signals, the first frame and the restored workspace. Recovery from an unsupported
 * storage version builds the application over the same chain. The environment is held by address
 * throughout, so it must outlive the coroutines and callbacks.
 */
#include "ui/app/mk_app_start_sequence.h"

#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_app_zone.h"
#include "ui/app/mk_completion.h"
#include "ui/mk_frame_callback.h"
#include "ui/app/mk_mnemark_app.h"
#include "ui/storage_screens/mk_storage_format_version_error_app.h"
#include "ui/storage_screens/mk_storage_migration_bootstrap_app.h"
#include "ui/storage_screens/mk_storage_migration_error_app.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

void mkInitializeDesktopWindow(QWidget *window)
{
    // Only the width gets a lower limit; 0 sets none for the height.
    window->setMinimumSize(MkAppWindow::kMinimumWidth, 0);
    window->setWindowOpacity(1.0);
}

void mkBringWindowToFront(QWidget *window)
{
    try {
        window->show();
        // Toggling the flag re-creates the native window, which hides it; show it again each time.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
        // Without clearing the flag the window would stay above those of other programs.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        window->show();
        window->raise();
        window->activateWindow();
    } catch (...) {
        // Coming to the front is a courtesy; the start goes on without it.
    }
}

namespace {

// Started without being awaited, so no caller sees an exception: each step catches its own, and a
// failed first step does not keep the second from running. The configuration is taken by value
// because the coroutine outlives the callback that starts it.
QCoro::Task<void> runDeferredStartup(const MkAppEnvironment *environment,
                                     MkAppBootstrapResult configuration)
{
    // Calling an empty std::function would throw and be reported as an error.
    if (environment->startAfterFirstRaster) {
        try {
            co_await environment->startAfterFirstRaster();
        } catch (...) {
            mkReportUncaughtZoneError(std::current_exception());
        }
    }
    // The start-up file of an installation from before it existed is written once.
    if (configuration.store) {
        try {
            co_await configuration.store->persistMigration(configuration.settings);
        } catch (...) {
        }
    }
}

} // namespace

void mkScheduleNormalStartupAfterWorkspaceRestore(const MkAppEnvironment &environment,
                                                  MkAppBootstrapResult configuration,
                                                  std::shared_ptr<MkCompletion> firstFrame,
                                                  std::shared_ptr<MkCompletion> workspaceRestored)
{
    // The callbacks run after this function has returned, so they carry the environment's address
    // and copies of the rest.
    const MkAppEnvironment *services = &environment;
    MkCompletion *frame = firstFrame.get();
    // The first-frame signal is kept alive by the application that completes it; a gone
    // application never reports a restore either.
    frame->whenCompleted(frame, [services, configuration, workspaceRestored] {
        // Nested, so that the deferred work waits for both signals: the restore is only listened
        // for once the frame is done.
        workspaceRestored->whenCompleted(workspaceRestored.get(),
                                         [services, configuration, workspaceRestored] {
                                             runDeferredStartup(services, configuration);
                                         });
    });
}

MnemarkApp *mkCreateMnemarkApp(const MkAppEnvironment &environment, std::optional<QString> path,
                               const MkAppBootstrapResult &configuration,
                               std::shared_ptr<MkCompletion> firstFrame,
                               std::shared_ptr<MkCompletion> workspaceRestored, QWidget *parent)
{
    MnemarkApp::Arguments arguments;
    arguments.pathToOpen = std::move(path);
    arguments.startupConfig = configuration.settings;
    arguments.startupConfigStore = configuration.store;
    arguments.firstFrame = std::move(firstFrame);
    // The callback shares ownership of the signal, so it can still be completed after the caller's
    // own pointer is gone.
    arguments.onWorkspaceRestored = [workspaceRestored] { workspaceRestored->complete(); };
    return new MnemarkApp(environment, std::move(arguments), parent);
}

QCoro::Task<MkStorageRecovery> mkRecoverBootstrapStorageVersion(
    const MkAppEnvironment &environment, std::shared_ptr<MkAppBootstrap> bootstrap,
    MkUnsupportedStorageFormatVersionException exception, std::optional<QString> path,
    QWidget *parent)
{
    // The parent may be destroyed during the two awaits below; the pointer is then null and the
    // application is created without a parent.
    QPointer<QWidget> guardedParent(parent);
    std::optional<QString> backupPath = co_await bootstrap->rebuildUnsupportedVersion(exception);
    // An unsupported version found now reaches the page as a failed rebuild.
    MkAppBootstrapResult configuration = co_await bootstrap->loadStartupConfiguration();
    auto recoveryFrame = std::make_shared<MkCompletion>();
    auto workspaceRestored = std::make_shared<MkCompletion>();
    // Listening starts before the application exists, so neither signal can complete unheard.
    mkScheduleNormalStartupAfterWorkspaceRestore(environment, configuration, recoveryFrame,
                                                 workspaceRestored);
    MkStorageRecovery record;
    record.app.reset(mkCreateMnemarkApp(environment, path, configuration, recoveryFrame,
                                        workspaceRestored, guardedParent.data()));
    record.app->hide();
    // No frame callback is set up here, unlike in mkRunApp(): whoever receives the record calls
    // this once the recovered application has had its frame.
    record.afterRecoveryFrame = [recoveryFrame] { recoveryFrame->complete(); };
    record.backupPath = backupPath;
    co_return record;
}

QCoro::Task<void> mkRunApp(MkAppWindow *window, QStringList arguments,
                           const MkAppEnvironment &environment)
{
    // The window can be destroyed while a step is awaited, so this is checked after both awaits
    // before `window` is used again.
    QPointer<MkAppWindow> guard(window);
    mkInitializeDesktopWindow(window);
    std::optional<QString> path;
    // The first entry is the program's own name: "app note.md" opens "note.md". Further arguments
    // are ignored.
    if (arguments.size() > 1) {
        path = arguments.value(1);
    }
    // A pending platform document request exists only on Android; this build never has one.
    if (path) {
        mkBringWindowToFront(window);
    }
    std::shared_ptr<MkAppBootstrap> bootstrap = environment.createBootstrap();

    bool needsMigration = false;
    // The failure is kept beyond the handler so that the window check comes before the error
    // screen is built.
    std::exception_ptr migrationCheckFailure;
    try {
        needsMigration = co_await bootstrap->needsStorageMigration();
    } catch (...) {
        migrationCheckFailure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    if (migrationCheckFailure) {
        window->setApp(new StorageMigrationErrorApp(mkAppLogErrorText(migrationCheckFailure),
                                                    environment.quitApp, window));
        window->show();
        co_return;
    }
    if (needsMigration) {
        // The migration screen takes over with the bootstrap and the path; the configuration is
        // not loaded here in that case.
        window->setApp(new StorageMigrationBootstrapApp(environment, bootstrap, path, window));
        window->show();
        co_return;
    }

    // Exactly one of these two is set after the load, so `configuration` can be dereferenced once
    // the unsupported case has returned. Other exceptions leave through the returned task.
    std::optional<MkAppBootstrapResult> configuration;
    std::optional<MkUnsupportedStorageFormatVersionException> unsupported;
    try {
        configuration = co_await bootstrap->loadStartupConfiguration();
    } catch (const MkUnsupportedStorageFormatVersionException &exception) {
        unsupported = exception;
    }
    if (!guard) {
        co_return;
    }
    if (unsupported) {
        const MkAppEnvironment *services = &environment;
        MkUnsupportedStorageFormatVersionException exception = *unsupported;
        // The screen keeps this callback after the coroutine has ended, so it captures copies;
        // references to the locals would dangle.
        window->setApp(new StorageFormatVersionErrorApp(
            exception,
            [services, bootstrap, exception, path](QWidget *parent) {
                return mkRecoverBootstrapStorageVersion(*services, bootstrap, exception, path,
                                                        parent);
            },
            environment.quitApp, window));
        window->show();
        co_return;
    }

    auto firstFrame = std::make_shared<MkCompletion>();
    auto workspaceRestored = std::make_shared<MkCompletion>();
    window->setApp(mkCreateMnemarkApp(environment, path, *configuration, firstFrame,
                                      workspaceRestored, window));
    // Registered before show(), so the frame that showing brings about is not missed.
    mkAfterNextFrame(window->app(), [firstFrame] { firstFrame->complete(); });
    window->show();
    mkScheduleNormalStartupAfterWorkspaceRestore(environment, *configuration, firstFrame,
                                                 workspaceRestored);
}

void mkQuitApp()
{
    // std::_Exit() runs no destructors or exit handlers and may drop buffered output, so both
    // streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

QCoro::Task<void> mkQuitRestoredApp(QWidget *window)
{
    QPointer<QWidget> guard(window);
    // The logger goes first, as closing the last window can end the event loop that this await
    // relies on.
    co_await MkAppLogger::shutdown();
    // close() returns false when the window refuses to close. In that case, or when the window is
    // already gone, the process is ended directly.
    if (guard && guard->close()) {
        co_return; // the last window closed: the event loop ends with code 0
    }
    mkQuitApp();
}
