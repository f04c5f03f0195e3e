/*
 * Pins how Markdown text becomes review cards: which links count as cards, where question and
 * answer begin and end, which heading a card gets, and how its schedule is read. Most tests feed
 * short texts through parse and compare line indexes, fronts and backs, often from a table of
 * cases. Two link forms run through them: the typed one, whose label is part of the question, and
 * the legacy [card] link, which takes its question from the text around it. Fenced code is settled
 * first, because cards, headings and blank lines inside a fence have no effect.
 */
#include "srs/cards/mk_card_parser.h"

#include "srs/mk_srs_test_support.h"
#include "support/mk_scoped_time_zone.h"

#include <QFile>
#include <QTemporaryDir>

#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"

#include <gtest/gtest.h>

namespace {

// The path is only attached to the cards; no file is read.
QList<SrsCard> parse(const QString &text)
{
    return CardParser::parseMarkdown(text, QStringLiteral("notes/a.md"));
}

// Indexes start at 0 and count source lines, so they show at once when a line break was counted
// twice or a card was missed.
QList<qsizetype> lineIndexes(const QList<SrsCard> &cards)
{
    QList<qsizetype> indexes;
    for (const SrsCard &card : cards) {
        indexes.append(card.lineIndex());
    }
    return indexes;
}

} // namespace

TEST(CardParserTest, LineBreaksOfEveryKindCountAlike)
{
    const QString lf = QStringLiteral("intro\n[A](mk:card)\nanswer\n\n[B](mk:card)\n");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString cr = lf;
    cr.replace(u'\n', u'\r');
    for (const QString &text : {lf, crlf, cr}) {
        EXPECT_EQ(lineIndexes(parse(text)), (QList<qsizetype>{1, 4}));
        EXPECT_EQ(parse(text).first().back(), QStringLiteral("answer"));
    }
    EXPECT_EQ(mkMarkdownLines(QStringLiteral("a\r\nb\rc\n\nd")),
              (QStringList{"a", "b", "c", "", "d"}));
}

TEST(CardParserTest, TrailingAssetBlockGivesNoLines)
{
    // The block at the end holds a line that would be a card anywhere else. It must give neither a
    // card nor a line of the answer.
    const QString text = QStringLiteral(
        "[Q](mk:card)\nanswer\n<!-- mk-assets -->\n[card](mk:id=x)\nimage:1: data:,\n"
        "<!-- /mk-assets -->\n");
    const SrsCardSourceSnapshot snapshot = CardParser::parseSnapshot(text, QStringLiteral("a.md"));
    ASSERT_EQ(snapshot.cards.size(), 1);
    EXPECT_EQ(snapshot.cards[0].back(), QStringLiteral("answer"));
    // The snapshot keeps the full text with the block, because tag ranges are offsets into it.
    EXPECT_EQ(snapshot.text, text);
    ASSERT_EQ(snapshot.tagRanges.size(), 1);
    // "[Q](mk:card)" is 12 units long and the end is exclusive.
    EXPECT_EQ(snapshot.tagRanges[0], (SrsCardTagSourceRange{0, 12}));
}

TEST(CardParserTest, AnswersEndAtThreeBlankLinesACardOrAHeading)
{
    // Blank lines before the answer are skipped, even three of them. Inside it two are kept and
    // three end it, so the first case stops after "two". Lines holding just spaces or tabs count
    // as blank, and the indentation of the last case's list survives the trimming.
    const struct {
        const char *text;
        const char *back;
    } cases[] = {
        {"[Q](mk:card)\n\n\n\none\n\n\ntwo\n\n\n\nthree", "one\n\n\ntwo"},
        {"[Q](mk:card)\none\n\n[R](mk:card)", "one"},
        {"[Q](mk:card)\none\n# Next", "one"},
        {"[Q](mk:card)\n\n# Next\nbody", ""},
        {"[Q](mk:card)", ""},
        {"[Q](mk:card)\n  \n\t", ""},
        {"[Q](mk:card)\n- a\n  - b\n\n", "- a\n  - b"},
    };
    for (const auto &testCase : cases) {
        const QList<SrsCard> cards = parse(QString::fromUtf8(testCase.text));
        // Stops the test before first() is called on an empty list.
        ASSERT_FALSE(cards.isEmpty()) << testCase.text;
        EXPECT_EQ(cards.first().back(), QString::fromUtf8(testCase.back)) << testCase.text;
    }
}

