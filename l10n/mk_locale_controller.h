#pragma once

#include "l10n/mk_app_localizations.h"
#include "l10n/mk_locale.h"
#include "l10n/mk_ui_language.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class MkSystemLocales;
class MkToolkitTranslations;

// Holds the interface-language setting and the catalogue variant it resolves to, for one
// application. The setting becomes a requested locale; `system` follows the operating system's
// preferred languages and resolves again when they change. The variant is created only when
// the resolved locale changes, and `changed()` tells views to read their texts again.
class MkLocaleController : public QObject
{
    Q_OBJECT

public:
    // `toolkitTranslations`, when given, follows the resolved locale with Qt's own texts.
    explicit MkLocaleController(MkSystemLocales &systemLocales,
                                MkUiLanguage language = MkUiLanguage::system,
                                MkToolkitTranslations *toolkitTranslations = nullptr,
                                QObject *parent = nullptr);
    ~MkLocaleController() override;

    MkUiLanguage uiLanguage() const { return m_language; }
    // An equal value does nothing; another one resolves the locale again.
    void setUiLanguage(MkUiLanguage language);

    // The locale the setting asks for; none for `system`.
    std::optional<MkLocale> requestedLocale() const { return mkRequestedLocale(m_language); }
    // The supported locale the catalogue was loaded for.
    const MkLocale &resolvedLocale() const { return m_resolvedLocale; }
    // The locale the theme picks its fonts for: the requested one, or for `system` the operating
    // system's most preferred language (the resolved locale when it names none).
    MkLocale themeLocale() const;

    // The current catalogue; views read it when they build their texts and again on changed().
    // A replaced variant lives until every handler of changed() has returned.
    const AppLocalizations &localizations() const { return *m_localizations; }
    std::shared_ptr<const AppLocalizations> sharedLocalizations() const { return m_localizations; }

    // Resolves again from the operating system's current languages.
    void refresh();
    // Stops following the operating system. Idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QList<MkLocale> preferredLocales() const;
    // True when anything observable changed.
    bool resolve();

    QPointer<MkSystemLocales> m_systemLocales;
    MkToolkitTranslations *m_toolkitTranslations;
    MkUiLanguage m_language;
    MkLocale m_resolvedLocale;
    MkLocale m_themeLocale;
    std::shared_ptr<const AppLocalizations> m_localizations;
};
