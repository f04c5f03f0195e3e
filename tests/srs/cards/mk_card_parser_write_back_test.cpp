/*
 * Checks how a reviewed or edited card gets back into its Markdown source, in three layers. In
 * text, updateCardInMarkdown and updateCardInSnapshot rewrite the card's link if the card still
 * matches the expected one. For whole edits, locateReviewSourceRange finds question and answer,
 * prepareReviewSourceEdit replaces them, and applyReviewSourceEditToCards moves the later cards of
 * the file. On disk, updateCardSnapshotInFile reads, updates and replaces, and tries again if the
 * file changed in between. Results are often compared with a fresh parse, which the shortcuts have
 * to equal.
 */
#include "srs/cards/mk_card_parser.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/mk_srs_test_support.h"
#include "srs/scheduling/mk_review_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"

#include <gtest/gtest.h>

namespace {

// Fixed so that the expected links can be spelled out: "at" is this moment, and "due" follows from
// it.
const MkDateTime kReviewTime = utcAt(2024, 5, 1, 9, 30);

// The card as rated good at kReviewTime by the built-in engine.
SrsCard rated(const SrsCard &card)
{
    // The nullopt leaves the id as it is and only the schedule is replaced, so the result can be
    // matched against the card it came from.
    return card.copyWith(std::nullopt, ReviewEngine::builtIn()
                                           .rate(card.schedule(), SrsRating::good, kReviewTime)
                                           .schedule);
}

// The path is copied into the cards, and an update compares it. Card and snapshot therefore have
// to be made with the same path.
SrsCardSourceSnapshot snapshotOf(const QString &text, const QString &path = QStringLiteral("a.md"))
{
    return CardParser::parseSnapshot(text, path);
}

// Does what a review does: parse, rate, write back. The clock is used only when the link offers no
// valid id, and its fixed time then gives the id "lqu5m2o0".
std::optional<SrsCardMarkdownUpdate> review(const QString &text, qsizetype cardIndex = 0)
{
    const SrsCard card = snapshotOf(text).cards.at(cardIndex);
    const MkManualClock clock(utcAt(2024, 1, 1));
    return CardParser::updateCardInMarkdown(text, rated(card), card, clock);
}

// Replaces the whole file and closes it on return. The replacers below call it to play another
// program that saves in the middle of an update.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Typed link ids are written first, so the id lies between "id=" and the next ",".
QString linkIdOf(const QString &text)
{
    // The 3 is the length of "id=". From "(mk:card:id=abc,model=1.3)" this gives "abc", so the
    // link must have a further field after the id.
    const qsizetype start = text.indexOf(QStringLiteral("id=")) + 3;
    return text.mid(start, text.indexOf(u',', start) - start);
}

} // namespace

TEST(CardParserWriteBackTest, WritesTheNewScheduleIntoTheLink)
{
    const std::optional<SrsCardMarkdownUpdate> update =
        review(QStringLiteral("Before\n[Q](mk:card:id=lqu5m2o0,table=hide)\nAnswer\n"));
    ASSERT_TRUE(update);
    // The id comes first, then the schedule, and "table=hide" from the old link is kept at the
    // end. The due time is three days after the review, at the same hour. The lines around the
    // link are untouched.
    EXPECT_EQ(update->markdown,
              QStringLiteral("Before\n[Q](mk:card:id=lqu5m2o0,model=1.3,"
                             "due=2024-05-04T09:30:00.000Z,at=2024-05-01T09:30:00.000Z,"
                             "state=3:0:3,table=hide)\nAnswer\n"));
    EXPECT_EQ(update->card.id(), QStringLiteral("lqu5m2o0"));
    EXPECT_EQ(update->card.schedule().reviewedAt(), kReviewTime);
}