TEST(CardParserTest, FencedBlockBelongsToTheAnswerWhole)
{
    // The fence holds everything that would end an answer outside it: three blank lines, a heading
    // and a card link. The answer runs on to "after" and ends at the three blank lines below it.
    const QString text = QStringLiteral(
        "[Q](mk:card)\n```js\nlet a;\n\n\n\n# not a heading\n[X](mk:card)\n```\nafter\n\n\n\n"
        "[R](mk:card)");
    const QList<SrsCard> cards = parse(text);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].back(),
              QStringLiteral("```js\nlet a;\n\n\n\n# not a heading\n[X](mk:card)\n```\nafter"));
    EXPECT_EQ(cards[1].lineIndex(), 13);
    EXPECT_EQ(cards[1].heading(), std::nullopt);

    // An unclosed fence fences nothing.
    const QList<SrsCard> unclosed = parse(QStringLiteral("```\n[X](mk:card)\n# H\n[Y](mk:card)"));
    // With no closing fence, both links are cards and "# H" is a heading for the second.
    ASSERT_EQ(unclosed.size(), 2);
    EXPECT_EQ(unclosed[1].heading(), QStringLiteral("H"));
}

TEST(CardParserTest, HeadingsFencesAndCardLinksAsWritten)
{
    // The heading each text gives the card on its last line; "-" for none.
    const struct {
        // UTF-16 literals carry the non-ASCII spaces of the table unit by unit into fromUtf16. A
        // no-break space or U+0085 after the hashes makes a heading as a plain space does, while a
        // zero-width space does not. Up to three spaces may stand before the hashes, but not four,
        // and seven hashes are too many.
        const char16_t *text;
        const char16_t *heading;
    } headingCases[] = {
        {u"   ## H\n[Q](mk:card)", u"H"},
        {u"    ## H\n[Q](mk:card)", u"-"},
        {u"####### H\n[Q](mk:card)", u"-"},
        {u"###### H\n[Q](mk:card)", u"H"},
        {u"##\tH\n[Q](mk:card)", u"H"},
        {u"##\u00A0H\n[Q](mk:card)", u"H"},
        {u"##\u0085H\n[Q](mk:card)", u"H"},
        {u"##\u200BH\n[Q](mk:card)", u"-"},
        {u"\u3000# H\n[Q](mk:card)", u"H"},
        {u"#H\n[Q](mk:card)", u"-"},
        {u"# \n[Q](mk:card)", u"-"},
        {u"# A\n## B\n# C\n[Q](mk:card)", u"C"},
        {u"# A\n## B\n[Q](mk:card)", u"B"},
        {u"# A\n##  \n[Q](mk:card)", u"A"},
    };
    for (const auto &testCase : headingCases) {
        const QString text = QString::fromUtf16(testCase.text);
        const QList<SrsCard> cards = parse(text);
        ASSERT_EQ(cards.size(), 1) << qPrintable(text);
        // The nearest heading above the card wins whatever its level, so "# C" replaces "## B". A
        // heading without text is passed over, which leaves "A" in the last case.
        EXPECT_EQ(cards[0].heading().value_or(QStringLiteral("-")),
                  QString::fromUtf16(testCase.heading))
            << qPrintable(text);
    }

    // The line indexes of the cards found.
    const struct {
        const char *text;
        QList<qsizetype> cards;
    } lineCases[] = {
        {"```js`x\n[X](mk:card)\n```\n[Y](mk:card)", {1, 3}},
        {"```a\n```b\n[X](mk:card)\n```\n[Y](mk:card)", {4}},
        {"```a\n```b\n```c\n[X](mk:card)", {3}},
        {"```\n```\n[X](mk:card)\n```", {2}},
        {"[Q] (mk:card)\n[Q](<mk:card>)\n[Q](Mk:card)\n[Q](mk:card)", {3}},
        {"a [Q](mk:card) b\n[card](mk:id=k)\n[card](mk:id=k) b", {0, 1}},
        {"![Q](mk:card)\n[](mk:card)\n[A](mk:card) [B](mk:card)", {}},
    };
    for (const auto &testCase : lineCases) {
        const QString text = QString::fromUtf8(testCase.text);
        EXPECT_EQ(lineIndexes(parse(text)), testCase.cards) << testCase.text;
        // A list of lines gives the same cards as the text.
        EXPECT_EQ(lineIndexes(CardParser::parseLines(mkMarkdownLines(text), QString())),
                  testCase.cards)
            << testCase.text;
    }
}

