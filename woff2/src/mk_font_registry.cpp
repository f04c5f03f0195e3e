/*
 * Turns @font-face rules into fonts loaded under private names and remembers which document family
 * each belongs to. registerFonts groups the rules by normalised family, and registerFontFamily
 * takes each group through decoding, checking, renaming and loading. A refused rule costs only
 * that font, while a failed rename or load drops the whole family. The list of registered families
 * and the name map change together, and only after a successful load.
 */
#include "woff2/src/mk_font_registry.h"

#include "foundation/mk_text.h"
#include "woff2/src/mk_sfnt_family_name.h"
#include "woff2/src/mk_woff_decoder.h"

#include <QCryptographicHash>
#include <QtEndian>

WoffFontRegistry::WoffFontRegistry() : WoffFontRegistry(std::make_shared<MkQtWebFontLoader>()) {}

WoffFontRegistry::WoffFontRegistry(std::shared_ptr<MkWebFontLoader> loader)
    : m_loader(std::move(loader))
{
}

// The rules are taken by value so that the coroutine owns them if it is suspended.
QCoro::Task<void> WoffFontRegistry::registerFonts(QList<CssFontFaceRule> rules)
{
    // A hash has no useful order, so this list keeps the families in order of first appearance.
    // Rules for "Roboto" and Roboto fall into one group because the name is normalised first.
    QStringList order;
    QHash<QString, QList<CssFontFaceRule>> groups;
    for (const CssFontFaceRule &rule : std::as_const(rules)) {
        const QString family = normalizeFontFamily(rule.fontFamily);
        if (!groups.contains(family)) {
            order.append(family);
        }
        groups[family].append(rule);
    }
    for (const QString &family : std::as_const(order)) {
        // Tested just before each family: an earlier call may have loaded it meanwhile.
        if (m_registeredFamilies.contains(family)) {
            continue;
        }
        co_await registerFontFamily(family, groups.value(family));
    }
}

// A family that fails is not remembered as registered, so a later call with the same rules tries
// again and adds its messages again.
QCoro::Task<void> WoffFontRegistry::registerFontFamily(QString family,
                                                       QList<CssFontFaceRule> rules)
{
    QList<QByteArray> fonts;
    for (const CssFontFaceRule &rule : std::as_const(rules)) {
        // This prefix test is case-sensitive and looks at the stored address alone. Anything but
        // data:font/ or data:application/ gets this message, another kind of data URL included.
        if (!rule.src || !(rule.src->startsWith(QLatin1String("data:font/"))
                           || rule.src->startsWith(QLatin1String("data:application/")))) {
            addError(family, QStringLiteral("External URLs not supported"));
            continue;
        }
        if (!rule.isSupportedFormat() && !rule.isWoffFormat()) {
            addError(family, QStringLiteral("Unsupported format ")
                                 + rule.format.value_or(QStringLiteral("unknown")));
            continue;
        }
        const std::optional<QByteArray> bytes = decodeDataUrl(*rule.src);
        if (!bytes) {
            addError(family, QStringLiteral("Failed to decode data URL"));
            continue;
        }
        auto [result, decoded] = decodeFontIfWoff(*bytes);
        if (result == WoffDecodeResult::collection) {
            addError(family, QStringLiteral("WOFF2 font is a TTC collection (not supported)"));
            continue;
        }
        if (result == WoffDecodeResult::malformed || !decoded) {
            addError(family, QStringLiteral("Malformed WOFF data"));
            continue;
        }
        // The platform's font parser never sees a directory whose tables lie outside the font
        // or over one another.
        if (const QString problem = checkSfntTableDirectory(*decoded); !problem.isEmpty()) {
            addError(family, QStringLiteral("Error loading font: ") + problem);
            continue;
        }
        fonts.append(std::move(*decoded));
    }
    // No further message is needed here: each rule that gave no font has already left its own.
    if (fonts.isEmpty()) {
        co_return;
    }

    // The name depends on the accepted fonts and their order, so the same set gives the same name
    // again. All faces of the family share it.
    const QString loadedName = privateFamilyName(fonts);
    QList<QByteArray> renamed;
    for (const QByteArray &font : std::as_const(fonts)) {
        MkSfntRenameResult result = renameSfntFamily(font, loadedName);
        // One font that cannot be renamed ends the family before anything reaches the loader, so
        // it is never loaded in part.
        if (!result.font) {
            addError(family, QStringLiteral("Error loading font: ") + result.error);
            co_return;
        }
        renamed.append(std::move(*result.font));
    }
    if (const std::optional<QString> error = m_loader->load(loadedName, renamed)) {
        addError(family, QStringLiteral("Error loading font: ") + *error);
        co_return;
    }
    // Both are filled together, so isRegistered() and loadedFamilyName() agree on every family.
    m_registeredFamilies.append(family);
    m_loadedNames.insert(family, loadedName);
}