TEST(CardParserWriteBackTest, InvalidIdGivesWayToTheUpdatedCardsOrTheClocks)
{
    // "abc" is not a valid id. It is enough to find the card, but it is not written back.
    const QString text = QStringLiteral("[Q](mk:card:id=abc)\nA");
    const SrsCard card = snapshotOf(text).cards.first();
    const MkManualClock clock(utcAt(2024, 1, 1));

    // A valid id on the updated card is preferred to one made from the clock.
    const auto withUpdatedId = CardParser::updateCardInMarkdown(
        text, rated(card).copyWith(QStringLiteral("lqu5m2o0.1")), card, clock);
    ASSERT_TRUE(withUpdatedId);
    EXPECT_EQ(withUpdatedId->card.id(), QStringLiteral("lqu5m2o0.1"));
    EXPECT_EQ(linkIdOf(withUpdatedId->markdown), QStringLiteral("lqu5m2o0.1"));

    // The rated card still carries "abc", so neither card offers a valid id and the clock has to
    // supply one.
    const auto fromClock = CardParser::updateCardInMarkdown(text, rated(card), card, clock);
    ASSERT_TRUE(fromClock);
    EXPECT_EQ(fromClock->card.id(), SrsCardId::initialAt(clock.now()));
    // The id is the clock's time in milliseconds written in base 36: the start of 2024 in UTC is
    // 1704067200000, which gives "lqu5m2o0".
    EXPECT_EQ(linkIdOf(fromClock->markdown), QStringLiteral("lqu5m2o0"));
}

TEST(CardParserWriteBackTest, CardChangedElsewhereIsNotWritten)
{
    const QString text = QStringLiteral(
        "[Q](mk:card:id=lqu5m2o0,model=1.3,due=2024-04-28T09:00:00.000Z,"
        "at=2024-04-25T09:00:00.000Z,offset=0,state=3:0:3)\nA");
    const SrsCard expected = snapshotOf(text).cards.first();
    // Each row alters a single field of the link, one of them by just a millisecond. Any of these
    // means that the card was reviewed or replaced elsewhere, and writing the rating would lose
    // that change.
    const struct {
        const char *what;
        const char *from;
        const char *to;
    } changes[] = {
        {"due", "due=2024-04-28", "due=2024-04-29"},
        {"reviewedAt", "at=2024-04-25T09:00:00.000Z", "at=2024-04-25T09:00:00.001Z"},
        {"state", "state=3:0:3", "state=3:0:4"},
        {"offset", "offset=0", "offset=1"},
        {"id", "id=lqu5m2o0", "id=lqu5m2o1"},
    };
    for (const auto &change : changes) {
        QString changed = text;
        changed.replace(QString::fromUtf8(change.from), QString::fromUtf8(change.to));
        EXPECT_FALSE(CardParser::updateCardInMarkdown(changed, rated(expected), expected))
            << change.what;
    }
    // The counterpart to the loop: the same call on the unchanged text succeeds, so the refusals
    // above come from the changed field.
    EXPECT_TRUE(CardParser::updateCardInMarkdown(text, rated(expected), expected));

    // The card's data are equal here and only the path differs.
    SrsCardSourceSnapshot otherFile = snapshotOf(text, QStringLiteral("b.md"));
    EXPECT_FALSE(CardParser::updateCardInSnapshot(otherFile, rated(expected), expected));
}

TEST(CardParserWriteBackTest, LongerFirstLinkShiftsTheSecondCardsRange)
{
    const QString text = QStringLiteral("[A](mk:card:id=lqu5m2o0)\nanswer\n\n[B](mk:card:id=lqu5m2o1)");
    const SrsCardSourceSnapshot snapshot = snapshotOf(text);
    const SrsCard first = snapshot.cards.first();
    const auto update = CardParser::updateCardInSnapshot(snapshot, rated(first), first);
    ASSERT_TRUE(update);
    // The link gets longer, so offsets behind it move by this amount. The first range keeps its
    // start and moves its end; the second moves as a whole.
    const qsizetype growth = update->snapshot.text.size() - text.size();
    EXPECT_GT(growth, 0);
    EXPECT_EQ(update->snapshot.tagRanges[0].start, 0);
    EXPECT_EQ(update->snapshot.tagRanges[0].end, snapshot.tagRanges[0].end + growth);
    EXPECT_EQ(update->snapshot.tagRanges[1].start, snapshot.tagRanges[1].start + growth);
    EXPECT_EQ(update->snapshot.tagRanges[1].end, snapshot.tagRanges[1].end + growth);
    // The shifted ranges are those a fresh parse finds.
    EXPECT_EQ(update->snapshot.tagRanges, snapshotOf(update->snapshot.text).tagRanges);
    // The link grew within its line, so the second card's line index, and with it the whole card,
    // stays the same.
    EXPECT_EQ(update->snapshot.cards[1], snapshot.cards[1]);
}

