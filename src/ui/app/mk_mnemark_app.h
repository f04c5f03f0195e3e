#pragma once

#include "l10n/mk_ui_language.h"
#include "persistence/mk_storage_format_versions.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"
#include "ui/app/mk_app_bootstrap.h"
#include "ui/app/mk_app_environment.h"
#include "ui/app/mk_content_host.h"

#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkCompletion;
class MkLocaleController;
class MkViewContext;

// The root view of the normal application. It owns the interface language, the theme mode, the
// motion mode and the choice between the onboarding and the workspace page, applies them to
// its window (title, theme, catalogue, motion flag), and replaces everything by the storage
// format error page when the workspace page meets a file it cannot read.
class MnemarkApp final : public MkContentHost
{
    Q_OBJECT

public:
    enum class AppDestination { onboarding, workspace };
    enum class HomePage { none, onboarding, workspace, storageFormatError };

    struct Arguments
    {
        std::optional<QString> pathToOpen;
        MkStartupSettings startupConfig;
        std::shared_ptr<MkStartupSettingsStore> startupConfigStore;
        // Completes once the first frame of this application is drawn.
        std::shared_ptr<MkCompletion> firstFrame;
        std::function<void()> onWorkspaceRestored;
    };

    MnemarkApp(const MkAppEnvironment &environment, Arguments arguments,
               QWidget *parent = nullptr);
    ~MnemarkApp() override;

    AppDestination destination() const { return m_destination; }
    HomePage homePage() const { return m_homePage; }
    MkUiLanguage uiLanguage() const { return m_uiLanguage; }
    MkAppThemeMode appThemeMode() const { return m_appThemeMode; }
    MkMotionMode motionMode() const { return m_motionMode; }
    bool workspaceRestored() const { return m_workspaceRestored; }

    // Handed to the workspace page.
    void handleWorkspaceRestored();
    void showStorageFormatError(MkUnsupportedStorageFormatVersionException exception,
                                MkStorageRebuild rebuildOperation);
    void setUiLanguage(MkUiLanguage language);
    void setAppThemeMode(MkAppThemeMode mode);
    void setMotionMode(MkMotionMode mode);

    // Handed to the onboarding page.
    QCoro::Task<void> completeOnboarding(bool requestFileAccess = false);

    // Handed to the storage format error page.
    QCoro::Task<std::optional<QString>> rebuildStorageFormat();

protected:
    bool event(QEvent *event) override;

private:
    void rebuild();
    void applyShell();
    QWidget *buildHomePage(HomePage page);
    void persistStartupThemeMode(MkAppThemeMode mode);

    const MkAppEnvironment &m_environment;
    Arguments m_arguments;
    std::unique_ptr<MkLocaleController> m_localeController;
    QPointer<MkViewContext> m_boundContext;

    MkUiLanguage m_uiLanguage = MkUiLanguage::system;
    MkAppThemeMode m_appThemeMode;
    MkMotionMode m_motionMode = MkMotionMode::system;
    AppDestination m_destination;
    std::optional<MkUnsupportedStorageFormatVersionException> m_storageFormatError;
    MkStorageRebuild m_storageRebuild;
    bool m_workspaceRestored = false;
    HomePage m_homePage = HomePage::none;
};