bool WoffFontRegistry::isRegistered(const QString &family) const
{
    return m_registeredFamilies.contains(normalizeFontFamily(family));
}

std::optional<QString> WoffFontRegistry::loadedFamilyName(const QString &family) const
{
    const auto found = m_loadedNames.constFind(normalizeFontFamily(family));
    if (found == m_loadedNames.cend()) {
        return std::nullopt;
    }
    return *found;
}

void WoffFontRegistry::addError(const QString &family, const QString &reason)
{
    m_errors.append(QStringLiteral("Font \"") + family + QStringLiteral("\": ") + reason);
}

// Entities become quotes before the quotes are stripped, and the inner trim comes last: &quot;
// Open Sans &quot; ends as Open Sans. Lookups use this same function, so callers may pass the name
// in any of these spellings.
QString WoffFontRegistry::normalizeFontFamily(const QString &name)
{
    QString family = mkTrim(name);
    family.replace(QLatin1String("&quot;"), QLatin1String("\""));
    family.replace(QLatin1String("&#34;"), QLatin1String("\""));
    family.replace(QLatin1String("&#x22;"), QLatin1String("\""));
    if (family.size() >= 2 && family.startsWith(u'"') && family.endsWith(u'"')) {
        family = family.sliced(1, family.size() - 2);
    } else if (family.size() >= 2 && family.startsWith(u'\'') && family.endsWith(u'\'')) {
        family = family.sliced(1, family.size() - 2);
    }
    return mkTrim(family);
}

std::optional<QByteArray> WoffFontRegistry::decodeDataUrl(const QString &src)
{
    QString text = mkTrim(src);
    if (text.startsWith(QLatin1String("url(")) && text.endsWith(u')')) {
        // Five characters go: the four of url( and the closing bracket.
        text = mkTrim(text.sliced(4, text.size() - 5));
    }
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.sliced(1, text.size() - 2);
    } else if (text.size() >= 2 && text.startsWith(u'\'') && text.endsWith(u'\'')) {
        text = text.sliced(1, text.size() - 2);
    }
    const qsizetype comma = text.indexOf(u',');
    if (!text.startsWith(QLatin1String("data:")) || comma < 0) {
        return std::nullopt;
    }
    // Skips the five characters of data: and stops before the comma. In
    // data:font/woff2;base64,AAAA the comma is at 22, so the header is the 17 characters
    // font/woff2;base64.
    const QString header = text.sliced(5, comma - 5).toLower();
    if (!header.contains(QLatin1String("base64"))) {
        return std::nullopt;
    }
    const QByteArray payload = text.sliced(comma + 1).toLatin1();
    // Decoding is strict: a character outside the Base64 alphabet, a space included, makes the
    // whole URL fail instead of being skipped.
    QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

// Without the lengths, the lists ab, c and a, bc would feed the hash the same bytes. The length is
// written big-endian so the name does not depend on the machine.
QString WoffFontRegistry::privateFamilyName(const QList<QByteArray> &fonts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &font : fonts) {
        // Each font's length first, so two lists never hash as the same bytes.
        char length[8];
        qToBigEndian<quint64>(quint64(font.size()), length);
        hash.addData(QByteArrayView(length, 8));
        hash.addData(font);
    }
    return QStringLiteral("mkwf-") + QString::fromLatin1(hash.result().toHex().left(16));
}
