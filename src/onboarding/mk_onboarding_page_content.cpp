/*
 * Builds the fixed, ordered list of introductory pages from the localized texts it is given,
 * pairing each page with one phone and one desktop picture. A local helper turns bare file names
 * into asset paths. The texts are stored as finished strings, so a change of language needs a new
 * call.
 */
#include "onboarding/mk_onboarding_page_content.h"

#include "l10n/mk_app_localizations.h"

namespace {

OnboardingPageContent onboardingPage(QString id, QString title, QString body,
                                     const QString &mobileName, const QString &desktopName)
{
    // Each path becomes a list of one: "cards.png" gives assets/onboarding/mobile/cards.png and
    // assets/onboarding/desktop/cards.png.
    return {std::move(id), std::move(title), std::move(body),
            {QStringLiteral("assets/onboarding/mobile/") + mobileName},
            {QStringLiteral("assets/onboarding/desktop/") + desktopName}};
}

} // namespace

// The flag changes only the body of the last page; ids, order and number of pages stay the same,
// so a page index means the same for both values.
QList<OnboardingPageContent> buildOnboardingPageContent(const AppLocalizations &texts,
                                                        bool canRequestFileAccess)
{
    // The phone pictures' names have spaces where the desktop ones have underscores.
    return {
        onboardingPage("welcome", texts.onboardingWelcomeTitle(), texts.onboardingWelcomeBody(),
                       "markdown.png", "markdown.png"),
        onboardingPage("recall", texts.onboardingRememberTitle(), texts.onboardingRememberBody(),
                       "cards.png", "cards.png"),
        onboardingPage("plan", texts.onboardingPlanTitle(), texts.onboardingPlanBody(),
                       "todos.png", "todos.png"),
        onboardingPage("file-search", texts.onboardingFileSearchTitle(),
                       texts.onboardingFileSearchBody(), "file search.png", "file_search.png"),
        onboardingPage("full-text-search", texts.onboardingFullTextSearchTitle(),
                       texts.onboardingFullTextSearchBody(), "fulltext search.png",
                       "fulltext_search.png"),
        onboardingPage("default-workspace", texts.onboardingFilesTitle(),
                       canRequestFileAccess ? texts.onboardingFilesBody()
                                            : texts.onboardingFilesBodyDesktop(),
                       "workspace.png", "workspace.png"),
    };
}
