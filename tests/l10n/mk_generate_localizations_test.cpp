/*
 * Runs a Python script that checks translation files and asserts on its exit code and error text.
 * A test builds a key list and JSON language files as byte strings, generate() writes them to a
 * temporary folder and starts the script, and the returned GeneratorRun is what the assertions
 * read. The fixtures come in three sets, one small and two for translation conventions, each with
 * a test that the valid form is accepted. The refusal tests then make one change to valid input
 * and look for a matching message, so a fixture must stay valid for them to mean anything. Without
 * python3 the tests skip.
 */
#include "support/mk_test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the catalogue generator on a small key list and language files; returns its exit code
// and error output.
struct GeneratorRun
{
    // Starts at -1 so that a run in which the script was not started cannot pass for success,
    // which is 0.
    int exitCode = -1;
    QString errors;
};

// Returns void because ASSERT_TRUE may only be used in a function without a return value. The
// QFile closes as it goes out of scope, so the content is on disk before generate() starts the
// script.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Puts the inputs in a fresh folder, runs the script to its end and keeps the exit code and
// standard error. Pairs in variants are file name and content, passed on the command line in list
// order. An empty sameAsEnglish means that the option is left out, not that an empty list is
// passed.
GeneratorRun generate(const QByteArray &keys, const QList<std::pair<QString, QByteArray>> &variants,
                      const QByteArray &sameAsEnglish = {})
{
    GeneratorRun run;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return run;
    // Removed with its contents when the function returns, generated output included. The result
    // therefore holds copies of what the tests need, and no test can look at the output files.
    QTemporaryDir folder;
    write(folder.filePath("keys.txt"), keys);
    QStringList arguments = {mkTestSourcePath(QStringLiteral("l10n/mk_generate_localizations.py")),
                             "--keys", folder.filePath("keys.txt"), "--output",
                             folder.filePath("out")};
    if (!sameAsEnglish.isEmpty()) {
        write(folder.filePath("same_as_english.txt"), sameAsEnglish);
        arguments << "--same-as-english" << folder.filePath("same_as_english.txt");
    }
    for (const auto &[name, content] : variants) {
        write(folder.filePath(name), content);
        arguments.append(folder.filePath(name));
    }
    QProcess process;
    process.start(python, arguments);
    // Waits up to two minutes, given in milliseconds, because the exit code and error text are
    // read right after it.
    process.waitForFinished(120000);
    run.exitCode = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// One key per line: a name, then arguments with their kinds in parentheses, then options. The four
// lines cover a plain text, a text with a slot, a singular and plural pair chosen by count, and a
// text that shows {query} literally instead of filling it in.
const QByteArray kKeys = "appTitle\n"
                         "cloudReconnect(provider: text)\n"
                         "uiCardsDue(count: integer) plural count\n"
                         "uiUseQueryWhereTheSearchTextShouldAppear(query: text) braces-as-text\n";

// Wraps the members of the "texts" object, so the argument comes without outer braces or a
// trailing comma. An empty argument gives an English file with no texts, which the key list test
// uses.
QByteArray english(const QByteArray &texts)
{
    return R"({"localeName": "en", "className": "AppLocalizationsEn", "texts": {)" + texts + "}}";
}

// Holds a text for each key in kKeys. It ends without a comma so that a case can append one more
// member starting with ", ". Cases also search it for exact fragments: neighbouring literals join
// without a space, so a fragment with a space after its comma must lie within one literal.
const QByteArray kCompleteTexts =
    R"("appTitle": "Mnemark", "cloudReconnect": "Reconnect ${provider}",)"
    R"("uiCardsDue": {"one": "1 card due", "other": "${count} cards due"},)"
    R"("uiUseQueryWhereTheSearchTextShouldAppear":)"
    R"( "Use {query} where the search text should appear.")";

} // namespace

