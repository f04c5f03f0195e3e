/*
 * Decides which root page the normal application shows and keeps its window in step with language,
 * theme and motion. Each setter stores a changed value and calls rebuild(), which hands the
 * language to the locale controller, has applyShell() update the window and swaps the page only
 * when another kind is wanted. Pages report back through callbacks that test a QPointer first,
 * because they may run after this view is gone. The coroutines likewise reach members only through
 * such a guard once they have waited.
 */
#include "ui/app/mk_mnemark_app.h"

#include "l10n/mk_locale_controller.h"
#include "logging/mk_app_log_catch.h"
#include "theme/mk_app_themes.h"
#include "ui/app/mk_completion.h"
#include "ui/appearance/mk_platform_appearance.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"
#include "ui/mk_view_context.h"
#include "ui/mk_view_context_localizations.h"

#include <QEvent>
#include <QPointer>

// The environment is kept by reference and must outlive this view. The theme mode and the
// destination are read from m_arguments, which works because that member is declared before them.
// With onboarding version 0 and no path the onboarding comes first; version 0 with a path, or
// version 1, leads to the workspace.
MnemarkApp::MnemarkApp(const MkAppEnvironment &environment, Arguments arguments, QWidget *parent)
    : MkContentHost(parent)
    , m_environment(environment)
    , m_arguments(std::move(arguments))
    , m_appThemeMode(m_arguments.startupConfig.themeMode)
    // A file from the command line always skips the onboarding.
    , m_destination(!m_arguments.pathToOpen && m_arguments.startupConfig.onboardingVersion < 1
                        ? AppDestination::onboarding
                        : AppDestination::workspace)
{
    Q_ASSERT(m_environment.systemLocales != nullptr);
    Q_ASSERT(m_environment.platformAppearance != nullptr);
    m_localeController = std::make_unique<MkLocaleController>(
        *m_environment.systemLocales, m_uiLanguage, m_environment.toolkitTranslations);
    connect(m_localeController.get(), &MkLocaleController::changed, this,
            mkCatchingAndLogging(QStringLiteral("app"), QStringLiteral("Could not apply the locale"),
                                 [this] { applyShell(); }));
    connect(m_environment.platformAppearance, &MkPlatformAppearance::changed, this,
            mkCatchingAndLogging(QStringLiteral("app"),
                                 QStringLiteral("Could not apply the platform appearance"),
                                 [this] { applyShell(); }));
    // Comes last because it uses the locale controller. m_homePage is still none here, so this
    // call builds the first page.
    rebuild();
}

MnemarkApp::~MnemarkApp()
{
    // The context belongs to the window and may outlive this view, so it must not keep pointing to
    // a catalogue that is about to go. The comparison leaves alone a catalogue that another view
    // has bound there since.
    if (m_boundContext && m_boundContext->localizations() == &m_localeController->localizations()) {
        m_boundContext->setLocalizations(nullptr);
    }
    m_localeController->dispose();
}

bool MnemarkApp::event(QEvent *event)
{
    const bool handled = MkContentHost::event(event);
    if (event->type() == QEvent::ParentChange) {
        applyShell(); // another window: its context follows this view
    }
    return handled;
}

void MnemarkApp::rebuild()
{
    // The language goes first: applyShell() takes the theme's locale and the window title from the
    // controller.
    m_localeController->setUiLanguage(m_uiLanguage);
    applyShell();
    // A storage format error outranks the destination, which stays unchanged beneath it and counts
    // again once the error is cleared.
    HomePage wanted = HomePage::onboarding;
    if (m_storageFormatError) {
        wanted = HomePage::storageFormatError;
    } else if (m_destination == AppDestination::workspace) {
        wanted = HomePage::workspace;
    }
    // A change of language, theme or motion keeps the page kind, so the existing page and its
    // state survive.
    if (wanted != m_homePage) {
        m_homePage = wanted;
        setContent(buildHomePage(wanted));
    }
}

