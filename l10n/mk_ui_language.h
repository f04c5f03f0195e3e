#pragma once

#include "l10n/mk_locale.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The interface-language setting, in the order the language choice lists it.
enum class MkUiLanguage {
    system,
    english,
    chinese,
    traditionalChinese,
    japanese,
    korean,
    spanish,
    french,
    german,
    brazilianPortuguese,
};

// Every value in declaration order.
const QList<MkUiLanguage> &mkUiLanguages();

// The code under which the configuration stores the setting: "system", "en", "zh", "zh_Hant",
// "ja", "ko", "es", "fr", "de", "pt_BR".
QString mkUiLanguageToCode(MkUiLanguage language);
// The value whose code equals `code` exactly; `fallback` (system) for any other text.
MkUiLanguage mkUiLanguageFromCode(QStringView code, MkUiLanguage fallback = MkUiLanguage::system);

// The locale the application asks for; none for `system`, which follows the operating system.
std::optional<MkLocale> mkRequestedLocale(MkUiLanguage language);
