/*
 * Turns syntax indexes and parse plans into short strings, so that tests can state expected
 * results as literals and failures show readable differences. The index comparison builds on the
 * same describe functions, and a generator supplies random Markdown for tests that need many
 * inputs. The functions are inline because several test sources may include this header.
 */
#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QStringList>

#include <random>

#include <gtest/gtest.h>

// Readable forms of an index's parts for the syntax tests.

// "o:c" per closure, "-" for an absent boundary, separated by spaces.
inline QString describeClosures(const MkRichTextClosureList &closures)
{
    // A pair at 0 and 2 gives "0:2", and an opening at 4 without a closing gives "4:-". An empty
    // list gives an empty string.
    QStringList parts;
    for (const MkRichTextSyntaxClosure &closure : closures) {
        // The parentheses around each conditional are needed, since + binds tighter than ?: and
        // would otherwise become part of the condition or the last branch.
        parts.append(
            (closure.opening() ? QString::number(closure.opening()->offset()) : QStringLiteral("-"))
            + QLatin1Char(':')
            + (closure.closing() ? QString::number(closure.closing()->offset())
                                 : QStringLiteral("-")));
    }
    return parts.join(QLatin1Char(' '));
}

// "family=closures" for every family that has closures, in family order.
inline QString describeNonEmptyFamilies(const MkRichTextSyntaxIndex &index)
{
    QStringList parts;
    for (const MkRichTextClosureList &closures : index.closuresByFamily().lists()) {
        if (!closures.isEmpty()) {
            parts.append(closures.family() + QLatin1Char('=') + describeClosures(closures));
        }
    }
    return parts.join(QStringLiteral("; "));
}

// "marker[start,end)" per cluster, with the end exclusive: "*[0,5)" covers offsets 0 to 4.
inline QString describeClusters(const QList<MkRichTextSyntaxCluster> &clusters)
{
    QStringList parts;
    for (const MkRichTextSyntaxCluster &cluster : clusters) {
        parts.append(cluster.marker() + QLatin1Char('[') + QString::number(cluster.start())
                     + QLatin1Char(',') + QString::number(cluster.end()) + QLatin1Char(')'));
    }
    return parts.join(QLatin1Char(' '));
}

// The characters with their offsets, "0* 2*".
inline QString describePoints(const MkRichTextSyntaxIndex &index)
{
    QStringList parts;
    for (const MkRichTextSyntaxPoint &point : index.points()) {
        // The character is written as it is, so a space at offset 3 appears as "3 " before the
        // separator.
        parts.append(QString::number(point.offset()) + point.character());
    }
    return parts.join(QLatin1Char(' '));
}

// Compares two indexes part by part. The string comparisons show what differs, and the == checks
// beside them also catch differences the strings leave out. EXPECT is used throughout, so one
// mismatch does not hide the next. Pass false for compareClusters where clusters may differ.
inline void expectSameIndex(const MkRichTextSyntaxIndex &actual,
                            const MkRichTextSyntaxIndex &expected, bool compareClusters)
{
    EXPECT_EQ(actual.nodeId(), expected.nodeId());
    EXPECT_EQ(actual.markdownLength(), expected.markdownLength());
    EXPECT_EQ(actual.markdownHash(), expected.markdownHash());
    EXPECT_EQ(describePoints(actual), describePoints(expected));
    EXPECT_TRUE(actual.points() == expected.points());
    EXPECT_EQ(describeNonEmptyFamilies(actual), describeNonEmptyFamilies(expected));
    EXPECT_TRUE(actual.closuresByFamily() == expected.closuresByFamily());
    if (compareClusters) {
        EXPECT_EQ(describeClusters(actual.clusters()), describeClusters(expected.clusters()));
    }
}

// "noReparse", "whole", "structuralCheck" or "local(oldStart,oldEnd,newStart,newEnd)".
inline QString describePlan(const MkRichTextParsePlan &plan)
{
    // Only a local plan is expected to have a range. The other kinds get a "with a range" suffix
    // if they carry one, so comparing with plain "whole" also checks that the range is absent.
    switch (plan.kind()) {
    case MkRichTextParseWorkKind::noReparse:
        return plan.range() ? QStringLiteral("noReparse with a range") : QStringLiteral("noReparse");
    case MkRichTextParseWorkKind::wholeInlineReparse:
        return plan.range() ? QStringLiteral("whole with a range") : QStringLiteral("whole");
    case MkRichTextParseWorkKind::structuralCheck:
        return plan.range() ? QStringLiteral("structuralCheck with a range")
                            : QStringLiteral("structuralCheck");
    case MkRichTextParseWorkKind::localInlineReparse:
        break;
    }
    // Tested before the dereference below, so a local plan lacking its range yields a readable
    // mismatch instead of undefined behavior.
    if (!plan.range()) {
        return QStringLiteral("local without a range");
    }
    const MkRichTextSyntaxRange &range = *plan.range();
    // Each arg call fills the lowest-numbered marker left, so the calls must keep this order. Old
    // range 1 to 3 and new range 1 to 4 give "local(1,3,1,4)".
    return QStringLiteral("local(%1,%2,%3,%4)")
        .arg(range.oldStart())
        .arg(range.oldEnd())
        .arg(range.newStart())
        .arg(range.newEnd());
}

// Up to `maxLength` characters drawn from `alphabet`.
inline QString randomRichTextMarkdown(std::mt19937 &random, const QString &alphabet, int maxLength)
{
    QString text;
    // Both bounds are inclusive, so the text may be empty or exactly maxLength long; maxLength
    // must not be negative. The generator is taken by reference and advances, so successive calls
    // continue one sequence that depends on its seed.
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    for (int index = 0; index < length; ++index) {
        // The alphabet must not be empty once a character is drawn, because the upper bound would
        // then be -1, below the lower one. Repeating a character in the alphabet makes it more
        // likely.
        text.append(
            alphabet.at(std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(random)));
    }
    return text;
}
