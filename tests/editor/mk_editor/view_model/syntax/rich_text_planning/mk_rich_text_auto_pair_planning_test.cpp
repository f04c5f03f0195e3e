#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_test_support.h"

#include <gtest/gtest.h>

namespace {

MkRichTextSyntaxIndex indexOf(const QString &markdown)
{
    return MkRichTextSyntaxIndex::buildForMarkdown(QStringLiteral("block"), markdown);
}

struct OvertypeCase
{
    QString markdown;
    QString typed;
    qsizetype offset;
    std::optional<qsizetype> length;
    bool canGrow;
};

// Stepping over closing text: an empty same-kind pair is stepped over only once its run has the
// family's greatest length; before that the typed marker may grow it.
TEST(MkRichTextAutoPairPlanningTest, OvertypeLengthAndGrowingEmptyPairs)
{
    const QList<OvertypeCase> cases{
        {"*a*", "*", 2, 1, false},
        {"**a**", "*", 3, 2, false},
        {"__a__", "_", 3, 2, false},
        {"******", "*", 3, 3, true},
        {"****", "*", 2, std::nullopt, true},
        {"~~~~", "~", 2, 2, false},
        {"``", "`", 1, 1, false},
        {"a*", "*", 1, std::nullopt, false},
        {"*a*", "**", 2, std::nullopt, false},
        {"[a]", "]", 2, 1, false},
        {"a]", "]", 1, std::nullopt, false},
        {"(a)", ")", 2, 1, false},
        {"a)", ")", 1, std::nullopt, false},
        {"a==b", "=", 2, std::nullopt, true},
        {"a==b", "=", 3, std::nullopt, false},
        {"a==b==", "=", 4, 2, false},
    };
    for (const OvertypeCase &overtype : cases) {
        SCOPED_TRACE((overtype.markdown + " / " + overtype.typed + " at "
                      + QString::number(overtype.offset))
                         .toStdString());
        const MkRichTextSyntaxIndex index = indexOf(overtype.markdown);
        EXPECT_EQ(MkRichTextSyntaxPlanner::autoPairOvertypeLength(index, overtype.typed,
                                                                  overtype.offset),
                  overtype.length);
        EXPECT_EQ(MkRichTextSyntaxPlanner::canGrowEmptySameKindAutoPair(index, overtype.typed,
                                                                        overtype.offset),
                  overtype.canGrow);
    }
}

struct ClosableCase
{
    QString markdown;
    MkRichTextEditDelta delta;
    std::optional<QString> marker;
};

TEST(MkRichTextAutoPairPlanningTest, ClosableOpenMarker)
{
    const QList<ClosableCase> cases{
        // An empty "*" pair and an open "**": only "**" has content to close.
        {"**abcd", MkRichTextEditDelta::insertion(6, "*"), QStringLiteral("**")},
        {"**abcd", MkRichTextEditDelta::insertion(2, "*"), std::nullopt},
        // Equal distances go to the longest marker.
        {"***ab", MkRichTextEditDelta::insertion(5, "*"), QStringLiteral("***")},
        // Typed before a marker that is open further on.
        {"ab *cd", MkRichTextEditDelta::insertion(0, "*"), QStringLiteral("*")},
        // Only asterisks since the open marker: nothing to close.
        {"***", MkRichTextEditDelta::insertion(3, "*"), std::nullopt},
        {"a]", MkRichTextEditDelta::insertion(0, "["), QStringLiteral("[")},
        {"[a]", MkRichTextEditDelta::insertion(0, "["), std::nullopt},
        {"a)", MkRichTextEditDelta::insertion(0, "("), QStringLiteral("(")},
        {"a}", MkRichTextEditDelta::insertion(0, "{"), std::nullopt},
        {"*ab", MkRichTextEditDelta::insertion(3, "**"), std::nullopt},
        {"*ab", MkRichTextEditDelta(3, "*", "b"), std::nullopt},
    };
    for (const ClosableCase &closable : cases) {
        SCOPED_TRACE((closable.markdown + " / " + closable.delta.inserted() + " at "
                      + QString::number(closable.delta.offset()))
                         .toStdString());
        EXPECT_EQ(MkRichTextSyntaxPlanner::closableOpenMarkerForAutoPair(
                      closable.delta, indexOf(closable.markdown)),
                  closable.marker);
    }
}

struct CompoundCase
{
    QString markdown;
    qsizetype offset;
    QString inserted;
    QString plan;
};

TEST(MkRichTextAutoPairPlanningTest, CompoundPairInsertionPlans)
{
    const QList<CompoundCase> cases{
        // A closing marker: from the open marker to the end of the inserted one.
        {"**abcd", 6, "**", "local(0,6,0,8)"},
        {"***ab", 5, "***", "local(0,5,0,8)"},
        {"*ab", 3, "*", "local(0,3,0,4)"},
        // No open marker: the marker plan of an ordinary insertion.
        {"a *b* c", 0, "*", "whole"},
        {"ab", 1, "*", "noReparse"},
        // A parenthesis pair right after brackets covers the whole link or image. The new
        // closure's offsets are read against the text before the insertion, so the range may
        // reach past it; the command then parses the whole block.
        {"[ab]", 4, "()", "local(0,6,0,8)"},
        {"![ab]", 5, "()", "local(0,7,0,9)"},
        {"[ab]", 0, "[]", "noReparse"},
        {"a", 1, "``", "noReparse"},
        {"a", 1, "$$", "noReparse"},
        {"a", 1, "{}", "noReparse"},
        {"a", 1, "{", "noReparse"},
    };
    for (const CompoundCase &compound : cases) {
        SCOPED_TRACE((compound.markdown + " / " + compound.inserted + " at "
                      + QString::number(compound.offset))
                         .toStdString());
        EXPECT_EQ(describePlan(MkRichTextSyntaxPlanner::planCompoundPairInsertion(
                      MkRichTextEditDelta::insertion(compound.offset, compound.inserted),
                      indexOf(compound.markdown))),
                  compound.plan);
    }
}

} // namespace