void MnemarkApp::applyShell()
{
    QWidget *shell = window();
    const QLocale themeLocale = m_localeController->themeLocale().toQLocale();
    const MkBrightness brightness =
        mkThemeBrightnessFor(m_appThemeMode, m_environment.platformAppearance->brightness());
    const MkThemeData theme = brightness == MkBrightness::dark ? buildBlackTheme(themeLocale)
                                                               : buildLightTheme(themeLocale);
    const bool animationsEnabled = mkAnimationsEnabledFor(
        m_motionMode, m_environment.platformAppearance->disableAnimations());
    MkViewContext *context = MkViewContext::install(shell, theme, animationsEnabled);
    // Binds the catalogue once for each context: repeated calls for the same window skip this, a
    // move to another window does not.
    if (context != m_boundContext) {
        m_boundContext = context;
        mkBindViewContextLocalizations(*context, *m_localeController);
    }
    shell->setWindowTitle(m_localeController->localizations().appTitle());
}

QWidget *MnemarkApp::buildHomePage(HomePage page)
{
    QPointer<MnemarkApp> guard(this);
    switch (page) {
    case HomePage::storageFormatError:
        // The quit action is chosen when the page is built: the one for a restored application if
        // the workspace had already been restored, else the plain one.
        return new StorageFormatVersionErrorPage(
            *m_storageFormatError,
            [guard]() -> QCoro::Task<std::optional<QString>> {
                if (!guard) {
                    throw MkStateException(QStringLiteral("No storage rebuild operation is available."));
                }
                return guard->rebuildStorageFormat();
            },
            m_workspaceRestored ? m_environment.quitRestoredApp : m_environment.quitApp, this);
    case HomePage::workspace: {
        MkWorkspacePageArguments arguments;
        // These values are a snapshot. Later changes do not build the page again, since rebuild()
        // compares only the page kind.
        arguments.pathToOpen = m_arguments.pathToOpen;
        arguments.uiLanguage = m_uiLanguage;
        arguments.themeMode = m_appThemeMode;
        arguments.motionMode = m_motionMode;
        arguments.firstFrame = m_arguments.firstFrame;
        arguments.onWorkspaceRestored = [guard] {
            if (guard) {
                guard->handleWorkspaceRestored();
            }
        };
        arguments.showStorageFormatError = [guard](MkUnsupportedStorageFormatVersionException exception,
                                                   MkStorageRebuild rebuild) {
            if (guard) {
                guard->showStorageFormatError(std::move(exception), std::move(rebuild));
            }
        };
        arguments.setUiLanguage = [guard](MkUiLanguage language) {
            if (guard) {
                guard->setUiLanguage(language);
            }
        };
        arguments.setAppThemeMode = [guard](MkAppThemeMode mode) {
            if (guard) {
                guard->setAppThemeMode(mode);
            }
        };
        arguments.setMotionMode = [guard](MkMotionMode mode) {
            if (guard) {
                guard->setMotionMode(mode);
            }
        };
        return m_environment.createWorkspacePage(std::move(arguments), this);
    }
    case HomePage::onboarding: {
        // Returns a task even when the view is gone, so the onboarding page can await the result
        // without a special case.
        auto complete = [guard](bool requestFileAccess) -> QCoro::Task<void> {
            if (guard) {
                return guard->completeOnboarding(requestFileAccess);
            }
            return []() -> QCoro::Task<void> { co_return; }();
        };
        MkOnboardingPageArguments arguments;
        arguments.onSkip = [complete] { return complete(false); };
        arguments.onFinish = [complete] { return complete(false); };
        arguments.onFinishWithFileAccess = [complete] { return complete(true); };
        // An environment without this function counts as unable to ask for access.
        arguments.canRequestBroadAccess =
            m_environment.canRequestBroadAccess && m_environment.canRequestBroadAccess();
        return m_environment.createOnboardingPage(std::move(arguments), this);
    }
    // Marks only that no page has been built yet; rebuild() never asks for it.
    case HomePage::none:
        break;
    }
    return new QWidget(this); // an empty box
}

