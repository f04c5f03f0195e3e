/*
 * Runs the storage migration behind a progress screen and chooses the content that follows. The
 * constructor shows the progress screen and, after a frame, starts a coroutine that migrates and
 * then loads the startup configuration. The outcome is gathered in locals and turned into a stage
 * and a screen only after the waits. Two shared completions tie the application to the startup
 * work scheduled after it.
 */
#include "ui/storage_screens/mk_storage_migration_bootstrap_app.h"

#include "logging/mk_app_log_catch.h"
#include "ui/app/mk_app_zone.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_completion.h"
#include "ui/mk_frame_callback.h"
#include "ui/app/mk_mnemark_app.h"
#include "ui/storage_screens/mk_storage_format_version_error_app.h"
#include "ui/storage_screens/mk_storage_migration_error_app.h"
#include "ui/storage_screens/mk_storage_migration_progress_app.h"

#include <QPointer>

StorageMigrationBootstrapApp::StorageMigrationBootstrapApp(
    const MkAppEnvironment &environment, std::shared_ptr<MkAppBootstrap> bootstrap,
    std::optional<QString> path, QWidget *parent)
    : MkContentHost(parent)
    , m_environment(environment)
    , m_bootstrap(std::move(bootstrap))
    , m_path(std::move(path))
    , m_firstFrame(std::make_shared<MkCompletion>())
    , m_workspaceRestored(std::make_shared<MkCompletion>())
{
    setContent(new StorageMigrationProgressApp(this));
    // The progress screen is on screen before any work starts, however quick the work is.
    mkAfterNextFrame(content(), [this] {
        mkRunInAppZone(migrateAfterProgressFrame());
    });
}

QCoro::Task<void> StorageMigrationBootstrapApp::migrateAfterProgressFrame()
{
    QPointer<StorageMigrationBootstrapApp> guard(this);
    // Keeps the bootstrap alive through both waits, even if this widget and its m_bootstrap are
    // destroyed.
    std::shared_ptr<MkAppBootstrap> bootstrap = m_bootstrap;
    std::optional<MkAppBootstrapResult> configuration;
    std::optional<MkUnsupportedStorageFormatVersionException> unsupported;
    std::exception_ptr failure;
    try {
        // The configuration is loaded only after the migration has finished. An exception from
        // either step ends the block and decides which error screen is shown.
        co_await bootstrap->migrateStorage();
        configuration = co_await bootstrap->loadStartupConfiguration();
    } catch (const MkUnsupportedStorageFormatVersionException &exception) {
        // Kept apart from other failures because this one leads to a screen that offers a
        // recovery.
        unsupported = exception;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) {
        co_return;
    }
    if (configuration) {
        m_stage = Stage::application;
        setContent(mkCreateMnemarkApp(m_environment, m_path, *configuration, m_firstFrame,
                                      m_workspaceRestored, this));
        // The callback holds the completion itself instead of this, so completing it does not
        // depend on the widget's members.
        std::shared_ptr<MkCompletion> firstFrame = m_firstFrame;
        mkAfterNextFrame(this, [firstFrame] { firstFrame->complete(); });
        mkScheduleNormalStartupAfterWorkspaceRestore(m_environment, *configuration, m_firstFrame,
                                                     m_workspaceRestored);
    } else if (unsupported) {
        m_stage = Stage::storageFormatError;
        // The lambda below captures the environment object itself, not this local name, so it
        // still works after the coroutine has ended. That object must outlive the error screen;
        // the bootstrap, exception and path are captured as copies.
        const MkAppEnvironment &environment = m_environment;
        std::optional<QString> path = m_path;
        MkUnsupportedStorageFormatVersionException exception = *unsupported;
        setContent(new StorageFormatVersionErrorApp(
            exception,
            [&environment, bootstrap, exception, path](QWidget *parent) {
                return mkRecoverBootstrapStorageVersion(environment, bootstrap, exception, path,
                                                        parent);
            },
            m_environment.quitApp, this));
    } else {
        m_stage = Stage::migrationError;
        setContent(new StorageMigrationErrorApp(mkAppLogErrorText(failure), m_environment.quitApp,
                                                this));
    }
}
