/*
 * Checks the wording of the translated catalogues from several sides: against a JSON table of
 * given texts, against hand-written examples, and against each other. Most tests turn a locale
 * name into a catalogue and then go through the key index, calling each key with prepared
 * arguments so that whole catalogues can be compared. The name lists at the top say where
 * catalogues are allowed to agree or must differ, so a change of wording may need a change in
 * those lists too. Expected texts from the table are filled with the same argument values that the
 * message received.
 */
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations_en.h"
#include "l10n/mk_app_localizations_index.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include "l10n/mk_qstring_printer.h"
#include "support/mk_test_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The variant table must have exactly one entry for each of these, and each name must equal the
// localeName() of its catalogue.
const QStringList kLocales = {"en", "de", "es", "fr", "ja", "ko", "pt", "pt_BR", "zh", "zh_Hant"};
// The languages whose every text is translated.
const QStringList kTranslated = {"de", "es", "fr", "ja", "ko", "pt", "zh", "zh_Hant"};
// Keys whose text must equal English in every locale. The search for untranslated texts skips
// them, so a name listed here needs no line in same_as_english.txt.
const QStringList kShared = {
    "appTitle", "menuExportHtml", "menuExportPdf", "pdfExportPageSizeA4",
    "preferencesRecallModelFsrs6", "preferencesLanguageEnglish", "preferencesLanguageChinese",
    "preferencesLanguageTraditionalChinese", "preferencesLanguageJapanese",
    "preferencesLanguageKorean", "preferencesLanguageSpanish", "preferencesLanguageFrench",
    "preferencesLanguageGerman", "preferencesLanguageBrazilianPortuguese", "recallDueTotal"};
// The complete set of keys in which pt_BR differs from pt. A key that starts to differ, or stops
// differing, has to be added or removed here.
const QStringList kBrazilian = {
    "cloudCreateFileFailed", "cloudCreatedFileOpenFailed", "cloudDeleteConfirmation",
    "cloudDeleteFailed", "cloudRenameFailed", "cloudRenameReconcileFailed",
    "fileSearchPositiveDaysError", "preferencesCustomDictionaryDescription",
    "preferencesCustomDictionarySaveTo", "preferencesRecallDefaultModel",
    "preferencesRecallDescription", "preferencesRecallFixedParameters",
    "preferencesRecallIntervalPreview", "preferencesRecallIntervalPreviewDescription",
    "recallOpenSettings", "uiKeyNextTab", "uiKeyPreviousTab", "uiSimpleOutlinePatternHelp",
    "workspaceRemoveConfirmation", "workspaceRemovedWithCleanupWarning"};