TEST(CardParserTest, HeadingCardsAndTheHeadingsAroundThem)
{
    const QString text = QStringLiteral("# Geography\n\n## [Capital of France?](mk:card)\nParis\n\n"
                                        "[Largest city?](mk:card)\nParis too\n\n### Rivers [x]\n"
                                        "[Longest?](mk:card)\nLoire");
    const QList<SrsCard> cards = parse(text);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].front(), QStringLiteral("Capital of France?"));
    EXPECT_EQ(cards[0].back(), QStringLiteral("Paris"));
    // A card written as a heading belongs to the heading above it, not to itself. For the cards
    // below, its own text is the heading.
    EXPECT_EQ(cards[0].heading(), QStringLiteral("Geography"));
    EXPECT_EQ(cards[0].questionLineCount(), 1);
    EXPECT_EQ(cards[1].heading(), QStringLiteral("Capital of France?"));
    // The "[x]" at the end of the heading is left out of the name.
    EXPECT_EQ(cards[2].heading(), QStringLiteral("Rivers"));
}

TEST(CardParserTest, LegacyLinkUnderAHeadingAsksTheHeading)
{
    const QString text =
        QStringLiteral("# Top\n\n## Question\n\n[card](mk:due=2023-04-01,interval=3)\nAnswer");
    const QList<SrsCard> cards = parse(text);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].front(), QStringLiteral("Question"));
    // The heading right above became the question, so the card is filed under the next one up.
    EXPECT_EQ(cards[0].heading(), QStringLiteral("Top"));
    EXPECT_EQ(cards[0].back(), QStringLiteral("Answer"));
    // The blank line between heading and link adds nothing to the count.
    EXPECT_EQ(cards[0].questionLineCount(), 1);
    // The link names no model, and the schedule comes out as model 1.2. A due date without a time
    // is read as local time.
    EXPECT_EQ(cards[0].schedule().model(), QStringLiteral("1.2"));
    EXPECT_EQ(cards[0].schedule().due(), localAt(2023, 4, 1));

    // The walk stops at three blank lines; nothing above counts then.
    const QList<SrsCard> alone = parse(QStringLiteral("Far away\n\n\n\n[card](mk:id=k)\nA"));
    // Three blank lines cut the link off from the text above. The card still exists, with an empty
    // front and no question lines.
    ASSERT_EQ(alone.size(), 1);
    EXPECT_EQ(alone[0].questionLineCount(), 0);
    EXPECT_EQ(alone[0].front(), QString());
}

TEST(CardParserTest, QuestionRunsUpToTheLastBreak)
{
    const QList<SrsCard> typed =
        parse(QStringLiteral("Other\n\n- **First** line\nsecond line\n[third](mk:card:id=k1)\nA"));
    ASSERT_EQ(typed.size(), 1);
    // The front is only the first line of the question, without its list marker and bold marks.
    // The question has 3 lines because the blank line keeps "Other" out and the line of the typed
    // link counts.
    EXPECT_EQ(typed[0].front(), QStringLiteral("First line"));
    EXPECT_EQ(typed[0].questionLineCount(), 3);
    EXPECT_EQ(typed[0].id(), QStringLiteral("k1"));

    const QList<SrsCard> legacyAfterText =
        parse(QStringLiteral("What is the capital of France? [card](mk:due=2023-04-01)\nParis"));
    ASSERT_EQ(legacyAfterText.size(), 1);
    EXPECT_EQ(legacyAfterText[0].front(), QStringLiteral("What is the capital of France?"));
    EXPECT_EQ(legacyAfterText[0].questionLineCount(), 1);

    const QList<SrsCard> legacyBelow =
        parse(QStringLiteral("1. Line one\nline two\n  [card](mk:id=k2)\nA"));
    ASSERT_EQ(legacyBelow.size(), 1);
    EXPECT_EQ(legacyBelow[0].front(), QStringLiteral("Line one"));
    // A legacy link on a line of its own is not part of the question, so the count is 2 here,
    // where a typed link would have made it 3.
    EXPECT_EQ(legacyBelow[0].questionLineCount(), 2);
    EXPECT_EQ(legacyBelow[0].id(), QStringLiteral("k2"));
}

