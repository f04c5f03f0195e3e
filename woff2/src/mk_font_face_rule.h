#pragma once

#include <QList>
#include <QString>

#include <optional>

// One @font-face rule of an SVG style sheet: the descriptors the web-font registry needs.
struct CssFontFaceRule
{
    // The family name without its quotes; never empty.
    QString fontFamily;
    // The font-style value lower-cased.
    QString style = QStringLiteral("normal");
    // A number text from 100 to 900.
    QString weight = QStringLiteral("400");
    // The address inside the first url(...) of the src descriptor.
    std::optional<QString> src;
    // That source's format hint, as written.
    std::optional<QString> format;

    // A WOFF 1.0 or WOFF2 font, by its hint or else by the media type inside the address.
    bool isWoffFormat() const;
    // A plain TrueType or OpenType font, judged the same way.
    bool isSupportedFormat() const;

    // "CssFontFaceRule(fontFamily: Roboto, weight: 400, style: normal)".
    QString toString() const;

    bool operator==(const CssFontFaceRule &other) const = default;
};

// The @font-face rules of a style text, in text order. The text is read with patterns, not
// parsed as a style sheet: a rule's body ends at its first closing brace, and a body without a
// usable font-family gives no rule.
QList<CssFontFaceRule> extractFontFaceRules(const QString &cssText);
