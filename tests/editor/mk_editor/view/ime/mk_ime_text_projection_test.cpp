/*
 * Checks how text being composed through an input method is spliced into the display text and span
 * tree of a node. A session pairs a replaced document range with an editing value; the projection
 * built from them holds the spliced text, the matching tree, the caret and the composing range.
 * The tests compare these with worked positions and also map offsets between document and
 * projection. Input that does not fit, such as a range past the text or a tree of another length,
 * must give no projection.
 */
#include "editor/mk_editor/view/ime/mk_ime_text_projection.h"

#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"

#include <gtest/gtest.h>

namespace {

const QChar kObject = QChar::ObjectReplacementCharacter;

MkTextStyle baseStyle()
{
    MkTextStyle style;
    style.fontSize = 18;
    return style;
}

// The composing range and the extent count from the start of the composed text, not of the node.
// An extent of -1 stands for no caret, and the projection then puts it after the composed text.
MkImeCompositionSession session(qsizetype start, qsizetype end, QString composed,
                                std::optional<DocumentTextRange> composing = std::nullopt,
                                qsizetype extent = -1)
{
    return MkImeCompositionSession(QStringLiteral("node"), DocumentTextRange(start, end),
                                   MkImeEditingValue{std::move(composed), composing, 0, extent});
}

MkImeTextProjection project(const MkInlineSpan::Ptr &span, const QString &text,
                            const MkImeCompositionSession &composition)
{
    std::optional<MkImeTextProjection> projection =
        projectImeComposition(span, text, composition, baseStyle());
    // EXPECT is used because a function that returns a value cannot hold a fatal ASSERT. On
    // failure the fallback below gives the caller an empty projection with a null span, not a read
    // of an empty optional.
    EXPECT_TRUE(projection.has_value());
    return projection.value_or(MkImeTextProjection(QString(), nullptr, 0,
                                                   DocumentTextRange(0, 0), 0, 0,
                                                   DocumentTextRange(0, 0)));
}

TEST(ImeTextProjection, ReplacingARangeMapsOffsetsBothWays)
{
    const MkImeTextProjection projection =
        project(nullptr, QStringLiteral("abcdefgh"), session(3, 5, QStringLiteral("WXYZ")));
    EXPECT_EQ(projection.text(), QStringLiteral("abcWXYZfgh"));
    EXPECT_EQ(projection.documentLength(), 8);
    EXPECT_EQ(projection.composedLength(), 4);
    // Four characters replace two, so document offsets past the range shift by 2: 6 becomes 8.
    // Offsets 3 to 5, both ends of the replaced range included, fall on the start of the composed
    // text. Those outside the text are clamped, so -4 gives 0 and 40 gives 10.
    const std::pair<qsizetype, qsizetype> toProjected[] = {
        {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 8}, {7, 9}, {8, 10}, {-4, 0}, {40, 10}};
    for (const auto &[document, projected] : toProjected) {
        EXPECT_EQ(projection.documentDisplayOffsetToProjectedOffset(document), projected)
            << document;
    }
    // On the way back, 3 to 7 span the composed text and lead to 3, where the replaced range
    // starts, while 8 less the shift of 2 is 6. The mapping is not a round trip: document offset 5
    // goes to 3 and comes back as 3.
    const std::pair<qsizetype, qsizetype> toDocument[] = {
        {2, 2}, {3, 3}, {6, 3}, {7, 3}, {8, 6}, {10, 8}, {-1, 0}, {99, 8}};
    for (const auto &[projected, document] : toDocument) {
        EXPECT_EQ(projection.projectedOffsetToDocumentDisplayOffset(projected), document)
            << projected;
    }
}

TEST(ImeTextProjection, AStyleRunsSpanIsCutAsTheSpansOfItsRuns)
{
    MkTextStyle bold;
    bold.fontWeight = 700;
    auto runs = std::make_shared<MkInlineSpan::StyleRuns>();
    // The run lengths add up to the 11 characters of the text. The null style marks a run with no
    // style of its own, which must come back below as nullopt and not as the base style.
    runs->append(6, std::make_shared<const MkTextStyle>(bold));
    runs->append(5, nullptr);
    const QString text = QStringLiteral("hello world");
    const MkInlineSpan::Ptr span = MkInlineSpan::styleRuns(
        text, std::make_shared<const MkTextStyle>(baseStyle()), std::move(runs));
    const MkImeTextProjection projection = project(span, text, session(3, 8, QStringLiteral("p")));
    EXPECT_EQ(projection.text(), QStringLiteral("helprld"));
    ASSERT_TRUE(projection.span());
    // The cut tree holds ordinary child spans in place of runs, so it has the same shape as the
    // one built from nested spans in the next test.
    EXPECT_FALSE(projection.span()->hasStyleRuns());
    EXPECT_EQ(projection.span()->plainText(), projection.text());
    const QList<MkInlineSpan::Ptr> &children = projection.span()->children();
    ASSERT_EQ(children.size(), 3);
    ASSERT_EQ(children[0]->children().size(), 1);
    EXPECT_EQ(children[0]->children()[0]->ownText(), QStringLiteral("hel"));
    EXPECT_EQ(children[0]->children()[0]->style(), bold);
    ASSERT_EQ(children[2]->children().size(), 1);
    EXPECT_EQ(children[2]->children()[0]->ownText(), QStringLiteral("rld"));
    EXPECT_EQ(children[2]->children()[0]->style(), std::nullopt);
}

TEST(ImeTextProjection, ComposedTextIsAnUnderlinedRunBetweenTheSlices)
{
    MkTextStyle bold;
    bold.fontWeight = 700;
    const MkInlineSpan::Ptr span = MkInlineSpan::text(
        QString(), baseStyle(),
        {MkInlineSpan::text(QStringLiteral("hello "), bold),
         MkInlineSpan::text(QStringLiteral("world"))});
    // A selection inside the node is replaced.
    const MkImeTextProjection projection =
        project(span, QStringLiteral("hello world"), session(3, 8, QStringLiteral("p")));
    EXPECT_EQ(projection.text(), QStringLiteral("helprld"));
    ASSERT_TRUE(projection.span());
    EXPECT_EQ(projection.span()->plainText(), projection.text());
    EXPECT_EQ(projection.span()->style(), baseStyle());
    const QList<MkInlineSpan::Ptr> &children = projection.span()->children();
    ASSERT_EQ(children.size(), 3);
    // The slice before keeps the bold run's style for its part.
    ASSERT_EQ(children[0]->children().size(), 1);
    EXPECT_EQ(children[0]->children()[0]->ownText(), QStringLiteral("hel"));
    EXPECT_EQ(children[0]->children()[0]->style(), bold);
    EXPECT_EQ(children[1]->ownText(), QStringLiteral("p"));
    ASSERT_TRUE(children[1]->style() && children[1]->style()->decoration);
    EXPECT_TRUE(children[1]->style()->decoration->underline);
    // The replaced range starts inside the bold run, which covers 0 to 6, yet the composed run
    // does not take up its weight.
    EXPECT_FALSE(children[1]->style()->fontWeight.has_value());
    EXPECT_EQ(children[2]->plainText(), QStringLiteral("rld"));
}

TEST(ImeTextProjection, CaretAndComposingRegionComeFromTheValue)
{
    struct Case
    {
        const char *name;
        std::optional<DocumentTextRange> composing;
        qsizetype extent;
        // The expected positions count in the projected text: the offset within the composed text
        // plus the start, 2. An extent of 3 gives a caret at 5, and the region 4 to 99 is first
        // cut to 4 to 5, which gives 6 to 7.
        qsizetype caret;
        qsizetype composingStart;
        qsizetype composingEnd;
    };
    // Composing "nihao" (5) at offset 2 of "ab|cd".
    const Case cases[] = {
        {"no region composes it all", std::nullopt, 3, 5, 2, 7},
        {"negative extent puts the caret at the end", DocumentTextRange(1, 3), -1, 7, 3, 5},
        {"extent past the end is clamped", DocumentTextRange(0, 2), 40, 7, 2, 4},
        {"region is clamped into the text", DocumentTextRange(4, 99), 0, 2, 6, 7},
        {"reversed region collapses at its start", DocumentTextRange(3, 1), 2, 4, 5, 5},
    };
    for (const Case &entry : cases) {
        const MkImeTextProjection projection =
            project(nullptr, QStringLiteral("abcd"),
                    session(2, 2, QStringLiteral("nihao"), entry.composing, entry.extent));
        EXPECT_EQ(projection.caretOffset(), entry.caret) << entry.name;
        EXPECT_EQ(projection.composingRange().contentStart(), entry.composingStart) << entry.name;
        EXPECT_EQ(projection.composingRange().contentEnd(), entry.composingEnd) << entry.name;
    }
}

TEST(ImeTextProjection, RangesOutsideTheTextAndStaleSpansGiveNone)
{
    const QString text = QStringLiteral("abcd");
    // In turn: a negative start, an end before its start, an end past the 4 characters, and an
    // empty range wholly past them.
    const std::pair<qsizetype, qsizetype> ranges[] = {{-1, 2}, {3, 2}, {2, 5}, {5, 5}};
    for (const auto &[start, end] : ranges) {
        EXPECT_FALSE(projectImeComposition(nullptr, text, session(start, end, QStringLiteral("x")),
                                           baseStyle()))
            << start << ".." << end;
    }
    // The tree has 3 characters and the text 4, so offsets in one would not fit the other.
    EXPECT_FALSE(projectImeComposition(MkInlineSpan::text(QStringLiteral("abc")), text,
                                       session(1, 1, QStringLiteral("x")), baseStyle()));
    // The text's whole range and an empty text are fine.
    EXPECT_TRUE(projectImeComposition(nullptr, text, session(0, 4, QStringLiteral("x")),
                                      baseStyle()));
    EXPECT_TRUE(projectImeComposition(nullptr, QString(), session(0, 0, QStringLiteral("x")),
                                      baseStyle()));
}

TEST(ImeTextProjection, PlaceholdersSurviveOnlyWhole)
{
    const QString text = QString(kObject) + QStringLiteral("bc");
    // A placeholder counts as one character, so the tree has the same length of 3 as the text and
    // is accepted.
    const MkInlineSpan::Ptr span = MkInlineSpan::text(
        QString(), baseStyle(),
        {MkInlineSpan::placeholder(), MkInlineSpan::text(QStringLiteral("bc"))});

    // Composing after the placeholder slices 0..1 before it: the placeholder is kept.
    const MkImeTextProjection after = project(span, text, session(1, 1, QStringLiteral("x")));
    ASSERT_EQ(after.span()->children().size(), 3);
    const MkInlineSpan::Ptr before = after.span()->children().first();
    ASSERT_EQ(before->children().size(), 1);
    EXPECT_TRUE(before->children().first()->isPlaceholder());
    EXPECT_EQ(after.text(), QString(kObject) + QStringLiteral("xbc"));

    // Composing at the start slices 0..0: nothing comes before the composed text.
    const MkImeTextProjection atStart = project(span, text, session(0, 0, QStringLiteral("x")));
    // An empty slice adds no child, so the composed run comes first and there are two children,
    // not the three of the case above.
    ASSERT_EQ(atStart.span()->children().size(), 2);
    EXPECT_EQ(atStart.span()->children().first()->ownText(), QStringLiteral("x"));
    EXPECT_EQ(atStart.span()->plainText(), QStringLiteral("x") + text);

    // Replacing the placeholder's character drops it.
    const MkImeTextProjection replaced = project(span, text, session(0, 1, QStringLiteral("x")));
    EXPECT_EQ(replaced.span()->plainText(), QStringLiteral("xbc"));
}

TEST(ImeCompositionSession, WithValueKeepsNodeAndRange)
{
    const MkImeCompositionSession first = session(1, 3, QStringLiteral("a"));
    const MkImeEditingValue next{QStringLiteral("ab"), DocumentTextRange(0, 2), 2, 2};
    // The session is changed by making a new one: the first must still hold its old value after
    // this call.
    const MkImeCompositionSession second = first.withValue(next);
    EXPECT_EQ(second.nodeId(), first.nodeId());
    EXPECT_EQ(second.replacedRange().contentStart(), 1);
    EXPECT_EQ(second.replacedRange().contentEnd(), 3);
    EXPECT_EQ(second.value(), next);
    EXPECT_FALSE(first.value() == next);
}

} // namespace