void MnemarkApp::handleWorkspaceRestored()
{
    m_workspaceRestored = true;
    if (m_arguments.onWorkspaceRestored) {
        m_arguments.onWorkspaceRestored();
    }
}

// The error and its rebuild operation are stored together, before rebuild() creates the page that
// offers the operation, and rebuildStorageFormat() clears both.
void MnemarkApp::showStorageFormatError(MkUnsupportedStorageFormatVersionException exception,
                                        MkStorageRebuild rebuildOperation)
{
    if (m_storageFormatError) {
        return; // the first report stays shown
    }
    m_storageFormatError = std::move(exception);
    m_storageRebuild = std::move(rebuildOperation);
    rebuild();
}

void MnemarkApp::setUiLanguage(MkUiLanguage language)
{
    if (language == m_uiLanguage) {
        return;
    }
    m_uiLanguage = language;
    rebuild();
}

void MnemarkApp::setMotionMode(MkMotionMode mode)
{
    if (mode == m_motionMode) {
        return;
    }
    m_motionMode = mode;
    rebuild();
}

void MnemarkApp::setAppThemeMode(MkAppThemeMode mode)
{
    if (mode == m_appThemeMode) {
        return;
    }
    m_appThemeMode = mode;
    // The new theme is applied before the write starts, so it shows at once whatever becomes of
    // the file.
    rebuild();
    persistStartupThemeMode(mode);
}

void MnemarkApp::persistStartupThemeMode(MkAppThemeMode mode)
{
    // The next start reads its theme from the start-up file; a failed write only costs that.
    std::shared_ptr<MkStartupSettingsStore> store = m_arguments.startupConfigStore;
    if (!store) {
        return;
    }
    // The store and the mode are parameters, so the coroutine frame holds its own copies and does
    // not depend on this view while the write is under way.
    [](std::shared_ptr<MkStartupSettingsStore> store, MkAppThemeMode mode) -> QCoro::Task<void> {
        try {
            co_await store->setThemeMode(mode);
        } catch (...) {
        }
    }(std::move(store), mode);
}

QCoro::Task<void> MnemarkApp::completeOnboarding(bool requestFileAccess)
{
    QPointer<MnemarkApp> guard(this);
    // Copied before the first wait: afterwards this view may be gone, and its members with it.
    std::shared_ptr<MkStartupSettingsStore> store = m_arguments.startupConfigStore;
    std::function<QCoro::Task<bool>()> requestBroadAccess = m_environment.requestBroadAccess;
    if (store) {
        try {
            co_await store->markOnboardingCompleted();
        } catch (...) {
            // The in-memory state stays as chosen; the onboarding shows again next time.
        }
    }
    if (requestFileAccess && requestBroadAccess) {
        try {
            co_await requestBroadAccess(); // a refusal does not stop the onboarding
        } catch (...) {
        }
    }
    // Two quick clicks can run this coroutine twice; the second run then finds the workspace
    // chosen and changes nothing.
    if (guard && guard->m_destination != AppDestination::workspace) {
        guard->m_destination = AppDestination::workspace;
        guard->rebuild();
    }
}

QCoro::Task<std::optional<QString>> MnemarkApp::rebuildStorageFormat()
{
    // Thrown inside the coroutine, so the caller meets it on awaiting the task.
    if (!m_storageRebuild) {
        throw MkStateException(QString::fromUtf8("No storage rebuild operation is available."));
    }
    QPointer<MnemarkApp> guard(this);
    // The local copy keeps the operation alive while it runs, even if the view and its member go
    // away.
    MkStorageRebuild operation = m_storageRebuild;
    // If this throws, the lines below are skipped: the error page stays and the operation can be
    // tried again.
    std::optional<QString> backupPath = co_await operation();
    if (guard) {
        // With the error gone, rebuild() sees a page kind other than the one shown and creates a
        // fresh page for the destination.
        guard->m_storageFormatError.reset();
        guard->m_storageRebuild = nullptr;
        guard->rebuild();
    }
    co_return backupPath;
}
