// The highlighter bundle's rewrites of highlight.js, run in the program's script engine against
// what the library itself does on the same expressions and texts.
#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QJsonArray>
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

// The probe's differences(...) answers the number of checks it made, a line end, then the
// differences it found, of which there must be none.
void expectNoRewriteDifferences(QJSEngine &engine, const QJSValueList &arguments, int fewestChecks)
{
    const QJSValue api = engine.globalObject().property(QStringLiteral("mkRewriteProbe"));
    const QString answer = api.property(QStringLiteral("differences")).callWithInstance(api, arguments).toString();
    const qsizetype lineEnd = answer.indexOf(QLatin1Char('\n'));
    ASSERT_GT(lineEnd, 0) << answer.toStdString();
    EXPECT_GT(answer.left(lineEnd).toInt(), fewestChecks);
    EXPECT_EQ(answer.mid(lineEnd + 1), QString());
}

} // namespace

TEST(HighlightRewritesTest, AnEndRuleTriedInPlaceAnswersAsOnTheRestOfTheCode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Every rule is also made again from its own source, and from that one's, as highlight.js
    // makes its expressions: the script engine reads each slash of such a source back escaped
    // once more. Every place of every text is tried.
    const auto engine = loadRewriteProbe(folder, QStringLiteral("tools/highlight/mk_end_rule_in_place.js"), R"js(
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
)js");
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
    expectNoRewriteDifferences(*engine,
                               {engine->toScriptValue(patterns), engine->toScriptValue(flagSets),
                                engine->toScriptValue(texts)},
                               5000);
}

TEST(HighlightRewritesTest, AGroupRepeatedAFixedNumberOfTimesMatchesAsItsCopies)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // "(X){n}" against n - 1 copies of X without captures and then "(X)": the index, the text and
    // every capture of each match, searched from every place of every text.
    const auto engine = loadRewriteProbe(folder, QStringLiteral("tools/highlight/mk_group_copies.js"), R"js(
function mkShownMatch(match) {
  if (match === null) return "none";
  const parts = [match.index];
  for (let i = 0; i < match.length; ++i) parts.push(match[i] === undefined ? "<unset>" : match[i]);
  return JSON.stringify(parts);
}
this.mkRewriteProbe = {
  differences(cases, texts) {
    const out = [];
    let checks = 0;
    for (const [before, group, count] of cases) {
      const repeated = new RegExp(before + "(" + group + "){" + count + "}", "gm");
      const copied = new RegExp(before + mkGroupCopiesWithoutCaptures(group, count - 1) + "(" + group + ")", "gm");
      for (const text of texts) {
        for (let index = 0; index <= text.length; ++index) {
          ++checks;
          repeated.lastIndex = index;
          copied.lastIndex = index;
          const expected = mkShownMatch(repeated.exec(text));
          const actual = mkShownMatch(copied.exec(text));
          if (expected !== actual) {
            out.push(JSON.stringify(group) + " " + count + " times from " + index + " of "
                     + JSON.stringify(text) + ": " + actual + " instead of " + expected);
          }
        }
      }
    }
    return checks + "\n" + out.slice(0, 20).join("\n");
  },
};
)js");
    ASSERT_TRUE(engine);
    // A comment's three words in a row, as highlight.js builds the expression.
    const QString word = QStringLiteral(
        "(?:I|a|is|so|us|to|at|if|in|it|on|[A-Za-z]+['](d|ve|re|ll|t|s|n)|[A-Za-z]+[-][a-z]+|"
        "[A-Za-z][a-z]{2,})[.]?[:]?([.][ ]|[ ])");
    const QJsonArray cases = {
        QJsonArray{QStringLiteral("[ ]+"), word, 3},
        QJsonArray{QString(), QStringLiteral("(a|ab)(c|bcd)"), 2}, // backtracking into a copy
        QJsonArray{QString(), QStringLiteral("(a|ab)(c|bcd)"), 3},
        QJsonArray{QString(), QStringLiteral("a\\(|[(]b|\\\\"), 2}, // escaped and classed parentheses
        QJsonArray{QString(), QStringLiteral("x(y)?z?"), 3},        // a capture the last round may skip
        QJsonArray{QString(), QStringLiteral("(?=(a))a"), 3},       // a capture in a look-ahead
        QJsonArray{QString(), QStringLiteral("[\\]()](?<n>b)?"), 2}, // a bracket in a class, a named group
        QJsonArray{QStringLiteral("\\b"), QStringLiteral("(?:(\\w)\\w*)[ ]"), 2},
    };
    const QStringList texts = {
        QStringLiteral("  I am a cat. it is so. we'd go: a no-way done.  The end of it. "),
        QStringLiteral("abcd abbcd ababcdc a(a( (b\\\\ xyzxxyz xyxy aaaa ]b)(b]] ?(b :]b Ab cd ef "),
    };
    expectNoRewriteDifferences(
        *engine, {engine->toScriptValue(cases.toVariantList()), engine->toScriptValue(texts)}, 1000);
}
