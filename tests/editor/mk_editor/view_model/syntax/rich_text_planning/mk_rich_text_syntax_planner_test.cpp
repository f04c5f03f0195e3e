/*
 * Checks how the syntax planner decides, for one typed or deleted character, whether to reparse
 * nothing, a local range or the whole block. Table rows pair a text and an edit with the expected
 * plan in describePlan's text form; the index is built from the text before the edit. Two boundary
 * tests pin the distances at which lookups stop. A randomized test then asks for plans at every
 * offset of generated texts, checking the shape of local ranges instead of exact answers, both on
 * fresh indexes and on ones carried across an insertion.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Chosen per row because the delta alone doesn't settle it: the rows ReplacementTyped and
// Replacement hand the same delta, built from (1, "x", "b"), to both planner functions.
enum class Entry
{
    insertion,
    deletion,
};

// One table row. Offsets in the delta count in markdown as it stands before the edit.
struct PlanCase
{
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits or underscores. TwoCharactersAtOnce may stand in both tables because their
    // prefixes differ.
    const char *name;
    QString markdown;
    Entry entry;
    MkRichTextEditDelta delta;
    QString plan;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlanCase. Without it, a parameter would be printed as a dump of its bytes.
void PrintTo(const PlanCase &planCase, std::ostream *out)
{
    *out << planCase.name;
}

// Fits rows that only insert. A row whose delta carries both texts has to spell out PlanCase
// itself.
PlanCase typing(const char *name, const QString &markdown, qsizetype offset,
                const QString &inserted, const QString &plan)
{
    return PlanCase{name, markdown, Entry::insertion,
                    MkRichTextEditDelta::insertion(offset, inserted), plan};
}

// The deleted text must be what markdown holds at the offset, as with "*" at 2 in "*a*"; nothing
// here checks that, so a mistyped row would test an impossible edit.
PlanCase deleting(const char *name, const QString &markdown, qsizetype offset,
                  const QString &deleted, const QString &plan)
{
    return PlanCase{name, markdown, Entry::deletion, MkRichTextEditDelta::deletion(offset, deleted),
                    plan};
}

// Builds a new index for each row, so no row depends on another. The planner gets the index of the
// old text together with the delta, never the text after the edit.
MkRichTextParsePlan plannerPlanFor(const PlanCase &planCase)
{
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("block"), planCase.markdown);
    return planCase.entry == Entry::insertion
        ? MkRichTextSyntaxPlanner::planInsertion(planCase.delta, index)
        : MkRichTextSyntaxPlanner::planDeletion(planCase.delta, index);
}

// Adds nothing to its base; it exists so that both tables below can feed the same test body.
class MkRichTextSyntaxPlannerTableTest : public testing::TestWithParam<PlanCase>
{
};

TEST_P(MkRichTextSyntaxPlannerTableTest, PlansTheKeystroke)
{
    EXPECT_EQ(describePlan(plannerPlanFor(GetParam())), GetParam().plan);
}

// The first two numbers of a local plan bound the range in the old text, end exclusive, and the
// last two bound it after the edit, so here the fourth is one more than the second. In
// "[a[b]c](d)" a letter typed at 3 lies in the inner brackets, which span 2 to 5, giving
// local(2,5,2,6); typed at 6 it is in the outer link text, and the range becomes the whole link,
// local(0,10,0,11).
INSTANTIATE_TEST_SUITE_P(
    Insertions, MkRichTextSyntaxPlannerTableTest,
    testing::Values(
        typing("TwoCharactersAtOnce", "abc", 1, "xy", "noReparse"),
        PlanCase{"ReplacementTyped", "abc", Entry::insertion, MkRichTextEditDelta(1, "x", "b"),
                 "noReparse"},
        typing("LetterInsideCode", "`ab`", 2, "c", "noReparse"),
        typing("BacktickInsideCodeGoesOn", "`ab`", 2, "`", "local(0,4,0,5)"),
        typing("LetterInsideMath", "$ab$", 2, "c", "noReparse"),
        typing("DollarInsideMathGoesOn", "$ab$", 2, "$", "local(0,4,0,5)"),
        // The backtick inside math is a point but takes part in no closure or cluster.
        typing("BacktickInsideMathGoesOn", "$a`b$", 3, "`", "local(2,3,2,4)"),
        typing("TypedBackslash", "a*b*", 1, "\\", "whole"),
        typing("AnyKeystrokeWhileABackslashStays", "\\*a b", 4, "c", "whole"),
        typing("CodeShadesTheBackslashRule", "\\ `ab`", 4, "c", "noReparse"),
        typing("LetterIntoEmptyDoubleAsteriskPair", "****", 2, "a", "local(0,4,0,5)"),
        typing("LetterIntoEmptyAsteriskPair", "**", 1, "a", "local(0,2,0,3)"),
        typing("LetterInsideEmphasis", "*ab*", 2, "x", "noReparse"),
        typing("LetterIntoLinkTextWidensToTheLink", "[ab](x)", 2, "c", "local(0,7,0,8)"),
        typing("LetterIntoBrackets", "[ab]", 2, "c", "local(0,4,0,5)"),
        typing("LetterIntoEmptyBrackets", "[]", 1, "a", "local(0,2,0,3)"),
        typing("LetterIntoImageTextWidensToTheImage", "![a](b)", 2, "c", "local(0,7,0,8)"),
        typing("LetterIntoDestinationWidensToTheLink", "[ab](xy)", 6, "z", "local(0,8,0,9)"),
        typing("LetterIntoInnerBrackets", "[a[b]c](d)", 3, "x", "local(2,5,2,6)"),
        typing("LetterBeforeOuterClosingBracket", "[a[b]c](d)", 6, "x", "local(0,10,0,11)"),
        typing("AsteriskJoiningARun", "a*", 2, "*", "whole"),
        typing("AsteriskBeforeSeveralPairs", "*a* *b*", 0, "*", "whole"),
        typing("AsteriskInsideAPair", "*a*", 1, "*", "local(0,3,0,4)"),
        typing("ParenCompletesALink", "[a](b", 5, ")", "local(0,5,0,6)"),
        typing("ParenCompletesAnImage", "![a](b", 6, ")", "local(0,6,0,7)"),
        typing("ParenWithLinkPartsOutOfOrder", "(a]b[c", 6, ")", "whole"),
        typing("BacktickTouchingACodeCluster", "`a` b", 3, "`", "local(0,3,0,4)"),
        typing("BacktickPairingWithAnEarlierOne", "`a b", 4, "`", "local(0,4,0,5)"),
        typing("BacktickPairingWithALaterOne", "$a`b$", 0, "`", "local(0,3,0,4)"),
        typing("ClosingBracketAfterAnOpenOne", "[a", 2, "]", "whole"),
        typing("ClosingBracketWithoutOpening", "a", 1, "]", "noReparse"),
        typing("UnderscoreNearAnIntrawordOne", "a_b c", 5, "_", "whole"),
        typing("EqualsAfterALoneEquals", "a==b=", 5, "=", "local(1,5,1,6)"),
        typing("EqualsBeforeALoneEquals", "a=b==c", 1, "=", "local(1,5,1,6)"),
        typing("EqualsBetweenTwoEquals", "a==b==c", 2, "=", "whole"),
        typing("EqualsIntoAnEarlierHighlight", "a==b==c==d", 3, "=", "whole"),
        typing("EqualsAwayFromEquals", "a=b", 3, "=", "noReparse"),
        typing("PlainLetterInPlainText", "hello world", 3, "x", "noReparse"),
        typing("LetterBeforeASyntaxCharacter", "ab*", 2, "x", "noReparse"),
        typing("SpaceInPlainText", "hello world", 5, " ", "noReparse")),
    [](const testing::TestParamInfo<PlanCase> &info) { return std::string(info.param.name); });

// Here the new end is one less than the old one. In "a==b==c==d==e" the last highlight runs from 7
// to 12, so deleting the "=" at 10 gives local(7,12,7,11), while deleting one at 1, in the earlier
// highlight, asks for the whole block.
INSTANTIATE_TEST_SUITE_P(
    Deletions, MkRichTextSyntaxPlannerTableTest,
    testing::Values(
        deleting("TwoCharactersAtOnce", "abc", 0, "ab", "noReparse"),
        PlanCase{"Replacement", "abc", Entry::deletion, MkRichTextEditDelta(1, "x", "b"),
                 "noReparse"},
        deleting("LetterInsideCode", "`ab`", 1, "a", "noReparse"),
        deleting("ClosingBacktick", "`ab`", 3, "`", "local(0,4,0,3)"),
        deleting("LetterBetweenAsterisks", "*a*", 1, "a", "local(0,3,0,2)"),
        deleting("ClosingAsterisk", "*a*", 2, "*", "local(0,3,0,2)"),
        deleting("OpeningAsterisk", "*a*", 0, "*", "local(0,3,0,2)"),
        deleting("ClosingAsteriskOfTheFirstPair", "*a* *b*", 2, "*", "whole"),
        deleting("ClosingUnderscore", "_a_ b", 2, "_", "local(0,3,0,2)"),
        deleting("ClosingBracketOfALink", "[a](b)", 2, "]", "local(0,6,0,5)"),
        deleting("OpeningParenOfALink", "[a](b)", 3, "(", "local(0,6,0,5)"),
        deleting("LetterOfLinkText", "[ab](x)", 1, "a", "local(0,7,0,6)"),
        deleting("ImageBang", "![a](b)", 0, "!", "local(0,7,0,6)"),
        deleting("FirstEqualsOfTheLastHighlightClosing", "a==b==c", 4, "=", "local(1,6,1,5)"),
        deleting("SecondEqualsOfTheLastHighlightClosing", "a==b==c", 5, "=", "local(1,6,1,5)"),
        deleting("EqualsOfAnEarlierHighlight", "a==b==c==d==e", 1, "=", "whole"),
        deleting("EqualsOfTheLastOfTwoHighlights", "a==b==c==d==e", 10, "=",
                 "local(7,12,7,11)"),
        deleting("EqualsOfAnUnpairedHighlight", "a==b", 1, "=", "noReparse"),
        deleting("BacktickLeftWithoutPartner", "`a` `", 4, "`", "local(2,5,2,4)"),
        deleting("UnmatchedClosingBracket", "[a]]", 3, "]", "whole"),
        deleting("PlainLetterOutsideEveryPair", "*a* b", 4, "b", "noReparse"),
        deleting("AnyCharacterWhileABackslashStays", "\\*a* b", 5, "b", "whole"),
        deleting("TheBackslashItself", "\\*a", 0, "\\", "whole")),
    [](const testing::TestParamInfo<PlanCase> &info) { return std::string(info.param.name); });

// A space typed within 16 characters after a block-shortcut character asks for the shortcut
// check; one more character away it is plain text.
TEST(MkRichTextSyntaxPlannerTest, SpaceNearABlockPrefixAsksForTheShortcutCheck)
{
    for (const char prefix : {'#', '-', '>', '+', '.', ')', '[', ']'}) {
        SCOPED_TRACE(std::string(1, prefix));
        // The prefix sits at index 0 and is followed by 15 letters, so a space typed at 16 is
        // exactly 16 characters past it, the last distance that counts.
        const QString near = QLatin1Char(prefix) + QString(15, QLatin1Char('a'));
        EXPECT_EQ(describePlan(MkRichTextSyntaxPlanner::planInsertion(
                      MkRichTextEditDelta::insertion(16, " "),
                      MkRichTextSyntaxIndex::buildForMarkdown("b", near))),
                  "structuralCheck");
        // One letter more puts the space at 17. The string length and the insertion offset have to
        // change together, or the case no longer tests the boundary.
        const QString far = QLatin1Char(prefix) + QString(16, QLatin1Char('a'));
        EXPECT_EQ(describePlan(MkRichTextSyntaxPlanner::planInsertion(
                      MkRichTextEditDelta::insertion(17, " "),
                      MkRichTextSyntaxIndex::buildForMarkdown("b", far))),
                  "noReparse");
    }
}

// Searches by character stop 512 characters from the edit: a lone backtick farther away leaves
// a typed one without partner.
TEST(MkRichTextSyntaxPlannerTest, CharacterSearchesStayInsideTheWindow)
{
    // The text is 512 long with its backtick at 0, so the one typed at the end is exactly 512 away
    // and still finds it; the range then covers the entire text.
    const QString inside = QLatin1Char('`') + QString(511, QLatin1Char('a'));
    EXPECT_EQ(describePlan(MkRichTextSyntaxPlanner::planInsertion(
                  MkRichTextEditDelta::insertion(512, "`"),
                  MkRichTextSyntaxIndex::buildForMarkdown("b", inside))),
              "local(0,512,0,513)");
    // With 512 letters the distance is 513 and the search ends before reaching index 0.
    const QString outside = QLatin1Char('`') + QString(512, QLatin1Char('a'));
    EXPECT_EQ(describePlan(MkRichTextSyntaxPlanner::planInsertion(
                  MkRichTextEditDelta::insertion(513, "`"),
                  MkRichTextSyntaxIndex::buildForMarkdown("b", outside))),
              "noReparse");
}

// What the range check needs to know about an edit, with all positions counted in the text before
// it.
struct RangeCheck
{
    qsizetype length;
    qsizetype offset;
    // Signed: 1 for a typed character, -1 for a deleted one.
    qsizetype lengthChange;
    bool deletion;
};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, so
// the caller carries on with its next offset.
void expectSoundPlan(const MkRichTextParsePlan &plan, const RangeCheck &check)
{
    // The other kinds of plan must carry no range at all.
    if (plan.kind() != MkRichTextParseWorkKind::localInlineReparse) {
        EXPECT_FALSE(plan.range().has_value());
        return;
    }
    // Fatal, unlike the checks around it, since the next line dereferences the optional.
    ASSERT_TRUE(plan.range().has_value());
    const MkRichTextSyntaxRange &range = *plan.range();
    // The edit never lies before the range, so the start stays put and only the end moves by the
    // length change.
    EXPECT_EQ(range.newStart(), range.oldStart());
    EXPECT_EQ(range.newEnd(), range.oldEnd() + check.lengthChange);
    EXPECT_GE(range.oldStart(), 0);
    EXPECT_LE(range.oldStart(), range.oldEnd());
    EXPECT_LE(range.oldEnd(), check.length);
    EXPECT_LE(range.oldStart(), check.offset);
    // An insertion may sit right at the end of the range, but a deleted character must lie wholly
    // inside it: deleting at 3 in "`ab`" needs an old end of at least 4.
    EXPECT_LE(check.offset + (check.deletion ? 1 : 0), range.oldEnd());
}

// The markdown must be the very text the index describes, because the bounds and the deleted
// characters are taken from it.
void expectSoundPlansEverywhere(const MkRichTextSyntaxIndex &index, const QString &markdown)
{
    static const QString typedCharacters = QStringLiteral("a *_~`$=[]()!\\#{");
    static const QStringList pairs{"**", "***", "__", "~~", "==", "``", "$$", "[]", "()", "{}"};
    const qsizetype length = markdown.size();
    // Includes the offset equal to the length, since typing at the end of the text is an ordinary
    // edit.
    for (qsizetype offset = 0; offset <= length; ++offset) {
        SCOPED_TRACE(offset);
        for (const QChar typed : typedCharacters) {
            const MkRichTextEditDelta delta = MkRichTextEditDelta::insertion(offset, typed);
            SCOPED_TRACE(QString(typed).toStdString());
            // Only the plan of planInsertion is examined; the other calls are made just to show
            // that they don't throw.
            EXPECT_NO_THROW({
                expectSoundPlan(MkRichTextSyntaxPlanner::planInsertion(delta, index),
                                {length, offset, 1, false});
                MkRichTextSyntaxPlanner::autoPairOvertypeLength(index, typed, offset);
                MkRichTextSyntaxPlanner::closableOpenMarkerForAutoPair(delta, index);
                MkRichTextSyntaxPlanner::canGrowEmptySameKindAutoPair(index, typed, offset);
                MkRichTextSyntaxPlanner::planCompoundPairInsertion(delta, index);
            });
        }
        // These plans don't go through expectSoundPlan, as a compound plan's range may reach past
        // the old text.
        for (const QString &pair : pairs) {
            EXPECT_NO_THROW(MkRichTextSyntaxPlanner::planCompoundPairInsertion(
                MkRichTextEditDelta::insertion(offset, pair), index));
        }
        // A text of n characters has n + 1 places to type but only n characters to delete.
        if (offset < length) {
            const MkRichTextEditDelta deletion =
                MkRichTextEditDelta::deletion(offset, markdown.mid(offset, 1));
            EXPECT_NO_THROW(expectSoundPlan(MkRichTextSyntaxPlanner::planDeletion(deletion, index),
                                            {length, offset, -1, true}));
        }
    }
    // Offsets the commands never pass still get an answer.
    for (const qsizetype offset : {qsizetype(-2), qsizetype(-1), length, length + 1, length + 2}) {
        // No ranges are checked here, because the bounds in expectSoundPlan make no sense for an
        // edit outside the text.
        for (const QChar typed : typedCharacters) {
            EXPECT_NO_THROW({
                MkRichTextSyntaxPlanner::planInsertion(
                    MkRichTextEditDelta::insertion(offset, typed), index);
                MkRichTextSyntaxPlanner::planDeletion(
                    MkRichTextEditDelta::deletion(offset, typed), index);
                MkRichTextSyntaxPlanner::autoPairOvertypeLength(index, typed, offset);
                MkRichTextSyntaxPlanner::closableOpenMarkerForAutoPair(
                    MkRichTextEditDelta::insertion(offset, typed), index);
                MkRichTextSyntaxPlanner::canGrowEmptySameKindAutoPair(index, typed, offset);
            });
        }
    }
}

// Over generated Markdown, and over indexes carried forward across an edit, every answer at
// every offset comes without an exception, and every local range keeps the conventions the
// commands rely on.
TEST(MkRichTextSyntaxPlannerTest, EveryLocalRangeIsSoundOverGeneratedMarkdown)
{
    const QString alphabet = QStringLiteral("ab *_~`$=[]()!\\#. ");
    // The fixed seed makes a failing round repeatable with the same standard library; the results
    // of the distributions may differ between libraries.
    std::mt19937 random(271215);
    // Captures the generator by reference, so successive calls continue one sequence. An added or
    // reordered draw changes the texts that follow.
    const auto randomText = [&](int maxLength) {
        return randomRichTextMarkdown(random, alphabet, maxLength);
    };
    for (int round = 0; round < 300; ++round) {
        const QString markdown = randomText(24);
        SCOPED_TRACE(markdown.toStdString());
        const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", markdown);
        expectSoundPlansEverywhere(index, markdown);

        // Both ends are possible, so the insertion may also come before the first character or
        // after the last.
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, markdown.size())(random);
        // The trailing letter keeps the insertion from being empty even when the random part is.
        const QString inserted = randomText(3) + QLatin1Char('a');
        // Must be exactly the result of the delta below, as afterInsertion receives both:
        // inserting "*a" at 1 into "ab" gives "a*ab".
        const QString grown = markdown.left(at) + inserted + markdown.mid(at);
        SCOPED_TRACE(grown.toStdString());
        // Uses the updated index, not a rebuilt one, so planning is also exercised on what
        // afterInsertion produces.
        expectSoundPlansEverywhere(
            index.afterInsertion(MkRichTextEditDelta::insertion(at, inserted), grown), grown);
        // Stops after the first failing round, which keeps the output to a single generated text
        // and its grown form.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