// Shows that a file may leave texts out if it says where they come from. Portuguese gives only the
// title and names English as the source for the rest; Brazilian Portuguese extends "pt" and gives
// one text of its own.
TEST(MkGenerateLocalizations, AcceptsCompleteFilesAndInheritingVariants)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The extra key is declared here so that the Brazilian file has something to override. English
    // must then supply it too, since an English file with a declared key missing is refused.
    const GeneratorRun run = generate(
        kKeys + "cloudDeleteFailed\n",
        {{"app_localizations_en.json",
          english(kCompleteTexts + R"(, "cloudDeleteFailed": "Could not delete this item.")")},
         {"app_localizations_pt.json",
          R"({"localeName": "pt", "className": "AppLocalizationsPt",)"
          R"( "untranslatedTextsFrom": "en", "texts": {"appTitle": "Mnemark"}})"},
         {"app_localizations_pt_BR.json",
          R"({"localeName": "pt_BR", "className": "AppLocalizationsPtBr", "extends": "pt",)"
          R"( "texts": {"cloudDeleteFailed": "Não foi possível excluir este item."}})"}});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

// Each case feeds one English file with a single fault. Checking the message as well as the exit
// code keeps a case from passing because the script failed for some other reason.
TEST(MkGenerateLocalizations, RefusesFaultyLanguageFiles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case
    {
        const char *what;
        QByteArray texts;
        // A fragment of the message, matched anywhere in the error output, so the wording around
        // it may change freely.
        const char *expectedError;
    };
    // Used as it stands for the missing key, and as the base for the undeclared slot. That case
    // appends its own title, which on kCompleteTexts would be a second "appTitle" and fail as a
    // duplicate instead.
    const QByteArray withoutTitle =
        R"("cloudReconnect": "Reconnect ${provider}",)"
        R"("uiCardsDue": {"one": "1 card due", "other": "${count} cards due"},)"
        R"("uiUseQueryWhereTheSearchTextShouldAppear": "x")";
    // replace() edits in place, so each case first copies the constant into a new QByteArray. A
    // fragment that no longer matches leaves the valid texts as they were, and the case then fails
    // because the script accepts them. In "US$ 5" the dollar is followed by a space, not by the
    // brace that opens a slot such as ${count}.
    const QList<Case> cases = {
        {"missing key", withoutTitle, "missing keys: appTitle"},
        {"extra key", kCompleteTexts + R"(, "uiNotAKey": "x")", "uiNotAKey is not a key"},
        {"undeclared slot", withoutTitle + R"(, "appTitle": "${name}")",
         "slot ${name} in a key without arguments"},
        {"slot that is not an argument",
         QByteArray(kCompleteTexts).replace("${provider}", "${name}"),
         "slot ${name} is not an argument"},
        {"plural pair without its singular",
         QByteArray(kCompleteTexts).replace(R"("one": "1 card due", )", ""),
         "a plural pair needs exactly"},
        {"plural pair on a message without a count",
         QByteArray(kCompleteTexts)
             .replace(R"("Reconnect ${provider}")", R"({"one": "a", "other": "b"})"),
         "cannot have singular and plural forms"},
        {"stray dollar", QByteArray(kCompleteTexts).replace("Mnemark", "US$ 5"),
         "must start a slot"},
        {"key given twice", kCompleteTexts + R"(, "appTitle": "Mnemark")", "appears twice"},
        {"argument written without its dollar",
         QByteArray(kCompleteTexts).replace("${provider}", "{provider}"),
         "\"{provider}\" is shown as text"},
    };
    for (const Case &c : cases) {
        const GeneratorRun run = generate(kKeys, {{"app_localizations_en.json", english(c.texts)}});
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expectedError)))
            << c.what << ": " << run.errors.toStdString();
    }
}

// The faults are in the key list here: repeated names, unknown kinds, a plural on a text argument,
// a capital first letter, and an option that needs arguments.
TEST(MkGenerateLocalizations, RefusesFaultyKeyLists)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // "declared twice" stands for two checks: the first case repeats a key, the fourth repeats an
    // argument within one key.
    const QList<std::pair<QByteArray, const char *>> cases = {
        {"appTitle\nappTitle\n", "declared twice"},
        {"uiCardsDue(count: number)\n", "unknown kind"},
        {"uiCardsDue(count: text) plural count\n", "not an integer argument"},
        {"uiCardsDue(count: integer, count: integer)\n", "declared twice"},
        {"UiCardsDue\n", "not lower camel case"},
        {"appTitle braces-as-text\n", "only for messages with arguments"},
    };
    for (const auto &[keys, expectedError] : cases) {
        // The English file has no texts, so even a correct key list would be refused for missing
        // keys. The exit code alone proves little here; the expected message is what shows that
        // the key list was at fault.
        const GeneratorRun run = generate(keys, {{"app_localizations_en.json", english("")}});
        EXPECT_NE(run.exitCode, 0) << keys.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(expectedError)))
            << keys.toStdString() << ": " << run.errors.toStdString();
    }
}