TEST(CardParserTest, QuestionMediaIsImagesEmbeddedElementsAndMath)
{
    // Math counts in the label too, but a single dollar sign, as in a price, opens nothing. The
    // tag name of an embedded element may be in capitals, and a plain link is no media.
    const struct {
        const char *text;
        bool media;
    } cases[] = {
        {"See ![x](a.png) [Q](mk:card)", true},
        {"<VIDEO src=\"a.mp4\"></video>\n[Q](mk:card)", true},
        {"Solve $x^2$ [Q](mk:card)", true},
        {"[Q $y$](mk:card)", true},
        {"See [docs](a.md) [Q](mk:card)", false},
        {"Costs $5 [Q](mk:card)", false},
    };
    for (const auto &testCase : cases) {
        const QList<SrsCard> cards = parse(QString::fromUtf8(testCase.text));
        ASSERT_EQ(cards.size(), 1) << testCase.text;
        EXPECT_EQ(cards[0].hasQuestionMedia(), testCase.media) << testCase.text;
    }
    // In the front, an image is shown by its alternative text and math by its source without the
    // dollar signs.
    EXPECT_EQ(parse(QStringLiteral("![pic](a.png) and $e^x$ [Q](mk:card)"))[0].front(),
              QStringLiteral("pic and e^x Q"));
}

TEST(CardParserTest, TypedLinkScheduleComesFromItsFields)
{
    const QList<SrsCard> cards = parse(QStringLiteral(
        "[Q](mk:card:id=a,model=6.0,due=2024-03-05T08:00:00.000Z,at=2024-03-01T08:00:00.000Z,"
        "offset=-1,state=3:0.9:2.3:5,table=hide)"));
    ASSERT_EQ(cards.size(), 1);
    // The four parts of "state" keep their order, the offset may be negative, and the times ending
    // in Z are read as UTC.
    EXPECT_EQ(cards[0].schedule(),
              ReviewSchedule(QStringLiteral("6.0"), utcAt(2024, 3, 5, 8), utcAt(2024, 3, 1, 8), -1,
                             {3, 0.9, 2.3, 5}));
    EXPECT_TRUE(cards[0].hideAnswerTables());
    EXPECT_FALSE(cards[0].isNew());
    EXPECT_EQ(cards[0].filePath(), QStringLiteral("notes/a.md"));
}

TEST(CardParserTest, DueMeansNotAfterTodaysLocalDate)
{
    // Set before any local time is made. The date matters: 00:30 on 31 March in Berlin is 23:30 on
    // 30 March in UTC, so a comparison of UTC dates would call the second card due a day early.
    const MkScopedTimeZone zone("Europe/Berlin");
    const MkDateTime now = localAt(2024, 3, 30, 9);
    const auto dueAt = [](const MkDateTime &due) {
        return SrsCard().copyWith(std::nullopt,
                                  ReviewSchedule(QStringLiteral("1.3"), due.toUtc(), {}, {}, {}));
    };
    // Due at 23:00 although it is only 9:00, because the day decides and not the hour.
    EXPECT_TRUE(dueAt(localAt(2024, 3, 30, 23)).isDueAt(now));
    EXPECT_FALSE(dueAt(localAt(2024, 3, 31, 0, 30)).isDueAt(now));
    EXPECT_TRUE(dueAt(localAt(2024, 3, 1)).isDueAt(now));
    // A card without a schedule is new, and a new card is due at once.
    EXPECT_TRUE(SrsCard().isNew());
    EXPECT_TRUE(SrsCard().isDueAt(now));
}

TEST(CardParserTest, ParseFileReadsUtf8AndGivesNothingForUnreadableFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath(QStringLiteral("good.md"));
    const QString bad = folder.filePath(QStringLiteral("bad.md"));
    {
        // The inner scope closes both files before they are parsed; until then their bytes may
        // still sit in the buffer.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Grüße?](mk:card)\nHallo").toUtf8());
        QFile invalid(bad);
        ASSERT_TRUE(invalid.open(QIODevice::WriteOnly));
        // The first line is a proper card, but the bytes after it are not UTF-8. The whole file is
        // refused, so no card comes from text that could not be written back unchanged.
        invalid.write(QByteArray("[Q](mk:card)\n\xff\xfe"));
    }
    const QList<SrsCard> cards = CardParser::parseFile(good);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].front(), QStringLiteral("Grüße?"));
    EXPECT_EQ(cards[0].filePath(), good);
    EXPECT_TRUE(CardParser::parseFile(bad).isEmpty());
    EXPECT_TRUE(CardParser::parseFile(folder.filePath(QStringLiteral("missing.md"))).isEmpty());
    // A folder, like a missing file, gives an empty list and no exception.
    EXPECT_TRUE(CardParser::parseFile(folder.path()).isEmpty());
}
