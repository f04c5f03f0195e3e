#pragma once

#include <QLocale>
#include <QStringList>

#include <memory>
#include <optional>

class SvgNode;

// The platform's current locale as conditional processing reads it, afresh on every call:
// QLocale::system() unless something (a test) has put another locale in its place.
class SvgCurrentLocale
{
public:
    static QLocale get();
    // None goes back to the system's locale.
    static void setOverride(std::optional<QLocale> locale);
};

// The lower-case language tags a systemLanguage condition is tested against: the full tag
// (language, script where the language is written in different scripts by region, territory:
// "en-us", "zh-hans-cn") and the bare language code ("en"); empty ones are left out.
QStringList svgAcceptedLanguages(const QLocale &locale);

// The child of a `switch` element that is shown: the first whose requiredExtensions,
// requiredFeatures and systemLanguage conditions hold (every child is a candidate, whatever its
// tag). Nothing for a node that is not exactly "switch" or when no child qualifies. The
// painter, clipping, masking and hit testing all choose through this.
std::shared_ptr<SvgNode> resolveActiveSwitchChild(const SvgNode &node);
