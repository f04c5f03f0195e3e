/*
 * Chooses the child of a "switch" element to show by testing the children's condition attributes
 * against a fixed feature set and the current locale. resolveActiveSwitchChild() reads the locale
 * once, turns it into lower-case language tags and takes the first child, in document order, whose
 * conditions hold. Tokens from attributes and tags from the locale pass through the same
 * normalisation, so they can be compared character by character. The locale override and the cache
 * of languages with regional scripts are shared by the whole process, each behind its own mutex.
 */
#include "pictavia/src/animation/mk_switch_processing.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QHash>
#include <QMutex>
#include <QSet>

namespace {

QMutex &switchLocaleMutex()
{
    static QMutex mutex;
    return mutex;
}

// Empty while the system's locale applies. Touch it only with switchLocaleMutex() held, since the
// reference itself gives no protection.
std::optional<QLocale> &switchLocaleOverride()
{
    static std::optional<QLocale> locale;
    return locale;
}

// Whether the language is written in different scripts in different regions (Chinese, Serbian,
// Punjabi), so that a tag without the script would be ambiguous. Counting every script Qt knows
// would also count rare ones (English in Deseret) and put "latn" into every English tag.
bool switchLanguageHasRegionalScripts(QLocale::Language language)
{
    static QMutex mutex;
    static QHash<int, bool> known;
    // Held during the scan as well, so a language is looked up once even when several threads ask
    // for it together.
    const QMutexLocker lock(&mutex);
    const auto found = known.constFind(int(language));
    if (found != known.constEnd()) {
        return *found;
    }
    QSet<int> scripts;
    for (const QLocale &match :
         QLocale::matchingLocales(language, QLocale::AnyScript, QLocale::AnyTerritory)) {
        // Asks for the territory's default script instead of taking match.script(), so a script
        // counts only where it is the usual one. Chinese gives two, simplified in mainland China
        // and traditional in Taiwan.
        scripts.insert(int(QLocale(language, match.territory()).script()));
    }
    const bool regional = scripts.size() > 1;
    known.insert(int(language), regional);
    return regional;
}

QString normalizeSwitchToken(QStringView text)
{
    return svgTrimmed(text).toString().toLower();
}

// ECMAScript's "[\s,]+": the trimming set without U+0085, and commas.
bool isSwitchTokenSeparator(QChar character)
{
    return character == u',' || (character.unicode() != 0x85 && mkIsWhiteSpace(character.unicode()));
}

// Splits on runs of separators and lower-cases the pieces: "en, FR" gives "en" and "fr". A leading
// comma produces an empty piece, which is dropped; the separator loop then moves past it, so the
// outer loop always advances.
QStringList parseSwitchTokenText(QStringView text)
{
    QStringList tokens;
    text = svgTrimmed(text);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype start = at;
        while (at < text.size() && !isSwitchTokenSeparator(text.at(at))) {
            ++at;
        }
        QString token = normalizeSwitchToken(text.sliced(start, at - start));
        if (!token.isEmpty()) {
            tokens.append(std::move(token));
        }
        while (at < text.size() && isSwitchTokenSeparator(text.at(at))) {
            ++at;
        }
    }
    return tokens;
}

QStringList parseSwitchTokenList(const QVariant &value)
{
    return value.isValid() ? parseSwitchTokenText(svgValueText(value)) : QStringList();
}

// Three spellings are stored per name: with the full prefix, with "#" and bare. All are in lower
// case because the tokens looked up here have been lower-cased.
const QSet<QString> &supportedSwitchFeatures()
{
    static const QSet<QString> features = [] {
        QSet<QString> all;
        for (const char *name : {"svg", "svg-static", "basicstructure", "basictext", "shape",
                                 "conditionalprocessing", "svgdom"}) {
            const QString bare = QLatin1String(name);
            all.insert(QStringLiteral("http://www.w3.org/tr/svg11/feature#") + bare);
            all.insert(QLatin1Char('#') + bare);
            all.insert(bare);
        }
        return all;
    }();
    return features;
}

