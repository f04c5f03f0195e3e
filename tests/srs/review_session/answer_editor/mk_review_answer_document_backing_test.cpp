/*
 * Tests the backing that shows an editor a whole note but lets it change just the slice holding
 * one card. A write names the token of the snapshot it started from; the backing checks that token
 * and the text around the slice, hands the slice to a save callback, and takes over the text and
 * range that come back. An accepted write or a replacement by the host moves the token on, while a
 * refused write leaves the backing as it was. Recorded plays the session: it collects the edits
 * and can be told how to answer.
 */
#include "srs/review_session/answer_editor/mk_review_answer_document_backing.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// "Intro\n" before the card, "Tail\n" after its answer.
const QString kNote = QStringLiteral("Intro\nQ [](mk:card)\nAnswer\nTail\n");
// Offsets into kNote with exclusive ends: the question runs from 6 to 19, the answer from 20 to
// 26, and the newline at 19 lies between them. A write replaces 6 to 26, so the text kept after
// the card starts with the newline at 26.
constexpr CardReviewSourceRange kRange{6, 19, 20, 26};

struct Recorded
{
    QList<SrsCardSourceEdit> edits;
    // What the session answers; by default the edit applied exactly.
    std::function<SrsCardSourceEditResult(const SrsCardSourceEdit &)> answer;
};

// The callback holds a reference to recorded, which must therefore outlive the backing; the tests
// declare it first. Since recorded.answer is looked up at each call, a test may set it after the
// backing exists.
std::shared_ptr<ReviewAnswerDocumentBacking> backingOver(Recorded &recorded, bool writable = true)
{
    return std::make_shared<ReviewAnswerDocumentBacking>(
        QStringLiteral("notes/deck.md"), kNote, kRange, writable,
        [&recorded](SrsCardSourceEdit edit) -> QCoro::Task<SrsCardSourceEditResult> {
            recorded.edits.append(edit);
            if (recorded.answer) {
                co_return recorded.answer(edit);
            }
            SrsCardSourceEditResult result;
            result.edit = edit;
            result.text = edit.source.left(edit.range.questionStart) + edit.replacement
                          + edit.source.mid(edit.range.answerEnd);
            // The end 30 fits the 24 characters that the first test puts at 6. Counting there
            // would give 19 and 20 for the middle offsets, so finding 21 and 22 in the backing
            // shows that it takes the range from this result.
            result.range = CardReviewSourceRange{edit.range.questionStart, 21, 22, 30};
            co_return result;
        });
}

// A write that succeeds yields "no failure", which matches none of the expected texts, so a
// missing exception shows up as a mismatch.
QString writeFailure(ReviewAnswerDocumentBacking &backing, const QString &token, const QString &text)
{
    try {
        mkWaitFor(backing.writeIfCurrent(token, text));
    } catch (...) {
        return mkShownExceptionText(std::current_exception());
    }
    return QStringLiteral("no failure");
}

// What a refused write must not change. Of the last save result just its presence is kept. The
// defaulted comparison takes in each member, so a field added here is compared without further
// code.
struct BackingState
{
    QString host;
    CardReviewSourceRange range;
    QString token;
    bool hasResult;

    bool operator==(const BackingState &) const = default;
};

BackingState stateOf(const ReviewAnswerDocumentBacking &backing)
{
    return {backing.hostSource(), backing.range(), backing.snapshot().revision(),
            backing.lastSaveResult().has_value()};
}

TEST(ReviewAnswerDocumentBackingTest, AnAcceptedWriteHandsTheSliceToTheSessionAndMovesTheToken)
{
    Recorded recorded;
    const auto backing = backingOver(recorded);
    const MkDocumentBackingReadResult read = mkWaitFor(backing->read());
    ASSERT_EQ(read.status, MkDocumentBackingReadStatus::available);
    EXPECT_EQ(read.snapshot->source(), kNote);
    EXPECT_EQ(read.snapshot->revision(), QStringLiteral("0"));

    const QString text = QStringLiteral("Intro\nQ [](mk:card)\nNew answer\nTail\n");
    const MkDocumentBackingWriteResult written = mkWaitFor(backing->writeIfCurrent(QStringLiteral("0"), text));
    EXPECT_EQ(written.status, MkDocumentBackingWriteStatus::saved);
    ASSERT_TRUE(written.snapshot);
    EXPECT_EQ(written.snapshot->revision(), QStringLiteral("1"));
    EXPECT_EQ(written.snapshot->source(), text);
    ASSERT_EQ(recorded.edits.size(), 1);
    // The slice is what is left of the 36 characters once the 6 before the question and the 6
    // after the answer are taken off. It goes out with the old source and range, which say where
    // it belongs.
    EXPECT_EQ(recorded.edits[0].replacement, QStringLiteral("Q [](mk:card)\nNew answer"));
    EXPECT_EQ(recorded.edits[0].source, kNote);
    EXPECT_EQ(recorded.edits[0].range, kRange);
    // The whole text goes along, so the session does not join the note again.
    ASSERT_TRUE(recorded.edits[0].joined);
    // Comparing the data pointers demands the same buffer; an equal copy would fail.
    EXPECT_EQ(recorded.edits[0].joined->constData(), text.constData());
    EXPECT_EQ(backing->hostSource(), text);
    EXPECT_EQ(backing->range(), (CardReviewSourceRange{6, 21, 22, 6 + 24}));
    EXPECT_EQ(backing->rawSuffix(), QStringLiteral("\nTail\n"));
    EXPECT_TRUE(backing->lastSaveResult());
}