// A file that can't be opened yields an empty object; the size check at the start of the table
// test then fails.
MkJson readFixture(const QString &name)
{
    QFile file(mkTestFixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return MkJson::object();
    return mkJsonParse(file.readAll(), name);
}

// The texts that the wording gives for the other languages, extracted from it independently of
// the catalogue's language files.
const MkJson &variantTable()
{
    static const MkJson table = readFixture(QStringLiteral("l10n/variant_texts.json"));
    return table;
}

const MkJson &englishReferenceTable()
{
    static const MkJson table = readFixture(QStringLiteral("l10n/english_texts.json"));
    return table;
}

// Turns a name from kLocales into a new catalogue owned by the caller. The two names with an
// underscore are built from their parts, because the one-argument MkLocale takes the whole string
// as a language code, and "pt_BR" is not a supported language.
std::unique_ptr<AppLocalizations> catalogueFor(const QString &localeName)
{
    if (localeName == u"pt_BR")
        return lookupAppLocalizations(MkLocale(QStringLiteral("pt"), QStringLiteral("BR")));
    if (localeName == u"zh_Hant")
        return lookupAppLocalizations(
            MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant")));
    return lookupAppLocalizations(MkLocale(localeName));
}

// Finds a key by name without scanning the list each time. An unknown name gives a reference to a
// default key instead of an error, so callers test its call member before using it.
const AppLocalizationsKey &keyNamed(const QString &name)
{
    // Built once, on first use. It stores pointers to the entries of appLocalizationsKeys(), so
    // that list has to live as long as this table.
    static const QHash<QString, const AppLocalizationsKey *> byName = [] {
        QHash<QString, const AppLocalizationsKey *> keys;
        for (const AppLocalizationsKey &key : appLocalizationsKeys())
            keys.insert(key.name, &key);
        return keys;
    }();
    static const AppLocalizationsKey missing;
    return byName.contains(name) ? *byName.value(name) : missing;
}

QString variantTextOf(const MkJson &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A message called with the count given and, for its other arguments, values that a second
// substitution pass would change.
struct VariantCall
{
    // What the accessor receives, in the order of the key's arguments.
    QVariantList arguments;
    // The same values as text under their slot names, for filling the expected form.
    QList<std::pair<QString, QString>> slotValues;
};

// Builds the arguments from the key's own list, so they fit the accessor in number, order and
// kind. For a plural message with one more integer and a count of 2, the plural argument is 2 and
// the other integer 67890.
VariantCall callWith(const AppLocalizationsKey &key, qint64 count)
{
    VariantCall call;
    const QStringList texts = {QStringLiteral("{provider}%1"), QStringLiteral("$1 {name}")};
    int textIndex = 0;
    for (const AppLocalizationsArgument &argument : key.arguments) {
        QString shown;
        if (argument.kind == AppLocalizationsArgumentKind::integer) {
            // Without a plural argument, every integer of the message gets the count, so such
            // messages also see 0, -1 and 12345.
            const qint64 value = argument.name == key.pluralArgument || key.pluralArgument.isEmpty()
                                     ? count
                                     : 67890;
            call.arguments.append(value);
            shown = QString::number(value);
        } else {
            // The two texts alternate: the first text argument is "{provider}%1", the second "$1
            // {name}", the third "{provider}%1" again.
            shown = texts.at(textIndex++ % texts.size());
            call.arguments.append(shown);
        }
        call.slotValues.append({argument.name, shown});
    }
    return call;
}

// Gives the finished text of any key, so that whole catalogues can be compared key by key. The
// default count of 2 selects the plural form, and callers that care about the singular pass 1 as
// well. An unknown name gives an empty string.
QString callText(const AppLocalizations &catalogue, const QString &name, qint64 count = 2)
{
    const AppLocalizationsKey &key = keyNamed(name);
    if (!key.call)
        return {};
    // A fixed text is called with an empty list; only messages need arguments.
    return key.call(catalogue, key.isMessage ? callWith(key, count).arguments : QVariantList());
}

// same_as_english.txt: the keys whose text may equal English, by locale.
QHash<QString, QSet<QString>> sameAsEnglish()
{
    // Maps each locale to its set of exempt keys. If the file can't be opened the map stays empty,
    // which the test that uses it asserts against.
    QHash<QString, QSet<QString>> allowed;
    QFile file(mkTestSourcePath(QStringLiteral("l10n/data/same_as_english.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return allowed;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // Everything from the first # on is dropped, then the rest is split at spaces, with
        // repeated spaces ignored.
        const QStringList words =
            mkTrim(line.section(u'#', 0, 0)).split(u' ', Qt::SkipEmptyParts);
        // The first word is the key and the others are locales: a line "someKey de fr" adds
        // someKey to the sets of de and of fr. Starting at 1 also means that a blank or
        // comment-only line, which has no words, does nothing and first() is not called on an
        // empty list.
        for (qsizetype index = 1; index < words.size(); ++index)
            allowed[words.at(index)].insert(words.first());
    }
    return allowed;
}

} // namespace

TEST(AppLocalizationsVariantTexts, EveryGivenTextMatchesTheReferenceTable)
{
    const MkJson &table = variantTable();
    // Catches a fixture that was not read, and a locale present in the table but absent from
    // kLocales.
    ASSERT_EQ(table.size(), std::size_t(kLocales.size()));
    int checked = 0;
    for (const QString &locale : kLocales) {
        ASSERT_TRUE(table.contains(locale.toStdString())) << locale.toStdString();
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(locale);
        // Makes sure the lookup did not settle for a broader variant, which would compare the
        // wrong catalogue with this locale's texts.
        ASSERT_EQ(catalogue->localeName(), locale);
        for (const auto &[keyName, entry] : table[locale.toStdString()].items()) {
            const QString name = QString::fromStdString(keyName);
            const AppLocalizationsKey &key = keyNamed(name);
            // Stops at a table key that has no accessor, before the empty default key could be
            // called.
            ASSERT_TRUE(key.call) << keyName;
            const std::string where = locale.toStdString() + " " + keyName;
            if (!key.isMessage) {
                EXPECT_EQ(key.call(*catalogue, {}), variantTextOf(entry["text"])) << where;
                ++checked;
                continue;
            }
            // The flag is read from the English table, so a key given for a variant must have an
            // English entry too. A literal text is expected with its braces unfilled.
            const bool literal = englishReferenceTable()[keyName].value("literal", false);
            for (qint64 count : {1, 0, 2, 12345, -1}) {
                const VariantCall call = callWith(key, count);
                // The singular is expected for 1 alone in every language, so a count of 0 takes
                // the "other" form in French as well: "0 cartes restantes".
                const bool singular = entry.contains("one") && count == 1;
                const QString form = variantTextOf(entry.contains("one")
                                                ? (singular ? entry["one"] : entry["other"])
                                                : entry["text"]);
                // The arguments contain text that looks like slots, so a message that substituted
                // twice would differ from this form, which is filled from the slot values.
                const QString expected =
                    literal ? form : mkFillPlaceholders(form, call.slotValues);
                EXPECT_EQ(key.call(*catalogue, call.arguments), expected)
                    << where << " with the count " << count;
            }
            // Counted once for each key and locale, not once for each count, so the total is the
            // number of table entries: 590 for the ten locales plus 24 for the two Portuguese
            // ones, 614 in all.
            ++checked;
        }
    }
    // 42 messages, 14 shared texts, the system entry, undo and redo in every language, and the
    // twelve fixed texts that Portuguese and Brazilian Portuguese give besides.
    EXPECT_EQ(checked, 10 * 59 + 2 * 12);
}

// Compares real accessor calls with complete sentences written by hand, so that neither the
// reference table nor mkFillPlaceholders takes part in the expectation.
TEST(AppLocalizationsVariantTexts, CallsBuildTheGivenTexts)
{
    // The call is a plain function pointer, which a lambda converts to only if it captures
    // nothing; arguments are therefore written inside each lambda. Both strings are UTF-8 and are
    // decoded before use.
    struct Case
    {
        const char *locale;
        QString (*call)(const AppLocalizations &);
        const char *expected;
    };
    using L = const AppLocalizations &;
    // Covers zero, one and several cards, ungrouped numbers, word order that changes between
    // languages, and shortcut texts whose spacing and key names differ, such as "Strg+Z" in
    // German. The two cloudDeleteFailed cases show pt and pt_BR choosing different verbs.
    const QList<Case> cases = {
        {"en", [](L t) { return t.recallCardsRemaining(0); }, "0 cards remaining"},
        {"fr", [](L t) { return t.recallCardsRemaining(0); }, "0 cartes restantes"},
        {"fr", [](L t) { return t.recallCardsRemaining(1); }, "1 carte restante"},
        {"pt", [](L t) { return t.recallCardsRemaining(0); }, "Restam 0 cartões"},
        {"pt", [](L t) { return t.recallCardsRemaining(1); }, "Resta 1 cartão"},
        {"pt_BR", [](L t) { return t.recallCardsRemaining(0); }, "Restam 0 cartões"},
        {"pt_BR", [](L t) { return t.recallCardsRemaining(1); }, "Resta 1 cartão"},
        {"en", [](L t) { return t.filesIndexed(12345); }, "12345 files indexed"},
        {"de", [](L t) { return t.filesIndexed(12345); }, "12345 Dateien indexiert"},
        {"fr", [](L t) { return t.cloudReconnect(QStringLiteral("OneDrive")); },
         "Reconnectez OneDrive"},
        {"ko", [](L t) { return t.cloudReconnect(QStringLiteral("OneDrive")); },
         "다시 연결 OneDrive"},
        {"de", [](L t) { return t.reviewFinishedToday(QStringLiteral("Rezension"), 2); },
         "Heute Rezension: 2 Karten."},
        {"ja", [](L t) { return t.reviewFinishedToday(QStringLiteral("x"), 2); }, "本日：x 2枚"},
        {"en", [](L t) { return t.uiAndMore(4); }, "And 4 more…"},
        {"de", [](L t) { return t.uiAndMore(4); }, "Und 4 mehr..."},
        {"fr", [](L t) { return t.fileSearchModifiedRange(QStringLiteral("a"), QStringLiteral("b")); },
         "Modifié : a – b"},
        {"zh", [](L t) { return t.fileSearchModifiedRange(QStringLiteral("a"), QStringLiteral("b")); },
         "修改日期：a – b"},
        {"zh_Hant",
         [](L t) { return t.fileSearchModifiedRange(QStringLiteral("a"), QStringLiteral("b")); },
         "修改日期：a – b"},
        {"pt_BR", [](L t) { return t.cloudDeleteFailed(); }, "Não foi possível excluir este item."},
        {"pt", [](L t) { return t.cloudDeleteFailed(); }, "Não foi possível eliminar este item."},
        {"pt_BR", [](L t) { return t.cloudCreateFolderFailed(QStringLiteral("X")); },
         "Não foi possível criar a pasta no X."},
        {"de", [](L t) { return t.menuUndo(); }, "Rückgängig machen, Strg+Z"},
        {"zh", [](L t) { return t.menuUndo(); }, "撤销    Ctrl+Z"},
        {"fr", [](L t) { return t.preferencesLanguageSystem(); }, "Système"},
        {"ja", [](L t) { return t.preferencesLanguageSystem(); }, "システム設定"},
        {"de", [](L t) { return t.uiBack(); }, "Zurück"},
        {"es", [](L t) { return t.uiBack(); }, "Atrás"},
        {"fr", [](L t) { return t.uiBack(); }, "Retour"},
        {"pt", [](L t) { return t.uiBack(); }, "Voltar"},
        {"es", [](L t) { return t.uiCardsDue(1); }, "1 tarjeta pendiente"},
        {"de", [](L t) { return t.uiCardsDue(-1); }, "-1 fällige Karten"},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(QString::fromUtf8(c.locale));
        EXPECT_EQ(c.call(*catalogue), QString::fromUtf8(c.expected)) << c.locale;
    }
    // These texts must be the same for all ten locales, so one expected value serves the whole
    // loop.
    for (const QString &locale : kLocales) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(locale);
        EXPECT_EQ(catalogue->recallDueTotal(3, 10), QStringLiteral("3/10")) << locale.toStdString();
        EXPECT_EQ(catalogue->preferencesLanguageKorean(), QStringLiteral("한국어"))
            << locale.toStdString();
        EXPECT_EQ(catalogue->appTitle(), QStringLiteral("Mnemark")) << locale.toStdString();
    }
}

TEST(AppLocalizationsVariantTexts, SharedTextsReadTheSameInEveryLanguage)
{
    // English is the yardstick: a shared key must give the English text in each catalogue, en
    // included.
    const AppLocalizationsEn english;
    for (const QString &locale : kLocales) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(locale);
        for (const QString &name : kShared)
            EXPECT_EQ(callText(*catalogue, name), callText(english, name))
                << locale.toStdString() << " " << name.toStdString();
    }
}

// Looks for texts that were left in English. A key whose translation rightly equals English must
// be in kShared, or be listed for that locale in same_as_english.txt; otherwise it is reported
// here.
TEST(AppLocalizationsVariantTexts, TranslatedLanguagesFallBackToEnglishForNoKey)
{
    const AppLocalizationsEn english;
    const QHash<QString, QSet<QString>> allowed = sameAsEnglish();
    // An empty map would mean that the list was not read, and every rightly equal text would then
    // be reported as untranslated.
    ASSERT_FALSE(allowed.isEmpty());
    for (const QString &locale : kTranslated) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(locale);
        QStringList untranslated;
        for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
            // The exemption holds per locale: a key listed only for de is still checked in fr.
            if (kShared.contains(key.name) || allowed.value(locale).contains(key.name))
                continue;
            // The counts 1 and 2 reach the singular and the plural form, so a message with just
            // one of them left in English is found too.
            for (qint64 count : {1, 2}) {
                if (callText(*catalogue, key.name, count) == callText(english, key.name, count)) {
                    untranslated.append(key.name);
                    // One equal form is enough, and leaving the loop keeps the name from being
                    // listed twice.
                    break;
                }
            }
        }
        // Comparing with an empty list makes the failure print the names of all the keys found for
        // this locale.
        EXPECT_EQ(untranslated, QStringList()) << locale.toStdString();
    }
}

