/*
 * Exercises the CSS selector parser from whole sheets down to a single nth argument. Sheets go
 * through CssParser::parseSelectorRules and are judged by the selector texts and declaration keys
 * that come out. Single selectors go through CssParser::parseCssSelector and are mostly judged by
 * their printed form, so a table row shows what was read and, by its absence, what was dropped.
 * The helpers turn a failed parse into an ordinary value that a row can be compared with. The last
 * test uses very deep nesting and a very long sheet to check that the parser still returns.
 */
#include "pictavia/src/animation/css/mk_css_selectors.h"

#include <gtest/gtest.h>

namespace {

// Maps a failed parse to "<null>", so one table can hold accepted and refused selectors side by
// side.
QString selectorText(const char *text)
{
    const std::optional<CssSelector> selector = CssParser::parseCssSelector(QString::fromUtf8(text));
    return selector ? selector->toString() : QStringLiteral("<null>");
}

// The count is checked with EXPECT, because ASSERT cannot be used in a function that returns a
// value. Execution therefore goes on after a failure, and the return tests again before it calls
// first(), which must not run on an empty list.
CssAttributeSelector onlyAttribute(const char *text)
{
    const std::optional<CssSelector> selector = CssParser::parseCssSelector(QString::fromUtf8(text));
    EXPECT_TRUE(selector && selector->parts.size() == 1
                && selector->subject().compound.attributeSelectors.size() == 1)
        << text;
    return selector && !selector->subject().compound.attributeSelectors.isEmpty()
               ? selector->subject().compound.attributeSelectors.first()
               : CssAttributeSelector();
}

} // namespace

TEST(CssSelectorRules, SplitsBlocksIntoRulesSharingOneDeclarationMap)
{
    // A comma list gives one rule per selector, so two blocks give three rules. In the second
    // block the keys keep source order, stroke before fill, and the space before the colon is not
    // part of the name.
    const QList<CssSelectorRule> rules =
        CssParser::parseSelectorRules(QStringLiteral("a, b { fill: red } c{stroke:blue;fill : x}"));
    ASSERT_EQ(rules.size(), 3);
    EXPECT_EQ(rules[0].selectorText(), u"a");
    EXPECT_EQ(rules[1].selectorText(), u"b");
    EXPECT_EQ(rules[0].sharedDeclarations(), rules[1].sharedDeclarations());
    EXPECT_EQ(rules[0].declarations().keys(), QStringList({QStringLiteral("fill")}));
    EXPECT_EQ(*rules[0].declarations().find(QStringLiteral("fill")), u"red");
    EXPECT_EQ(rules[2].declarations().keys(), QStringList({QStringLiteral("stroke"), QStringLiteral("fill")}));
}

TEST(CssSelectorRules, DropsAtRulesEmptyBlocksAndWhatAnImportSwallows)
{
    // An @import is not ended by its semicolon here: it takes everything up to and including the
    // next block. That is why rect is lost after the import while the g rule behind it survives. A
    // block without a complete declaration, or without its closing brace, yields no rule, and
    // empty entries in a comma list are skipped.
    const struct
    {
        const char *sheet;
        QStringList selectors;
    } cases[] = {
        {"@media screen { rect { fill: red } } circle { fill: blue }", {QStringLiteral("circle")}},
        {"@import url(x.css); rect { fill: red }", {}},
        {"@import url(x.css); rect { fill: red } g { fill: blue }", {QStringLiteral("g")}},
        {"rect { }", {}},
        {"rect { fill }", {}},
        {"rect { fill: }", {}},
        {"rect { fill: red", {}},
        {"@font-face { font-family: x } @keyframes k { to { opacity: 1 } } a { b: c }", {QStringLiteral("a")}},
        {", a ,, { b: c }", {QStringLiteral("a")}},
        {"a { content: '}' ; fill: red }", {QStringLiteral("a")}},
    };
    for (const auto &testCase : cases) {
        QStringList selectors;
        for (const CssSelectorRule &rule : CssParser::parseSelectorRules(QString::fromUtf8(testCase.sheet))) {
            selectors.append(rule.selectorText());
        }
        EXPECT_EQ(selectors, testCase.selectors) << testCase.sheet;
    }
    // Stripping keeps the length, so positions in the stripped text still hold in the sheet. Here
    // both are 34 characters long and the rule d stands at 24 in each. The first d of the stripped
    // text must be the last d of the sheet, which also shows that the d in "@media" is gone.
    const QString sheet = QStringLiteral("@media x { a { b: c } } d { e: f }");
    EXPECT_EQ(CssParser::stripAtRuleBlocks(sheet).size(), sheet.size());
    EXPECT_EQ(CssParser::stripAtRuleBlocks(sheet).indexOf(u'd'), sheet.lastIndexOf(u'd'));
}