namespace {

// A small catalogue in six variants that keeps every convention of the translations; each case
// below breaks one of them in one file.
const QByteArray kConventionKeys =
    "actionNewFile\n"
    "appTitle\n"
    "cloudDeleteFailed\n"
    "cloudReconnect(provider: text)\n"
    "menuPreferences\n"
    "pdfExportPageSizeA4\n"
    "uiCardsDue(count: integer) plural count\n"
    "uiDiscardEditorChanges\n"
    "uiOneDriveConfigurationHelp\n"
    "uiSimpleOutlinePatternHelp(anyText: text, oneCharacter: text, outlineTitleAnyText: text,"
    " outlineTitleOneCharacter: text)\n"
    "uiStatus\n";

// One language file in parts, so that a case can alter the texts without touching the rest.
// assemble() joins the parts into JSON.
struct LanguageFile
{
    // Used twice by assemble(), in the file name and as "localeName", so the two agree.
    QString locale;
    // The members between "localeName" and "texts", without a comma at either end. This is where a
    // variant names the one it extends.
    QByteArray head;
    // The members of the "texts" object, without outer braces or a trailing comma.
    QByteArray texts;
};

// Builds a new list on each call, so a case can edit its copy and the next case starts from valid
// files again. The refusal cases search these texts for exact fragments, so rewording one here
// means updating the cases that quote it.
QList<LanguageFile> conventionFiles()
{
    // In these raw literals \n stays a backslash and an n, and becomes a line break only when the
    // JSON is read. The German and Portuguese "Status:" equal the English text and need their
    // entry in kConventionSameAsEnglish, while "Mnemark" and "A4" are the same in the full files
    // without being listed. Portuguese may say "eliminar" in cloudDeleteFailed because the
    // Brazilian file replaces that text with one using "excluir".
    return {
        {"en", R"("className": "AppLocalizationsEn")",
         R"("actionNewFile": "New file", "appTitle": "Mnemark",)"
         R"("cloudDeleteFailed": "Could not delete this item.",)"
         R"("cloudReconnect": "Reconnect ${provider}", "menuPreferences": "Preferences...",)"
         R"("pdfExportPageSizeA4": "A4",)"
         R"("uiCardsDue": {"one": "1 card due", "other": "${count} cards due"},)"
         R"("uiDiscardEditorChanges": "Discard editor changes?",)"
         R"("uiOneDriveConfigurationHelp": "Build Mnemark with an id:\nMK_ONEDRIVE_CLIENT_ID=<id>)"
         R"(\n\nRegister http://localhost and mnemark://oauth.",)"
         R"("uiSimpleOutlinePatternHelp": "* any text, ? one character, {*} or {?} outline title",)"
         R"("uiStatus": "Status:")"},
        {"de", R"("className": "AppLocalizationsDe")",
         R"("actionNewFile": "Neue Datei", "appTitle": "Mnemark",)"
         R"("cloudDeleteFailed": "Dieses Element konnte nicht gelöscht werden.",)"
         R"("cloudReconnect": "Verbinden Sie ${provider}", "menuPreferences": "Einstellungen...",)"
         R"("pdfExportPageSizeA4": "A4",)"
         R"("uiCardsDue": {"one": "1 fällige Karte", "other": "${count} fällige Karten"},)"
         R"("uiDiscardEditorChanges": "Änderungen im Editor verwerfen?",)"
         R"("uiOneDriveConfigurationHelp": "Erstellen Sie Mnemark mit einer ID:\n)"
         R"(MK_ONEDRIVE_CLIENT_ID=<ID>\n\nRegistrieren Sie http://localhost und mnemark://oauth.",)"
         R"("uiSimpleOutlinePatternHelp":)"
         R"( "* beliebiger Text, ? ein Zeichen, {*} oder {?} als Gliederungstitel",)"
         R"("uiStatus": "Status:")"},
        {"es", R"("className": "AppLocalizationsEs")",
         R"("actionNewFile": "Nuevo archivo", "appTitle": "Mnemark",)"
         R"("cloudDeleteFailed": "No se pudo eliminar este elemento.",)"
         R"("cloudReconnect": "Reconecta ${provider}", "menuPreferences": "Preferencias...",)"
         R"("pdfExportPageSizeA4": "A4",)"
         R"("uiCardsDue": {"one": "1 tarjeta pendiente", "other": "${count} tarjetas pendientes"},)"
         R"("uiDiscardEditorChanges": "¿Descartar los cambios del editor?",)"
         R"("uiOneDriveConfigurationHelp": "Compila Mnemark con un id:\nMK_ONEDRIVE_CLIENT_ID=<id>)"
         R"(\n\nRegistra http://localhost y mnemark://oauth.",)"
         R"("uiSimpleOutlinePatternHelp":)"
         R"( "* cualquier texto, ? un carácter, {*} o {?} como título del esquema",)"
         R"("uiStatus": "Estado:")"},
        {"fr", R"("className": "AppLocalizationsFr")",
         R"("actionNewFile": "Nouveau fichier", "appTitle": "Mnemark",)"
         R"("cloudDeleteFailed": "Impossible de supprimer cet élément.",)"
         R"("cloudReconnect": "Reconnectez ${provider}", "menuPreferences": "Préférences...",)"
         R"("pdfExportPageSizeA4": "A4",)"
         R"("uiCardsDue": {"one": "1 carte à réviser", "other": "${count} cartes à réviser"},)"
         R"("uiDiscardEditorChanges": "Annuler les modifications de l’éditeur ?",)"
         R"("uiOneDriveConfigurationHelp": "Compilez Mnemark avec un identifiant :\n)"
         R"(MK_ONEDRIVE_CLIENT_ID=<id>\n\nEnregistrez http://localhost et mnemark://oauth.",)"
         R"("uiSimpleOutlinePatternHelp":)"
         R"( "* tout texte, ? un caractère, {*} ou {?} comme titre du plan",)"
         R"("uiStatus": "État :")"},
        {"pt", R"("className": "AppLocalizationsPt")",
         R"("actionNewFile": "Novo arquivo", "appTitle": "Mnemark",)"
         R"("cloudDeleteFailed": "Não foi possível eliminar este item.",)"
         R"("cloudReconnect": "Reconecte ${provider}", "menuPreferences": "Preferências...",)"
         R"("pdfExportPageSizeA4": "A4",)"
         R"("uiCardsDue": {"one": "1 cartão pendente", "other": "${count} cartões pendentes"},)"
         R"("uiDiscardEditorChanges": "Descartar as alterações do editor?",)"
         R"("uiOneDriveConfigurationHelp": "Compile o Mnemark com um id:\n)"
         R"(MK_ONEDRIVE_CLIENT_ID=<id>\n\nRegistre http://localhost e mnemark://oauth.",)"
         R"("uiSimpleOutlinePatternHelp":)"
         R"( "* qualquer texto, ? um caráter, {*} ou {?} como título do esquema",)"
         R"("uiStatus": "Status:")"},
        {"pt_BR", R"("className": "AppLocalizationsPtBr", "extends": "pt")",
         R"("cloudDeleteFailed": "Não foi possível excluir este item.",)"
         R"("uiSimpleOutlinePatternHelp":)"
         R"( "* qualquer texto, ? um caractere, {*} ou {?} como título do esquema")"},
    };
}

