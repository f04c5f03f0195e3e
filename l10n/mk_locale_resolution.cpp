/*
 * Walks the preferred locales in order and lets match() compare each with the whole supported
 * list. The order of preference outranks precision: a language-only match for the first entry
 * beats an exact match for the second.
 */
#include "l10n/mk_locale_resolution.h"

#include "foundation/mk_exceptions.h"

#include <optional>

namespace {

std::optional<MkLocale> match(const MkLocale &wanted, const QList<MkLocale> &supported)
{
    if (!wanted.scriptCode().isEmpty()) {
        for (const MkLocale &candidate : supported) {
            if (candidate.languageCode() == wanted.languageCode()
                && candidate.scriptCode() == wanted.scriptCode())
                return candidate;
        }
    }
    // Also reached when the script pass found nothing, so an unmatched script does not rule out a
    // match by country.
    if (!wanted.countryCode().isEmpty()) {
        for (const MkLocale &candidate : supported) {
            if (candidate.languageCode() == wanted.languageCode()
                && candidate.countryCode() == wanted.countryCode())
                return candidate;
        }
    }
    std::optional<MkLocale> sameLanguage;
    for (const MkLocale &candidate : supported) {
        if (candidate.languageCode() != wanted.languageCode())
            continue;
        if (candidate.scriptCode().isEmpty() && candidate.countryCode().isEmpty())
            return candidate;
        // Only remembered, because a plain entry may still follow: `pt` against `pt_BR`, `pt`
        // returns `pt`.
        if (!sameLanguage)
            sameLanguage = candidate;
    }
    return sameLanguage;
}

} // namespace

MkLocale mkResolveLocale(const QList<MkLocale> &preferred, const QList<MkLocale> &supported)
{
    // Guards the front() call at the end.
    if (supported.isEmpty())
        throw MkArgumentException(QStringLiteral("No supported locales to choose from."));
    for (const MkLocale &wanted : preferred) {
        if (std::optional<MkLocale> found = match(wanted, supported))
            return *found;
    }
    return supported.front();
}
