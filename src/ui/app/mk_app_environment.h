#pragma once

#include "l10n/mk_ui_language.h"
#include "persistence/mk_storage_format_versions.h"
#include "platform/android_documents/mk_android_document_request.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"
#include "ui/app/mk_app_bootstrap.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkCompletion;
class MkPlatformAppearance;
class MkSystemLocales;
class MkToolkitTranslations;
class QWidget;

// Rebuilds an unsupported file and gives the backup's path, or none.
using MkStorageRebuild = std::function<QCoro::Task<std::optional<QString>>()>;

// What the root view hands the workspace page.
struct MkWorkspacePageArguments
{
    std::optional<QString> pathToOpen;
    // A document the platform handed over when the process started.
    std::optional<MkAndroidDocumentRequest> initialDocumentRequest;
    MkUiLanguage uiLanguage = MkUiLanguage::system;
    MkAppThemeMode themeMode = MkAppThemeMode::system;
    MkMotionMode motionMode = MkMotionMode::system;
    // Completes once the application's first frame is drawn; the page initialises after it.
    std::shared_ptr<MkCompletion> firstFrame;
    std::function<void()> onWorkspaceRestored;
    std::function<void(MkUnsupportedStorageFormatVersionException, MkStorageRebuild)>
        showStorageFormatError;
    std::function<void(MkUiLanguage)> setUiLanguage;
    std::function<void(MkAppThemeMode)> setAppThemeMode;
    std::function<void(MkMotionMode)> setMotionMode;
};

// What the root view hands the onboarding page: its skip, finish and finish-with-file-access
// actions.
struct MkOnboardingPageArguments
{
    std::function<QCoro::Task<void>()> onSkip;
    std::function<QCoro::Task<void>()> onFinish;
    std::function<QCoro::Task<void>()> onFinishWithFileAccess;
    bool canRequestBroadAccess = false;
};

// The services of one run that the start-up sequence, the storage screens and the root view
// share. The process entry fills it with this machine's services; tests with fakes. It outlives
// every view it is handed to.
struct MkAppEnvironment
{
    MkPlatformAppearance *platformAppearance = nullptr;
    MkSystemLocales *systemLocales = nullptr;
    MkToolkitTranslations *toolkitTranslations = nullptr;

    std::function<std::shared_ptr<MkAppBootstrap>()> createBootstrap;
    // Registers the deferred plug-ins, starts the log writer and the spell-check library.
    std::function<QCoro::Task<void>()> startAfterFirstRaster;

    // Both build their page as a child of `parent`, inside the window whose context they read.
    std::function<QWidget *(MkWorkspacePageArguments, QWidget *parent)> createWorkspacePage;
    std::function<QWidget *(MkOnboardingPageArguments, QWidget *parent)> createOnboardingPage;

    // Broad file access (an Android permission): whether it can be asked for, and the request,
    // whose answer the onboarding does not wait on to complete. Either may be empty: no access
    // to ask for.
    std::function<bool()> canRequestBroadAccess;
    std::function<QCoro::Task<bool>()> requestBroadAccess;

    // Ends the process at once with exit code 0.
    std::function<void()> quitApp;
    // Shuts the logger down first, then closes the window.
    std::function<void()> quitRestoredApp;
};