// A line starting with # is a comment; other lines give a key and the locales whose text may equal
// English. Brazilian Portuguese takes "Status:" from pt and is not listed itself.
const QByteArray kConventionSameAsEnglish = "# loanwords\nuiStatus de pt\n";

// Turns the parts into the name and content pairs that generate() takes, in the same order. For
// "de" the name is app_localizations_de.json and the content begins {"localeName": "de",
// "className": "AppLocalizationsDe", "texts": {.
QList<std::pair<QString, QByteArray>> assemble(const QList<LanguageFile> &files)
{
    QList<std::pair<QString, QByteArray>> variants;
    for (const LanguageFile &file : files) {
        variants.append({"app_localizations_" + file.locale + ".json",
                         R"({"localeName": ")" + file.locale.toUtf8() + R"(", )" + file.head +
                             R"(, "texts": {)" + file.texts + "}}"});
    }
    return variants;
}

} // namespace

// The control for the next test: since the unchanged files are accepted, a refusal there comes
// from the one replaced fragment.
TEST(MkGenerateLocalizations, AcceptsTranslationsThatKeepTheConventions)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const GeneratorRun run =
        generate(kConventionKeys, assemble(conventionFiles()), kConventionSameAsEnglish);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

// Each case replaces one fragment in one language file. The error output must then name the file,
// the key and the broken rule, so that a translator can find the place.
TEST(MkGenerateLocalizations, RefusesTranslationsThatBreakAConvention)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case
    {
        const char *what;
        const char *locale;
        // Must occur in the texts of the chosen locale as written here, quotes and spaces
        // included; the loop checks this.
        QByteArray from;
        // May be empty, which deletes the fragment and so removes a whole entry.
        QByteArray to;
        // The key as the message shows it. For a plural pair the form follows in parentheses, as
        // in "uiCardsDue (other)".
        const char *key;
        const char *expectedError;
    };
    // With ${count} gone, the German plural uses no slot while the English one uses count, hence
    // "uses the slots {}, English {count}". The extra Brazilian key is inserted before
    // cloudDeleteFailed, so both Brazilian entries remain and the addition is the single fault.
    // "ELIMINAR" tests that the European Portuguese word is found in capitals; in
    // uiDiscardEditorChanges it is refused, because no Brazilian entry replaces that text.
    const QList<Case> cases = {
        {"a German key missing", "de", R"("actionNewFile": "Neue Datei", )", "",
         "actionNewFile", "missing keys"},
        {"the count dropped from a plural form", "de", R"("${count} fällige Karten")",
         R"("fällige Karten")", "uiCardsDue (other)", "uses the slots {}, English {count}"},
        {"a slot that is no argument", "de", "${provider}", "${name}", "cloudReconnect",
         "slot ${name} is not an argument"},
        {"a singular form without the digit 1", "de", R"("1 fällige Karte")",
         R"("eine fällige Karte")", "uiCardsDue (one)", "must hold the digit 1"},
        {"no space before a French question mark", "fr",
         R"("Annuler les modifications de l’éditeur ?")", R"("Supprimer?")",
         "uiDiscardEditorChanges", "French puts a space before '?'"},
        {"no space before a French colon", "fr", R"("État :")", R"("État:")", "uiStatus",
         "French puts a space before ':'"},
        {"a Spanish question without its opening mark", "es", "¿Descartar", "Descartar",
         "uiDiscardEditorChanges", "opens with"},
        {"a trailing blank", "es", R"("Nuevo archivo")", R"("Nuevo archivo ")", "actionNewFile",
         "begins or ends with white space"},
        {"a line break outside the OneDrive help", "de", R"("Neue Datei")", R"("Neue\nDatei")",
         "actionNewFile", "holds a line break"},
        {"a product name translated", "fr", "Compilez Mnemark", "Compilez l’application",
         "uiOneDriveConfigurationHelp", "Mnemark must stand unchanged"},
        {"the ellipsis of another kind", "de", R"("Einstellungen...")", R"("Einstellungen…")",
         "menuPreferences", "must end with '...'"},
        {"a 21st Brazilian key", "pt_BR", R"("cloudDeleteFailed")",
         R"("actionNewFile": "Novo arquivo", "cloudDeleteFailed")", "actionNewFile",
         "is not one of the entries"},
        {"a Brazilian entry missing", "pt_BR", R"("cloudDeleteFailed": "Não foi possível excluir este item.",)",
         "", "cloudDeleteFailed", "missing the Brazilian entry"},
        {"a shared text altered in Spanish", "es", R"("pdfExportPageSizeA4": "A4")",
         R"("pdfExportPageSizeA4": "A 4")", "pdfExportPageSizeA4", "must read as in every language"},
        {"a Spanish text equal to English and not listed", "es", R"("Preferencias...")",
         R"("Preferences...")", "menuPreferences", "is the same as English"},
        {"a European Portuguese word outside the Brazilian entries", "pt", R"("Novo arquivo")",
         R"("Novo ficheiro")", "actionNewFile", "'ficheiro' is European Portuguese"},
        {"a European Portuguese word in another inflection and case", "pt",
         R"("Descartar as alterações do editor?")", R"("ELIMINAR as alterações do editor?")",
         "uiDiscardEditorChanges", "is European Portuguese"},
    };
    for (const Case &c : cases) {
        QList<LanguageFile> files = conventionFiles();
        // The reference must not be const: the edit has to land in the list that assemble() reads
        // below.
        for (LanguageFile &file : files) {
            // Compares the whole locale, so a case for "pt" leaves the "pt_BR" file alone.
            if (file.locale == QLatin1String(c.locale)) {
                const QByteArray before = file.texts;
                file.texts.replace(c.from, c.to);
                // Stops the whole test if nothing was replaced. Otherwise the script would get
                // valid files and the failure would look like a missing check in the script
                // instead of an outdated fragment.
                ASSERT_NE(file.texts, before) << c.what << ": the fixture text was not found";
            }
        }
        const GeneratorRun run = generate(kConventionKeys, assemble(files), kConventionSameAsEnglish);
        EXPECT_NE(run.exitCode, 0) << c.what;
        // Includes the extension, so that app_localizations_pt.json is not matched by a message
        // about app_localizations_pt_BR.json.
        const QString file = QStringLiteral("app_localizations_%1.json").arg(QLatin1String(c.locale));
        EXPECT_TRUE(run.errors.contains(file)) << c.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.key)))
            << c.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expectedError)))
            << c.what << ": " << run.errors.toStdString();
    }
}