TEST(CardParserWriteBackTest, LegacyCardBecomesTypedAfterItsReview)
{
    // The generated id and schedule lie between prefix and rest. The last word of the question
    // becomes the label of the typed link, as with "France?". A word in code or bold cannot be
    // split off, so the label stays "card". Where the link stood on a line of its own, it moves up
    // to the question and its old line disappears.
    const struct {
        const char *text;
        const char *prefix;
        const char *rest;
    } cases[] = {
        {"What is the capital of France? [card](mk:due=2023-04-01)\nParis",
         "What is the capital of [France?](mk:card:id=", "\nParis"},
        {"# Geo\nWhat is the capital of France?\n[card](mk:due=2023-04-01,interval=3)\nParis\n",
         "# Geo\nWhat is the capital of [France?](mk:card:id=", "\nParis\n"},
        {"What is `x`?\n\n[card](mk:due=2023-04-01)\r\nAnswer",
         "What is `x`? [card](mk:card:id=", "\n\nAnswer"},
        {"Who wrote **Faust** [card](mk:due=2023-04-01)\nGoethe",
         "Who wrote **Faust** [card](mk:card:id=", "\nGoethe"},
    };
    for (const auto &testCase : cases) {
        const QString text = QString::fromUtf8(testCase.text);
        const SrsCard before = snapshotOf(text).cards.first();
        const auto update = review(text);
        ASSERT_TRUE(update) << testCase.text;
        const QString &written = update->markdown;
        EXPECT_TRUE(written.startsWith(QString::fromUtf8(testCase.prefix)))
            << testCase.text << "\n-> " << written.toStdString();
        EXPECT_TRUE(written.endsWith(QString::fromUtf8(testCase.rest)))
            << written.toStdString();
        EXPECT_TRUE(written.contains(QStringLiteral(",model=1.3,due=")))
            << written.toStdString();
        EXPECT_TRUE(written.contains(QStringLiteral(",at=2024-05-01T09:30:00.000Z,")))
            << written.toStdString();
        // Moving the link must not add to the answer or take from it.
        EXPECT_EQ(update->card.back(), before.back());
        const auto link = SrsCardTagCodec::matchQuestionLine(
            mkMarkdownLines(written).at(update->card.lineIndex()));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->syntax, SrsCardTagSyntax::typed);
        EXPECT_TRUE(SrsCardId::isValid(update->card.id()));
    }
}

TEST(CardParserWriteBackTest, LegacyCardThatCannotBeConvertedKeepsItsForm)
{
    // Alone under three blank lines it has no question to take a word from.
    const QString text = QStringLiteral("Far\n\n\n\n[card](mk:due=2023-04-01,interval=3,ease=2.5)\nA");
    // The link stays "mk:" followed by its fields, without "card:", and still gets an id and the
    // new schedule.
    const auto update = review(text);
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->markdown.startsWith(
        QStringLiteral("Far\n\n\n\n[card](mk:id=lqu5m2o0,model=1.3,due=2024-05-05T09:30:00.000Z,")))
        << update->markdown.toStdString();
}

TEST(CardParserWriteBackTest, ReplacesIdsInLines)
{
    // The id moves to the front of the fields. In this typed link the unknown field "x=1" is
    // dropped, while the text on both sides of the link stays.
    EXPECT_EQ(CardParser::replaceCardIdInLine(QStringLiteral("Q [A](mk:card:x=1,id=old,model=1.3) tail"),
                                              QStringLiteral("new")),
              QStringLiteral("Q [A](mk:card:id=new,model=1.3) tail"));
    // A legacy link stays legacy and keeps its other fields in their order. A line without a card
    // link comes back unchanged.
    EXPECT_EQ(CardParser::replaceCardIdInLine(QStringLiteral("Q [card](mk:due=2023-04-01,id=old,ease=2.5)"),
                                              QStringLiteral("new")),
              QStringLiteral("Q [card](mk:id=new,due=2023-04-01,ease=2.5)"));
    EXPECT_EQ(CardParser::replaceCardIdInLine(QStringLiteral("plain [x](y)"), QStringLiteral("new")),
              QStringLiteral("plain [x](y)"));
}