// Compares the two Portuguese catalogues over the whole key index and requires the differing keys
// to be exactly kBrazilian. This fails both for an unlisted difference and for a listed key that
// no longer differs.
TEST(AppLocalizationsVariantTexts, BrazilianPortugueseDiffersFromPortugueseInItsTwentyEntriesOnly)
{
    const std::unique_ptr<AppLocalizations> portuguese = catalogueFor(QStringLiteral("pt"));
    const std::unique_ptr<AppLocalizations> brazilian = catalogueFor(QStringLiteral("pt_BR"));
    QStringList differing;
    for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
        for (qint64 count : {1, 2}) {
            // A difference in either the singular or the plural form puts the key on the list,
            // once.
            if (callText(*portuguese, key.name, count) != callText(*brazilian, key.name, count)) {
                differing.append(key.name);
                break;
            }
        }
    }
    QStringList expected = kBrazilian;
    // Both lists are sorted because one follows the order of the key index and the other the order
    // in which kBrazilian is written; only the content should count.
    expected.sort();
    differing.sort();
    EXPECT_EQ(differing, expected);
}

TEST(AppLocalizationsVariantTexts, TextsKeepTheConventionsOfEveryLanguage)
{
    for (const QString &locale : kTranslated) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(locale);
        for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
            // Uses the default count of 2, so plural messages are checked here in their plural
            // form.
            const QString text = callText(*catalogue, key.name);
            const std::string where = locale.toStdString() + " " + key.name.toStdString();
            EXPECT_EQ(text, mkTrim(text)) << where;
            // This demands a line break in the OneDrive help and forbids one in each other text.
            EXPECT_EQ(text.contains(u'\n'), key.name == u"uiOneDriveConfigurationHelp") << where;
        }
        // QString::count also counts overlapping matches, so a result of 1 means one blank line
        // between two paragraphs; three line breaks in a row would count as 2.
        EXPECT_EQ(catalogue->uiOneDriveConfigurationHelp().count(QStringLiteral("\n\n")), 1)
            << locale.toStdString();
    }
}

