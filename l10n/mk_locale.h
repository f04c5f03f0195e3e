#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

// A locale as the catalogue compares it: a language code with an optional script and country.
// Deprecated codes are replaced by their preferred values on construction, and comparisons are
// exact and case-sensitive afterwards. QLocale is only a boundary type: it rewrites and
// completes codes (it would turn "zh" into "zh_Hans_CN"), which would change what matches.
class MkLocale
{
public:
    explicit MkLocale(const QString &languageCode, const QString &countryCode = {});
    static MkLocale fromSubtags(const QString &languageCode, const QString &scriptCode = {},
                                const QString &countryCode = {});

    // Reads a language tag such as "pt-BR", "zh-Hant-TW" or a POSIX name such as
    // "en_US.UTF-8"; subtag case is normalised ("ZH-hant" reads as zh, Hant). Variants and
    // extensions are ignored. None for a tag without a language ("C", "", "*").
    static std::optional<MkLocale> fromLanguageTag(QStringView tag);

    const QString &languageCode() const { return m_languageCode; }
    // Empty when the locale names no script or no country.
    const QString &scriptCode() const { return m_scriptCode; }
    const QString &countryCode() const { return m_countryCode; }

    // The codes joined by "_": "pt_BR", "zh_Hant", "zh_Hant_TW".
    QString toString() const;
    // The codes joined by "-", as language tags are written: "pt-BR".
    QString toLanguageTag() const;
    QLocale toQLocale() const;

    static QString canonicalLanguageCode(const QString &code);
    static QString canonicalCountryCode(const QString &code);

    bool operator==(const MkLocale &) const = default;

private:
    MkLocale() = default;

    QString m_languageCode;
    QString m_scriptCode;
    QString m_countryCode;
};
