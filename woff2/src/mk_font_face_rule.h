#pragma once

#include <QList>
#include <QString>

#include <optional>

// One @font-face rule of an SVG style sheet: the descriptors the web-font registry needs.
struct CssFontFaceRule
{
    QString fontFamily;
    QString style = QStringLiteral("normal");
    QString weight = QStringLiteral("400");
    std::optional<QString> src;
    std::optional<QString> format;

    // "CssFontFaceRule(fontFamily: Roboto, weight: 400, style: normal)".
    QString toString() const;

    bool operator==(const CssFontFaceRule &other) const = default;
};

// The @font-face rules of a style text, in text order. Reading the rules' descriptors is not
// built yet, so no text gives a rule.
QList<CssFontFaceRule> extractFontFaceRules(const QString &cssText);