TEST(CssSelectorRules, LaterDeclarationReplacesTheValueInItsPlace)
{
    // A repeated name keeps its first position and takes the last value: fill, stroke, fill, x
    // gives the keys fill, stroke, x with fill at blue. The stray semicolon adds nothing, and
    // "!important" stays in the value as plain text.
    const CssDeclarations declarations =
        CssParser::parseProperties(u" fill: red; stroke: blue ;; fill: blue; x: y !important ");
    EXPECT_EQ(declarations.keys(), QStringList({QStringLiteral("fill"), QStringLiteral("stroke"), QStringLiteral("x")}));
    EXPECT_EQ(*declarations.find(QStringLiteral("fill")), u"blue");
    EXPECT_EQ(*declarations.find(QStringLiteral("x")), u"y !important");
}

TEST(CssSelectorParsing, ReadsCompoundsAndCombinators)
{
    // Text that cannot be read ends the selector but keeps what came before it, so "a)b" gives a,
    // while the same trouble at the very start gives no selector. Pseudo-classes that are not
    // supported are dropped together with their argument, as in "a:is(b, c) d". Of two ids the
    // later one stays. Spaces inside an nth argument make that pseudo-class drop out.
    const struct
    {
        const char *text;
        const char *form;
    } cases[] = {
        {"g > rect", "g > rect"},
        {"g rect", "g rect"},
        {"g   +rect~ circle", "g + rect ~ circle"},
        {"a:not(b)c", "a:not(b)c"},
        {"svg|rect", "svg"},
        {"a)b", "a"},
        {"::before", "<null>"},
        {"rect::before", "rect"},
        {"/* x */ rect", "<null>"},
        {"", "<null>"},
        {"*", "*"},
        {"#box.a.b", "#box.a.b"},
        {"rect#a#b", "rect#b"},
        {"rect:disabled", "rect"},
        {":HOVER:first-child:only-of-type", ":hover:first-child:only-of-type"},
        {"a:is(b, c) d", "a d"},
        {"a:not( b ) :not(.c)", "a:not(b) :not(.c)"},
        {"rect:nth-child(2n + 1)", "rect"},
        {":nth-child(-n+3)", ":nth-child(-1n+3)"},
        {":nth-child(odd)", ":nth-child(2n+1)"},
        {":nth-last-of-type(even)", ":nth-last-of-type(2n+0)"},
        {":nth-of-type(+5)", ":nth-of-type(5)"},
        {"rect:nth-child(2n+1", "rect:nth-child(2n+1)"},
        {"[x='a b' i]", "[x=\"a b\" i]"},
        {"\xc3\xa9l\xc3\xa9ment.caf\xc3\xa9", "\xc3\xa9l\xc3\xa9ment.caf\xc3\xa9"},
        {"a\\b", "a"},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(selectorText(testCase.text), QString::fromUtf8(testCase.form)) << testCase.text;
    }
    const std::optional<CssSelector> chain = CssParser::parseCssSelector(QStringLiteral("g > rect"));
    ASSERT_TRUE(chain);
    // The combinator is stored on the part to its right, so the first part has none and the ">"
    // belongs to rect. The subject is the last part.
    ASSERT_EQ(chain->parts.size(), 2);
    EXPECT_EQ(chain->parts[0].combinator, CssCombinator::none);
    EXPECT_EQ(chain->parts[1].combinator, CssCombinator::child);
    EXPECT_EQ(chain->subject().compound.tagName, u"rect");
    // A type name directly after ":not(b)" cannot join the compound before it, so it starts a
    // second part. That part has the combinator none, although it is not the first.
    const std::optional<CssSelector> adjoined = CssParser::parseCssSelector(QStringLiteral("a:not(b)c"));
    ASSERT_TRUE(adjoined && adjoined->parts.size() == 2);
    EXPECT_EQ(adjoined->parts[1].combinator, CssCombinator::none);
    EXPECT_EQ(toString(CssCombinator::child), u"CssCombinator.child");
    EXPECT_EQ(toString(CssPseudoClass::onlyOfType), u"CssPseudoClass.onlyOfType");
    EXPECT_EQ(toString(CssNthType::nthLastChild), u"CssNthType.nthLastChild");
    EXPECT_EQ(toString(CssAttributeMatch::dashPrefix), u"CssAttributeMatch.dashPrefix");
}