TEST(CardParserWriteBackTest, LocatesQuestionAndAnswer)
{
    const QString text = QStringLiteral("Intro\r\nfirst\r\nsecond [Q](mk:card)\r\n\r\nans 1\r\n"
                                        "\r\nans 2\r\n\r\n\r\n\r\nlater");
    const auto range = CardParser::locateReviewSourceRange(text, 2);
    ASSERT_TRUE(range);
    // The offsets apply to the text as it is, with its CRLF breaks. The question's range includes
    // the typed link but not the break after it.
    EXPECT_EQ(text.mid(range->questionStart, range->questionEnd - range->questionStart),
              QStringLiteral("Intro\r\nfirst\r\nsecond [Q](mk:card)"));
    // The blank line before the answer is left out, the one inside is kept, and the three blank
    // lines end the range before "later".
    EXPECT_EQ(text.mid(range->answerStart, range->answerEnd - range->answerStart),
              QStringLiteral("ans 1\r\n\r\nans 2"));

    const QString legacy = QStringLiteral("Q text [card](mk:id=k)");
    const auto legacyRange = CardParser::locateReviewSourceRange(legacy, 0);
    ASSERT_TRUE(legacyRange);
    // A legacy link is not part of the question, so the range ends right before it: "Q text " with
    // its space is 7 units. With no answer, both answer offsets stand at the end of the text.
    EXPECT_EQ(legacyRange->questionEnd, 7);
    EXPECT_EQ(legacyRange->answerStart, legacy.size());
    EXPECT_EQ(legacyRange->answerEnd, legacy.size());

    // A line without a card, an index outside the text on either side and a card inside a fence
    // give no range and do not throw.
    EXPECT_FALSE(CardParser::locateReviewSourceRange(text, 0));
    EXPECT_FALSE(CardParser::locateReviewSourceRange(text, 99));
    EXPECT_FALSE(CardParser::locateReviewSourceRange(text, -1));
    EXPECT_FALSE(CardParser::locateReviewSourceRange(QStringLiteral("```\n[Q](mk:card)\n```"), 1));
}

namespace {

// Compares field by field, so a failure shows which part differs.
void expectSameSnapshot(const SrsCardSourceSnapshot &actual, const SrsCardSourceSnapshot &expected)
{
    EXPECT_EQ(actual.filePath, expected.filePath);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.cards, expected.cards);
    EXPECT_EQ(actual.tagRanges, expected.tagRanges);
}

} // namespace

TEST(CardParserWriteBackTest, ParsingForReviewAgreesWithTheSeparatePasses)
{
    const QString text = QStringLiteral("Intro\r\nfirst\r\nsecond [Q](mk:card)\r\n\r\nans 1\r\n"
                                        "\r\n```\r\n[F](mk:card)\r\n```\r\n"
                                        "Q text [card](mk:id=k)\r\nlater");
    const struct
    {
        std::optional<qsizetype> line;
    } cases[] = {{2}, {9}, {7}, {0}, {99}, {-1}, {std::nullopt}};
    for (const auto &testCase : cases) {
        // The -100 stands for "no line chosen" and cannot be mistaken for the row that asks for
        // line -1.
        SCOPED_TRACE(testCase.line ? *testCase.line : -100);
        QList<SrsCard> offered;
        // The callback is handed the parsed cards and answers with the line whose range is wanted,
        // which lets one parse serve both. Its list is kept so that it can be compared with a
        // separate parse.
        const SrsCardReviewSourceParse parsed = CardParser::parseReviewSource(
            text, QStringLiteral("a.md"), [&](const QList<SrsCard> &cards) {
                offered = cards;
                return testCase.line;
            });
        expectSameSnapshot(parsed.snapshot, snapshotOf(text));
        EXPECT_EQ(offered, snapshotOf(text).cards);
        EXPECT_EQ(parsed.range, testCase.line
                                    ? CardParser::locateReviewSourceRange(text, *testCase.line)
                                    : std::nullopt);
    }
    // The two card lines outside the fence have ranges; the fenced one and the others none.
    EXPECT_TRUE(CardParser::locateReviewSourceRange(text, 2));
    EXPECT_TRUE(CardParser::locateReviewSourceRange(text, 9));
    EXPECT_FALSE(CardParser::locateReviewSourceRange(text, 7));
}

