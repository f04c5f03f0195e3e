/*
 * Builds the environment for a real run by filling in its services and page factories. The two
 * reference arguments are stored as addresses, so both objects must outlive the returned
 * environment and its copies. The lambdas do nothing until they are called, so filling the
 * environment creates no bootstrap and no page.
 */
#include "ui/app/mk_system_app_environment.h"

#include "onboarding/mk_onboarding_page.h"
#include "startup/mk_startup_controller.h"
#include "ui/app/mk_startup_bootstrap_adapter.h"
#include "ui/appearance/mk_platform_appearance.h"
#include "workspace/mk_workspace_page.h"

MkAppEnvironment mkSystemAppEnvironment(MkSystemLocales &systemLocales,
                                        MkToolkitTranslations &toolkitTranslations,
                                        MkMermaidRenderHostFactory mermaidHosts)
{
    MkAppEnvironment environment;
    environment.platformAppearance = &MkPlatformAppearance::system();
    environment.systemLocales = &systemLocales;
    environment.toolkitTranslations = &toolkitTranslations;
    environment.createBootstrap = [] { return mkCreateAppBootstrap(); };
    environment.startAfterFirstRaster = [] {
        return MkStartupController::instance().startAfterFirstRaster();
    };
    environment.createWorkspacePage = [mermaidHosts = std::move(mermaidHosts)](
                                          MkWorkspacePageArguments arguments, QWidget *parent) {
        MkWorkspacePageServices services;
        // Copied rather than moved: the lambda can run again for another page, and its capture is
        // const inside the body.
        services.mermaidRenderHosts = mermaidHosts;
        return new MkWorkspacePage(std::move(arguments), std::move(services), parent);
    };
    environment.createOnboardingPage = [](MkOnboardingPageArguments arguments, QWidget *parent) {
        return new MkOnboardingPage(std::move(arguments), parent);
    };
    return environment;
}
