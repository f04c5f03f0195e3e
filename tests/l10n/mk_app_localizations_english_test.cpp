/*
 * Checks the English catalogue against a JSON reference table in both directions: the same keys,
 * the same argument lists and the same finished texts. The key index ties the two together, since
 * each of its entries describes a key's arguments and can call the matching accessor on a
 * catalogue. Messages are called with deliberately awkward arguments, and the expected text is
 * built from the table's form and the same argument values. Two further tests use hand-written
 * expectations, for texts the table only describes and for placeholder filling.
 */
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations_en.h"
#include "l10n/mk_app_localizations_index.h"

#include <QFile>
#include <QSet>

#include "l10n/mk_qstring_printer.h"
#include "support/mk_test_paths.h"

#include <gtest/gtest.h>

namespace {

// The English reference table, extracted from the wording document independently of the
// catalogue's language files.
const MkJson &englishTable()
{
    // The table is read once, on first use, and shared by the tests. A fixture that can't be
    // opened gives an empty object, which the size check of 570 and the final count of 568 turn
    // into failures instead of loops that pass with nothing to do.
    static const MkJson table = [] {
        QFile file(mkTestFixturePath(QStringLiteral("l10n/english_texts.json")));
        if (!file.open(QIODevice::ReadOnly))
            return MkJson::object();
        return mkJsonParse(file.readAll(), QStringLiteral("English text table"));
    }();
    return table;
}

QString textOf(const MkJson &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The result points into the list returned by appLocalizationsKeys(), so it is good only while
// that list lives. An unknown name gives null, which the callers assert against before using the
// key.
const AppLocalizationsKey *findKey(const QString &name)
{
    for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

// Any word other than "integer" or "value" counts as text.
AppLocalizationsArgumentKind kindOf(const std::string &kind)
{
    if (kind == "integer")
        return AppLocalizationsArgumentKind::integer;
    if (kind == "value")
        return AppLocalizationsArgumentKind::value;
    return AppLocalizationsArgumentKind::text;
}

// Arguments that would be substituted again by a second pass or by QString::arg.
const QStringList kTrickyTexts = {QStringLiteral("%2 {provider}"), QStringLiteral("{name}%1"),
                                  QStringLiteral("{count}"), QStringLiteral("$1 {from}")};

// One call of a message, holding the same values twice: as variants for the accessor, and as the
// name and shown text of each slot for building the expected result. Both lists follow the order
// of the key's arguments.
struct Call
{
    QVariantList arguments;
    QList<std::pair<QString, QString>> slotValues;
    qint64 count = 0;
};

// A plural message is called once per interesting count; every call passes large integers
// (no digit grouping allowed) and texts that look like slots.
QList<Call> callsFor(const AppLocalizationsKey &key)
{
    // Only 1 should select the singular, so its neighbours 0 and 2 and the negative -1 are tried
    // as well. The last count is 2^53 + 1, which a double can't hold exactly, so a conversion
    // through double would show a different last digit.
    const QList<qint64> counts =
        key.pluralArgument.isEmpty()
            ? QList<qint64>{0}
            : QList<qint64>{1, 0, 2, 12345, -1, Q_INT64_C(9007199254740993)};
    const QList<qint64> otherIntegers = {12345, 67890, 2468};
    QList<Call> calls;
    for (qint64 count : counts) {
        Call call;
        call.count = count;
        // Both indexes restart for each count, so the calls of one plural message differ only in
        // the count.
        int textIndex = 0;
        int integerIndex = 0;
        for (const AppLocalizationsArgument &argument : key.arguments) {
            QString shown;
            if (argument.kind == AppLocalizationsArgumentKind::integer) {
                // The plural argument gets the count. Other integers take 12345, 67890 and 2468 in
                // turn, so two of them that were swapped would show up in the text.
                const qint64 value = argument.name == key.pluralArgument
                                         ? count
                                         : otherIntegers.at(integerIndex++ % otherIntegers.size());
                call.arguments.append(value);
                shown = QString::number(value);
            } else {
                // Texts cycle in the same way: the first text argument is "%2 {provider}" and the
                // second "{name}%1", and a fifth would start again from the first.
                shown = kTrickyTexts.at(textIndex++ % kTrickyTexts.size());
                call.arguments.append(shown);
            }
            call.slotValues.append({argument.name, shown});
        }
        calls.append(call);
    }
    return calls;
}

} // namespace

TEST(AppLocalizationsEnglish, KeysMatchTheReferenceTableExactly)
{
    const MkJson &table = englishTable();
    // A fatal check, because the set comparisons below mean little against a table that was not
    // loaded in full.
    ASSERT_EQ(table.size(), 570u);
    QSet<QString> reference;
    for (const auto &[name, entry] : table.items())
        reference.insert(QString::fromStdString(name));
    QSet<QString> generated;
    int messages = 0;
    for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
        generated.insert(key.name);
        messages += key.isMessage ? 1 : 0;
    }
    // The set drops duplicates, so its size falls below that of the list when a name occurs twice.
    EXPECT_EQ(generated.size(), appLocalizationsKeys().size()) << "a key is listed twice";
    // Subtracting the sets both ways and comparing with an empty list makes a failure print the
    // offending names, not just a differing size.
    EXPECT_EQ((generated - reference).values(), QStringList()) << "keys without a reference text";
    EXPECT_EQ((reference - generated).values(), QStringList()) << "keys without an accessor";
    EXPECT_EQ(messages, 43);
}

TEST(AppLocalizationsEnglish, ArgumentsMatchTheReferenceTable)
{
    for (const auto &[name, entry] : englishTable().items()) {
        const AppLocalizationsKey *key = findKey(QString::fromStdString(name));
        ASSERT_NE(key, nullptr) << name;
        // An entry with "parameters" is a message and the others are fixed texts; the loop skips
        // the latter, which have no argument list to read.
        const bool isMessage = entry.contains("parameters");
        EXPECT_EQ(key->isMessage, isMessage) << name;
        if (!isMessage)
            continue;
        const MkJson &parameters = entry["parameters"];
        // Fatal, since the loop below uses the table's index on the key's own list.
        ASSERT_EQ(key->arguments.size(), qsizetype(parameters.size())) << name;
        for (std::size_t index = 0; index < parameters.size(); ++index) {
            const AppLocalizationsArgument &argument = key->arguments.at(qsizetype(index));
            EXPECT_EQ(argument.kind, kindOf(parameters[index]["type"].get<std::string>()))
                << name << " argument " << index;
            // The table may leave an argument unnamed; then only its kind is compared.
            if (parameters[index]["name"].is_string()) {
                EXPECT_EQ(argument.name, textOf(parameters[index]["name"]))
                    << name << " argument " << index;
            }
        }
        // A plural argument must be present exactly when the table gives a separate "one" form.
        EXPECT_EQ(!key->pluralArgument.isEmpty(), entry.contains("one")) << name;
    }
}

TEST(AppLocalizationsEnglish, EveryTextEqualsTheReferenceTable)
{
    const AppLocalizationsEn english;
    int checked = 0;
    for (const auto &[name, entry] : englishTable().items()) {
        const AppLocalizationsKey *key = findKey(QString::fromStdString(name));
        ASSERT_NE(key, nullptr) << name;
        // Described entries have no exact wording to compare. They are left out of the count,
        // which is why 568 of the 570 entries are expected at the end.
        if (entry.contains("described"))
            continue;
        if (!key->isMessage) {
            EXPECT_EQ(key->call(english, {}), textOf(entry["text"])) << name;
            ++checked;
            continue;
        }
        // A literal text is expected unchanged, with its braces kept, whatever the arguments are.
        const bool literal = entry.value("literal", false);
        for (const Call &call : callsFor(*key)) {
            // The singular form is expected for a count of exactly 1, so 0, -1 and the large
            // counts all use "other".
            QString form;
            if (entry.contains("one"))
                form = textOf(call.count == 1 ? entry["one"] : entry["other"]);
            else
                form = textOf(entry["text"]);
            const QString expected = literal ? form : mkFillPlaceholders(form, call.slotValues);
            EXPECT_EQ(key->call(english, call.arguments), expected)
                << name << " with "
                << QVariant(call.arguments).toStringList().join(u", ").toStdString();
        }
        ++checked;
    }
    EXPECT_EQ(checked, 568);
}

TEST(AppLocalizationsEnglish, DescribedTextsHaveTheirShape)
{
    const AppLocalizationsEn english;

    const QString notice = english.uiAlternateEditorBackendIsNotAvailableInThisBuild();
    EXPECT_TRUE(notice.endsWith(u'.'));
    // One full stop in the whole text, together with the check that it ends with one, is what
    // shows that the notice is a single sentence.
    EXPECT_EQ(notice.count(u'.'), 1) << "one sentence";
    EXPECT_FALSE(notice.contains(u'\n'));
    EXPECT_TRUE(notice.contains(u"editor backend"));
    EXPECT_TRUE(notice.contains(u"not available in this build"));

    const QString help = english.uiOneDriveConfigurationHelp();
    const QStringList paragraphs = help.split(QStringLiteral("\n\n"));
    // Fatal, because the checks below index both paragraphs.
    ASSERT_EQ(paragraphs.size(), 2) << help.toStdString();
    EXPECT_TRUE(paragraphs[0].contains(u"Microsoft Entra public-client application id"));
    EXPECT_TRUE(paragraphs[0].contains(u"MK_ONEDRIVE_CLIENT_ID"));
    EXPECT_TRUE(paragraphs[1].contains(u"personal Microsoft accounts"));
    EXPECT_TRUE(paragraphs[1].contains(u"public client flows"));
    EXPECT_TRUE(paragraphs[1].contains(u"http://localhost"));
    EXPECT_TRUE(paragraphs[1].contains(u"redirect URIs"));
    EXPECT_FALSE(paragraphs[1].contains(u'\n'));
    EXPECT_EQ(help, mkTrim(help)) << "no text begins or ends with a space";
}

TEST(AppLocalizationsEnglish, MessagesFillTheirArgumentsOnce)
{
    // The expected strings here are written out by hand, so these cases don't depend on
    // mkFillPlaceholders, which builds the expectations of the table test.
    const AppLocalizationsEn english;
    struct Case
    {
        QString actual;
        QString expected;
    };
    // In the first case the name is "%2" and the provider "{provider}". Chained QString::arg calls
    // would put the provider where the name's "%2" stands; filling once leaves both as given. The
    // {query} and {word} texts keep their braces even when an argument is passed, and 0 and -1
    // cards take the plural.
    const QList<Case> cases = {
        {english.cloudDeleteConflict(QStringLiteral("%2"), QStringLiteral("{provider}")),
         QStringLiteral("\"%2\" changed in {provider}. Refresh the folder and try again.")},
        {english.cloudDeleteConflict(QStringLiteral("{provider}"), QStringLiteral("OneDrive")),
         QStringLiteral("\"{provider}\" changed in OneDrive. Refresh the folder and try again.")},
        {english.cloudReconnect(QStringLiteral("OneDrive")), QStringLiteral("Reconnect OneDrive")},
        {english.filesIndexed(12345), QStringLiteral("12345 files indexed")},
        {english.uiCardsDue(0), QStringLiteral("0 cards due")},
        {english.uiCardsDue(1), QStringLiteral("1 card due")},
        {english.uiCardsDue(2), QStringLiteral("2 cards due")},
        {english.uiCardsDue(-1), QStringLiteral("-1 cards due")},
        {english.recallCardsRemaining(0), QStringLiteral("0 cards remaining")},
        {english.reviewFinishedToday(QStringLiteral("Reviewed"), 1),
         QStringLiteral("Reviewed 1 card today.")},
        {english.reviewFinishedToday(QStringLiteral("Recalled"), 3),
         QStringLiteral("Recalled 3 cards today.")},
        {english.recallCountDone(3, QStringLiteral("reviewed")), QStringLiteral("3 reviewed")},
        {english.recallDueTotal(4, 10), QStringLiteral("4/10")},
        {english.fileSearchModifiedRange(QStringLiteral("1/2/24"), QStringLiteral("3/4/24")),
         QStringLiteral("Modified: 1/2/24 \u2013 3/4/24")},
        {english.uiPixelValue(QStringLiteral("2.5")), QStringLiteral("2.5 px")},
        {english.uiAndMore(4), QStringLiteral("And 4 more\u2026")},
        {english.uiUseQueryWhereTheSearchTextShouldAppear({}),
         QStringLiteral("Use {query} where the search text should appear.")},
        {english.uiUseWordWhereTheSelectedWordShouldAppear(QStringLiteral("hello")),
         QStringLiteral("Use {word} where the selected word should appear.")},
        {english.uiSimpleOutlinePatternHelp(QStringLiteral("*"), QStringLiteral("?"),
                                            QStringLiteral("{*}"), QStringLiteral("{?}")),
         QStringLiteral("* any text, ? one character, {*} or {?} outline title")},
        {english.workspaceRemoved(QString()), QStringLiteral("Removed \"\".")},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(testCase.actual, testCase.expected);
}
