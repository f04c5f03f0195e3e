/*
 * Checks the closure lookups against plain linear walks that spell out what each lookup means. For
 * a given Markdown, expectSameQueries builds an index, turns each family's closures into a list,
 * and compares every lookup with its walk at each offset from just before the text to just past
 * it. Three tests with fixed strings pin down the cases that are easy to get wrong, such as
 * nesting, strict bounds and one-sided closures. The last test runs the comparison over chosen
 * edge cases and random strings.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"

#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The queries as plain walks over the closures in start order, as their definitions read.
struct Walks
{
    // Returns the first match in start order, which for nested closures is the outermost. In
    // "[a[b]c]" offset 3 lies in both contents, and the closure starting at 0 is returned.
    static std::optional<MkRichTextSyntaxClosure>
    containingContentOffset(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        for (const auto &closure : closures) {
            // The list is sorted by start, so from here on no closure can have content that
            // reaches back to offset.
            if (closure.start() >= offset) {
                break;
            }
            // Content runs from the end of the opening marker up to, but not including, the
            // closing marker. One-sided closures have no content range and are skipped.
            if (closure.isComplete()
                && closure.opening()->offset() + closure.opening()->markerLength() <= offset
                && offset < closure.closing()->offset()) {
                return closure;
            }
        }
        return std::nullopt;
    }

    // Keeps the last match, which for nested closures is the innermost. The closing marker's
    // offset counts as inside, since text inserted there lands before the marker: in "[a[b]c]"
    // offset 4 still belongs to the inner pair.
    static std::optional<MkRichTextSyntaxClosure>
    containingInsertionOffset(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        std::optional<MkRichTextSyntaxClosure> last;
        for (const auto &closure : closures) {
            if (closure.isComplete()
                && closure.opening()->offset() + closure.opening()->markerLength() <= offset
                && offset <= closure.closing()->offset()) {
                last = closure;
            }
        }
        return last;
    }

    // Accepts close-only closures too, so the closing boundary is tested for presence rather than
    // the closure for completeness.
    static std::optional<MkRichTextSyntaxClosure>
    closingAt(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        for (const auto &closure : closures) {
            if (closure.closing() && closure.closing()->offset() == offset) {
                return closure;
            }
        }
        return std::nullopt;
    }

    // A close-only closure has no opening and starts at its closing marker, so it can be the
    // answer as well: in "[a]]" offset 3 finds the stray bracket.
    static std::optional<MkRichTextSyntaxClosure>
    atOrAfter(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        for (const auto &closure : closures) {
            if (closure.start() >= offset) {
                return closure;
            }
        }
        return std::nullopt;
    }

    // Lists boundaries closure by closure, opening before closing, leaving out missing sides. With
    // nesting this is not offset order: "[a[b]c]" gives 0, 6, 2, 4.
    static QList<MkRichTextClosureBoundary>
    boundaries(const QList<MkRichTextSyntaxClosure> &closures)
    {
        QList<MkRichTextClosureBoundary> all;
        for (const auto &closure : closures) {
            if (closure.opening()) {
                all.append(*closure.opening());
            }
            if (closure.closing()) {
                all.append(*closure.closing());
            }
        }
        return all;
    }

    // Strictly before: an open-only closure that starts at offset itself is not returned. The last
    // one found is the nearest to offset.
    static std::optional<MkRichTextSyntaxClosure>
    openOnlyBefore(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        std::optional<MkRichTextSyntaxClosure> last;
        for (const auto &closure : closures) {
            if (closure.start() >= offset) {
                break;
            }
            if (closure.isOpenOnly()) {
                last = closure;
            }
        }
        return last;
    }

    static std::optional<MkRichTextSyntaxClosure>
    endingAt(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        for (const auto &closure : closures) {
            // end() lies one past the closing marker, so "[b]" starting at 3 ends at 6. Close-only
            // closures have an end too, but are excluded by isComplete.
            if (closure.isComplete() && closure.end() == offset) {
                return closure;
            }
        }
        return std::nullopt;
    }

    // Close-only closures are skipped rather than ending the walk, because a later closure may
    // still open at offset.
    static std::optional<MkRichTextSyntaxClosure>
    openingAt(const QList<MkRichTextSyntaxClosure> &closures, qsizetype offset)
    {
        for (const auto &closure : closures) {
            if (!closure.opening()) {
                continue;
            }
            if (closure.opening()->offset() == offset) {
                return closure;
            }
            if (closure.opening()->offset() > offset) {
                break;
            }
        }
        return std::nullopt;
    }

    // Gives the first index, in list order, whose offset is not below the one asked, or size()
    // when there is none. It scans from the front and so needs no sorted input, which matters for
    // nested brackets.
    static qsizetype lowerBound(const QList<MkRichTextClosureBoundary> &boundaries,
                                qsizetype offset)
    {
        for (qsizetype index = 0; index < boundaries.size(); ++index) {
            if (boundaries.at(index).offset() >= offset) {
                return index;
            }
        }
        return boundaries.size();
    }
};

// Takes the Markdown as input and derives both sides from the same index, so this checks the
// lookups, not whether the closures themselves are right.
void expectSameQueries(const QString &markdown)
{
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", markdown);
    for (const MkRichTextClosureList &closures : index.closuresByFamily().lists()) {
        SCOPED_TRACE((markdown + QStringLiteral(" / ") + closures.family()).toStdString());
        const QList<MkRichTextSyntaxClosure> list = closures.toList();
        const QList<MkRichTextClosureBoundary> boundaries = Walks::boundaries(list);
        // Fatal on a mismatch, since the loop below indexes both sequences up to this size.
        ASSERT_EQ(sameKindRichTextSymbolCount(closures), boundaries.size());
        const MkRichTextBoundarySequence sequence = sameKindRichTextBoundaries(closures);
        ASSERT_EQ(sequence.size(), boundaries.size());
        // Includes -1 and size(), the two positions just out of range, where the point lookup must
        // give nothing. The sequence's at() is called only with valid positions.
        for (qsizetype at = -1; at <= boundaries.size(); ++at) {
            const auto boundary = sameKindRichTextPointAt(closures, at);
            if (at < 0 || at == boundaries.size()) {
                EXPECT_FALSE(boundary.has_value());
            } else {
                EXPECT_EQ(boundary, boundaries.at(at));
                EXPECT_EQ(sequence.at(at), boundaries.at(at));
            }
        }
        // Reaches one step outside the text on both sides, so that out-of-range offsets are
        // compared too.
        for (qsizetype offset = -1; offset <= markdown.size() + 1; ++offset) {
            SCOPED_TRACE(offset);
            EXPECT_EQ(sameKindRichTextClosureContainingContentOffset(closures, offset),
                      Walks::containingContentOffset(list, offset));
            EXPECT_EQ(richTextClosureContainingInsertionOffset(closures, offset),
                      Walks::containingInsertionOffset(list, offset));
            EXPECT_EQ(richTextClosureClosingAt(closures, offset), Walks::closingAt(list, offset));
            EXPECT_EQ(richTextClosureAtOrAfter(closures, offset), Walks::atOrAfter(list, offset));
            EXPECT_EQ(sameKindRichTextPointLowerBound(closures, offset),
                      Walks::lowerBound(boundaries, offset));
            EXPECT_EQ(openOnlyRichTextClosureBefore(closures, offset),
                      Walks::openOnlyBefore(list, offset));
            EXPECT_EQ(richTextClosureEndingAt(closures, offset), Walks::endingAt(list, offset));
            EXPECT_EQ(richTextClosureOpeningAt(closures, offset), Walks::openingAt(list, offset));
        }
        // An absent offset is accepted and finds nothing.
        EXPECT_FALSE(richTextClosureOpeningAt(closures, std::nullopt).has_value());
    }
}

TEST(MkRichTextClosureQueriesTest, NestedBracketsAnswerInnermostAndOutermost)
{
    // The outer pair is at 0 and 6, the inner one at 2 and 4.
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "[a[b]c]");
    const MkRichTextClosureList &brackets = index.closuresForFamily(u"[]");
    EXPECT_EQ(sameKindRichTextClosureContainingContentOffset(brackets, 3)->start(), 0);
    EXPECT_EQ(richTextClosureContainingInsertionOffset(brackets, 3)->start(), 2);
    EXPECT_EQ(richTextClosureContainingInsertionOffset(brackets, 4)->start(), 2);
    // Offset 5 is past the inner closing bracket at 4, so the outer pair is now the innermost one
    // around it.
    EXPECT_EQ(richTextClosureContainingInsertionOffset(brackets, 5)->start(), 0);
    // Offset 0 is in front of the outer bracket, and text inserted there stays outside.
    EXPECT_FALSE(richTextClosureContainingInsertionOffset(brackets, 0).has_value());
    EXPECT_EQ(richTextClosureClosingAt(brackets, 4)->start(), 2);
    EXPECT_FALSE(richTextClosureClosingAt(brackets, 3).has_value());
    // The boundaries are 0, 6, 2, 4, so the first one not below 5 is 6, at index 1.
    EXPECT_EQ(sameKindRichTextPointLowerBound(brackets, 5), 1);
}

TEST(MkRichTextClosureQueriesTest, OpenOnlyEndingAndOpeningLookups)
{
    // "[" at 0 and 2 stay open; "[b]" is complete from 3 to 5; "(" at 6 opens a complete pair.
    const MkRichTextSyntaxIndex index =
        MkRichTextSyntaxIndex::buildForMarkdown("b", "[a[[b](c) [");
    const MkRichTextClosureList &brackets = index.closuresForFamily(u"[]");
    EXPECT_FALSE(openOnlyRichTextClosureBefore(brackets, 0).has_value());
    EXPECT_EQ(openOnlyRichTextClosureBefore(brackets, 1)->start(), 0);
    // The closure starting at 3 also lies before 7 but is complete, so the answer goes back to the
    // open bracket at 2.
    EXPECT_EQ(openOnlyRichTextClosureBefore(brackets, 7)->start(), 2);
    EXPECT_EQ(openOnlyRichTextClosureBefore(brackets, 11)->start(), 10);
    // The closing bracket is at 5 and the end is one past it, so 6 matches and 5 does not.
    EXPECT_EQ(richTextClosureEndingAt(brackets, 6)->start(), 3);
    EXPECT_FALSE(richTextClosureEndingAt(brackets, 5).has_value());
    const MkRichTextClosureList &parentheses = index.closuresForFamily(u"()");
    EXPECT_EQ(richTextClosureOpeningAt(parentheses, 6)->end(), 9);
    EXPECT_FALSE(richTextClosureOpeningAt(parentheses, 7).has_value());
    // Only the last same-kind closure can be open-only.
    const MkRichTextSyntaxIndex stars = MkRichTextSyntaxIndex::buildForMarkdown("b", "*a* *b");
    // The asterisks at 0 and 2 pair up, leaving the one at 4 open. It is found from 6 but not from
    // 4, as the bound is strict.
    EXPECT_EQ(openOnlyRichTextClosureBefore(stars.closuresForFamily(u"*"), 6)->start(), 4);
    EXPECT_FALSE(openOnlyRichTextClosureBefore(stars.closuresForFamily(u"*"), 4).has_value());
}

TEST(MkRichTextClosureQueriesTest, SameKindBoundariesAlternateOpeningAndClosing)
{
    // The asterisks at 0, 2, 4, 6 and 8 pair from the left, so the last one stays open and the
    // boundary count is odd.
    const MkRichTextSyntaxIndex index = MkRichTextSyntaxIndex::buildForMarkdown("b", "*a* *b* *");
    const MkRichTextClosureList &stars = index.closuresForFamily(u"*");
    EXPECT_EQ(sameKindRichTextSymbolCount(stars), 5);
    EXPECT_EQ(sameKindRichTextPointAt(stars, 2)->offset(), 4);
    EXPECT_EQ(sameKindRichTextPointAt(stars, 4)->offset(), 8);
    EXPECT_FALSE(sameKindRichTextPointAt(stars, 5).has_value());
    // Offsets 0, 2 and 4 are below 5, so the boundary at 6, index 3, is the answer.
    EXPECT_EQ(sameKindRichTextPointLowerBound(stars, 5), 3);
    EXPECT_EQ(sameKindRichTextClosureContainingContentOffset(stars, 5)->start(), 4);
    // Offset 6 is the closing asterisk itself: not content, yet still a place where an insertion
    // falls inside the pair, as the next check shows.
    EXPECT_FALSE(sameKindRichTextClosureContainingContentOffset(stars, 6).has_value());
    EXPECT_EQ(richTextClosureContainingInsertionOffset(stars, 6)->start(), 4);
    EXPECT_EQ(richTextClosureAtOrAfter(stars, 5)->start(), 8);
    EXPECT_TRUE(richTextClosureAtOrAfter(stars, 8)->isOpenOnly());
    EXPECT_FALSE(richTextClosureAtOrAfter(stars, 9).has_value());
}

// The binary searches give what the walks give, for every family at every offset.
TEST(MkRichTextClosureQueriesTest, LookupsAgreeWithWalks)
{
    for (const QString &markdown :
         {QString(), QStringLiteral("[a]]"), QStringLiteral("(("), QStringLiteral("]]([)]("),
          QStringLiteral("****"), QStringLiteral("a==b==c"), QStringLiteral("[[a](b)](c)")}) {
        expectSameQueries(markdown);
    }
    const QString alphabet = QStringLiteral("a *_~`$=[]()");
    // A fixed seed makes the engine produce the same numbers in every run, so a failure can be
    // repeated.
    std::mt19937 random(1215);
    for (int round = 0; round < 400; ++round) {
        expectSameQueries(randomRichTextMarkdown(random, alphabet, 30));
        // Stops after the first failing string, which the trace names, instead of flooding the
        // output with later ones.
        if (testing::Test::HasFailure()) {
            return;
        }
    }
}

} // namespace