TEST(ReviewAnswerDocumentBackingTest, AnEmptiedSliceIsAValidWriteEndingAtTheQuestionStart)
{
    Recorded recorded;
    recorded.answer = [](const SrsCardSourceEdit &edit) {
        SrsCardSourceEditResult result;
        result.edit = edit;
        result.text = edit.source.left(edit.range.questionStart) + edit.source.mid(edit.range.answerEnd);
        return result; // the card is gone: no range
    };
    const auto backing = backingOver(recorded);
    // This text is just the prefix and the suffix, 6 + 6 characters, so the slice between them is
    // empty. As the result brings no range, all four offsets collapse to the question start, 6.
    const MkDocumentBackingWriteResult written =
        mkWaitFor(backing->writeIfCurrent(QStringLiteral("0"), QStringLiteral("Intro\n\nTail\n")));
    EXPECT_EQ(written.status, MkDocumentBackingWriteStatus::saved);
    EXPECT_EQ(recorded.edits.value(0).replacement, QString());
    EXPECT_EQ(backing->range(), (CardReviewSourceRange{6, 6, 6, 6}));
}

TEST(ReviewAnswerDocumentBackingTest, RefusedWritesLeaveTheBackingAsItWas)
{
    struct Case
    {
        const char *name;
        std::function<void(ReviewAnswerDocumentBacking &, Recorded &)> prepare;
        QString token;
        QString text;
        std::optional<MkDocumentBackingWriteStatus> status; // else a failure
        QString failure;
        bool reachesSession;
    };
    const QString edited = QStringLiteral("Intro\nQ [](mk:card)\nEdited\nTail\n");
    // The rows up to the closed backing are refused before the callback runs. The short text has 6
    // characters where prefix and suffix need 12, so it cannot hold both. In the later rows the
    // callback is reached, and the write fails because of what it returns or throws.
    const QList<Case> cases = {
        {"an earlier snapshot's token", {}, QStringLiteral("7"), edited,
         MkDocumentBackingWriteStatus::conflict, {}, false},
        {"text before the question changed", {}, QStringLiteral("0"),
         QStringLiteral("Intrx\nQ [](mk:card)\nAnswer\nTail\n"), std::nullopt,
         QStringLiteral("Bad state: The review editor changed content outside its range."), false},
        {"text after the answer changed", {}, QStringLiteral("0"),
         QStringLiteral("Intro\nQ [](mk:card)\nAnswer\nTall\n"), std::nullopt,
         QStringLiteral("Bad state: The review editor changed content outside its range."), false},
        {"a text shorter than prefix and suffix", {}, QStringLiteral("0"), QStringLiteral("Intro\n"),
         std::nullopt, QStringLiteral("Bad state: The review editor changed content outside its range."),
         false},
        {"closed", [](ReviewAnswerDocumentBacking &backing, Recorded &) { mkWaitFor(backing.close()); },
         QStringLiteral("0"), edited, MkDocumentBackingWriteStatus::unavailable, {}, false},
        {"a session result that does not echo the write",
         [](ReviewAnswerDocumentBacking &, Recorded &recorded) {
             recorded.answer = [](const SrsCardSourceEdit &edit) {
                 SrsCardSourceEditResult result;
                 result.edit = edit;
                 result.text = edit.source; // not the text written
                 return result;
             };
         },
         QStringLiteral("0"), edited, std::nullopt,
         QStringLiteral("Bad state: The review backing did not accept the exact source."), true},
        {"a session result with another replacement",
         [](ReviewAnswerDocumentBacking &, Recorded &recorded) {
             recorded.answer = [](const SrsCardSourceEdit &edit) {
                 SrsCardSourceEditResult result;
                 result.edit = edit;
                 // The text is right here, but the edit that comes back is not the one sent, and
                 // that alone is enough to refuse the save.
                 result.edit.replacement += u'!';
                 result.text = edit.source.left(edit.range.questionStart) + edit.replacement
                               + edit.source.mid(edit.range.answerEnd);
                 return result;
             };
         },
         QStringLiteral("0"), edited, std::nullopt,
         QStringLiteral("Bad state: The review backing did not accept the exact source."), true},
        {"the session's save fails",
         [](ReviewAnswerDocumentBacking &, Recorded &recorded) {
             recorded.answer = [](const SrsCardSourceEdit &) -> SrsCardSourceEditResult {
                 throw MkFileSystemException(
                     QStringLiteral("The note changed in another window; reload it before saving"),
                     QStringLiteral("/notes/deck.md"));
             };
         },
         QStringLiteral("0"), edited, std::nullopt,
         QStringLiteral("The note changed in another window; reload it before saving"), true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        Recorded recorded;
        const auto backing = backingOver(recorded);
        if (row.prepare) {
            row.prepare(*backing, recorded);
        }
        // Taken after prepare, so that what prepare does is not counted as an effect of the write.
        const BackingState before = stateOf(*backing);
        if (row.status) {
            const MkDocumentBackingWriteResult result =
                mkWaitFor(backing->writeIfCurrent(row.token, row.text));
            EXPECT_EQ(result.status, *row.status);
            // A conflict hands back the current snapshot with its token, from which a caller can
            // start again; a closed backing gives none.
            EXPECT_EQ(result.snapshot.has_value(), *row.status == MkDocumentBackingWriteStatus::conflict);
            if (result.snapshot) {
                EXPECT_EQ(*result.snapshot, backing->snapshot());
            }
        } else {
            EXPECT_EQ(writeFailure(*backing, row.token, row.text), row.failure);
        }
        EXPECT_EQ(stateOf(*backing), before);
        EXPECT_EQ(recorded.edits.size(), row.reachesSession ? 1 : 0);
    }
}

TEST(ReviewAnswerDocumentBackingTest, TheQuestionPreviewIsReadOnly)
{
    Recorded recorded;
    const auto backing = backingOver(recorded, false);
    EXPECT_FALSE(backing->canWrite());
    // Token and text are both current, so the missing write permission is what refuses this write.
    const MkDocumentBackingWriteResult result =
        mkWaitFor(backing->writeIfCurrent(QStringLiteral("0"), kNote));
    EXPECT_EQ(result.status, MkDocumentBackingWriteStatus::readOnly);
    EXPECT_FALSE(result.snapshot);
    EXPECT_TRUE(recorded.edits.isEmpty());
}

TEST(ReviewAnswerDocumentBackingTest, AHostReplacementClearsTheResultAndIsReadUnderANewToken)
{
    Recorded recorded;
    const auto backing = backingOver(recorded);
    mkWaitFor(backing->writeIfCurrent(QStringLiteral("0"),
                                      QStringLiteral("Intro\nQ [](mk:card)\nEdited\nTail\n")));
    ASSERT_TRUE(backing->lastSaveResult());
    const QString saved = QStringLiteral("New intro\nQ [](mk:card)\nAnswer\n");
    backing->replaceHostSource(CardReviewSourceRange{10, 25, 25, 32}, saved);
    EXPECT_FALSE(backing->lastSaveResult());
    const MkDocumentBackingReadResult read = mkWaitFor(backing->read());
    ASSERT_TRUE(read.snapshot);
    EXPECT_EQ(read.snapshot->source(), saved);
    EXPECT_EQ(read.snapshot->revision(), QStringLiteral("2"));
    // The token went from 0 to 1 with the write and to 2 with the replacement. A write under 1
    // conflicts even though its text equals the current source: the token decides, not the
    // content.
    EXPECT_EQ(mkWaitFor(backing->writeIfCurrent(QStringLiteral("1"), saved)).status,
              MkDocumentBackingWriteStatus::conflict);

    mkWaitFor(backing->close());
    EXPECT_FALSE(backing->canWrite());
    EXPECT_EQ(mkWaitFor(backing->read()).status, MkDocumentBackingReadStatus::unavailable);
}

TEST(ReviewAnswerDocumentBackingTest, IdentitiesNeverRepeatAndTheNoteNamesTheDocument)
{
    Recorded recorded;
    const auto first = backingOver(recorded);
    const auto second = backingOver(recorded);
    EXPECT_TRUE(first->identity().startsWith(QStringLiteral("review-answer:")));
    // Both backings have the same path, note and range, so the identity cannot be derived from
    // those alone.
    EXPECT_NE(first->identity(), second->identity());
    EXPECT_EQ(first->displayName(), QStringLiteral("deck.md"));
}

} // namespace
