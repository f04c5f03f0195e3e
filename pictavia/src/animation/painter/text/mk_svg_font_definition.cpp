/*
 * Turns the unicode selectors and font references of SVG fonts into values that can be compared. A
 * token goes through parse to become an exact text, a range or a wildcard, and matches later tests
 * a cluster against it; matchesSide joins such tests with glyph names for one side of a kerning
 * rule. The string helpers build on one another: quotes come off first, then an id loses its "#"
 * and its case, so an id taken from an href or a src equals one normalised directly.
 */
#include "pictavia/src/animation/painter/text/mk_svg_font_definition.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

std::optional<char32_t> readSvgFontHex(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (const QChar character : text) {
        // Upper case only: the caller has upper-cased the token.
        const char16_t unit = character.unicode();
        const int digit = unit >= u'0' && unit <= u'9'   ? unit - u'0'
                          : unit >= u'A' && unit <= u'F' ? unit - u'A' + 10
                                                         : -1;
        // The limit is tested before the next digit goes in, so the 32-bit value cannot overflow.
        // A result may still pass 0x10FFFF: "110000" is returned as it is, which is why parse
        // tests a single point again.
        if (digit < 0 || value > 0x10FFFF) {
            return std::nullopt;
        }
        value = value * 16 + char32_t(digit);
    }
    return value;
}

// The cluster must not be empty, since its first unit is read unchecked; matches returns before it
// gets here. An unpaired surrogate comes back as its own unit.
char32_t firstSvgFontCodePoint(const QString &cluster)
{
    if (cluster.size() >= 2 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate()) {
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    }
    return cluster.at(0).unicode();
}

} // namespace

SvgUnicodeSelector SvgUnicodeSelector::exactText(QString text)
{
    SvgUnicodeSelector selector;
    selector.m_kind = Kind::text;
    selector.m_text = std::move(text);
    return selector;
}

SvgUnicodeSelector SvgUnicodeSelector::codePointRange(char32_t first, char32_t last)
{
    SvgUnicodeSelector selector;
    selector.m_kind = Kind::range;
    selector.m_rangeStart = first;
    selector.m_rangeEnd = last;
    return selector;
}

SvgUnicodeSelector SvgUnicodeSelector::wildcard(QString pattern)
{
    SvgUnicodeSelector selector;
    selector.m_kind = Kind::pattern;
    selector.m_text = std::move(pattern);
    return selector;
}

std::optional<SvgUnicodeSelector> SvgUnicodeSelector::parse(const QString &token)
{
    const QString trimmed = mkTrim(token);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString upper = trimmed.toUpper();
    if (!upper.startsWith(QLatin1String("U+"))) {
        // Plain text keeps its original case; the upper-cased copy serves the "U+" forms.
        return exactText(trimmed);
    }
    const QString rest = upper.sliced(2);
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    // Ranges come before wildcards, so a token with both "-" and "?" fails, "?" being no hex
    // digit. One leading "U+" is removed: "U+41-5A" parses, "U+41-U+5A" does not.
    if (rest.contains(u'-')) {
        const QStringList parts = rest.split(u'-');
        if (parts.size() != 2) {
            return std::nullopt;
        }
        const std::optional<char32_t> first = readSvgFontHex(parts.at(0));
        const std::optional<char32_t> last = readSvgFontHex(parts.at(1));
        if (!first || !last) {
            return std::nullopt;
        }
        return codePointRange(*first, *last);
    }
    if (rest.contains(u'?')) {
        return wildcard(rest);
    }
    const std::optional<char32_t> point = readSvgFontHex(rest);
    if (!point || *point > 0x10FFFF) {
        return std::nullopt;
    }
    // A point above U+FFFF becomes a surrogate pair here and so equals a cluster of two units.
    return exactText(QString::fromUcs4(&*point, 1));
}

bool SvgUnicodeSelector::matches(const QString &cluster) const
{
    if (cluster.isEmpty()) {
        return false;
    }
    switch (m_kind) {
    case Kind::text:
        return cluster == m_text;
    case Kind::range: {
        const char32_t point = firstSvgFontCodePoint(cluster);
        return point >= m_rangeStart && point <= m_rangeEnd;
    }
    case Kind::pattern: {
        QString digits = QString::number(quint32(firstSvgFontCodePoint(cluster)), 16).toUpper();
        if (digits.size() > m_text.size()) {
            return false;
        }
        digits = QString(m_text.size() - digits.size(), u'0') + digits;
        for (qsizetype at = 0; at < m_text.size(); ++at) {
            if (m_text.at(at) != u'?' && m_text.at(at) != digits.at(at)) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

bool SvgFontKerningRule::matchesSide(const QString &cluster,
                                     const std::optional<QString> &glyphName,
                                     const QSet<QString> &names,
                                     const QList<SvgUnicodeSelector> &selectors)
{
    if (names.isEmpty() && selectors.isEmpty()) {
        return true;
    }
    for (const SvgUnicodeSelector &selector : selectors) {
        if (selector.matches(cluster)) {
            return true;
        }
    }
    // A glyph without a name can match a restricted side through a selector alone.
    return glyphName && names.contains(*glyphName);
}

QString stripCssStringQuotes(const QString &text)
{
    QString stripped = mkTrim(text);
    // Two characters are needed, or a lone quote would count as both ends of a pair.
    if (stripped.size() >= 2 && (stripped.front() == u'"' || stripped.front() == u'\'')
        && stripped.back() == stripped.front()) {
        stripped = mkTrim(stripped.sliced(1, stripped.size() - 2));
    }
    return stripped;
}

QString normalizeSvgFontFamily(const QString &family)
{
    return stripCssStringQuotes(family).toLower();
}

QString normalizeSvgFontId(const QString &id)
{
    QString stripped = stripCssStringQuotes(id);
    if (stripped.startsWith(u'#')) {
        stripped = mkTrim(stripped.sliced(1));
    }
    return stripped.toLower();
}

std::optional<QString> extractSvgFontIdFromHref(const QString &href)
{
    const qsizetype hash = href.lastIndexOf(u'#');
    if (hash < 0 || hash + 1 >= href.size()) {
        return std::nullopt;
    }
    const QString after = mkTrim(href.sliced(hash + 1));
    qsizetype end = 0;
    while (end < after.size()) {
        const QChar character = after.at(end);
        // These characters end the id where the syntax around it resumes, so a fragment of Main")
        // yields "main".
        if (character.isSpace() || character == u'"' || character == u'\'' || character == u')'
            || character == u',') {
            break;
        }
        ++end;
    }
    if (end == 0) {
        return std::nullopt;
    }
    return normalizeSvgFontId(after.first(end));
}

std::optional<QString> extractSvgFontIdFromSrc(const std::optional<QString> &src)
{
    if (!src || mkIsBlank(*src)) {
        return std::nullopt;
    }
    const QString source = mkTrim(*src);
    static const QRegularExpression urlPattern(QStringLiteral("url\\(([^)]*)\\)"),
                                               QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator urls = urlPattern.globalMatch(source);
    // A url without a usable fragment is passed over: "url(a.woff), url(b.svg#Main)" gives "main".
    while (urls.hasNext()) {
        const QString inside = mkTrim(urls.next().captured(1));
        if (inside.isEmpty()) {
            continue;
        }
        if (std::optional<QString> id = extractSvgFontIdFromHref(stripCssStringQuotes(inside))) {
            return id;
        }
    }
    // With no id found in a url(), the source is read as a bare reference such as "#Main".
    return extractSvgFontIdFromHref(stripCssStringQuotes(source));
}
