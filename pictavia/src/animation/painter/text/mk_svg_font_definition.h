#pragma once

#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// A unicode selector of a kerning pair: an exact text, an inclusive range of code points, or a
// wildcard of upper-case hexadecimal digits and "?".
class SvgUnicodeSelector
{
public:
    enum class Kind { text, range, pattern };

    // None for an empty token, "U+" alone, a malformed range or a rest that is not hexadecimal.
    static std::optional<SvgUnicodeSelector> parse(const QString &token);

    static SvgUnicodeSelector exactText(QString text);
    static SvgUnicodeSelector codePointRange(char32_t first, char32_t last);
    static SvgUnicodeSelector wildcard(QString pattern);

    // Whether the cluster matches: the whole text for an exact selector, else its first code
    // point. An empty cluster never matches.
    bool matches(const QString &cluster) const;

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }
    char32_t rangeStart() const { return m_rangeStart; }
    char32_t rangeEnd() const { return m_rangeEnd; }
    // The pattern of a wildcard.
    const QString &pattern() const { return m_text; }

    bool operator==(const SvgUnicodeSelector &other) const = default;

private:
    Kind m_kind = Kind::text;
    QString m_text;
    char32_t m_rangeStart = 0;
    char32_t m_rangeEnd = 0;
};

// One glyph or missing-glyph of an SVG font; the outline is in font units, y growing upwards.
struct SvgFontGlyph
{
    std::optional<QString> unicode;
    std::optional<QString> glyphName;
    // Lower-cased.
    std::optional<QString> arabicForm;
    double horizAdvX = 0;
    std::optional<QPainterPath> path;
};

// One hkern element: k font units taken from the advance between a pair that matches both
// sides.
struct SvgFontKerningRule
{
    double k = 0;
    QList<SvgUnicodeSelector> u1;
    QList<SvgUnicodeSelector> u2;
    QSet<QString> g1;
    QSet<QString> g2;

    // A side with neither selectors nor names matches every glyph; otherwise a selector must
    // match the cluster or the glyph's name be one of the names.
    static bool matchesSide(const QString &cluster, const std::optional<QString> &glyphName,
                            const QSet<QString> &names, const QList<SvgUnicodeSelector> &selectors);
};

// One font element of a document, read once per painter.
struct SvgFontDefinition
{
    std::optional<QString> family;
    std::optional<QString> id;
    // At least 1.
    double unitsPerEm = 1000;
    // The default advance, in font units.
    double horizAdvX = 1000;
    double ascent = 800;
    // Normally negative: below the baseline.
    double descent = -200;
    // The glyphs carrying exactly each unicode text, in document order.
    QHash<QString, QList<SvgFontGlyph>> glyphsByUnicode;
    std::optional<SvgFontGlyph> missingGlyph;
    QList<SvgFontKerningRule> kerningRules;
};

// One cluster of an SVG-font run and the glyph chosen for it.
struct SvgFontLayoutGlyph
{
    QString cluster;
    SvgFontGlyph glyph;
};

// Trimmed, one pair of matching surrounding quotes dropped and trimmed again; case kept.
QString stripCssStringQuotes(const QString &text);
// The quotes stripped, then lower-cased.
QString normalizeSvgFontFamily(const QString &family);
// As a family, with one leading "#" dropped and the rest trimmed again.
QString normalizeSvgFontId(const QString &id);
// The font id named by the fragment of the first url() of a source, else of the source itself.
std::optional<QString> extractSvgFontIdFromSrc(const std::optional<QString> &src);
// The normalised fragment after the last "#"; whatever precedes it is disregarded.
std::optional<QString> extractSvgFontIdFromHref(const QString &href);
