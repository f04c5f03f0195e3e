/*
 * Exercises headings found in plain text by an ordered list of rules, each with a pattern, a level
 * and one of two pattern syntaxes. The tests match single lines, replace the rules and query the
 * cache kept per node. A rule list is taken or refused as a whole, and taking one also empties the
 * cache, so a cached answer does not outlive the rules that gave it.
 */
#include "editor/outline/mk_txt_outline.h"

#include "editor/outline/mk_outline_test_support.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

using Syntax = MkOutlinePatternSyntax;

// Returns an optional so that a table row can hold either a heading or std::nullopt and compare
// directly with the result of match.
std::optional<MkOutlineHeading> heading(int level, const char16_t *text)
{
    return MkOutlineHeading(level, QString::fromUtf16(text));
}

} // namespace

TEST(MkTxtOutlineTest, DefaultRulesRecogniseCommonHeadings)
{
    const MkTxtOutline outline;
    // A chapter line with a title gives the title alone, so 第十二章 风起 becomes 风起, while 第十二章 without
    // one stands as it is. The hash needs a space after it, four hashes are not covered, and a
    // chapter mark in the middle of a sentence does not count.
    const struct {
        const char16_t *line;
        std::optional<MkOutlineHeading> expected;
    } cases[] = {
        {u"# Title", heading(1, u"Title")},
        {u"## Title", heading(2, u"Title")},
        {u"### Deep  ", heading(3, u"Deep")},
        {u"#Title", std::nullopt},
        {u"#### Four", std::nullopt},
        {u"CHAPTER 3", heading(1, u"CHAPTER 3")},
        {u"Chap. 3", heading(1, u"Chap. 3")},
        {u"chapter", std::nullopt},
        {u"第十二章 风起", heading(1, u"风起")},
        {u"第十二章", heading(1, u"第十二章")},
        {u"  第3回　归来 ", heading(1, u"归来")},
        {u"他在第十二章里", std::nullopt},
        {u"Just text", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto &testCase : cases) {
        const QString line = QString::fromUtf16(testCase.line);
        EXPECT_EQ(outline.match(line), testCase.expected) << line.toStdString();
    }
    // An outline built without arguments reports the default rules.
    EXPECT_EQ(outline.rules(), MkTxtOutline::defaultRules());
}

TEST(MkTxtOutlineTest, SimplePatternsMatchTheWholeLine)
{
    // Letter case is ignored, so "Part {?}" takes "part 7". The pattern must cover the line to its
    // end: "Part ?" refuses "Part 12" because one character is left over. The resulting text is
    // trimmed, which leaves ">" of ">  " in the last row.
    const struct {
        const char16_t *pattern;
        const char16_t *line;
        std::optional<MkOutlineHeading> expected;
    } cases[] = {
        // Escaped asterisks are literal.
        {u"\\*\\* {*}", u"** Summary", heading(2, u"Summary")},
        {u"\\*\\* {*}", u"xx Summary", std::nullopt},
        // "?" is one character, "{?}" one captured character.
        {u"Part ?", u"Part 7", heading(2, u"Part 7")},
        {u"Part ?", u"Part 12", std::nullopt},
        {u"Part {?}", u"part 7", heading(2, u"7")},
        // Everything else is literal, a backslash before another character included.
        {u"a.b \\d {*}", u"a.b \\d x", heading(2, u"x")},
        {u"a.b {*}", u"axb x", std::nullopt},
        {u"[{*}]", u"[Note]", heading(2, u"Note")},
        {u"{x} {*}", u"{x} y", heading(2, u"y")},
        // An empty capture falls back to the whole match.
        {u"> {*}", u">  ", heading(2, u">")},
    };
    for (const auto &testCase : cases) {
        const QString pattern = QString::fromUtf16(testCase.pattern);
        const QString line = QString::fromUtf16(testCase.line);
        const MkTxtOutline outline(QList<MkOutlineRule>{MkOutlineRule(pattern, 2, Syntax::simple)});
        EXPECT_EQ(outline.match(line), testCase.expected)
            << pattern.toStdString() << " on " << line.toStdString();
    }
}

TEST(MkTxtOutlineTest, RegexRulesAreFoundAnywhereWithoutCase)
{
    // A regex rule may match inside the line, and the heading is then the matched part in the
    // line's own case: "See Part 2 below" gives "Part 2". In "==  Notes " the first group takes
    // the two spaces and is passed over, and the second takes "Notes " and is trimmed.
    const MkTxtOutline outline(QList<MkOutlineRule>{
        MkOutlineRule(QStringLiteral("part \\d+"), 4, Syntax::regex),
        MkOutlineRule(QStringLiteral("^==(\\s*)(.*)$"), 5, Syntax::regex),
        MkOutlineRule(QStringLiteral("^\\s*$"), 6, Syntax::regex),
    });
    EXPECT_EQ(outline.match(QStringLiteral("See Part 2 below")), heading(4, u"Part 2"));
    // The first group that is not blank gives the text.
    EXPECT_EQ(outline.match(QStringLiteral("==  Notes ")), heading(5, u"Notes"));
    // A blank match falls back to the line, and a blank line to "Untitled heading".
    EXPECT_EQ(outline.match(QStringLiteral("   ")), heading(6, u"Untitled heading"));
}

TEST(MkTxtOutlineTest, FirstMatchingRuleWins)
{
    // "Introduction" satisfies both rules, and the order in the list decides, not the lower level.
    // "An intro" reaches the second rule because a simple pattern must match from the start of the
    // line.
    const MkTxtOutline outline(QList<MkOutlineRule>{
        MkOutlineRule(QStringLiteral("Intro*"), 3, Syntax::simple),
        MkOutlineRule(QStringLiteral("intro"), 1, Syntax::regex),
    });
    EXPECT_EQ(outline.match(QStringLiteral("Introduction")), heading(3, u"Introduction"));
    EXPECT_EQ(outline.match(QStringLiteral("An intro")), heading(1, u"intro"));
}

TEST(MkTxtOutlineTest, RefusedRulesKeepThePreviousOnes)
{
    const MkOutlineRule valid(QStringLiteral("= {*}"), 1, Syntax::simple);
    // Messages count rules from 1, so a bad rule after two valid ones is "Rule 3". The valid rules
    // before it must not be taken over either.
    const struct {
        QList<MkOutlineRule> rules;
        const char *error;
    } cases[] = {
        {{MkOutlineRule(QStringLiteral("{*} - {*}"), 1, Syntax::simple)},
         "Rule 1: Simple patterns can contain at most one captured wildcard."},
        {{MkOutlineRule(QStringLiteral("{?}{*}"), 1, Syntax::simple)},
         "Rule 1: Simple patterns can contain at most one captured wildcard."},
        {{valid, MkOutlineRule(QStringLiteral("x"), 7, Syntax::simple)},
         "Rule 2 must use a heading level from 1 to 6."},
        {{valid, valid, MkOutlineRule(QStringLiteral("x"), 0, Syntax::regex)},
         "Rule 3 must use a heading level from 1 to 6."},
        {{valid, MkOutlineRule(QString::fromUtf16(u" \uFEFF "), 2, Syntax::regex)},
         "Rule 2 must have a pattern."},
        // The level is checked before the pattern.
        {{MkOutlineRule(QString(), 9, Syntax::simple)},
         "Rule 1 must use a heading level from 1 to 6."},
    };
    for (const auto &testCase : cases) {
        MkTxtOutline outline;
        // Stores an answer for n1 under the default rules. The same query after the refusal shows
        // that neither the rules nor the answer changed.
        outline.headingOf(QStringLiteral("n1"), QStringLiteral("# Kept"));
        EXPECT_EQ(outline.replaceRules(testCase.rules), QString::fromUtf8(testCase.error));
        EXPECT_EQ(outline.rules(), MkTxtOutline::defaultRules());
        EXPECT_EQ(outline.headingOf(QStringLiteral("n1"), QStringLiteral("# Kept")),
                  heading(1, u"Kept"));
    }

    MkTxtOutline outline;
    // Only the start of this message is pinned, since the rest describes the fault in the
    // particular expression.
    const std::optional<QString> error = outline.replaceRules(
        {valid, MkOutlineRule(QStringLiteral("(unclosed"), 2, Syntax::regex)});
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith(QStringLiteral("Rule 2: Invalid regular expression: ")))
        << error->toStdString();
}

