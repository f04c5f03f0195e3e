/*
 * Checks the path from code text to coloured spans: a language name is normalised, a JavaScript
 * bundle run by the engine answers with a compact list of numbers, the numbers are decoded into
 * nodes, and the nodes become a tree of styled runs or, for long code, style runs. Results are
 * held in a cache that the tests share, so those that depend on a fresh entry use code made
 * unique. Other tests drive the engine directly, on its thread and with code cut into pieces. Some
 * give it a small bundle written to a temporary folder, so that its answers are known.
 */
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"
#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "support/mk_test_paths.h"

#include "foundation/mk_exceptions.h"

#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The size is a parameter because the style is part of the cache key: another size makes a
// separate entry for the same code.
MkTextStyle codeStyle(double size = 15)
{
    MkTextStyle style;
    style.fontFamily = QStringLiteral("Consolas");
    style.fontSize = size;
    style.height = 1.45;
    return style;
}

QString treeText(const MkInlineSpan::Ptr &tree)
{
    return tree ? tree->plainText() : QString();
}

// The child run that holds `text`, or none.
MkInlineSpan::Ptr runWithText(const MkInlineSpan::Ptr &tree, const QString &text)
{
    // Only direct children are searched and the text must match in full, so a test that finds its
    // text also shows that the highlighter gave it a run of its own. The tree must not be null.
    for (const MkInlineSpan::Ptr &child : tree->children()) {
        if (child->ownText() == text) {
            return child;
        }
    }
    return nullptr;
}

// A unique code text per test, so the process-wide cache of one test does not serve another.
QString uniqueCode(const QString &body)
{
    static int counter = 0;
    // The counter goes into a trailing line comment, so the body before it keeps its own runs in
    // the C-like languages used here. The added line break also makes the code at least two lines
    // long.
    return body + QStringLiteral("\n// ") + QString::number(++counter);
}

// Writes a stand-in highlighter bundle into `folder`: `lengths` is the body of its
// highlightLengths(code, language), `classes` the class names it knows.
QString writeStandInBundle(const QTemporaryDir &folder, const char *lengths, const char *classes)
{
    const QString path = folder.filePath(QStringLiteral("bundle.js"));
    QFile file(path);
    // A failed open gives an empty path, which the callers assert on before they make an engine.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The file is flushed and closed when the local QFile is destroyed on return, so the bundle is
    // complete by the time a caller has the path. Both arguments are pasted in as JavaScript
    // source: lengths as a whole function body, classes as an array expression.
    file.write(QByteArray(R"(this.mkHighlight = {
  grammarNames() { return ["probe"]; },
  registerLanguage() {},
  highlight() { return "[]"; },
  highlightLengths(code, language) { )") + lengths + " },\n  classNames() { return " + classes
               + "; },\n};");
    return path;
}

} // namespace

TEST(CodeHighlighterTest, LanguageNamesAreNormalised)
{
    // Surrounding white space and a byte order mark are dropped and case is ignored; the names of
    // the C and C++ family share the cpp grammar. A name of blanks alone gives nullopt, the same
    // as no name.
    const struct {
        std::optional<QString> given;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral(" C++ "), QStringLiteral("cpp")},
        {QStringLiteral("Cc"), QStringLiteral("cpp")},
        {QStringLiteral("HXX"), QStringLiteral("cpp")},
        {QStringLiteral("c"), QStringLiteral("cpp")},
        {QStringLiteral("H"), QStringLiteral("cpp")},
        {QStringLiteral("cplusplus"), QStringLiteral("cpp")},
        {QStringLiteral(" CSharp "), QStringLiteral("csharp")},
        {QStringLiteral("\uFEFFPython\t"), QStringLiteral("python")},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(mkNormalizeCodeLanguage(testCase.given), testCase.expected)
            << testCase.given.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(CodeHighlighterTest, CSharpInMixedCaseUsesTheCSharpGrammar)
{
    const QString code = uniqueCode(QStringLiteral("public class Card { }"));
    // The raw name goes in with its spaces and capitals, so the span builder has to normalise it
    // itself before it picks a grammar.
    const MkInlineSpan::Ptr tree = highlightCodeSpan(codeStyle(), code, QStringLiteral(" CSharp "));
    ASSERT_TRUE(tree);
    const MkInlineSpan::Ptr keyword = runWithText(tree, QStringLiteral("public"));
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->style()->color, MkArgb(0xFFD73A49));
}