TEST(CardParserWriteBackTest, AnswerEditShiftsTheFilesLaterCards)
{
    const QString text = QStringLiteral(
        "[A](mk:card:id=lqu5m2o0)\nold answer\n\n[B](mk:card:id=lqu5m2o1)\nb\n\n[C](mk:card)\nc");
    const SrsCardSourceSnapshot snapshot = snapshotOf(text);
    const SrsCard first = snapshot.cards.first();
    const auto range = CardParser::locateReviewSourceRange(text, first.lineIndex());
    ASSERT_TRUE(range);
    // The replacement stands for question and answer together, so it has to repeat the link line.
    // It has 4 lines where the old slice had 2, which gives the line delta of 2.
    const SrsCardSourceEdit edit {QStringLiteral("[A](mk:card:id=lqu5m2o0)\nnew\nlonger\nanswer"),
                                  text, *range};
    const SrsCardSourceEditResult result = CardParser::prepareReviewSourceEdit(first, edit);
    EXPECT_EQ(result.lineDelta, 2);
    ASSERT_TRUE(result.card);
    EXPECT_EQ(result.card->back(), QStringLiteral("new\nlonger\nanswer"));
    ASSERT_TRUE(result.range);
    // One parse of the new text serves the card, its range and the session's cache.
    EXPECT_EQ(result.range,
              CardParser::locateReviewSourceRange(result.text, result.card->lineIndex()));
    expectSameSnapshot(result.snapshot, snapshotOf(result.text));

    QList<SrsCard> cache = snapshot.cards;
    // Same text under another path. Their line indexes equal those of the edited file, so only the
    // path can keep them from being shifted.
    const QList<SrsCard> others = snapshotOf(text, QStringLiteral("other.md")).cards;
    cache.append(others);
    const QList<SrsCard> updated = CardParser::applyReviewSourceEditToCards(cache, result);
    EXPECT_EQ(updated[0], *result.card);
    EXPECT_EQ(updated[1].lineIndex(), 5);
    EXPECT_EQ(updated[2].lineIndex(), 8);
    // The new lines agree with a fresh parse.
    const QList<SrsCard> reparsed = CardParser::parseMarkdown(result.text, QStringLiteral("a.md"));
    EXPECT_EQ(updated[1].lineIndex(), reparsed[1].lineIndex());
    EXPECT_EQ(updated[2].lineIndex(), reparsed[2].lineIndex());
    for (qsizetype index = 0; index < others.size(); ++index) {
        EXPECT_EQ(updated[3 + index], others[index]);
    }

    // The cards passed in do not include the edited one, so the result cannot be applied to them
    // and the call throws.
    EXPECT_THROW(CardParser::applyReviewSourceEditToCards(others, result), MkStateException);
    SrsCardSourceEdit broken = edit;
    // One unit past the end is already refused.
    broken.range.answerEnd = text.size() + 1;
    EXPECT_THROW(CardParser::prepareReviewSourceEdit(first, broken), MkStateException);
}

TEST(CardParserWriteBackTest, AJoinedTextIsTakenOnlyWhenItIsTheSourceWithTheReplacement)
{
    const QString text = QStringLiteral("Top\n\n[A](mk:card:id=lqu5m2o0)\nold\n\nEnd\n");
    const SrsCard card = snapshotOf(text).cards.first();
    const auto range = CardParser::locateReviewSourceRange(text, card.lineIndex());
    ASSERT_TRUE(range);
    // Guarantees some text after the answer, so that changing the last unit of the joined text
    // falls outside the replaced slice.
    ASSERT_LT(range->answerEnd, text.size());
    const QString replacement = QStringLiteral("[A](mk:card:id=lqu5m2o0)\nnew");
    const QString joined = text.left(range->questionStart) + replacement + text.mid(range->answerEnd);
    // Works on a copy. The assignment shares the buffer until the write detaches it, so joined
    // itself keeps its content and its data pointer.
    const auto changedAt = [&joined](qsizetype index) {
        QString changed = joined;
        changed[index] = u'#';
        return changed;
    };

    // The fourth member hands over the finished text, which spares the parser from building a long
    // note a second time. It is optional: the other edits in these tests leave it out.
    const SrsCardSourceEditResult result =
        CardParser::prepareReviewSourceEdit(card, {replacement, text, *range, joined});
    EXPECT_EQ(result.text, joined);
    // The caller's text itself, not a second join of the note.
    EXPECT_EQ(result.text.constData(), joined.constData());
    ASSERT_TRUE(result.card);
    EXPECT_EQ(result.card->back(), QStringLiteral("new"));
    EXPECT_EQ(result.range,
              CardParser::locateReviewSourceRange(joined, result.card->lineIndex()));
    expectSameSnapshot(result.snapshot, snapshotOf(joined));

    struct Case
    {
        const char *name;
        QString joined;
    };
    // The first three rows keep the length and change one unit before, inside or after the slice,
    // so a check of the size alone would miss them. The next two are one unit too long or too
    // short, and the last is the source without the edit.
    const Case mismatches[] = {
        {"another text before the card", changedAt(range->questionStart - 1)},
        {"another slice", changedAt(range->questionStart + replacement.size() - 1)},
        {"another text after the answer", changedAt(joined.size() - 1)},
        {"one unit more", joined + u'\n'},
        {"one unit less", joined.chopped(1)},
        {"the old text", text},
    };
    for (const Case &row : mismatches) {
        SCOPED_TRACE(row.name);
        // Caught by hand to check the message as well, so that another state error cannot pass for
        // this one.
        try {
            CardParser::prepareReviewSourceEdit(card, {replacement, text, *range, row.joined});
            ADD_FAILURE() << "the joined text was taken";
        } catch (const MkStateException &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("The edited review-card text does not match its source."));
        }
    }
}

