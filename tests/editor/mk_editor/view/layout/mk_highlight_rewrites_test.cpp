// The highlighter bundle's rewrites of highlight.js, run in the program's script engine against
// what the library itself does on the same expressions and texts.
#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// `script` and the code of the test, loaded as a bundle whose API is mkRewriteProbe.
std::unique_ptr<QJSEngine> loadRewriteProbe(const QTemporaryDir &folder, const QString &script,
                                            const QByteArray &probe)
{
    QFile source(mkTestSourcePath(script));
    if (!source.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << script.toStdString();
        return nullptr;
    }
    const QString path = folder.filePath(QStringLiteral("probe.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write the probe";
        return nullptr;
    }
    // highlight.js's own test of an end rule against the rest of the code.
    file.write("function startsWith(re, lexeme) {\n"
               "  const match = re && re.exec(lexeme);\n"
               "  return match && match.index === 0;\n"
               "}\n");
    file.write(source.readAll());
    file.write("\n");
    file.write(probe);
    file.close();
    return mkLoadScriptBundle(path, QStringLiteral("mkRewriteProbe"), QStringLiteral("Probing"),
                              QStringLiteral("test"));
}

} // namespace

TEST(HighlightRewritesTest, AnEndRuleTriedInPlaceAnswersAsOnTheRestOfTheCode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Every rule is also made again from its own source, and from that one's, as highlight.js
    // makes its expressions: the script engine reads each slash of such a source back escaped
    // once more. Every place of every text is tried.
    const auto engine = loadRewriteProbe(folder, QStringLiteral("tools/highlight/mk_end_rule_in_place.js"), R"(
this.mkRewriteProbe = {
  differences(patterns, flagSets, texts) {
    const out = [];
    let checks = 0;
    for (const pattern of patterns) {
      for (const flags of flagSets) {
        let re = new RegExp(pattern, flags);
        for (let generation = 0; generation < 3; ++generation) {
          for (const text of texts) {
            for (let index = 0; index <= text.length; ++index) {
              ++checks;
              const inPlace = mkEndRuleMatchesAt(re, text, index);
              const onTheRest = Boolean(startsWith(re, text.substring(index)));
              if (inPlace !== onTheRest) {
                out.push(JSON.stringify(pattern) + " /" + flags + " made " + generation
                         + " times again, at " + index + " of " + JSON.stringify(text)
                         + ": " + inPlace + " in place, " + onTheRest + " on the rest");
              }
            }
          }
          re = new RegExp(re.source, flags);
        }
      }
    }
    return checks + "\n" + out.slice(0, 20).join("\n");
  },
};
)");
    ASSERT_TRUE(engine);
    const QStringList patterns = {
        QStringLiteral("\\*/"),          // a block comment's end
        QStringLiteral("\\*\\/"),        // the same with its slash escaped
        QStringLiteral("</?[a-z]+>"),    // a tag's end
        QStringLiteral("/[gimsuy]*"),    // a regular expression literal's end
        QStringLiteral("[/]x"),          // a slash in a class
        QStringLiteral("[\\\\/]+"),      // a backslash and a slash in a class
        QStringLiteral("\\\\/"),         // a backslash, then a slash
        QStringLiteral("^=end"),         // a line start
        QStringLiteral("\\b/|x\\b"),     // word boundaries
        QStringLiteral("(?=/)|;"),       // a look-ahead and an empty match
        QStringLiteral("$"),
        QStringLiteral("(;)|(\\))|(x)"), // groups of its own before the probe's
        QStringLiteral("\\B|\\b"),       // the end of a mode that gives none
    };
    const QStringList flagSets = {QStringLiteral("m"), QStringLiteral("im")};
    const QStringList texts = {
        QStringLiteral("a/b*/c\\/d\n=end /* x */ </a> x/y\\/;\r\n*\\/ A*/"),
        QStringLiteral("/gi; re\\\\/ [/]x //\u2028=end)x"),
    };
    const QJSValue api = engine->globalObject().property(QStringLiteral("mkRewriteProbe"));
    const QString answer = api.property(QStringLiteral("differences"))
                               .callWithInstance(api, {engine->toScriptValue(patterns),
                                                       engine->toScriptValue(flagSets),
                                                       engine->toScriptValue(texts)})
                               .toString();
    const qsizetype lineEnd = answer.indexOf(QLatin1Char('\n'));
    ASSERT_GT(lineEnd, 0) << answer.toStdString();
    EXPECT_GT(answer.left(lineEnd).toInt(), 5000);
    EXPECT_EQ(answer.mid(lineEnd + 1), QString());
}