TEST(CodeHighlighterTest, ARequestIsAnsweredFromTheHighlighterThreadAndThenCached)
{
    const QString code = uniqueCode(QStringLiteral("public class Card { }"));
    int answers = 0;
    // The engine's thread is held busy, so that the requests are not answered within their wait.
    QSemaphore busy;
    // The wait ends after 10 seconds even without a release, so a failed test does not hold up the
    // shared engine for good.
    MkHighlightJsEngine::instance().postToEngineThread([&busy] { busy.tryAcquire(1, 10000); },
                                                       [] {});
    EXPECT_FALSE(mkHighlightCodeSpanOrRequest(codeStyle(), code, QStringLiteral("cs"),
                                              [&answers] { ++answers; }));
    // A second build while the first is under way waits for the same answer.
    EXPECT_FALSE(mkHighlightCodeSpanOrRequest(codeStyle(), code, QStringLiteral("cs"),
                                              [&answers] { ++answers; }));
    busy.release();
    const QDeadlineTimer deadline(60000);
    // The answers arrive through this thread's event loop, so it has to be run here; plain
    // sleeping would leave the count at 0. The deadline turns a lost answer into a failure rather
    // than a hang.
    while (answers < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(answers, 2);
    const MkInlineSpan::Ptr tree = mkHighlightCodeSpanOrRequest(codeStyle(), code,
                                                                QStringLiteral("cs"), {});
    ASSERT_TRUE(tree);
    // The same pointer shows that both functions read one cache entry.
    EXPECT_EQ(tree.get(), highlightCodeSpan(codeStyle(), code, QStringLiteral("cs")).get());
    EXPECT_EQ(runWithText(tree, QStringLiteral("public"))->style()->color, MkArgb(0xFFD73A49));
    EXPECT_FALSE(mkHighlightCodeSpanOrRequest(codeStyle(), code, std::nullopt, {}));
}

TEST(CodeHighlighterTest, TheEngineRunsItsWorkOnAThreadOfItsOwn)
{
    // A stand-in bundle that takes note of the thread its engine was made on.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The bundle answers with the code's length as its one number, so "abc" gives [3], a single
    // text node of three characters.
    const QString path =
        writeStandInBundle(folder, R"(return "[" + code.length + "]";)", "[]");
    ASSERT_FALSE(path.isEmpty());
    MkHighlightJsEngine engine(path);
    QThread *workedOn = nullptr;
    QThread *doneOn = nullptr;
    // The first function runs on the engine's thread and the second, after it, on the thread that
    // posted. Waiting for doneOn therefore also makes workedOn ready to read.
    engine.postToEngineThread([&workedOn] { workedOn = QThread::currentThread(); },
                              [&doneOn] { doneOn = QThread::currentThread(); });
    const QDeadlineTimer deadline(60000);
    while (!doneOn && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(workedOn);
    EXPECT_NE(workedOn, QThread::currentThread());
    EXPECT_EQ(doneOn, QThread::currentThread());
    EXPECT_TRUE(engine.isAvailable());
    EXPECT_EQ(engine.parse(QStringLiteral("abc"), QStringLiteral("probe")).size(), 1);

    // Work run while waiting runs there too, and its failure is raised here.
    QThread *ranOn = nullptr;
    engine.runOnEngineThread([&ranOn] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, workedOn);
    // The exception is thrown on the engine's thread and has to be carried over to the waiting
    // caller with its type kept.
    EXPECT_THROW(engine.runOnEngineThread([] { throw MkStateException(QStringLiteral("x")); }),
                 MkStateException);
}

TEST(CodeHighlighterTest, EveryGrammarOfTheBundleCompiles)
{
    MkHighlightJsEngine engine;
    ASSERT_TRUE(engine.isAvailable()) << MkHighlightJsEngine::defaultBundlePath().toStdString();
    const QStringList grammars = engine.grammarNames();
    // The count is fixed so that a missing or added grammar is noticed; the loop alone would pass
    // with an empty list.
    EXPECT_EQ(grammars.size(), 22);
    for (const QString &grammar : grammars) {
        // The name is made up for this test, so the parse depends on the registration made here
        // and not on one under the grammar's own name.
        const QString name = QStringLiteral("probe-") + grammar;
        engine.registerLanguage(name, grammar);
        // Parsing compiles the grammar's expressions; a construct V4 refuses raises here.
        EXPECT_NO_THROW(engine.parse(QStringLiteral("x = 1 // \"a\" <b>\n"), name))
            << grammar.toStdString();
    }
}

TEST(CodeHighlighterTest, SamplesEqualTheGoldenRunsOfNode)
{
    QFile file(mkTestFixturePath(QStringLiteral("highlight/golden.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray samples = QJsonDocument::fromJson(file.readAll()).array();
    // The count also catches a file that fails to parse: that gives an empty array, and the loop
    // below would check nothing.
    ASSERT_EQ(samples.size(), 8);
    MkHighlightJsEngine engine;
    for (const QJsonValue &value : samples) {
        const QJsonObject sample = value.toObject();
        const QString language = sample.value(QStringLiteral("language")).toString();
        engine.registerLanguage(language, sample.value(QStringLiteral("grammar")).toString());
        const QString code = sample.value(QStringLiteral("code")).toString();
        const QJsonArray golden = sample.value(QStringLiteral("nodes")).toArray();
        const QString json = engine.parseToJson(code, language);
        // Both sides are compared as parsed JSON, so key order and white space in the text do not
        // matter.
        EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).array(), golden) << language.toStdString();
        // The compact answer the editor reads gives the same tree.
        const QList<MkHighlightNode> parsed = engine.parse(code, language);
        const QList<MkHighlightNode> expected = MkHighlightJsEngine::decodeNodes(QJsonDocument(golden).toJson());
        // With both end iterators given, std::equal also fails when the two lists differ in
        // length.
        EXPECT_TRUE(std::equal(parsed.begin(), parsed.end(), expected.begin(), expected.end()))
            << language.toStdString();
    }
}

TEST(CodeHighlighterTest, ShellSessionClassesThePromptAndBashDoesNot)
{
    const QString code = QStringLiteral("$ ls -la");
    const MkInlineSpan::Ptr shell = highlightCodeSpan(codeStyle(), code, QStringLiteral("sh"));
    ASSERT_TRUE(shell);
    EXPECT_EQ(treeText(shell), code);
    const MkInlineSpan::Ptr prompt = runWithText(shell, QStringLiteral("$ "));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->style()->color, MkArgb(0xFF6A737D));
    // The prompt shares its colour with comments, so the missing italics are what tell it from
    // one.
    EXPECT_FALSE(prompt->style()->italic.value_or(false));

    const MkInlineSpan::Ptr bash = highlightCodeSpan(codeStyle(), code, QStringLiteral("bash"));
    ASSERT_TRUE(bash);
    // The dollar sign may be joined with the text around it, so the test looks for runs that
    // contain it rather than for one exact text.
    for (const MkInlineSpan::Ptr &run : bash->children()) {
        if (run->ownText().contains(QLatin1Char('$'))) {
            EXPECT_NE(run->style()->color, std::optional<MkArgb>(0xFF6A737D));
        }
    }
}

TEST(CodeHighlighterTest, ShellScriptCommentsAreCommentsWithoutKeywords)
{
    struct Case
    {
        const char *language;
        QString code;
        QString comment;
    };
    // The comments contain words such as if, then and for that are shell keywords. The second case
    // is indented, with the indent left outside the comment's run, and the last has its comment
    // after a prompt and a command.
    const Case cases[] = {
        {"sh", QStringLiteral("# list the files if any\nls -la\n"),
         QStringLiteral("# list the files if any")},
        {"shell", QStringLiteral("\n  # then done\necho hi"), QStringLiteral("# then done")},
        {"zsh", QStringLiteral("ls # for each file"), QStringLiteral("# for each file")},
        {"sh", QStringLiteral("$ ls # for each file"), QStringLiteral("# for each file")},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.code.toStdString());
        const MkInlineSpan::Ptr tree =
            highlightCodeSpan(codeStyle(), item.code, QString::fromLatin1(item.language));
        ASSERT_TRUE(tree);
        EXPECT_EQ(treeText(tree), item.code);
        // The lookup needs the whole comment in one run, so a keyword coloured inside it would
        // split the run and make the result null.
        const MkInlineSpan::Ptr comment = runWithText(tree, item.comment);
        ASSERT_TRUE(comment);
        EXPECT_EQ(comment->style()->color, MkArgb(0xFF6A737D));
        EXPECT_TRUE(comment->style()->italic.value_or(false));
    }
}

TEST(CodeHighlighterTest, GrammarAliasesAreNotLanguageNames)
{
    // "jsx" is an alias of the JavaScript grammar, which the editor does not register.
    const MkInlineSpan::Ptr jsx =
        highlightCodeSpan(codeStyle(), QStringLiteral("const a = <b>1</b>;"), QStringLiteral("jsx"));
    ASSERT_TRUE(jsx);
    // One run in the base style means that no grammar was applied; JavaScript rules would have set
    // the keyword const apart.
    ASSERT_EQ(jsx->children().size(), 1);
    EXPECT_EQ(jsx->children().first()->style(), codeStyle());
}

TEST(CodeHighlighterTest, UnregisteredLanguageGivesOneRunForOneLineAndNoneForSeveral)
{
    const MkInlineSpan::Ptr single =
        highlightCodeSpan(codeStyle(), QStringLiteral("graph TD; A-->B"), QStringLiteral("mermaid"));
    ASSERT_TRUE(single);
    ASSERT_EQ(single->children().size(), 1);
    EXPECT_EQ(single->children().first()->ownText(), QStringLiteral("graph TD; A-->B"));
    EXPECT_EQ(single->children().first()->style(), codeStyle());

    // Several lines give null instead of a plain run, so a caller has to cope with null even when
    // the code and the language name are not empty.
    EXPECT_FALSE(highlightCodeSpan(codeStyle(), QStringLiteral("graph TD\n  A-->B\n"),
                                   QStringLiteral("mermaid")));
}

TEST(CodeHighlighterTest, EmptyCodeOrNoLanguageGivesNone)
{
    EXPECT_FALSE(highlightCodeSpan(codeStyle(), QString(), QStringLiteral("cpp")));
    EXPECT_FALSE(highlightCodeSpan(codeStyle(), QStringLiteral("int a;"), std::nullopt));
    // A blank name is normalised to no language, so it ends the same way as nullopt.
    EXPECT_FALSE(highlightCodeSpan(codeStyle(), QStringLiteral("int a;"), QStringLiteral("  ")));
}

TEST(CodeHighlighterTest, IllegalJsonIsRecoveredLineByLineWithEveryEnding)
{
    // The stray word is illegal in JSON, so the whole text falls back and each line is parsed
    // alone; the endings come back as plain runs of their own.
    const QString code = QStringLiteral("{\"a\": 1,\r\nstray word\r\"b\": \"x\"\n\n\"c\": true");
    const MkInlineSpan::Ptr tree = highlightCodeSpan(codeStyle(), code, QStringLiteral("json"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(treeText(tree), code);
    QStringList endings;
    // Endings are gathered in order. A CRLF must come as one run, since a split one would add two
    // separate entries, and the empty line gives two LF entries next to each other.
    for (const MkInlineSpan::Ptr &run : tree->children()) {
        const QString &text = run->ownText();
        if (text == QLatin1String("\r\n") || text == QLatin1String("\r")
            || text == QLatin1String("\n")) {
            endings.append(text);
            EXPECT_EQ(run->style(), codeStyle());
        }
    }
    EXPECT_EQ(endings, (QStringList{QStringLiteral("\r\n"), QStringLiteral("\r"),
                                    QStringLiteral("\n"), QStringLiteral("\n")}));
    // The lines around the stray one keep their colours, as each is parsed without it.
    const MkInlineSpan::Ptr value = runWithText(tree, QStringLiteral("\"x\""));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->style()->color, MkArgb(0xFF032F62));
    const MkInlineSpan::Ptr stray = runWithText(tree, QStringLiteral("stray word"));
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->style(), codeStyle());
}

TEST(CodeHighlighterTest, ClassStylesFollowTheTable)
{
    EXPECT_EQ(mkCodeHighlightStyleForClassName(QStringLiteral("comment"))->italic, true);
    EXPECT_EQ(mkCodeHighlightStyleForClassName(QStringLiteral("section"))->fontWeight, 600);
    EXPECT_EQ(mkCodeHighlightStyleForClassName(QStringLiteral("title class_"))->color,
              MkArgb(0xFF6F42C1));
    // The params class has no style of its own, so the answer comes from the words after it, and
    // keyword is taken over string.
    EXPECT_EQ(mkCodeHighlightStyleForClassName(QStringLiteral("params keyword string"))->color,
              MkArgb(0xFFD73A49));
    EXPECT_FALSE(mkCodeHighlightStyleForClassName(QStringLiteral("params")));
    EXPECT_FALSE(mkCodeHighlightStyleForClassName(QString()));
}

// On a dark page every coloured class is drawn light enough to read on black, and the same code
// is highlighted apart for each page.
TEST(CodeHighlighterTest, ADarkPageHasItsOwnReadableColours)
{
    const char *classes[] = {"comment", "keyword", "subst", "number", "section", "variable",
                             "string", "title", "tag", "meta", "deletion"};
    for (const char *name : classes) {
        SCOPED_TRACE(name);
        const std::optional<MkTextStyle> light =
            mkCodeHighlightStyleForClassName(QLatin1String(name), MkBrightness::light);
        const std::optional<MkTextStyle> dark =
            mkCodeHighlightStyleForClassName(QLatin1String(name), MkBrightness::dark);
        ASSERT_TRUE(light && dark && light->color && dark->color);
        // QColor's lightness runs from 0 to 255, so more than 128 means the lighter half.
        EXPECT_GT(QColor::fromRgba(*dark->color).lightness(), 128);
        EXPECT_GT(QColor::fromRgba(*dark->color).lightness(),
                  QColor::fromRgba(*light->color).lightness());
        // Only the colour may differ between the pages; a change of weight or slant could alter
        // the width of the text.
        EXPECT_EQ(dark->italic, light->italic);
        EXPECT_EQ(dark->fontWeight, light->fontWeight);
    }
    // Code, style and language are equal in both calls, so a cache that left the brightness out of
    // its key would hand the second call the light tree.
    const QString code = uniqueCode(QStringLiteral("const s = \"text\";"));
    const MkInlineSpan::Ptr onLight = highlightCodeSpan(codeStyle(), code, QStringLiteral("js"));
    const MkInlineSpan::Ptr onDark =
        highlightCodeSpan(codeStyle(), code, QStringLiteral("js"), MkBrightness::dark);
    ASSERT_TRUE(onLight && onDark);
    const MkInlineSpan::Ptr lightString = runWithText(onLight, QStringLiteral("\"text\""));
    const MkInlineSpan::Ptr darkString = runWithText(onDark, QStringLiteral("\"text\""));
    ASSERT_TRUE(lightString && darkString);
    EXPECT_EQ(lightString->style()->color, MkArgb(0xFF032F62));
    EXPECT_GT(QColor::fromRgba(*darkString->style()->color).lightness(), 128);
}

TEST(CodeHighlighterTest, CacheHitReturnsTheSameTreeAndEvictsInInsertionOrder)
{
    const MkTextStyle style = codeStyle(13.5);
    const QString first = uniqueCode(QStringLiteral("int first = 1;"));
    const MkInlineSpan::Ptr tree = highlightCodeSpan(style, first, QStringLiteral("cpp"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(highlightCodeSpan(style, first, QStringLiteral("cpp")).get(), tree.get());
    // A different style is a different entry.
    EXPECT_NE(highlightCodeSpan(codeStyle(14.5), first, QStringLiteral("cpp")).get(), tree.get());
    // Two entries for this code are in already, one per style, so capacity minus two more fill the
    // cache exactly. Whatever earlier tests left has been pushed out by then, which makes the
    // first entry the oldest.
    for (int index = 0; index < kCodeHighlightCacheCapacity - 2; ++index) {
        highlightCodeSpan(style, uniqueCode(QStringLiteral("int x;")), QStringLiteral("cpp"));
    }
    // 128 entries: the first is still there, and reading it does not renew it.
    EXPECT_EQ(highlightCodeSpan(style, first, QStringLiteral("cpp")).get(), tree.get());
    // One entry over the capacity drops the oldest by insertion. Under a least-recently-used rule
    // the read just above would have kept it.
    highlightCodeSpan(style, uniqueCode(QStringLiteral("int y;")), QStringLiteral("cpp"));
    const MkInlineSpan::Ptr again = highlightCodeSpan(style, first, QStringLiteral("cpp"));
    // The variable tree still owns the old tree, so its address cannot be reused and a different
    // pointer proves a new build. The content has to be equal all the same.
    EXPECT_NE(again.get(), tree.get());
    EXPECT_EQ(*again, *tree);
}

TEST(CodeHighlighterTest, CompactAnswersAreReadStrictly)
{
    EXPECT_EQ(MkHighlightJsEngine::decodeHighlightLengths(QStringLiteral("[]")), QList<qint64>{});
    EXPECT_EQ(MkHighlightJsEngine::decodeHighlightLengths(QStringLiteral("[3,-1,12,0]")),
              (QList<qint64>{3, -1, 12, 0}));
    // Inner white space, a doubled sign, a fraction or a stray comma is not let through, and the
    // number of twenty digits does not fit in qint64. Each has to raise rather than give a partial
    // list.
    for (const char *bad : {"", "[", "[1,]", "[,1]", "[a]", "[1]x", "[1 2]", "[--1]", "[1.5]",
                            "[99999999999999999999]", "{}"}) {
        EXPECT_THROW(MkHighlightJsEngine::decodeHighlightLengths(QString::fromLatin1(bad)),
                     MkFormatException)
            << bad;
    }
}

TEST(CodeHighlighterTest, CompactAnswerThatMissesTheCodeIsAFormatError)
{
    // A stand-in bundle answering each code with the numbers it names, against the text "abcd".
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The bundle returns its language argument unchanged, so a call below picks the engine's
    // answer by passing it as the language name.
    const QString path = writeStandInBundle(folder, "return language;", R"(["keyword"])");
    ASSERT_FALSE(path.isEmpty());
    MkHighlightJsEngine engine(path);
    ASSERT_TRUE(engine.isAvailable());
    const QString code = QStringLiteral("abcd");

    // A positive number is a length of text, -1 opens a node of the first class and 0 closes it.
    // The answer here reads as 1 character "a", then keyword around the 2 characters "bc", then 1
    // character "d", which covers the 4 characters exactly.
    const QList<MkHighlightNode> nodes = engine.parse(code, QStringLiteral("[1,-1,2,0,1]"));
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes.at(0).text, QStringLiteral("a"));
    EXPECT_EQ(nodes.at(1).className, QStringLiteral("keyword"));
    ASSERT_EQ(nodes.at(1).children.size(), 1);
    EXPECT_EQ(nodes.at(1).children.first().text, QStringLiteral("bc"));
    EXPECT_EQ(nodes.at(2).text, QStringLiteral("d"));

    // In turn: 3 of 4 characters covered, 5 taken from 4, a close with nothing open, a node left
    // open, a class number past the one known class, and lengths that run past the end at the
    // third number.
    for (const char *bad : {"[3]", "[5]", "[1,0,3]", "[-1,4]", "[-2,4,0]", "[2,2,2]"}) {
        EXPECT_THROW(engine.parse(code, QString::fromLatin1(bad)), MkFormatException) << bad;
    }
}

namespace {

// Engines that cut code of any length into 1, 2, 5 and 8 pieces.
class HighlightPieceEngines
{
public:
    HighlightPieceEngines()
    {
        for (const int pieces : {1, 2, 5, 8}) {
            auto engine = std::make_unique<MkHighlightJsEngine>();
            // With 0 as the second argument even the short samples of this test are cut.
            engine->setPieces(pieces, 0);
            m_engines.push_back({pieces, std::move(engine)});
        }
    }

    // The nodes of `code` parsed in `pieces`.
    QList<MkHighlightNode> parse(const QString &code, const QString &language, int pieces)
    {
        // Language and grammar names are the same here. The registration is repeated on each call,
        // and json is parsed twice by some engines, so registering a name again must leave the
        // result unchanged.
        for (auto &[count, engine] : m_engines) {
            if (count == pieces) {
                engine->registerLanguage(language, language);
                return engine->parse(code, language);
            }
        }
        // A count with no engine gives an empty list, which the callers' checks on size and
        // equality report as a failure.
        return {};
    }

private:
    std::vector<std::pair<int, std::unique_ptr<MkHighlightJsEngine>>> m_engines;
};

} // namespace

TEST(CodeHighlighterTest, CodeParsedInPiecesEqualsOneRunOfIt)
{
    // Blocks whose comments, strings, raw strings, templates and embedded languages run across
    // lines, repeated so that the pieces' edges fall inside them as well as between them.
    struct Case
    {
        const char *language;
        const char *sample;
        int repeats;
    };
    const Case cases[] = {
        {"cpp", "int a = 1;\n/* a comment\nacross lines\n*/ int b;\nconst char *s = R\"x(raw\nstring\n)x\";\n"
                "// line\n#define M(x) \\\n  (x + 1)\n",
         7},
        {"python", "def f():\n    '''doc\nstring\n'''\n    return 1\nx = \"\"\"a\nb\"\"\"\n# c\n", 9},
        {"javascript", "const t = `tmpl\n${a +\n b}\nend`;\n/* c\n */ let r = /re\\/x/g;\nfunction f(){\n return 1;\n}\n", 7},
        {"json", "{\n \"a\": \"x\",\n \"b\"\n : 1,\n \"c\": [1,\n 2]\n}\n", 1},
        {"xml", "<a>\n<b x=\"1\">\n<!-- c\n -->\n<script>\nvar x = 1;\n</script>\n</b>\n</a>\n", 5},
        {"markdown", "# T\n\n```js\nlet x = 1;\n```\n*em\nph*\n", 6},
        {"php", "<?php\n$x = 1;\n/* c\n */\necho \"a\n$x\";\n?>\n<b>t</b>\n", 5},
        {"ruby", "=begin\nnot a=end\n =end either\n=end\ndef hello(name) = \"hi #{name}\"\n", 5},
        {"powershell", "$text = @\"\nHello $name \"@ not the end\nx\"@\n\"@\nWrite-Host \"done\" # said\n", 5},
        {"bash", "cat <<EOF\nhello $x\nEOF\nfor f in *; do\n  echo \"$f\n\"\ndone\n", 5},
        {"rust", "let s = r#\"raw\n\"#;\n/* a /* nested\n */ */\nfn main() {}\n", 6},
        {"go", "s := `raw\nstr`\n/* c\n*/\nfunc f() {}\n", 6},
    };
    HighlightPieceEngines engines;
    for (const Case &testCase : cases) {
        const QString language = QString::fromLatin1(testCase.language);
        const QString code = QString::fromUtf8(testCase.sample).repeated(testCase.repeats);
        // One piece means no cut, so this result is the reference for the others.
        const QList<MkHighlightNode> whole = engines.parse(code, language, 1);
        // More than one node shows that the grammar took hold; if all fell back to one plain text,
        // the comparisons below would hold without testing the cuts.
        ASSERT_GT(whole.size(), 1) << testCase.language;
        for (const int pieces : {2, 5, 8}) {
            EXPECT_EQ(engines.parse(code, language, pieces), whole)
                << testCase.language << " in " << pieces << " pieces";
        }
    }
    // An illegal lexeme in the last piece makes the whole code plain, as in one run.
    const QString json = QStringLiteral("{\n \"a\": 1,\n \"b\": 2,\n \"c\": 3,\n stray\n}\n");
    const QList<MkHighlightNode> plain = engines.parse(json, QStringLiteral("json"), 1);
    // Illegal code comes back as one plain node. The pieces before the stray word hold nothing
    // illegal, so the fallback has to discard their results too.
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(engines.parse(json, QStringLiteral("json"), 5), plain);
}

TEST(CodeHighlighterTest, PieceRunsAreReadStrictly)
{
    // [end, illegal, places, (offset, count) pairs, numbers] for a code of 10 characters.
    const MkHighlightJsEngine::PieceRun run =
        MkHighlightJsEngine::decodePieceRun(QStringLiteral("[10,0,2,0,0,4,3,4,-1,6,0]"), 10);
    // The list reads as end 10, illegal 0, then 2 places as the pairs (0, 0) and (4, 3); the rest,
    // 4, -1, 6, 0, are the numbers. Their text lengths 4 and 6 add up to the 10 characters.
    EXPECT_EQ(run.end, 10);
    EXPECT_FALSE(run.illegal);
    EXPECT_EQ(run.places, (QList<std::pair<qsizetype, qsizetype>>{{0, 0}, {4, 3}}));
    EXPECT_EQ(run.lengths, (QList<qint64>{4, -1, 6, 0}));
    EXPECT_TRUE(MkHighlightJsEngine::decodePieceRun(QStringLiteral("[10,1,0]"), 10).illegal);
    // In turn: two lists that are too short, an end past the code, an end below 0, a flag other
    // than 0 or 1, a place without its count, a place at 11 of 10 characters, a count of 2 with
    // one number following, a negative number of places, and a missing closing bracket.
    for (const char *bad : {"[]", "[10,0]", "[11,0,0]", "[-1,0,0]", "[10,2,0]", "[10,0,1,0]",
                            "[10,0,1,11,0,5]", "[10,0,1,0,2,5]", "[10,0,-1]", "[10,0,0"}) {
        EXPECT_THROW(MkHighlightJsEngine::decodePieceRun(QString::fromLatin1(bad), 10),
                     MkFormatException)
            << bad;
    }
}

TEST(CodeHighlighterTest, IdlePieceEnginesStopAndStartAgainForTheNextLongCode)
{
    MkHighlightJsEngine engine;
    engine.setPieces(3, 0);
    engine.setIdlePieceEngineMilliseconds(50);
    engine.registerLanguage(QStringLiteral("cpp"), QStringLiteral("cpp"));
    const QString code = QStringLiteral("int a = 1;\n/* b */\nint c = 2;\n").repeated(4);
    const QList<MkHighlightNode> first = engine.parse(code, QStringLiteral("cpp"));
    // Three pieces need two extra engines, since the engine that was asked takes one piece itself.
    EXPECT_EQ(engine.runningPieceEngineCount(), 2);
    const QDeadlineTimer deadline(60000);
    // The idle engines stop without help from this thread's event loop, so sleeping between the
    // checks is enough.
    while (engine.runningPieceEngineCount() > 0 && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    EXPECT_EQ(engine.runningPieceEngineCount(), 0);
    // The engines started again must know the language registered before they stopped, or their
    // pieces would not match the first answer.
    EXPECT_EQ(engine.parse(code, QStringLiteral("cpp")), first);
    EXPECT_EQ(engine.runningPieceEngineCount(), 2);
}

TEST(CodeHighlighterTest, ManyCodesAreSharedOutAndEachGetsItsOwnAnswer)
{
    // A stand-in bundle: "bad" gets numbers that do not cover it, "kw" a keyword node, any other
    // code one text.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = writeStandInBundle(
        folder, R"(return code === "bad" ? "[1]" : code === "kw" ? "[-1,2,0]" : "[" + code.length + "]";)",
        R"(["keyword"])");
    ASSERT_FALSE(path.isEmpty());
    // One piece keeps the work on the single engine and three share it out; the answers must not
    // depend on that.
    for (const int pieces : {1, 3}) {
        MkHighlightJsEngine engine(path);
        engine.setPieces(pieces, 0);
        // A bad code stands between good ones, twice, so a failure has to stay with its own index.
        // Its answer [1] covers 1 of 3 characters and gives nullopt, while "kw" gets [-1,2,0], a
        // keyword node around both characters.
        const QStringList codes{QStringLiteral("abc"), QStringLiteral("bad"), QStringLiteral("kw"),
                                QStringLiteral("x"),   QStringLiteral("bad"), QStringLiteral("hello")};
        const QList<std::optional<QList<MkHighlightNode>>> parsed = engine.parseEach(codes, QStringLiteral("probe"));
        ASSERT_EQ(parsed.size(), codes.size());
        for (qsizetype index = 0; index < codes.size(); ++index) {
            const QString &code = codes.at(index);
            if (code == u"bad") {
                EXPECT_FALSE(parsed.at(index)) << pieces;
                continue;
            }
            ASSERT_TRUE(parsed.at(index)) << code.toStdString() << " in " << pieces;
            ASSERT_EQ(parsed.at(index)->size(), 1);
            const MkHighlightNode &node = parsed.at(index)->first();
            if (code == u"kw") {
                EXPECT_EQ(node.className, QStringLiteral("keyword"));
                ASSERT_EQ(node.children.size(), 1);
                EXPECT_EQ(node.children.first().text, code);
            } else {
                EXPECT_EQ(node.text, code);
            }
        }
        // No extra engine runs for one piece, and two run for three.
        EXPECT_EQ(engine.runningPieceEngineCount(), pieces - 1);
    }
}

namespace {

// The style of every character of a highlighted tree, in whichever form the tree holds them.
QList<std::optional<MkTextStyle>> styleOfEachCharacter(const MkInlineSpan::Ptr &tree)
{
    QList<std::optional<MkTextStyle>> styles;
    // Expanding first turns style runs into child spans, so one loop reads both forms of tree.
    const MkInlineSpan::Ptr expanded = MkInlineSpan::expandStyleRuns(tree);
    for (const MkInlineSpan::Ptr &run : expanded->children()) {
        // A run without a style of its own takes the root's, so the two forms are compared by the
        // style that applies and not by where it is stored.
        const std::optional<MkTextStyle> style =
            run->styleOrNull() ? run->style() : expanded->style();
        for (qsizetype index = 0; index < run->ownText().size(); ++index) {
            styles.append(style);
        }
    }
    return styles;
}

} // namespace

// A block long enough to be laid out in segments comes as style runs, the layout's cheap form,
// with the very text and styles that its lines have when highlighted alone.
TEST(CodeHighlighterTest, ALongBlockIsStyleRunsOfTheSameStyles)
{
    const QString line = QStringLiteral(
        "int count_%1 = value + 42; // note\nconst char *name = \"text\";\n");
    // The same number goes into each copy, so the code repeats with a period of piece.size(), and
    // the character at an offset in it matches the one at offset % piece.size() in the short tree.
    const QString piece = line.arg(0);
    QString code;
    // The code has to pass the length at which the highlighter changes to style runs, and more
    // than three segments does.
    while (code.size() <= 3 * MkTextPainter::kSegmentCharacters) {
        code += piece;
    }
    const MkInlineSpan::Ptr shortTree = highlightCodeSpan(codeStyle(), piece, QStringLiteral("cpp"));
    const MkInlineSpan::Ptr longTree = highlightCodeSpan(codeStyle(), code, QStringLiteral("cpp"));
    ASSERT_TRUE(shortTree && longTree);
    EXPECT_FALSE(shortTree->hasStyleRuns());
    ASSERT_TRUE(longTree->hasStyleRuns());
    EXPECT_EQ(longTree->plainText(), code);
    const QList<std::optional<MkTextStyle>> shortStyles = styleOfEachCharacter(shortTree);
    const QList<std::optional<MkTextStyle>> longStyles = styleOfEachCharacter(longTree);
    ASSERT_EQ(shortStyles.size(), piece.size());
    ASSERT_EQ(longStyles.size(), code.size());
    // Differences are counted and checked once, so a wrong style gives one failure and not one for
    // each character.
    qsizetype differing = 0;
    for (qsizetype offset = 0; offset < code.size(); ++offset) {
        differing += longStyles.at(offset) != shortStyles.at(offset % piece.size()) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    // The pieces keep their highlight colours: a string and a keyword are not the base style.
    const qsizetype string = piece.indexOf(QLatin1Char('"'));
    const qsizetype keyword = piece.indexOf(QLatin1String("int"));
    // The offsets found in piece hold in the long code as well, since its first copy starts at 0.
    // Without these checks two trees that are both plain would pass.
    EXPECT_NE(longStyles.at(string), std::optional<MkTextStyle>(codeStyle()));
    EXPECT_NE(longStyles.at(keyword), longStyles.at(string));
}