TEST(CardParserWriteBackTest, EditOfACardWithoutIdFindsItByLineAndFront)
{
    // Without an id, the edited card has to be recognized by its place and its question. Both stay
    // the same in the first edit, where only the answer changes.
    const QString text = QStringLiteral("Top\n\n[A](mk:card)\nold");
    const SrsCard card = snapshotOf(text).cards.first();
    const auto range = CardParser::locateReviewSourceRange(text, card.lineIndex());
    ASSERT_TRUE(range);
    const SrsCardSourceEditResult result = CardParser::prepareReviewSourceEdit(
        card, {QStringLiteral("[A](mk:card)\nnew"), text, *range});
    ASSERT_TRUE(result.card);
    EXPECT_EQ(result.card->lineIndex(), 2);
    EXPECT_EQ(result.card->back(), QStringLiteral("new"));
    // Two lines replace two lines.
    EXPECT_EQ(result.lineDelta, 0);

    // Renamed beyond recognition: no card, but the edit stands.
    const SrsCardSourceEditResult lost = CardParser::prepareReviewSourceEdit(
        card, {QStringLiteral("just text"), text, *range});
    // Card and range are both empty, but text and snapshot are complete. Callers have to test the
    // card before they use it.
    EXPECT_FALSE(lost.card);
    EXPECT_FALSE(lost.range);
    EXPECT_EQ(lost.text, QStringLiteral("Top\n\njust text"));
    expectSameSnapshot(lost.snapshot, snapshotOf(lost.text));
}

class CardParserFileTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
    // folder.
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString &relative) const { return m_folder.filePath(relative); }

    QTemporaryDir m_folder;
};