TEST(AppLocalizationsVariantTexts, AsianVariantsBuildTheGivenTexts)
{
    // As in the earlier example test, the lambdas must capture nothing to convert to this function
    // pointer.
    struct Case
    {
        const char *locale;
        QString (*call)(const AppLocalizations &);
        const char *expected;
    };
    using L = const AppLocalizations &;
    // Shows what can't be carried over from one language to another: the shortcut stands before
    // the words in Korean and after them in Japanese and Chinese, the quotation marks around a
    // name differ between zh and zh_Hant, and a count of cards has its own noun in Chinese but not
    // in Japanese or Korean.
    const QList<Case> cases = {
        {"zh_Hant", [](L t) { return t.menuInsert(); }, "插入"},
        {"zh_Hant", [](L t) { return t.menuUndo(); }, "撤銷 Ctrl+Z"},
        {"ko", [](L t) { return t.menuUndo(); }, "Ctrl+Z 실행 취소"},
        {"ja", [](L t) { return t.menuUndo(); }, "元に戻す    Ctrl+Z"},
        {"zh", [](L t) { return t.menuRedo(); }, "重做    Ctrl+Y"},
        {"zh", [](L t) { return t.recallCountDone(3, QStringLiteral("x")); }, "3 张卡片x"},
        {"zh_Hant", [](L t) { return t.recallCountDone(3, QStringLiteral("x")); }, "3 張卡片x"},
        {"ja", [](L t) { return t.recallCountDone(3, QStringLiteral("x")); }, "3 x"},
        {"ko", [](L t) { return t.recallCountDone(3, QStringLiteral("x")); }, "3 x"},
        {"ja", [](L t) { return t.cloudDeleteConfirmation(QStringLiteral("N")); },
         "「N」を削除しますか？その中で開いているノートは閉じられます。"},
        {"zh", [](L t) { return t.cloudDeleteConfirmation(QStringLiteral("N")); },
         "删除“N”？其中已打开的笔记将会关闭。"},
        {"zh_Hant", [](L t) { return t.cloudDeleteConfirmation(QStringLiteral("N")); },
         "刪除「N」？其中已開啟的筆記將會關閉。"},
        {"ko", [](L t) { return t.preferencesLanguageSystem(); }, "시스템"},
        {"zh", [](L t) { return t.preferencesLanguageSystem(); }, "跟随系统"},
        {"zh_Hant", [](L t) { return t.preferencesLanguageSystem(); }, "跟隨系統"},
        {"ja", [](L t) { return t.uiBack(); }, "戻る"},
        {"ko", [](L t) { return t.uiBack(); }, "뒤로"},
        {"zh", [](L t) { return t.uiBack(); }, "返回"},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<AppLocalizations> catalogue = catalogueFor(QString::fromUtf8(c.locale));
        EXPECT_EQ(c.call(*catalogue), QString::fromUtf8(c.expected)) << c.locale;
    }
}