// The language files are valid and the list of allowed equal texts is wrong: a misspelt key, an
// unknown locale, or no locale at all.
TEST(MkGenerateLocalizations, RefusesAListOfTextsSameAsEnglishThatNamesNoKey)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // The temporary list lives until the loop ends because it is the range expression itself, so
    // the references bound from it stay valid.
    for (const auto &[list, expectedError] :
         QList<std::pair<QByteArray, const char *>>{{"uiStatuss de\n", "uiStatuss is not a key"},
                                                     {"uiStatus xx\n", "unknown locale xx"},
                                                     {"uiStatus\n", "names no locale"}}) {
        // These lists replace the usual one, so the German and Portuguese "Status:" are no longer
        // allowed either. The checks below therefore ask for the list's own message, not just a
        // failure.
        const GeneratorRun run = generate(kConventionKeys, assemble(conventionFiles()), list);
        EXPECT_NE(run.exitCode, 0) << list.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("same_as_english.txt:1")))
            << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(expectedError))) << run.errors.toStdString();
    }
}

namespace {

// Japanese, Korean and the two Chinese variants, complete: Traditional Chinese lists only the
// texts that differ from Simplified Chinese.
const QByteArray kAsianKeys = "actionNewFolder\nappTitle\nmenuFile\nuiBack\nuiCancel\nuiToday\n";

// Traditional Chinese must stay last, because the accepting test appends a text through
// files.last(). It gives one of the six texts and takes the other five from "zh".
QList<LanguageFile> asianFiles()
{
    return {
        {"en", R"("className": "AppLocalizationsEn")",
         R"("actionNewFolder": "New folder", "appTitle": "Mnemark", "menuFile": "File",)"
         R"("uiBack": "Back", "uiCancel": "Cancel", "uiToday": "Today")"},
        {"ja", R"("className": "AppLocalizationsJa")",
         R"("actionNewFolder": "新規フォルダー", "appTitle": "Mnemark", "menuFile": "ファイル",)"
         R"("uiBack": "戻る", "uiCancel": "キャンセル", "uiToday": "今日")"},
        {"ko", R"("className": "AppLocalizationsKo")",
         R"("actionNewFolder": "새 폴더", "appTitle": "Mnemark", "menuFile": "파일",)"
         R"("uiBack": "뒤로", "uiCancel": "취소", "uiToday": "오늘")"},
        {"zh", R"("className": "AppLocalizationsZh")",
         R"("actionNewFolder": "新建文件夹", "appTitle": "Mnemark", "menuFile": "文件",)"
         R"("uiBack": "返回", "uiCancel": "取消", "uiToday": "今天")"},
        {"zh_Hant", R"("className": "AppLocalizationsZhHant", "extends": "zh")",
         R"("actionNewFolder": "新增資料夾")"},
    };
}

} // namespace