TEST_F(CardParserFileTest, WritesTheReviewIntoTheFile)
{
    const QString file = path(QStringLiteral("notes/a.md"));
    // Begins with a byte order mark and uses CRLF and non-ASCII letters, which a careless decode
    // and encode would change.
    writeFile(file, "\xEF\xBB\xBF[Grüße](mk:card:id=lqu5m2o0)\r\nA\r\n");
    const SrsCard card = CardParser::parseFile(file).first();
    const auto update = mkWaitFor(
        CardParser::updateCardSnapshotInFile(rated(card), card, std::nullopt, std::nullopt));
    ASSERT_TRUE(update);
    const QByteArray written = readFile(file);
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF[Grüße](mk:card:id=lqu5m2o0,model=1.3,"));
    EXPECT_TRUE(written.endsWith(")\r\nA\r\n"));
    // The snapshot's text, encoded, equals the file, so it includes the byte order mark and its
    // offsets fit what is on disk.
    EXPECT_EQ(written, update->snapshot.text.toUtf8());
}

TEST_F(CardParserFileTest, CardReviewedElsewhereLeavesTheFileAlone)
{
    const QString file = path(QStringLiteral("a.md"));
    writeFile(file, "[Q](mk:card:id=lqu5m2o0,model=1.3,state=3:0:3)\nA");
    const SrsCard card = CardParser::parseFile(file).first();
    const QByteArray reviewedElsewhere = "[Q](mk:card:id=lqu5m2o0,model=1.3,state=3:0:4)\nA";
    // Another review lands after the card was read: the state ends in 4 where the card still has
    // 3. The update gives no result and the other review stays.
    writeFile(file, reviewedElsewhere);
    EXPECT_FALSE(mkWaitFor(
        CardParser::updateCardSnapshotInFile(rated(card), card, std::nullopt, std::nullopt)));
    EXPECT_EQ(readFile(file), reviewedElsewhere);
    // A root folder that does not exist also ends in an empty result and not in an exception.
    EXPECT_FALSE(mkWaitFor(CardParser::updateCardSnapshotInFile(
        rated(card).copyWith(std::nullopt, std::nullopt), card.copyWith(), std::nullopt,
        QString(m_folder.path() + QStringLiteral("/missing")))));
}

TEST_F(CardParserFileTest, EditElsewhereIsAbsorbedByTheNextAttempt)
{
    const QString file = path(QStringLiteral("a.md"));
    writeFile(file, "[Q](mk:card:id=lqu5m2o0)\nA");
    const SrsCardSourceSnapshot stale =
        CardParser::parseSnapshot(QString::fromUtf8(readFile(file)), file);
    const SrsCard card = stale.cards.first();
    // The snapshot in hand is now out of date: the card's link is the same but stands two lines
    // lower.
    writeFile(file, "Added above\n\n[Q](mk:card:id=lqu5m2o0)\nA");

    int replacements = 0;
    // Counts the attempts and passes everything on, verify included. Without verify the stale text
    // would overwrite the added lines.
    const CardParser::SourceReplacer counting = [&replacements](QString target, QByteArray bytes,
                                                                MkVerifyBeforeReplace verify) {
        ++replacements;
        return MkSafeFileOperations::instance().replaceBytes(std::move(target), std::move(bytes),
                                                             std::move(verify));
    };
    const auto update = mkWaitFor(CardParser::updateCardSnapshotInFile(
        rated(card), card, stale, std::nullopt, MkClock::system(), counting));
    ASSERT_TRUE(update);
    EXPECT_EQ(replacements, 2);
    EXPECT_TRUE(readFile(file).startsWith("Added above\n\n[Q](mk:card:id=lqu5m2o0,model=1.3,"));
    EXPECT_EQ(update->card.lineIndex(), 2);
}

TEST_F(CardParserFileTest, SourceThatKeepsChangingRaisesAfterThreeAttempts)
{
    const QString file = path(QStringLiteral("a.md"));
    writeFile(file, "[Q](mk:card:id=lqu5m2o0)\nA");
    const SrsCard card = CardParser::parseFile(file).first();
    int edits = 0;
    // Adds one more exclamation mark per attempt, so the file differs from whatever the attempt
    // has just read. The link itself stays the same, so the update does not give up early because
    // of a changed card.
    const CardParser::SourceReplacer meddling = [&edits, file](QString target, QByteArray bytes,
                                                               MkVerifyBeforeReplace verify) {
        // Another window saves between our read and our write, every time.
        writeFile(file, "[Q](mk:card:id=lqu5m2o0)\nA" + QByteArray(++edits, '!'));
        return MkSafeFileOperations::instance().replaceBytes(std::move(target), std::move(bytes),
                                                             std::move(verify));
    };
    try {
        mkWaitFor(CardParser::updateCardSnapshotInFile(rated(card), card, std::nullopt,
                                                       std::nullopt, MkClock::system(), meddling));
        ADD_FAILURE() << "no error";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The card source kept changing while its metadata was saved"));
        EXPECT_EQ(error.path(), file);
    }
    EXPECT_EQ(edits, 3);
    // The other window's third save is what remains, and no part of the review was written.
    EXPECT_EQ(readFile(file), QByteArray("[Q](mk:card:id=lqu5m2o0)\nA!!!"));
}

TEST_F(CardParserFileTest, BytesThatOnlyDecodeLikeTheReadTextAreAChange)
{
    // The note held a real replacement character; another program wrote an invalid byte in its
    // place, which a lenient decode would read as the same text.
    const QString file = path(QStringLiteral("a.md"));
    writeFile(file, "[Q](mk:card:id=lqu5m2o0)\nA \xEF\xBF\xBD");
    const SrsCardSourceSnapshot read =
        CardParser::parseSnapshot(QString::fromUtf8(readFile(file)), file);
    const SrsCard card = read.cards.first();
    const QByteArray invalid("[Q](mk:card:id=lqu5m2o0)\nA \xff");
    // Secures the premise of the test: both byte sequences decode to equal text, so only a
    // comparison of bytes can tell them apart.
    ASSERT_EQ(QString::fromUtf8(invalid), read.text);
    const CardParser::SourceReplacer meddling = [file, invalid](QString target, QByteArray bytes,
                                                                MkVerifyBeforeReplace verify) {
        writeFile(file, invalid);
        return MkSafeFileOperations::instance().replaceBytes(std::move(target), std::move(bytes),
                                                             std::move(verify));
    };
    const auto update = mkWaitFor(CardParser::updateCardSnapshotInFile(
        rated(card), card, read, std::nullopt, MkClock::system(), meddling));
    // The replacement is refused because the bytes differ, and the next read finds invalid UTF-8.
    // The update then ends without a result and leaves the foreign byte in place.
    EXPECT_FALSE(update);
    EXPECT_EQ(readFile(file), invalid);
}

TEST_F(CardParserFileTest, InvalidUtf8IsNeverRewritten)
{
    const QString file = path(QStringLiteral("a.md"));
    const QByteArray bytes = "[Q](mk:card:id=lqu5m2o0)\nA \xff";
    writeFile(file, bytes);
    // Built from text and not with parseFile, which gives no cards for a file that is not valid
    // UTF-8. The card thus matches what a lenient decode of the file would show.
    const SrsCard card =
        CardParser::parseMarkdown(QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nA \uFFFD"), file)
            .first();
    EXPECT_FALSE(mkWaitFor(
        CardParser::updateCardSnapshotInFile(rated(card), card, std::nullopt, std::nullopt)));
    EXPECT_EQ(readFile(file), bytes);
}

TEST_F(CardParserFileTest, RootedPathsStayInsideTheRoot)
{
    const QString root = path(QStringLiteral("workspace"));
    writeFile(root + QStringLiteral("/notes/a.md"), "[Q](mk:card:id=lqu5m2o0)\nA");
    // The files outside hold the very card that is to be updated. Only the check of the path can
    // refuse it, as the content would match.
    const QByteArray outsideBytes = "[Q](mk:card:id=lqu5m2o0)\nA";
    const QString outside = path(QStringLiteral("x.md"));
    writeFile(outside, outsideBytes);
    writeFile(path(QStringLiteral("elsewhere/x.md")), outsideBytes);
    // The time of the last change would also show a rewrite that put back the same bytes.
    const QDateTime outsideModified = QFileInfo(outside).lastModified();

    // Covers a plain climb, an absolute path, a climb out of an existing folder and one through a
    // folder "a" that does not exist. The last two begin with a folder name, so looking for a
    // leading ".." would miss them.
    for (const QString &relative :
         {QStringLiteral("../x.md"), path(QStringLiteral("elsewhere/x.md")),
          QStringLiteral("notes/../../x.md"), QStringLiteral("a/../../x.md")}) {
        const SrsCard card =
            CardParser::parseMarkdown(QString::fromUtf8(outsideBytes), relative).first();
        EXPECT_FALSE(mkWaitFor(CardParser::updateCardSnapshotInFile(rated(card), card,
                                                                    std::nullopt, root)))
            << relative.toStdString();
    }
    EXPECT_EQ(readFile(outside), outsideBytes);
    EXPECT_EQ(readFile(path(QStringLiteral("elsewhere/x.md"))), outsideBytes);
    EXPECT_EQ(QFileInfo(outside).lastModified(), outsideModified);

    // The same text with a path inside the root is written, which shows that the refusals above
    // come from the path and not from the card.
    const SrsCard inside = CardParser::parseMarkdown(QString::fromUtf8(outsideBytes),
                                                     QStringLiteral("notes/a.md"))
                               .first();
    ASSERT_TRUE(mkWaitFor(
        CardParser::updateCardSnapshotInFile(rated(inside), inside, std::nullopt, root)));
    EXPECT_TRUE(readFile(root + QStringLiteral("/notes/a.md"))
                    .startsWith("[Q](mk:card:id=lqu5m2o0,model=1.3,"));
}