// Counts the keys that read the same in both Chinese catalogues. A number above 110 can mean that
// Simplified text has slipped into the Traditional catalogue; a new key that rightly reads the
// same in both needs the number raised.
TEST(AppLocalizationsVariantTexts, TraditionalChineseSharesExactlyItsListedTextsWithSimplified)
{
    const std::unique_ptr<AppLocalizations> simplified = catalogueFor(QStringLiteral("zh"));
    const std::unique_ptr<AppLocalizations> traditional = catalogueFor(QStringLiteral("zh_Hant"));
    EXPECT_EQ(traditional->uiToday(), simplified->uiToday());
    // Shows that the two catalogues really are different, which the count of equal texts alone
    // would not make plain.
    EXPECT_NE(traditional->actionNewFolder(), simplified->actionNewFolder());
    QStringList shared;
    for (const AppLocalizationsKey &key : appLocalizationsKeys()) {
        // Left out before the comparison, so uiBack doesn't affect the count whether or not its
        // two texts agree.
        if (key.name == u"uiBack")
            continue;
        // Both forms must agree. A message that is equal for 1 but different for 2 is not counted
        // as shared.
        if (callText(*traditional, key.name, 1) == callText(*simplified, key.name, 1) &&
            callText(*traditional, key.name, 2) == callText(*simplified, key.name, 2))
            shared.append(key.name);
    }
    // The names are printed with a failure, because the bare number would not show which key was
    // added or lost.
    EXPECT_EQ(shared.size(), 110) << shared.join(u' ').toStdString();
    // Samples that must be in the list, so the total can't be reached by an entirely different set
    // of keys. Several, such as appTitle and recallDueTotal, are also in kShared and so the same
    // in every locale.
    for (const char *name : {"menuInsert", "uiToday", "uiOK", "appTitle", "recallDueTotal",
                             "uiPixelValue", "preferencesLanguageKorean"})
        EXPECT_TRUE(shared.contains(QString::fromUtf8(name))) << name;
}

