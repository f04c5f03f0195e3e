/*
 * Turns the language setting or the operating system's language list into one supported locale and
 * loads the catalogue variant for it. Construction, a new setting and a system notice all end in
 * resolve(), which compares its result with the stored locales and replaces the catalogue only
 * when needed. Qt's own texts are switched in the same step, so both are in place before changed()
 * goes out.
 */
#include "l10n/mk_locale_controller.h"

#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations_delegate.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale_resolution.h"
#include "l10n/mk_system_locales.h"
#include "l10n/mk_toolkit_translations.h"

#include <QtDebug>

MkLocaleController::MkLocaleController(MkSystemLocales &systemLocales, MkUiLanguage language,
                                       MkToolkitTranslations *toolkitTranslations,
                                       QObject *parent)
    : QObject(parent), m_systemLocales(&systemLocales), m_toolkitTranslations(toolkitTranslations),
      m_language(language), m_resolvedLocale(appLocalizationsSupportedLocales().front()),
      m_themeLocale(m_resolvedLocale)
{
    connect(&systemLocales, &MkSystemLocales::changed, this, [this] {
        // Runs from the event loop: nothing may escape.
        try {
            refresh();
        } catch (const std::exception &error) {
            qWarning().noquote() << "Could not follow the system language:"
                                 << mkExceptionText(error);
        }
    });
    // The first call loads a catalogue even when the result equals the initial locale above,
    // because m_localizations is still null; localizations() dereferences it from here on.
    resolve();
}

MkLocaleController::~MkLocaleController() = default;

void MkLocaleController::setUiLanguage(MkUiLanguage language)
{
    if (language == m_language)
        return;
    // Views that still point at the old variant may read it while they handle changed().
    const std::shared_ptr<const AppLocalizations> previous = m_localizations;
    m_language = language;
    resolve();
    // Sent even when resolve() reports no difference, since uiLanguage() has a new value: going
    // from `system` on a "de" machine to `german` may keep the same locales.
    Q_EMIT changed();
}

MkLocale MkLocaleController::themeLocale() const
{
    return m_themeLocale;
}

void MkLocaleController::refresh()
{
    // Keeps a replaced variant alive until the handlers of changed() return.
    const std::shared_ptr<const AppLocalizations> previous = m_localizations;
    if (resolve())
        Q_EMIT changed();
}

void MkLocaleController::dispose()
{
    if (m_systemLocales)
        disconnect(m_systemLocales, nullptr, this, nullptr);
    // The cleared pointer makes a second call do nothing; preferredLocales() then returns an empty
    // list under `system`.
    m_systemLocales.clear();
}

QList<MkLocale> MkLocaleController::preferredLocales() const
{
    if (std::optional<MkLocale> requested = requestedLocale())
        return {*requested};
    QList<MkLocale> locales;
    if (m_systemLocales) {
        for (const QString &tag : m_systemLocales->preferredLanguageTags()) {
            if (std::optional<MkLocale> locale = MkLocale::fromLanguageTag(tag))
                locales.append(*locale);
        }
    }
    return locales;
}

bool MkLocaleController::resolve()
{
    const QList<MkLocale> preferred = preferredLocales();
    const MkLocale resolved = mkResolveLocale(preferred, appLocalizationsSupportedLocales());
    // May differ from the catalogue's locale: for "sv", "de" with only `de` supported, the texts
    // are German and the theme locale is `sv`.
    const MkLocale themeLocale = preferred.isEmpty() ? resolved : preferred.front();
    const bool catalogueChanged = !m_localizations || resolved != m_resolvedLocale;
    const bool themeChanged = themeLocale != m_themeLocale;
    if (catalogueChanged) {
        const AppLocalizationsDelegate &delegate = AppLocalizations::delegate();
        // The resolution only hands out supported locales, so the delegate always serves them.
        m_localizations = delegate.load(resolved);
        m_resolvedLocale = resolved;
        if (m_toolkitTranslations)
            m_toolkitTranslations->apply(m_localizations->localeName());
    }
    m_themeLocale = themeLocale;
    return catalogueChanged || themeChanged;
}
