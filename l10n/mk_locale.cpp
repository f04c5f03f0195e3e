/*
 * Builds locales from separate subtags or from a language tag and writes them back as text. Each
 * way in ends at the constructor, which replaces deprecated language and region codes, so an old
 * and a new code give the same locale. Only fromLanguageTag checks the form of its input and sets
 * letter case; the other ways take the subtags as given.
 */
#include "l10n/mk_locale.h"

#include <QHash>
#include <QStringList>

#include <cstddef>

namespace {

// Both strings must end in a null, since replacementTable passes them on without a length.
struct CodeReplacement
{
    const char16_t *deprecated;
    const char16_t *preferred;
};

// Deprecated language subtags of the IANA Language Subtag Registry with their preferred values.
constexpr CodeReplacement kDeprecatedLanguageCodes[] = {
    {u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"},
    {u"aam", u"aas"}, {u"adp", u"dz"}, {u"aue", u"ktz"}, {u"ayx", u"nun"}, {u"bgm", u"bcg"},
    {u"bjd", u"drl"}, {u"ccq", u"rki"}, {u"cjr", u"mom"}, {u"cka", u"cmr"}, {u"cmk", u"xch"},
    {u"coy", u"pij"}, {u"cqu", u"quh"}, {u"drh", u"khk"}, {u"drw", u"prs"}, {u"gav", u"dev"},
    {u"gfx", u"vaj"}, {u"ggn", u"gvr"}, {u"gti", u"nyc"}, {u"guv", u"duz"}, {u"hrr", u"jal"},
    {u"ibi", u"opa"}, {u"ilw", u"gal"}, {u"jeg", u"oyb"}, {u"kgc", u"tdf"}, {u"kgh", u"kml"},
    {u"koj", u"kwv"}, {u"krm", u"bmf"}, {u"ktr", u"dtp"}, {u"kvs", u"gdj"}, {u"kwq", u"yam"},
    {u"kxe", u"tvd"}, {u"kzj", u"dtp"}, {u"kzt", u"dtp"}, {u"lii", u"raq"}, {u"lmm", u"rmx"},
    {u"meg", u"cir"}, {u"mst", u"mry"}, {u"mwj", u"vaj"}, {u"myt", u"mry"}, {u"nad", u"xny"},
    {u"ncp", u"kdz"}, {u"nnx", u"ngv"}, {u"nts", u"pij"}, {u"oun", u"vaj"}, {u"pcr", u"adx"},
    {u"pmc", u"huw"}, {u"pmu", u"phr"}, {u"ppa", u"bfy"}, {u"ppr", u"lcq"}, {u"pry", u"prt"},
    {u"puz", u"pub"}, {u"sca", u"hle"}, {u"skk", u"oyb"}, {u"tdu", u"dtp"}, {u"thc", u"tpo"},
    {u"thx", u"oyb"}, {u"tie", u"ras"}, {u"tkk", u"twm"}, {u"tlw", u"weo"}, {u"tmp", u"tyj"},
    {u"tne", u"kak"}, {u"tnf", u"prs"}, {u"tsf", u"taj"}, {u"uok", u"ema"}, {u"xba", u"cax"},
    {u"xia", u"acn"}, {u"xkh", u"waw"}, {u"xsj", u"suj"}, {u"ybd", u"rki"}, {u"yma", u"lrr"},
    {u"ymt", u"mtm"}, {u"yos", u"zom"}, {u"yuu", u"yug"},
};

// The deprecated region codes of the same registry.
constexpr CodeReplacement kDeprecatedCountryCodes[] = {
    {u"BU", u"MM"}, {u"DD", u"DE"}, {u"FX", u"FR"}, {u"TP", u"TL"}, {u"YD", u"YE"}, {u"ZR", u"CD"},
};

// N is deduced from the array, so a row can be added without updating a count. If a deprecated
// code appeared twice, the later row would win.
template <std::size_t N>
QHash<QString, QString> replacementTable(const CodeReplacement (&replacements)[N])
{
    QHash<QString, QString> table;
    for (const CodeReplacement &replacement : replacements)
        table.insert(QString::fromUtf16(replacement.deprecated),
                     QString::fromUtf16(replacement.preferred));
    return table;
}

// Tests ranges rather than QChar::isLetter, which would also accept letters such as é. Empty text
// gives false.
bool isAsciiLetters(QStringView text)
{
    for (QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return !text.isEmpty();
}

bool isAsciiDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !text.isEmpty();
}

// Skips empty parts, so pt with BR and no script gives pt_BR, not pt__BR.
QString joined(const MkLocale &locale, QChar separator)
{
    QString text = locale.languageCode();
    for (const QString *part : {&locale.scriptCode(), &locale.countryCode()}) {
        if (!part->isEmpty())
            text += separator + *part;
    }
    return text;
}

} // namespace

MkLocale::MkLocale(const QString &languageCode, const QString &countryCode)
    : m_languageCode(canonicalLanguageCode(languageCode)),
      m_countryCode(canonicalCountryCode(countryCode))
{
}

MkLocale MkLocale::fromSubtags(const QString &languageCode, const QString &scriptCode,
                               const QString &countryCode)
{
    MkLocale locale(languageCode, countryCode);
    // The script is stored as given; unlike the other two subtags it has no replacement table.
    locale.m_scriptCode = scriptCode;
    return locale;
}

std::optional<MkLocale> MkLocale::fromLanguageTag(QStringView tag)
{
    // A POSIX name carries its code set and modifier after "." and "@".
    for (QChar stop : {u'.', u'@'}) {
        const qsizetype at = tag.indexOf(stop);
        if (at >= 0)
            tag = tag.left(at);
    }
    // The parts below are views into this string, so it has to outlive them. With one separator
    // left, pt_BR.UTF-8, already cut to pt_BR, splits into pt and BR.
    const QString separated = tag.toString().replace(u'_', u'-');
    const QList<QStringView> parts = QStringView(separated).split(u'-');
    // An empty tag still splits into one empty part, which the length test refuses, as it does the
    // POSIX name C.
    if (parts.isEmpty() || parts.front().size() < 2 || parts.front().size() > 8
        || !isAsciiLetters(parts.front()))
        return std::nullopt;
    const QString language = parts.front().toString().toLower();
    QString script;
    QString country;
    qsizetype index = 1;
    // The script is optional: index moves on only when one is found, so the region is looked for
    // in either place. zh-hant-tw gives Hant and then TW.
    if (index < parts.size() && parts[index].size() == 4 && isAsciiLetters(parts[index])) {
        script = parts[index].left(1).toString().toUpper()
                 + parts[index].mid(1).toString().toLower();
        ++index;
    }
    // A region is two letters or three digits, as in es-419. Anything else here leaves the country
    // empty, and later parts are ignored: de-DE-1996 gives de and DE.
    if (index < parts.size()
        && ((parts[index].size() == 2 && isAsciiLetters(parts[index]))
            || (parts[index].size() == 3 && isAsciiDigits(parts[index])))) {
        country = parts[index].toString().toUpper();
    }
    return fromSubtags(language, script, country);
}

QString MkLocale::toString() const
{
    return joined(*this, u'_');
}

QString MkLocale::toLanguageTag() const
{
    return joined(*this, u'-');
}

QLocale MkLocale::toQLocale() const
{
    // QLocale falls back to the C locale for a name it does not recognise.
    return QLocale(toLanguageTag());
}

QString MkLocale::canonicalLanguageCode(const QString &code)
{
    static const QHash<QString, QString> table = replacementTable(kDeprecatedLanguageCodes);
    // Matching is case-sensitive, so iw becomes he but IW stays; unknown codes come back
    // unchanged. There is one lookup only, so a row's preferred code must not itself be
    // deprecated.
    return table.value(code, code);
}

QString MkLocale::canonicalCountryCode(const QString &code)
{
    static const QHash<QString, QString> table = replacementTable(kDeprecatedCountryCodes);
    return table.value(code, code);
}