TEST(MkTxtOutlineTest, AcceptedRulesAreTrimmedAndReplaceTheOldOnes)
{
    MkTxtOutline outline;
    // In a simple pattern the outer spaces would be literal and keep "= Top" from matching, so
    // they are stripped before the rule is stored.
    const MkOutlineRule padded(QStringLiteral("  = {*} \t"), 2, Syntax::simple);
    EXPECT_EQ(outline.replaceRules({padded}), std::nullopt);
    EXPECT_EQ(outline.rules(),
              QList<MkOutlineRule>{MkOutlineRule(QStringLiteral("= {*}"), 2, Syntax::simple)});
    EXPECT_EQ(outline.match(QStringLiteral("= Top")), heading(2, u"Top"));
    EXPECT_EQ(outline.match(QStringLiteral("# Top")), std::nullopt);
}

TEST(MkTxtOutlineTest, EmptyRuleListHasNoHeadings)
{
    // An empty list is a valid choice and does not bring back the default rules, under which "#
    // Title" would be a heading.
    const MkTxtOutline outline(QList<MkOutlineRule>{});
    EXPECT_TRUE(outline.rules().isEmpty());
    EXPECT_EQ(outline.headingLevelOf(QStringLiteral("n1"), QStringLiteral("# Title")),
              std::nullopt);
}

