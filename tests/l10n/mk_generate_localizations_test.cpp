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
    int exitCode = -1;
    QString errors;
};

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

GeneratorRun generate(const QByteArray &keys, const QList<std::pair<QString, QByteArray>> &variants)
{
    GeneratorRun run;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return run;
    QTemporaryDir folder;
    write(folder.filePath("keys.txt"), keys);
    QStringList arguments = {mkTestSourcePath(QStringLiteral("l10n/mk_generate_localizations.py")),
                             "--keys", folder.filePath("keys.txt"), "--output",
                             folder.filePath("out")};
    for (const auto &[name, content] : variants) {
        write(folder.filePath(name), content);
        arguments.append(folder.filePath(name));
    }
    QProcess process;
    process.start(python, arguments);
    process.waitForFinished(30000);
    run.exitCode = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

const QByteArray kKeys = "appTitle\n"
                         "cloudReconnect(provider: text)\n"
                         "uiCardsDue(count: integer) plural count\n"
                         "uiUseQueryWhereTheSearchTextShouldAppear(query: text) braces-as-text\n";

QByteArray english(const QByteArray &texts)
{
    return R"({"localeName": "en", "className": "AppLocalizationsEn", "texts": {)" + texts + "}}";
}

const QByteArray kCompleteTexts =
    R"("appTitle": "Mnemark", "cloudReconnect": "Reconnect ${provider}",)"
    R"("uiCardsDue": {"one": "1 card due", "other": "${count} cards due"},)"
    R"("uiUseQueryWhereTheSearchTextShouldAppear":)"
    R"( "Use {query} where the search text should appear.")";

} // namespace

TEST(MkGenerateLocalizations, AcceptsCompleteFilesAndInheritingVariants)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const GeneratorRun run = generate(
        kKeys, {{"app_localizations_en.json", english(kCompleteTexts)},
                {"app_localizations_pt.json",
                 R"({"localeName": "pt", "className": "AppLocalizationsPt",)"
                 R"( "untranslatedTextsFrom": "en", "texts": {"appTitle": "Mnemark"}})"},
                {"app_localizations_pt_BR.json",
                 R"({"localeName": "pt_BR", "className": "AppLocalizationsPtBr",)"
                 R"( "extends": "pt", "texts": {"cloudReconnect": "Reconecte ${provider}"}})"}});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST(MkGenerateLocalizations, RefusesFaultyLanguageFiles)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case
    {
        const char *what;
        QByteArray texts;
        const char *expectedError;
    };
    const QByteArray withoutTitle =
        R"("cloudReconnect": "Reconnect ${provider}",)"
        R"("uiCardsDue": {"one": "1 card due", "other": "${count} cards due"},)"
        R"("uiUseQueryWhereTheSearchTextShouldAppear": "x")";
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

TEST(MkGenerateLocalizations, RefusesFaultyKeyLists)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const QList<std::pair<QByteArray, const char *>> cases = {
        {"appTitle\nappTitle\n", "declared twice"},
        {"uiCardsDue(count: number)\n", "unknown kind"},
        {"uiCardsDue(count: text) plural count\n", "not an integer argument"},
        {"uiCardsDue(count: integer, count: integer)\n", "declared twice"},
        {"UiCardsDue\n", "not lower camel case"},
        {"appTitle braces-as-text\n", "only for messages with arguments"},
    };
    for (const auto &[keys, expectedError] : cases) {
        const GeneratorRun run = generate(keys, {{"app_localizations_en.json", english("")}});
        EXPECT_NE(run.exitCode, 0) << keys.toStdString();
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(expectedError)))
            << keys.toStdString() << ": " << run.errors.toStdString();
    }
}
