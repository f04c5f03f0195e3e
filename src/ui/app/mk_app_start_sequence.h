#pragma once

#include "ui/app/mk_app_bootstrap.h"
#include "ui/app/mk_app_environment.h"
#include "ui/storage_screens/mk_storage_format_version_error_app.h"

#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

class MkAppWindow;
class MkCompletion;
class MnemarkApp;
class QWidget;

// The start-up sequence: window set-up, the file to open from the command line, and the
// choice of the first screen among the storage migration, the storage format error and the
// normal application. Completes once the first screen is in the window.
QCoro::Task<void> mkRunApp(MkAppWindow *window, QStringList arguments,
                           const MkAppEnvironment &environment);

// Minimum size 560 x 0 and full opacity.
void mkInitializeDesktopWindow(QWidget *window);
// Shows, raises and focuses the window; failures are ignored.
void mkBringWindowToFront(QWidget *window);

// Once the first frame is drawn and then the workspace restored: the deferred start-up
// components, and the one-time write of the start-up settings loaded at start (its errors are
// ignored). Nothing of it happens while the onboarding or an error page is shown.
void mkScheduleNormalStartupAfterWorkspaceRestore(const MkAppEnvironment &environment,
                                                  MkAppBootstrapResult configuration,
                                                  std::shared_ptr<MkCompletion> firstFrame,
                                                  std::shared_ptr<MkCompletion> workspaceRestored);

// The recovery of a file of an unsupported version found before the normal start: rebuilds it,
// loads the start-up settings again and builds the normal application (as a hidden child of
// `parent`) with its deferred start-up scheduled.
QCoro::Task<MkStorageRecovery> mkRecoverBootstrapStorageVersion(
    const MkAppEnvironment &environment, std::shared_ptr<MkAppBootstrap> bootstrap,
    MkUnsupportedStorageFormatVersionException exception, std::optional<QString> path,
    QWidget *parent);

// The normal application in `parent` with a first-frame signal and a workspace-restored
// callback that completes `workspaceRestored`.
MnemarkApp *mkCreateMnemarkApp(const MkAppEnvironment &environment, std::optional<QString> path,
                               const MkAppBootstrapResult &configuration,
                               std::shared_ptr<MkCompletion> firstFrame,
                               std::shared_ptr<MkCompletion> workspaceRestored, QWidget *parent);

// The quit actions of the error pages: at once with exit code 0, or (after a restore) with the
// logger shut down first and the window closed.
void mkQuitApp();
QCoro::Task<void> mkQuitRestoredApp(QWidget *window);