TEST(CssSelectorParsing, ReadsAttributeSelectors)
{
    // A missing value and an empty one differ: "[data-x]" has no value at all, while "[x*=]" has
    // an empty one. An escaped quote does not end the string and its backslash stays in the value.
    // A string that is never closed runs to the end of the text.
    const struct
    {
        const char *text;
        CssAttributeMatch match;
        std::optional<QString> value;
        bool caseInsensitive;
    } cases[] = {
        {"[data-x]", CssAttributeMatch::exists, std::nullopt, false},
        {"[ data-x ]", CssAttributeMatch::exists, std::nullopt, false},
        {"[lang|=en]", CssAttributeMatch::dashPrefix, QStringLiteral("en"), false},
        {"[title='a b' i]", CssAttributeMatch::exact, QStringLiteral("a b"), true},
        {"[x!=y]", CssAttributeMatch::exact, QStringLiteral("y"), false},
        {"[x~=y]", CssAttributeMatch::includes, QStringLiteral("y"), false},
        {"[x^=\"y\" I]", CssAttributeMatch::prefix, QStringLiteral("y"), true},
        {"[x$=y]", CssAttributeMatch::suffix, QStringLiteral("y"), false},
        {"[x*=]", CssAttributeMatch::substring, QString(), false},
        {"[x=\"a\\\"b\"]", CssAttributeMatch::exact, QStringLiteral("a\\\"b"), false},
        {"[x='open", CssAttributeMatch::exact, QStringLiteral("open"), false},
    };
    for (const auto &testCase : cases) {
        const CssAttributeSelector attribute = onlyAttribute(testCase.text);
        EXPECT_EQ(attribute.match, testCase.match) << testCase.text;
        EXPECT_EQ(attribute.value, testCase.value) << testCase.text;
        EXPECT_EQ(attribute.caseInsensitive, testCase.caseInsensitive) << testCase.text;
    }
    // An unreadable attribute selector is skipped on its own when the compound already has
    // something, so rect and .a both remain. With nothing before it, the whole selector fails.
    EXPECT_EQ(selectorText("[x%y]"), u"<null>");
    EXPECT_EQ(selectorText("rect[x%y].a"), u"rect.a");
    EXPECT_EQ(selectorText("[]rect"), u"<null>");
    // Printing puts the value in double quotes whatever the source used, so the text may differ
    // from the input.
    EXPECT_EQ(onlyAttribute("[lang|=en]").toString(), u"[lang|=\"en\"]");
    EXPECT_EQ(onlyAttribute("[title='a b' i]").toString(), u"[title=\"a b\" i]");
}

