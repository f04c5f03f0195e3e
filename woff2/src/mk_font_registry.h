#pragma once

#include "woff2/src/mk_font_face_rule.h"
#include "woff2/src/mk_web_font_loader.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The web fonts of one document: the families loaded from its @font-face rules and the messages
// of every rule that failed, kept for the registry's lifetime. Fonts come from base64 data URLs
// only; nothing is fetched. Each family is loaded under a private name made from its fonts'
// bytes, which only this registry maps back to the document's family name.
class WoffFontRegistry
{
public:
    // Loads through Qt's application font database.
    WoffFontRegistry();
    explicit WoffFontRegistry(std::shared_ptr<MkWebFontLoader> loader);

    // Loads every family of the rules that is not registered yet, one after the other; each
    // refused rule or failed family leaves one message.
    QCoro::Task<void> registerFonts(QList<CssFontFaceRule> rules);

    // Exact: the family name as normalised, letter case included.
    bool isRegistered(const QString &family) const;
    // The name the toolkit knows a registered family by.
    std::optional<QString> loadedFamilyName(const QString &family) const;
    QStringList errors() const { return m_errors; }
    QStringList registeredFontFamilies() const { return m_registeredFamilies; }

    // Trimmed, quote entities turned into quotes, one pair of surrounding quotes dropped and
    // trimmed again.
    static QString normalizeFontFamily(const QString &name);
    // The bytes of a base64 data URL (optionally inside url() and quotes); none otherwise.
    static std::optional<QByteArray> decodeDataUrl(const QString &src);
    // "mkwf-" and the first 16 hex digits of the SHA-256 of the fonts, in order.
    static QString privateFamilyName(const QList<QByteArray> &fonts);

private:
    QCoro::Task<void> registerFontFamily(QString family, QList<CssFontFaceRule> rules);
    void addError(const QString &family, const QString &reason);

    std::shared_ptr<MkWebFontLoader> m_loader;
    QStringList m_registeredFamilies;
    QHash<QString, QString> m_loadedNames;
    QStringList m_errors;
};
