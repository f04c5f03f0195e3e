/*
 * Pulls @font-face rules out of style text with regular expressions and tells which kind of font
 * each one points to. Each block found by extractFontFaceRules goes through parseFontFaceBody,
 * which reads the descriptors, fills in defaults and rejects a body without a family. The address
 * and the format hint are cut from one captured source, so they belong together. The format tests
 * work later on those two stored fields alone.
 */
#include "woff2/src/mk_font_face_rule.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

QString withFontFaceQuoteEntities(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#34;"), QLatin1String("\""));
    text.replace(QLatin1String("&#x22;"), QLatin1String("\""));
    return text;
}

// Finds the first place where the name is followed by a colon, in any letter case, and takes the
// value up to the next semicolon or the end of the body.
std::optional<QString> fontFaceDescriptor(const QString &body, const QString &name)
{
    const QRegularExpression pattern(QRegularExpression::escape(name)
                                         + QStringLiteral("\\s*:\\s*([^;]+)"),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(body);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return mkTrim(match.captured(1));
}

// Gives none for a missing value and for one that is empty once unquoted, such as "". This is what
// keeps fontFamily from being empty.
std::optional<QString> extractFontFaceFamily(const std::optional<QString> &value)
{
    if (!value) {
        return std::nullopt;
    }
    QString family = withFontFaceQuoteEntities(mkTrim(*value));
    // The length test matters for a lone quote mark, which both starts and ends with itself and
    // would give a negative slice length.
    if (family.size() >= 2 && family.startsWith(u'"') && family.endsWith(u'"')) {
        family = family.sliced(1, family.size() - 2);
    } else if (family.size() >= 2 && family.startsWith(u'\'') && family.endsWith(u'\'')) {
        family = family.sliced(1, family.size() - 2);
    }
    if (family.isEmpty()) {
        return std::nullopt;
    }
    return family;
}

std::optional<QString> extractFontFaceSrc(const std::optional<QString> &source)
{
    if (!source) {
        return std::nullopt;
    }
    // Case-sensitive on purpose: only a lower-case url() gives an address.
    static const QRegularExpression quoted(QStringLiteral("url\\s*\\(\\s*['\"]([^'\"]+)['\"]\\s*\\)"));
    static const QRegularExpression unquoted(QStringLiteral("url\\s*\\(\\s*([^)]+)\\)"));
    // The quoted form is tried first because the looser pattern would also match it and keep the
    // quote marks in the address.
    QRegularExpressionMatch match = quoted.match(*source);
    if (!match.hasMatch()) {
        match = unquoted.match(*source);
    }
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return mkTrim(match.captured(1));
}

std::optional<QString> extractFontFaceFormat(const std::optional<QString> &source)
{
    if (!source) {
        return std::nullopt;
    }
    // The back reference makes the closing quote the same as the opening one. A hint without
    // quotes gives none, and the format tests then judge by the address.
    static const QRegularExpression pattern(
        QStringLiteral("format\\s*\\(\\s*(['\"])([^'\"]+)\\1\\s*\\)"));
    const QRegularExpressionMatch match = pattern.match(*source);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return mkTrim(match.captured(2));
}

// Reduces a weight to a number text. Anything it does not know, such as normal, 1000 or a range
// like 100 900, becomes 400.
QString normalizeFontFaceWeight(const std::optional<QString> &value)
{
    if (!value) {
        return QStringLiteral("400");
    }
    const QString weight = mkTrim(*value).toLower();
    if (weight == QLatin1String("bold") || weight == QLatin1String("bolder")) {
        return QStringLiteral("700");
    }
    if (weight == QLatin1String("lighter")) {
        return QStringLiteral("300");
    }
    bool isInteger = false;
    const int number = weight.toInt(&isInteger);
    // Numbers between the hundreds pass unchanged, so 450 stays 450.
    if (isInteger && number >= 100 && number <= 900) {
        return weight;
    }
    return QStringLiteral("400");
}

std::optional<CssFontFaceRule> parseFontFaceBody(const QString &rawBody)
{
    // Entities must go before any descriptor is read, since each ends in a semicolon. Otherwise
    // the value of font-family: &quot;Roboto&quot; would stop at &quot.
    const QString body = withFontFaceQuoteEntities(rawBody);
    // The src value has its own pattern because a data URL contains a semicolon:
    // fontFaceDescriptor would cut data:font/woff2;base64,... after woff2. The url( must come
    // right after the colon, and only a format() directly behind it is taken along; later sources
    // in the list are not read.
    static const QRegularExpression srcPattern(
        QStringLiteral("src\\s*:\\s*(url\\s*\\([^)]+\\)(?:\\s*format\\s*\\([^)]+\\))?)"),
        QRegularExpression::CaseInsensitiveOption);
    std::optional<QString> source;
    if (const QRegularExpressionMatch match = srcPattern.match(body); match.hasMatch()) {
        source = mkTrim(match.captured(1));
    }
    const std::optional<QString> familyValue =
        fontFaceDescriptor(body, QStringLiteral("font-family"));
    const std::optional<QString> styleValue =
        fontFaceDescriptor(body, QStringLiteral("font-style"));
    const std::optional<QString> weightValue =
        fontFaceDescriptor(body, QStringLiteral("font-weight"));

    // The family is the one required descriptor. A rule without a usable source is still returned,
    // with src empty.
    const std::optional<QString> family = extractFontFaceFamily(familyValue);
    if (!family) {
        return std::nullopt;
    }
    CssFontFaceRule rule;
    rule.fontFamily = *family;
    rule.src = extractFontFaceSrc(source);
    rule.format = extractFontFaceFormat(source);
    rule.style = styleValue ? styleValue->toLower() : QStringLiteral("normal");
    rule.weight = normalizeFontFaceWeight(weightValue);
    return rule;
}

bool fontFaceSrcContainsAnyOf(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles) {
        if (text.contains(QLatin1String(needle))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CssFontFaceRule::isWoffFormat() const
{
    // A hint decides alone when there is one: format("truetype") makes this false even if the
    // address says font/woff2.
    if (format) {
        const QString hint = format->toLower();
        return hint == QLatin1String("woff") || hint == QLatin1String("woff2");
    }
    // A search for font/woff also finds font/woff2, so both versions are covered by these two
    // texts.
    return src && fontFaceSrcContainsAnyOf(src->toLower(), {"font/woff", "application/font-woff"});
}

bool CssFontFaceRule::isSupportedFormat() const
{
    if (format) {
        const QString hint = format->toLower();
        return hint == QLatin1String("truetype") || hint == QLatin1String("opentype");
    }
    // With no hint and no known media type in the address, this and isWoffFormat() are both false.
    return src
           && fontFaceSrcContainsAnyOf(src->toLower(),
                            {"font/ttf", "font/truetype", "font/otf", "font/opentype",
                             "application/x-font-ttf", "application/x-font-opentype"});
}

QString CssFontFaceRule::toString() const
{
    return QStringLiteral("CssFontFaceRule(fontFamily: ") + fontFamily + QStringLiteral(", weight: ")
           + weight + QStringLiteral(", style: ") + style + QLatin1Char(')');
}

QList<CssFontFaceRule> extractFontFaceRules(const QString &cssText)
{
    static const QRegularExpression blockPattern(QStringLiteral("@font-face\\s*\\{([^}]+)\\}"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<CssFontFaceRule> rules;
    QRegularExpressionMatchIterator blocks = blockPattern.globalMatch(cssText);
    while (blocks.hasNext()) {
        // A rejected body is passed over, and the blocks after it are still read.
        if (std::optional<CssFontFaceRule> rule = parseFontFaceBody(blocks.next().captured(1))) {
            rules.append(std::move(*rule));
        }
    }
    return rules;
}