TEST(CssSelectorParsing, ReadsNthArguments)
{
    // The pair is step and offset. A plain number has step 0, "n" alone means step 1, and "-n"
    // means step -1. Numbers too large for qint64 fall back to step 1 and offset 0 instead of
    // failing. Outer spaces and letter case do not matter, but inner spaces are refused.
    const struct
    {
        const char *argument;
        std::optional<std::pair<qint64, qint64>> stepAndOffset;
    } cases[] = {
        {"odd", std::pair<qint64, qint64>(2, 1)},
        {" EVEN ", std::pair<qint64, qint64>(2, 0)},
        {"-n+3", std::pair<qint64, qint64>(-1, 3)},
        {"n", std::pair<qint64, qint64>(1, 0)},
        {"3n-2", std::pair<qint64, qint64>(3, -2)},
        {"+5", std::pair<qint64, qint64>(0, 5)},
        {"-5", std::pair<qint64, qint64>(0, -5)},
        {"99999999999999999999n+99999999999999999999", std::pair<qint64, qint64>(1, 0)},
        {"2n + 1", std::nullopt},
        {"+n", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto &testCase : cases) {
        const std::optional<CssNthPseudoClass> nth =
            CssNthPseudoClass::parse(CssNthType::nthChild, QString::fromUtf8(testCase.argument));
        // Has to be an ASSERT: if only the parse had a value, the lines below would dereference an
        // empty expectation.
        ASSERT_EQ(nth.has_value(), testCase.stepAndOffset.has_value()) << testCase.argument;
        if (nth) {
            EXPECT_EQ(nth->step, testCase.stepAndOffset->first) << testCase.argument;
            EXPECT_EQ(nth->offset, testCase.stepAndOffset->second) << testCase.argument;
        }
    }
}

TEST(CssSelectorParsing, RuleShortcutsReadTheRawTextAndTheParseIsKept)
{
    const auto declarations = std::make_shared<const CssDeclarations>();
    const CssSelectorRule id(QStringLiteral("#a.b"), declarations);
    // The shortcut takes everything after "#" as the id, here "a.b", whereas the parsed selector
    // reads the same text as id a with class b. Both print as "#a.b", so the difference does not
    // show in the text.
    EXPECT_TRUE(id.isIdSelector());
    EXPECT_EQ(id.targetId(), u"a.b");
    EXPECT_FALSE(id.isClassSelector());
    EXPECT_EQ(id.targetClass(), std::nullopt);
    const CssSelectorRule className(QStringLiteral(".x"), declarations);
    EXPECT_EQ(className.targetClass(), u"x");
    EXPECT_FALSE(CssSelectorRule(QStringLiteral(".x y"), declarations).isClassSelector());
    // Compares pointers, so it checks that a second call returns the stored parse.
    EXPECT_EQ(id.parsedSelector(), id.parsedSelector());
    EXPECT_EQ(id.parsedSelector()->toString(), u"#a.b");
    EXPECT_EQ(CssSelectorRule(QStringLiteral("/* x */ rect"), declarations).parsedSelector(), nullptr);
}

TEST(CssSelectorParsing, HostileSelectorsAndSheetsStayBounded)
{
    QString nested;
    for (int level = 0; level < 10000; ++level) {
        nested += QStringLiteral(":not(");
    }
    // Nesting beyond the limit discards the whole compound, rect included, and as there is no
    // other part the result is empty. In the case of 33 levels below, the part g in front is kept.
    // Two levels still pass, so the limit lies between 2 and 33.
    EXPECT_EQ(CssParser::parseCssSelector(QStringLiteral("rect") + nested + QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(selectorText("g rect:not(:not(a))"), u"g rect:not(:not(a))");
    QString deep = QStringLiteral("g ");
    for (int level = 0; level < 33; ++level) {
        deep += QStringLiteral(":not(");
    }
    EXPECT_EQ(CssParser::parseCssSelector(deep + QStringLiteral("a")).value().toString(), u"g");

    // No time is measured here; a scan that went back to the start for each rule would only show
    // as a very slow run.
    QString sheet;
    for (int rule = 0; rule < 100000; ++rule) {
        sheet += QStringLiteral(".c%1 { fill: red }\n").arg(rule);
    }
    const QList<CssSelectorRule> rules = CssParser::parseSelectorRules(sheet);
    ASSERT_EQ(rules.size(), 100000);
    EXPECT_EQ(rules.last().selectorText(), u".c99999");

    // Unlike ":not(", the dropped ":is(" does not count against the nesting limit, so the compound
    // a survives even 100000 open levels.
    QString functional = QStringLiteral("a");
    for (int level = 0; level < 100000; ++level) {
        functional += QStringLiteral(":is(");
    }
    EXPECT_EQ(selectorText(functional.toUtf8().constData()), u"a");
}