TEST(AppLocalizationsVariantTexts, ChineseLookupLooksOnlyAtTheScript)
{
    // The two lookups that follow share the country TW and differ in the script: one names Hant,
    // the other names none.
    const std::unique_ptr<AppLocalizations> simplified = catalogueFor(QStringLiteral("zh"));
    const std::unique_ptr<AppLocalizations> hant = lookupAppLocalizations(
        MkLocale::fromSubtags(QStringLiteral("zh"), QStringLiteral("Hant"), QStringLiteral("TW")));
    const std::unique_ptr<AppLocalizations> taiwan =
        lookupAppLocalizations(MkLocale(QStringLiteral("zh"), QStringLiteral("TW")));
    // The country beside Hant changes nothing; the text is that of zh_Hant, and the next check
    // shows that it is not the Simplified one.
    EXPECT_EQ(hant->actionNewFolder(), catalogueFor(QStringLiteral("zh_Hant"))->actionNewFolder());
    EXPECT_NE(hant->actionNewFolder(), simplified->actionNewFolder());
    // Without a script the country doesn't lead to Traditional Chinese: zh with TW gives the zh
    // catalogue. A caller that wants Traditional texts has to pass Hant itself.
    EXPECT_EQ(taiwan->localeName(), QStringLiteral("zh"));
    EXPECT_EQ(taiwan->actionNewFolder(), simplified->actionNewFolder());
}
