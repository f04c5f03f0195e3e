/*
 * Checks the syntax index of one block: the points found in its Markdown, the closures paired from
 * them by family, and the clusters that span whole inline constructs. One table of cases fixes
 * what a fresh build finds; further tests carry an index over insertions and deletions and compare
 * it with a fresh build. Points and closures must agree after such edits, whereas clusters are
 * only moved or dropped unless a backslash forces a rebuild. Range and cluster lookups are
 * compared with plain walks, and the scanner's character roles are checked last.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"

#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct BuildCase
{
    // Also used as the test's printed name through PrintTo.
    const char *name;
    QString markdown;
    // Points as "offset character", space separated; null to leave them unchecked.
    const char *points;
    // Only the families that have closures, in family order.
    QString families;
    // Written as marker and range with an exclusive end, so "*[0,3)" covers offsets 0 to 2.
    QString clusters;
};

void PrintTo(const BuildCase &buildCase, std::ostream *out)
{
    *out << buildCase.name;
}

class MkRichTextSyntaxIndexBuildTest : public testing::TestWithParam<BuildCase>
{
};

TEST_P(MkRichTextSyntaxIndexBuildTest, FindsPointsClosuresAndClusters)
{
    const BuildCase &buildCase = GetParam();
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("block"), buildCase.markdown);

    EXPECT_EQ(index.nodeId(), QStringLiteral("block"));
    EXPECT_EQ(index.markdownLength(), buildCase.markdown.size());
    // The stored hash must equal one computed from the text directly, as it stands in for the text
    // when an index is compared with a block.
    EXPECT_EQ(index.markdownHash(), MkRichTextSyntaxIndex::markdownHashOf(buildCase.markdown));
    // Null skips the check, while an empty string demands that there be no points.
    if (buildCase.points) {
        EXPECT_EQ(describePoints(index), QString::fromUtf8(buildCase.points));
    }
    EXPECT_EQ(describeNonEmptyFamilies(index), buildCase.families);
    EXPECT_EQ(describeClusters(index.clusters()), buildCase.clusters);
}

// A closure is written as opening:closing offset, with "-" for a missing side, so "===1:4" is
// family "==" with a pair at 1 and 4. A space is a point too, hence the "3 " ending one case.
// Families are paired independently over the same characters: five asterisks give single pairs 0:1
// and 2:3 with 4 left open, a double pair 0:2, and one open triple at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkRichTextSyntaxIndexBuildTest,
    testing::Values(
        BuildCase{"Empty", QString(), "", QString(), QString()},
        BuildCase{"IntrawordUnderscoresDelimitNothingButCluster", "a_b_c", "1_ 3_", QString(),
                  "_[1,4)"},
        BuildCase{"UnderscoresBeforeASpaceClose", "_a_ b", "0_ 2_ 3 ", "_=0:2", "_[0,3)"},
        BuildCase{"DoubleAsterisksAroundText", "**abcd**", "0* 1* 6* 7*",
                  "*=0:1 6:7; **=0:6", QString()},
        BuildCase{"SingleAsterisksAroundALetter", "*a*", "0* 2*", "*=0:2", "*[0,3)"},
        BuildCase{"AsterisksInsideCodeAreOnlyPoints", "`*a*`", "0` 1* 3* 4`", "`=0:4", "`[0,5)"},
        BuildCase{"FiveAsterisks", "*****", nullptr, "*=0:1 2:3 4:-; **=0:2; ***=0:-", QString()},
        BuildCase{"HighlightPair", "a==b==c", "1= 2= 4= 5=", "===1:4", QString()},
        BuildCase{"OpenHighlight", "a==b", nullptr, "===1:-", QString()},
        BuildCase{"HighlightInsideALinkDestination", "[x](a==b==c)", nullptr, "[]=0:2; ()=3:11",
                  "[]()[0,12)"},
        BuildCase{"ExtraClosingBracket", "[a]]", nullptr, "[]=0:2 -:3", QString()},
        BuildCase{"TwoOpenParentheses", "((", nullptr, "()=0:- 1:-", QString()},
        BuildCase{"EscapedAsteriskIsNoPoint", "\\*a*", "0\\ 3*", "*=3:-", QString()},
        BuildCase{"EscapesMeanNothingInCode", "`\\*`", "0` 1\\ 2* 3`", "`=0:3", "`[0,4)"},
        BuildCase{"ImageAndReferenceLink", "![a](b) [c][d]", nullptr,
                  "[]=1:3 8:10 11:13; ()=4:6", "![]()[0,7) [][][8,14)"},
        BuildCase{"HighlightInsideAReferenceIdentifier", "[c][d==e==]", nullptr,
                  "[]=0:2 3:10", "[][][0,11)"},
        BuildCase{"NestedBrackets", "[[a]b]", nullptr, "[]=0:5 1:3", QString()},
        BuildCase{"MathSpan", "$a*b*$", "0$ 2* 4* 5$", "$=0:5", "$[0,6)"}));

TEST(MkRichTextSyntaxIndexTest, EmptyMarkdownHasThirteenEmptyFamilies)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", QString());
    const auto &lists = index.closuresByFamily().lists();
    // Fatal, since the loop below indexes the lists up to this count.
    ASSERT_EQ(qsizetype(lists.size()), 13);
    // The order matters: it is the order of lists() and also the one in which the cases above
    // write their families.
    const QStringList expectedKeys{"`", "$",   "*", "**", "***", "_",  "__",
                                   "___", "~", "~~", "==", "[]",  "()"};
    for (qsizetype family = 0; family < 13; ++family) {
        EXPECT_EQ(lists[family].family(), expectedKeys.at(family));
        EXPECT_TRUE(lists[family].isEmpty());
        EXPECT_TRUE(index.closuresForFamily(expectedKeys.at(family)).isEmpty());
    }
    EXPECT_TRUE(index.points().isEmpty());
    EXPECT_TRUE(index.clusters().isEmpty());
    // A key that names no family gives an empty list rather than an error, so callers need no
    // check beforehand.
    EXPECT_TRUE(index.closuresForFamily(u"+").isEmpty());
}

TEST(MkRichTextSyntaxIndexTest, FamilyKeysNameTheirLists)
{
    const QStringList &keys = MkRichTextClosuresByFamily::familyKeys();
    // Each key must map back to its own position, which ties the key list to the lookup.
    for (qsizetype family = 0; family < keys.size(); ++family) {
        EXPECT_EQ(MkRichTextClosuresByFamily::familyIndexOf(keys.at(family)), family);
    }
    // Repeated, mixed, reversed or half keys must give -1. Near misses such as "~~~" and "``" show
    // that length and character are judged together, as "~~" and "***" are valid.
    for (const char *other : {"", "=", "===", "~~~", "````", "``", "$$", "****", "[", "][", ")(",
                              "*_", "**_", "a", "[[]"}) {
        EXPECT_EQ(MkRichTextClosuresByFamily::familyIndexOf(QString::fromLatin1(other)), -1)
            << other;
    }
    // The double asterisks sit at 0 and 3 and the parentheses at 6 and 8.
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "**a** (b)");
    EXPECT_EQ(index.closuresForFamily(u"**").family(), "**");
    EXPECT_EQ(describeClosures(index.closuresForFamily(u"**")), "0:3");
    EXPECT_EQ(describeClosures(index.closuresForFamily(u"()")), "6:8");
}

TEST(MkRichTextSyntaxIndexTest, ClosuresKnowTheirShape)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "**abcd**");
    // The closing marker is at 6 and two long, so the end is 8, and the content length is 6 - 2 =
    // 4.
    const MkRichTextSyntaxClosure bold = index.closuresForFamily(u"**").at(0);
    EXPECT_TRUE(bold.isComplete());
    EXPECT_TRUE(bold.isActive());
    EXPECT_FALSE(bold.isEmpty());
    EXPECT_EQ(bold.start(), 0);
    EXPECT_EQ(bold.end(), 8);
    EXPECT_EQ(bold.contentLength(), 4);
    EXPECT_EQ(bold.opening()->marker(), QStringLiteral("**"));
    EXPECT_EQ(bold.opening()->markerLength(), 2);
    EXPECT_EQ(bold.opening()->point().character(), QLatin1Char('*'));
    EXPECT_TRUE(bold.opening()->point().hasRole(MkRichTextSyntaxRole::inlineDelimiter));

    // In the single-asterisk family the first two characters pair with each other at 0 and 1.
    // Nothing lies between them, so the closure is complete but empty, and therefore not active.
    const MkRichTextSyntaxClosure empty = index.closuresForCharacter(u"*").at(0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isActive());
    EXPECT_EQ(empty.contentLength(), 0);

    const MkRichTextSyntaxIndex highlight = MkRichTextSyntaxIndex::buildForMarkdown("b", "a==b==c");
    const MkRichTextSyntaxClosure pair = highlight.closuresForFamily(u"==").at(0);
    EXPECT_EQ(pair.start(), 1);
    // The closing marker starts at 4 and is two characters long, so the end is 6.
    EXPECT_EQ(pair.end(), 6);

    const MkRichTextSyntaxIndex brackets = MkRichTextSyntaxIndex::buildForMarkdown("b", "[a]]");
    // The second bracket at 3 has no partner. With no opening, start() falls back to the closing
    // offset.
    const MkRichTextSyntaxClosure closeOnly = brackets.closuresForFamily(u"[]").at(1);
    EXPECT_TRUE(closeOnly.isCloseOnly());
    EXPECT_EQ(closeOnly.start(), 3);
    EXPECT_EQ(closeOnly.end(), 4);
    EXPECT_EQ(closeOnly.closing()->marker(), QStringLiteral("]"));
    EXPECT_EQ(brackets.closuresForFamily(u"[]").at(0).end(), 3);

    // The closure is held by value, because the index it is taken from is a temporary that dies at
    // the end of this statement.
    const MkRichTextSyntaxClosure openOnly =
        MkRichTextSyntaxIndex::buildForMarkdown("b", "((").closuresForFamily(u"()").at(1);
    EXPECT_TRUE(openOnly.isOpenOnly());
    // Without a closing marker there is no end to report, so callers must check the optional
    // before using it.
    EXPECT_FALSE(openOnly.end().has_value());
}

TEST(MkRichTextSyntaxIndexTest, RangeQueriesClampTheirBounds)
{
    // The brackets are at 2 and 4, the spaces at 1 and 5, and the hash sign at 6.
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "a [b] #");
    EXPECT_TRUE(index.hasSyntaxPointAt(2));
    EXPECT_FALSE(index.hasSyntaxPointAt(3));
    EXPECT_FALSE(index.hasSyntaxPointAt(-1));
    // Ranges include their start and exclude their end: 4 to 5 holds just the bracket at 4.
    EXPECT_TRUE(index.hasCharacterInRange(QLatin1Char(']'), 4, 5));
    EXPECT_FALSE(index.hasCharacterInRange(QLatin1Char(']'), 5, 100));
    EXPECT_TRUE(index.hasCharacterInRange(QLatin1Char('#'), -10, 100));
    // A reversed range is treated as empty, even though the bracket at 2 lies near its bounds.
    EXPECT_FALSE(index.hasCharacterInRange(QLatin1Char('['), 5, 2));
    EXPECT_TRUE(index.hasRoleInRange(MkRichTextSyntaxRole::bracket, 0, 3));
    // The opening bracket sits at 2, the excluded end of this range, while the range to 3 above
    // includes it.
    EXPECT_FALSE(index.hasRoleInRange(MkRichTextSyntaxRole::bracket, 0, 2));
    EXPECT_TRUE(index.hasRoleInRange(MkRichTextSyntaxRole::blockPrefixCandidate, 6, 7));
}

TEST(MkRichTextSyntaxIndexTest, TypingInsideAClusterStretchesIt)
{
    // Each edit below starts from this same index; an edit returns a new one and leaves this one
    // as it is.
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "*ab*");
    ASSERT_EQ(describeClusters(index.clusters()), QStringLiteral("*[0,4)"));

    // The insertion point 2 lies inside the cluster, so its start stays and its end grows by one.
    EXPECT_EQ(describeClusters(
                  index.afterInsertion(MkRichTextEditDelta::insertion(2, "x"), "*axb*").clusters()),
              QStringLiteral("*[0,5)"));
    // An insertion at the cluster's start lands in front of it, so both ends move by one and the
    // length stays four.
    EXPECT_EQ(describeClusters(
                  index.afterInsertion(MkRichTextEditDelta::insertion(0, "x"), "x*ab*").clusters()),
              QStringLiteral("*[1,5)"));
    // Not searched again: a fresh build of "*b*" would find [0, 3).
    EXPECT_EQ(describeClusters(
                  index.afterDeletion(MkRichTextEditDelta::deletion(1, "a"), "*b*").clusters()),
              QString());
}

TEST(MkRichTextSyntaxIndexTest, InsertionClassifiesOnlyTheNewCharacters)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "*ab*");
    // The closing asterisk moves from 3 to 6 by the three inserted characters, and the new
    // brackets at 2 and 4 form a pair of their own. The "x" has no syntax role and adds no point.
    const MkRichTextSyntaxIndex after =
        index.afterInsertion(MkRichTextEditDelta::insertion(2, "[x]"), "*a[x]b*");
    EXPECT_EQ(describePoints(after), QStringLiteral("0* 2[ 4] 6*"));
    EXPECT_EQ(describeNonEmptyFamilies(after), QStringLiteral("*=0:6; []=2:4"));
    EXPECT_EQ(after.markdownLength(), 7);
    EXPECT_EQ(after.markdownHash(), MkRichTextSyntaxIndex::markdownHashOf(u"*a[x]b*"));
}

TEST(MkRichTextSyntaxIndexTest, EditsOutOfRangeAreClamped)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "*a");
    // Offset 99 is pulled back to the end of the text, 2, which gives "*a*". Clusters are left out
    // of the comparison, as a fresh build finds one here that the edited index does not search
    // for.
    expectSameIndex(index.afterInsertion(MkRichTextEditDelta::insertion(99, "*"), "*a*"),
                    MkRichTextSyntaxIndex::buildForMarkdown("b", "*a*"), false);
    // The delta claims two deleted characters at 1, but only one is there, so the deletion stops
    // at the end of the text.
    expectSameIndex(index.afterDeletion(MkRichTextEditDelta::deletion(1, "a*"), "*"),
                    MkRichTextSyntaxIndex::buildForMarkdown("b", "*"), true);
}

struct RebuildCase
{
    const char *name;
    QString before;
    // An empty inserted text selects afterDeletion in the test below, anything else
    // afterInsertion.
    MkRichTextEditDelta delta;
    QString after;
};

void PrintTo(const RebuildCase &rebuildCase, std::ostream *out)
{
    *out << rebuildCase.name;
}

class MkRichTextSyntaxIndexRebuildTest : public testing::TestWithParam<RebuildCase>
{
};

// Escapes change which characters count, so with a backslash anywhere the result is a fresh
// build, clusters included.
TEST_P(MkRichTextSyntaxIndexRebuildTest, EqualsAFreshBuild)
{
    const RebuildCase &rebuildCase = GetParam();
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown("b", rebuildCase.before);
    // The delta with neither inserted nor deleted text also takes the deletion path, so it checks
    // that removing nothing leaves the index equal to a fresh one.
    const MkRichTextSyntaxIndex after = rebuildCase.delta.inserted().isEmpty()
        ? index.afterDeletion(rebuildCase.delta, rebuildCase.after)
        : index.afterInsertion(rebuildCase.delta, rebuildCase.after);
    // Clusters are compared too, unlike in the random edits further down.
    expectSameIndex(after, MkRichTextSyntaxIndex::buildForMarkdown("b", rebuildCase.after), true);
}

// The cases differ in where the backslash is: kept, newly typed or removed. Typing one in front of
// "*a* b*" turns the first asterisk from an opening marker into plain text, and deleting it does
// the reverse, so points the edit never touched change as well. The empty edit is the one case
// without a backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkRichTextSyntaxIndexRebuildTest,
    testing::Values(
        RebuildCase{"TypingAfterAnEscape", "\\*a* b", MkRichTextEditDelta::insertion(6, "*"),
                    "\\*a* b*"},
        RebuildCase{"TypingABackslash", "*a* b*", MkRichTextEditDelta::insertion(0, "\\"),
                    "\\*a* b*"},
        RebuildCase{"DeletingABackslash", "\\*a*", MkRichTextEditDelta::deletion(0, "\\"), "*a*"},
        RebuildCase{"DeletingElsewhereWhileABackslashStays", "\\*ab* [x](y)",
                    MkRichTextEditDelta::deletion(3, "b"), "\\*a* [x](y)"},
        RebuildCase{"EmptyInsertion", "*ab*", MkRichTextEditDelta(1, QString(), QString()),
                    "*ab*"}));

// Without backslashes the carried-forward points and closures are exactly a fresh build's.
TEST(MkRichTextSyntaxIndexTest, IncrementalEditsAgreeWithFreshBuilds)
{
    // Leaves out the backslash on purpose, because with one present the edit would be answered by
    // a fresh build and the carried-forward path would not be tested.
    const QString alphabet = QStringLiteral("ab1 *_~`$=[]()!#-.>+");
    // The fixed seed repeats the same engine output on every run.
    std::mt19937 random(20261215);
    const auto randomText = [&](int maxLength) {
        return randomRichTextMarkdown(random, alphabet, maxLength);
    };
    for (int round = 0; round < 1500; ++round) {
        QString markdown = randomText(24);
        // This index is carried through all six steps of the round, each edit building on the
        // last, so a small error in one step shows up in that step or a later one.
        MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", markdown);
        for (int step = 0; step < 6; ++step) {
            // An empty text must take an insertion. The deletion branch draws from 0 to size() -
            // 1, which for an empty text would be an invalid range of 0 to -1.
            const bool insert =
                markdown.isEmpty() || std::uniform_int_distribution<int>(0, 1)(random) == 0;
            if (insert) {
                // The upper bound is size() itself, so appending at the end is among the choices.
                const qsizetype at =
                    std::uniform_int_distribution<qsizetype>(0, markdown.size())(random);
                QString inserted = randomText(3);
                // The random text may be empty; an asterisk takes its place so that the step
                // really inserts something.
                if (inserted.isEmpty()) {
                    inserted = QStringLiteral("*");
                }
                const QString after = markdown.left(at) + inserted + markdown.mid(at);
                index = index.afterInsertion(MkRichTextEditDelta::insertion(at, inserted), after);
                markdown = after;
            } else {
                const qsizetype at =
                    std::uniform_int_distribution<qsizetype>(0, markdown.size() - 1)(random);
                // Caps the length at what is left after the start, so the delta describes exactly
                // the text that is removed.
                const qsizetype length = std::min<qsizetype>(
                    markdown.size() - at, std::uniform_int_distribution<qsizetype>(1, 3)(random));
                const QString deleted = markdown.mid(at, length);
                const QString after = markdown.left(at) + markdown.mid(at + length);
                // The delta carries the deleted characters themselves, not just their number.
                index = index.afterDeletion(MkRichTextEditDelta::deletion(at, deleted), after);
                markdown = after;
            }
            SCOPED_TRACE(markdown.toStdString());
            // False leaves clusters out: edits move or drop them without a new search, so they may
            // rightly differ from a fresh build's.
            expectSameIndex(index, MkRichTextSyntaxIndex::buildForMarkdown("b", markdown), false);
            // Later steps build on this index, so going on after a failure would only repeat it.
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// The lookups by character and by cluster kind answer what walks over the points and the
// clusters give, on fresh indexes and on ones carried over an edit (whose clusters were moved,
// not searched again).
void expectLookupsAgreeWithWalks(const MkRichTextSyntaxIndex &index)
{
    const QList<MkRichTextSyntaxPoint> &points = index.points();
    const qsizetype length = index.markdownLength();
    for (const char ascii : {'*', '`', '$', '_', '~', '=', '!', '\\', '[', ']', '(', ')', '#', ' '}) {
        const QChar character = QLatin1Char(ascii);
        SCOPED_TRACE(std::string(1, ascii));
        // Both ends go past the text, and the inner loop starts one below from, so negative,
        // empty, reversed and overlong ranges are all tried.
        for (qsizetype from = -1; from <= length + 1; ++from) {
            for (qsizetype to = from - 1; to <= length + 2; ++to) {
                std::optional<qsizetype> first;
                std::optional<qsizetype> last;
                qsizetype count = 0;
                for (const MkRichTextSyntaxPoint &point : points) {
                    if (point.character() == character && point.offset() >= from
                        && point.offset() < to) {
                        // value_or keeps the offset already found, so first is set by the first
                        // match, while last is overwritten by each one.
                        first = first.value_or(point.offset());
                        last = point.offset();
                        ++count;
                    }
                }
                ASSERT_EQ(index.firstCharacterOffsetInRange(character, from, to), first)
                    << from << ".." << to;
                ASSERT_EQ(index.lastCharacterOffsetInRange(character, from, to), last)
                    << from << ".." << to;
                ASSERT_EQ(index.characterCountInRange(character, from, to), count)
                    << from << ".." << to;
                // The yes-or-no lookup must agree with the count, even for ranges where both
                // bounds are out of the text.
                ASSERT_EQ(index.hasCharacterInRange(character, from, to), count > 0);
            }
            const bool atPoint = std::any_of(points.cbegin(), points.cend(), [&](const auto &p) {
                return p.offset() == from && p.character() == character;
            });
            // Also asked at -1 and past the end, where no point exists and the answer must be
            // false.
            ASSERT_EQ(index.hasCharacterAt(character, from), atPoint) << from;
        }
    }

    using Kind = MkRichTextSyntaxClusterKind;
    // Delimiter pairs are told apart by their marker character; links and images have one group
    // each and pass an empty marker.
    const QList<std::pair<Kind, QString>> groups{
        {Kind::delimiterPair, "*"}, {Kind::delimiterPair, "`"}, {Kind::delimiterPair, "$"},
        {Kind::delimiterPair, "_"}, {Kind::delimiterPair, "~"}, {Kind::delimiterPair, "="},
        {Kind::inlineLink, QString()}, {Kind::inlineImage, QString()}};
    for (const auto &[kind, marker] : groups) {
        for (qsizetype offset = -1; offset <= length + 1; ++offset) {
            // Tries both readings of the end, since a caret right behind a construct may or may
            // not count as being in it.
            for (const bool endInclusive : {false, true}) {
                std::optional<MkRichTextSyntaxCluster> walked;
                for (const MkRichTextSyntaxCluster &cluster : index.clusters()) {
                    // The marker is compared for delimiter pairs alone; for links and images the
                    // kind decides.
                    const bool sameGroup = cluster.kind() == kind
                        && (kind != Kind::delimiterPair || cluster.marker() == marker);
                    // The end is exclusive unless endInclusive is set. Where one cluster ends at 3
                    // and the next starts at 3, offset 3 gives the second normally and the first
                    // when the end counts.
                    const bool holds = cluster.start() <= offset
                        && (offset < cluster.end() || (endInclusive && offset == cluster.end()));
                    if (sameGroup && holds) {
                        walked = cluster;
                        // The first match in list order is the expected one, so the walk must not
                        // go on to a later cluster.
                        break;
                    }
                }
                ASSERT_EQ(index.firstClusterHolding(kind, marker, offset, endInclusive), walked)
                    << marker.toStdString() << " " << int(kind) << " at " << offset;
            }
        }
    }
}

TEST(MkRichTextSyntaxIndexTest, CharacterAndClusterLookupsAgreeWithWalks)
{
    // The fixed strings add the empty text and a backslash, neither of which the random alphabet
    // below is sure to bring up: it has no backslash at all.
    for (const QString &markdown :
         {QString(), QStringLiteral("`a``b` *c* $d$ ~e~"), QStringLiteral("[a](b) [c][d] ![e](f)"),
          QStringLiteral("\\*a* `\\` =="), QStringLiteral("*a**b*")}) {
        SCOPED_TRACE(markdown.toStdString());
        expectLookupsAgreeWithWalks(MkRichTextSyntaxIndex::buildForMarkdown("b", markdown));
    }
    const QString alphabet = QStringLiteral("ab *_~`$=[]()!");
    std::mt19937 random(1216);
    const auto randomText = [&](int maxLength) {
        return randomRichTextMarkdown(random, alphabet, maxLength);
    };
    for (int round = 0; round < 150; ++round) {
        const QString markdown = randomText(20);
        const MkRichTextSyntaxIndex fresh = MkRichTextSyntaxIndex::buildForMarkdown("b", markdown);
        const qsizetype at = std::uniform_int_distribution<qsizetype>(0, markdown.size())(random);
        // The trailing letter guarantees that the insertion is never empty, and being no syntax
        // character it adds no point of its own.
        const QString inserted = randomText(3) + QLatin1Char('a');
        const QString afterInsertion = markdown.left(at) + inserted + markdown.mid(at);
        const MkRichTextSyntaxIndex grown =
            fresh.afterInsertion(MkRichTextEditDelta::insertion(at, inserted), afterInsertion);
        SCOPED_TRACE(afterInsertion.toStdString());
        expectLookupsAgreeWithWalks(fresh);
        expectLookupsAgreeWithWalks(grown);
        // The offset is drawn from 0 to size() - 1, which needs at least one character.
        if (!markdown.isEmpty()) {
            const qsizetype from =
                std::uniform_int_distribution<qsizetype>(0, markdown.size() - 1)(random);
            // mid() returns fewer than two characters at the end of the text, so the remaining
            // text is cut by deleted.size() and not by a fixed two.
            const QString deleted = markdown.mid(from, 2);
            // The deletion starts from the fresh index, not from the grown one, so the two kinds
            // of edit are checked independently.
            expectLookupsAgreeWithWalks(
                fresh.afterDeletion(MkRichTextEditDelta::deletion(from, deleted),
                                    markdown.left(from) + markdown.mid(from + deleted.size())));
        }
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(MkRichTextSyntaxScannerTest, RolesAndCharacterClasses)
{
    using Role = MkRichTextSyntaxRole;
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char('#')),
              MkRichTextSyntaxRoles(Role::blockPrefixCandidate));
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char('`')),
              Role::blockPrefixCandidate | Role::inlineDelimiter);
    // The closing parenthesis can also end an ordered list marker such as "1)", so it has a block
    // prefix role that the opening one lacks.
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char(')')),
              Role::blockPrefixCandidate | Role::paren);
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char('(')),
              MkRichTextSyntaxRoles(Role::paren));
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char('!')),
              MkRichTextSyntaxRoles(Role::imageBang));
    EXPECT_EQ(MkRichTextSyntaxScanner::rolesFor(QLatin1Char(' ')),
              MkRichTextSyntaxRoles(Role::whitespace));
    // A no-break space gets no role, unlike the ordinary space.
    EXPECT_FALSE(MkRichTextSyntaxScanner::rolesFor(QChar(0x00A0)));
    EXPECT_FALSE(MkRichTextSyntaxScanner::rolesFor(QLatin1Char('a')));
    // A character without a role yields no point at all, rather than a point with empty roles.
    EXPECT_FALSE(MkRichTextSyntaxScanner::pointFor(QLatin1Char('a'), 3).has_value());
    EXPECT_EQ(MkRichTextSyntaxScanner::pointFor(QLatin1Char('\\'), 3),
              MkRichTextSyntaxPoint(3, QLatin1Char('\\'), Role::escapeCandidate));

    EXPECT_TRUE(MkRichTextSyntaxScanner::isSyntaxCharacter(QLatin1Char('[')));
    // The equals sign is not a syntax character by this test, yet the index does record points for
    // it, as the highlight cases show. The two questions must not be swapped for each other.
    EXPECT_FALSE(MkRichTextSyntaxScanner::isSyntaxCharacter(QLatin1Char('=')));
    EXPECT_FALSE(MkRichTextSyntaxScanner::isSyntaxCharacter(QLatin1Char('x')));
    // The closing bracket is in this set and the opening one is not.
    for (const char character : {'*', '_', '~', '`', '$', ']'}) {
        EXPECT_TRUE(MkRichTextSyntaxScanner::isLegacyInlineTrigger(QLatin1Char(character)));
    }
    for (const char character : {'[', '(', ')', '=', '!', 'a'}) {
        EXPECT_FALSE(MkRichTextSyntaxScanner::isLegacyInlineTrigger(QLatin1Char(character)));
    }
}

} // namespace