TEST(MkTxtOutlineTest, ConstructorRaisesTheRuleError)
{
    // A constructor cannot return the error as replaceRules does, so it throws, with the rule
    // number in the message as before.
    try {
        MkTxtOutline outline(
            QList<MkOutlineRule>{MkOutlineRule(QStringLiteral("[a"), 1, Syntax::regex)});
        FAIL() << "accepted an invalid expression";
    } catch (const MkArgumentException &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Rule 1: "))) << error.what();
    }
}

TEST(MkTxtOutlineTest, HeadingsAreCachedPerNodeUntilTheTextOrRulesChange)
{
    MkTxtOutline outline;
    const QString id = QStringLiteral("MkNode-1");
    EXPECT_EQ(outline.headingLevelOf(id, QStringLiteral("## Two")), 2);
    EXPECT_EQ(outline.headingOf(id, QStringLiteral("## Two")), heading(2, u"Two"));
    // A changed text is matched again, and another node has its own entry.
    EXPECT_EQ(outline.headingOf(id, QStringLiteral("plain")), std::nullopt);
    EXPECT_EQ(outline.headingOf(QStringLiteral("MkNode-2"), QStringLiteral("# One")),
              heading(1, u"One"));
    // This node was last asked about "plain", which has no heading, so an entry found by id alone
    // would give the wrong answer.
    EXPECT_EQ(outline.headingOf(id, QStringLiteral("# One")), heading(1, u"One"));
    // New rules empty the cache, so the same text gets the new answer.
    ASSERT_EQ(outline.replaceRules({MkOutlineRule(QStringLiteral("^# (.*)"), 5, Syntax::regex)}),
              std::nullopt);
    // Same node and same text as in its last query: a surviving entry would still say level 1.
    EXPECT_EQ(outline.headingOf(id, QStringLiteral("# One")), heading(5, u"One"));
}