// Matches in both directions, but only at a "-" boundary. With "en-us" and "en" accepted, "en"
// matches as equal and "en-gb" matches because it extends "en", while "eng" fails.
bool matchesSwitchLanguage(const QString &token, const QStringList &languages)
{
    for (const QString &language : languages) {
        if (language == token
            || (language.size() > token.size() && language.startsWith(token)
                && language.at(token.size()) == u'-')
            || (token.size() > language.size() && token.startsWith(language)
                && token.at(language.size()) == u'-')) {
            return true;
        }
    }
    return false;
}

bool matchesSwitchConditions(const SvgNode &child, const QStringList &languages)
{
    // No extension is supported, so any named one fails the child.
    if (!parseSwitchTokenList(child.getAttributeValue(QStringLiteral("requiredExtensions"))).isEmpty()) {
        return false;
    }
    const QSet<QString> &features = supportedSwitchFeatures();
    // Each named feature must be supported, whereas one matching language is enough below. A
    // missing or empty list passes.
    for (const QString &feature :
         parseSwitchTokenList(child.getAttributeValue(QStringLiteral("requiredFeatures")))) {
        if (!features.contains(feature)) {
            return false;
        }
    }
    const QString name = QStringLiteral("systemLanguage");
    // The raw text is preferred and the typed value is the fallback. The optional keeps an absent
    // attribute, which passes, apart from a blank one, which fails.
    std::optional<QString> systemLanguage = child.getRawAttributeValue(name);
    if (!systemLanguage) {
        const QVariant typed = child.getAttributeValue(name);
        if (typed.isValid()) {
            systemLanguage = svgValueText(typed);
        }
    }
    if (!systemLanguage) {
        return true;
    }
    // Present but blank names no language at all, which no user reads.
    if (mkIsBlank(*systemLanguage)) {
        return false;
    }
    const QStringList tokens = parseSwitchTokenText(*systemLanguage);
    // Reached by text made up of commas alone: it isn't blank, yet it yields no token, and the
    // child stays eligible.
    if (tokens.isEmpty()) {
        return true;
    }
    for (const QString &token : tokens) {
        if (matchesSwitchLanguage(token, languages)) {
            return true;
        }
    }
    return false;
}

} // namespace

QLocale SvgCurrentLocale::get()
{
    const QMutexLocker lock(&switchLocaleMutex());
    return switchLocaleOverride().value_or(QLocale::system());
}

void SvgCurrentLocale::setOverride(std::optional<QLocale> locale)
{
    const QMutexLocker lock(&switchLocaleMutex());
    switchLocaleOverride() = std::move(locale);
}

QStringList svgAcceptedLanguages(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    QStringList parts{language};
    if (switchLanguageHasRegionalScripts(locale.language())
        && locale.script() != QLocale::AnyScript) {
        parts.append(QLocale::scriptToCode(locale.script()));
    }
    if (locale.territory() != QLocale::AnyTerritory) {
        parts.append(QLocale::territoryToCode(locale.territory()));
    }
    QStringList languages;
    // The full tag comes first. For a locale without a territory or an added script both tags are
    // the same, and the second is dropped.
    for (const QString &tag : {parts.join(QLatin1Char('-')), language}) {
        const QString normalized = normalizeSwitchToken(tag);
        if (!normalized.isEmpty() && !languages.contains(normalized)) {
            languages.append(normalized);
        }
    }
    return languages;
}

std::shared_ptr<SvgNode> resolveActiveSwitchChild(const SvgNode &node)
{
    if (node.tag() != QLatin1String("switch")) {
        return nullptr;
    }
    const QStringList languages = svgAcceptedLanguages(SvgCurrentLocale::get());
    // Order decides: a child without conditions qualifies at once, so the children after it are
    // not shown.
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        if (matchesSwitchConditions(*child, languages)) {
            return child;
        }
    }
    return nullptr;
}