TEST(MkGenerateLocalizations, AcceptsCompleteAsianVariants)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QList<LanguageFile> files = asianFiles();
    // Runs without a list of texts equal to English; the title "Mnemark" is accepted in these
    // languages all the same.
    const GeneratorRun run = generate(kAsianKeys, assemble(files));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The back label may read as in Simplified Chinese, or differ.
    files.last().texts += R"(, "uiBack": "返回")";
    // Tests the exception for uiBack: this file may repeat the Simplified text, whereas the next
    // test has the same repetition refused for uiToday.
    const GeneratorRun withBack = generate(kAsianKeys, assemble(files));
    EXPECT_EQ(withBack.exitCode, 0) << withBack.errors.toStdString();
}

// Works like the European convention test: one fragment is replaced in one file, and file, key and
// rule must appear in the errors.
TEST(MkGenerateLocalizations, RefusesAsianVariantsThatBreakAConvention)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case
    {
        const char *what;
        const char *locale;
        // Has to match the texts of that locale exactly, as the loop asserts before running the
        // script.
        QByteArray from;
        QByteArray to;
        const char *key;
        const char *expectedError;
    };
    // For the missing Traditional text the folder entry is swapped for uiBack, which may be
    // listed, so the absent entry is the only fault. "Flie" and "Tdoay" differ from the English
    // "File" and "Today", so a comparison with English would let them through; they are caught
    // because the text has no character of the language's own script.
    const QList<Case> cases = {
        {"Traditional Chinese listing a text it takes from Simplified Chinese", "zh_Hant",
         R"("新增資料夾")", R"("新增資料夾", "uiToday": "今天")", "uiToday",
         "shows the Simplified Chinese text"},
        {"a Traditional text missing", "zh_Hant", R"("actionNewFolder": "新增資料夾")",
         R"("uiBack": "返回")", "actionNewFolder", "missing Traditional texts"},
        {"a Traditional text equal to the Simplified one", "zh_Hant", "新增資料夾", "新建文件夹",
         "actionNewFolder", "is the same as in zh"},
        {"an ASCII question mark in Chinese", "zh", R"("取消")", R"("取消?")", "uiCancel",
         "full-width form of '?'"},
        {"an ASCII comma in Traditional Chinese", "zh_Hant", "新增資料夾", "新增,資料夾",
         "actionNewFolder", "full-width form of ','"},
        {"a Korean text equal to English and not listed", "ko", R"("취소")", R"("Cancel")",
         "uiCancel", "is the same as English"},
        {"a Japanese text that is misspelt English", "ja", R"("ファイル")", R"("Flie")", "menuFile",
         "holds no kana or Han character"},
        {"a Korean text without Hangul", "ko", R"("오늘")", R"("Tdoay")", "uiToday",
         "holds no Hangul character"},
    };
    for (const Case &c : cases) {
        QList<LanguageFile> files = asianFiles();
        for (LanguageFile &file : files) {
            if (file.locale == QLatin1String(c.locale)) {
                const QByteArray before = file.texts;
                file.texts.replace(c.from, c.to);
                // Ends the test on a fragment that matched nothing, since the unchanged files
                // would be accepted.
                ASSERT_NE(file.texts, before) << c.what << ": the fixture text was not found";
            }
        }
        const GeneratorRun run = generate(kAsianKeys, assemble(files));
        EXPECT_NE(run.exitCode, 0) << c.what;
        // The full file name tells "zh" from "zh_Hant" in the messages.
        const QString file = QStringLiteral("app_localizations_%1.json").arg(QLatin1String(c.locale));
        EXPECT_TRUE(run.errors.contains(file)) << c.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.key)))
            << c.what << ": " << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.expectedError)))
            << c.what << ": " << run.errors.toStdString();
    }
}
