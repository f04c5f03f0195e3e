/*
 * Runs a review session against real note files to check what editing a card's source does to the
 * file, the queue and the session's state. A test writes a note, starts a session on its indexed
 * cards, usually reveals the back, then saves either the whole note or only the card's range. Each
 * save carries the text it started from, and one whose base no longer matches the disk must be
 * refused without side effects. Other tests follow what a save leaves behind: shifted lines, a
 * deleted card, a pending reconciliation, or a read that can no longer be handed on.
 */
#include "srs/review_session/mk_review_session_view_model.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "srs/review_session/mk_review_session_source_adapter.h"
#include "srs/review_session/mk_review_session_test_support.h"

namespace {

const QString kEditedNote = QStringLiteral("notes/edit.md");
const QString kOtherNote = QStringLiteral("notes/other.md");

// A cloud source whose acquired copies are always there but have no local path.
class PathlessReviewSource : public ReviewSessionSourceAdapter
{
public:
    std::optional<SrsCard> currentCard(const SrsCard &card) override { return card; }
    QCoro::Task<bool> ensureSourceAvailable(SrsCard) override { co_return true; }
    // Having no path is what makes loading the document fail as unavailable and stops snapshots
    // from being handed on, even though ensureSourceAvailable() succeeds.
    std::optional<QString> sourcePath(const SrsCard &) const override { return std::nullopt; }
    QCoro::Task<std::optional<SrsCard>> persistReview(SrsCard reviewed, SrsCard, SrsReviewEvent,
                                                      QString) override
    {
        co_return reviewed;
    }
    QCoro::Task<void> persistSourceDocument(SrsCard, QString, QString) override { co_return; }
};

class ReviewSourceEditingTest : public ReviewSessionTest
{
protected:
    // The card's own text replaced in place, as the answer editor hands it over.
    SrsCardSourceEdit inPlaceEdit(const QString &replacement) const
    {
        // The note is read at the time of the call, so anything written to it afterwards makes the
        // edit stale. A current card is needed, since its line index locates the range.
        const QString source = QString::fromUtf8(readNote(kEditedNote));
        const auto range = CardParser::locateReviewSourceRange(source, session.currentCard()->lineIndex());
        // An expectation rather than an assertion, because gtest's fatal assertions cannot be used
        // in a function that returns a value; the fallback range avoids reading an empty optional.
        EXPECT_TRUE(range.has_value());
        return SrsCardSourceEdit{replacement, source, range.value_or(CardReviewSourceRange{})};
    }
    // Waits for the task and returns its failure as the user would be shown it. A task that
    // succeeds gives a fixed text, so a missing failure shows up as a plain mismatch in the
    // comparison.
    template <typename T>
    static QString savedFailure(QCoro::Task<T> task)
    {
        try {
            mkWaitFor(std::move(task));
        } catch (const std::exception &) {
            return mkShownExceptionText(std::current_exception());
        }
        return QStringLiteral("no failure");
    }
};

TEST_F(ReviewSourceEditingTest, SavingTheLoadedTextUnchangedWritesNothing)
{
    writeNote(kEditedNote, "[Q](mk:card)\nA\n");
    startScheduled(indexedCards(kEditedNote));
    const ReviewSourceDocumentSnapshot document = mkWaitFor(session.loadCurrentSourceDocument());
    EXPECT_EQ(document, (ReviewSourceDocumentSnapshot{absolute(kEditedNote),
                                                      QStringLiteral("[Q](mk:card)\nA\n"),
                                                      QStringLiteral("edit.md"), 0}));
    setReadOnly(kEditedNote, true); // any write would fail now
    // Counted after the load, so only notifications from the save itself can make a difference.
    const int before = notifications;
    mkWaitFor(session.saveCurrentSourceDocument(document.source, document.source));
    setReadOnly(kEditedNote, false);
    EXPECT_EQ(notifications, before);
    EXPECT_TRUE(session.modifiedFiles().isEmpty());
    EXPECT_FALSE(session.pendingReconciliation());
}

TEST_F(ReviewSourceEditingTest, WholeNoteSaveFindsTheCardByIdOrOnItsOldLine)
{
    struct Case
    {
        QByteArray note;
        bool keptCurrent;
    };
    const Case cases[] = {
        {"[Q](mk:card:id=lqu5m2o0)\nA\n", true},
        {"[Q](mk:card)\nA\n", false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.note.toStdString());
        writeNote(kEditedNote, row.note);
        // Each row starts the session afresh, which is why the generation is 1 both times.
        startScheduled(indexedCards(kEditedNote));
        mkWaitFor(session.revealBack());
        const QString previous = QString::fromUtf8(row.note);
        const QString moved = QStringLiteral("one\n\nthree\n") + previous;
        mkWaitFor(session.saveCurrentSourceDocument(previous, moved));

        EXPECT_EQ(readNote(kEditedNote), moved.toUtf8());
        EXPECT_EQ(session.modifiedFiles(), QSet<QString>{absolute(kEditedNote)});
        EXPECT_EQ(session.isCurrentCardDeleted(), !row.keptCurrent);
        EXPECT_EQ(session.currentCard()->lineIndex(), row.keptCurrent ? 3 : 0);
        // A save that loses the card still leaves a reconciliation pending, only with no card in
        // it.
        ASSERT_TRUE(session.pendingReconciliation());
        EXPECT_EQ(session.pendingReconciliation()->generation, 1);
        EXPECT_EQ(session.pendingReconciliation()->card.has_value(), row.keptCurrent);
    }
}

TEST_F(ReviewSourceEditingTest, NoteChangedElsewhereRefusesTheSaveAndKeepsTheOtherText)
{
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nA\n");
    startScheduled(indexedCards(kEditedNote));
    mkWaitFor(session.revealBack());
    const ReviewSourceDocumentSnapshot document = mkWaitFor(session.loadCurrentSourceDocument());
    // Written after the load, so `document.source` is now an outdated base for the save.
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nOther window\n");
    // A copy, so the later comparison would notice a change made to the session's own card.
    const SrsCard before = *session.currentCard();

    try {
        mkWaitFor(session.saveCurrentSourceDocument(document.source,
                                                    QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nMine\n")));
        ADD_FAILURE() << "the save was not refused";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("The note changed in another window; reload it before saving"));
        EXPECT_EQ(error.path(), absolute(kEditedNote));
    }
    // Refusal has to come before any effect: the other text stays, no file counts as modified, and
    // the card remains revealed.
    EXPECT_EQ(readNote(kEditedNote), "[Q](mk:card:id=lqu5m2o0)\nOther window\n");
    EXPECT_TRUE(session.modifiedFiles().isEmpty());
    EXPECT_FALSE(session.pendingReconciliation());
    EXPECT_FALSE(session.isCurrentCardDeleted());
    EXPECT_EQ(*session.currentCard(), before);
    EXPECT_EQ(session.state(), ReviewSessionState::showingBack);
}

TEST_F(ReviewSourceEditingTest, FailedWriteLosesNothingOfTheNoteOrTheSession)
{
    const QByteArray note = "[Q](mk:card:id=lqu5m2o0)\nA\n";
    writeNote(kEditedNote, note);
    startScheduled(indexedCards(kEditedNote));
    mkWaitFor(session.revealBack());
    setReadOnly(kEditedNote, true);
    const QString failure = savedFailure(session.saveCurrentSourceDocument(
        QString::fromUtf8(note), QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nB\n")));
    EXPECT_TRUE(failure.contains(QStringLiteral("read-only"))) << failure.toStdString();
    try {
        // This edit reads the note again after the first failed save, so it starts from the text
        // on disk and can fail only at the write. The replacement has no final line feed because
        // the card's range ends before it.
        mkWaitFor(session.saveCurrentCardSource(inPlaceEdit(QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nC"))));
        ADD_FAILURE() << "the in-place save did not fail";
    } catch (const MkFileSystemException &) {
    }
    setReadOnly(kEditedNote, false);
    EXPECT_EQ(readNote(kEditedNote), note);
    EXPECT_TRUE(session.modifiedFiles().isEmpty());
    EXPECT_FALSE(session.pendingReconciliation());
    // The card in memory must not run ahead of the file: neither B nor C was written, so the
    // answer is still A.
    EXPECT_EQ(session.currentCard()->back(), QStringLiteral("A"));
}

TEST_F(ReviewSourceEditingTest, RevealAfterAWholeNoteSaveUsesTheSavedTextOnce)
{
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nOld answer\n");
    startScheduled(indexedCards(kEditedNote));
    mkWaitFor(session.revealBack());
    mkWaitFor(session.saveCurrentSourceDocument(
        QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nOld answer\n"),
        QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nNew answer\n")));
    // Going back to the front keeps the reconciliation, which the next reveal is to use.
    session.returnToFront();
    EXPECT_EQ(session.reconciliationGeneration(), 1);
    ASSERT_TRUE(session.pendingReconciliation());

    // Not valid UTF-8, so any read of the note would find it unreadable.
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nNew answer \xff\n");
    mkWaitFor(session.revealBack());
    EXPECT_EQ(session.state(), ReviewSessionState::showingBack);
    EXPECT_EQ(session.currentCard()->back(), QStringLiteral("New answer"));

    // The saved text has been used up, so the file counts again. It is unreadable, and the
    // session's only card is removed, which finishes the session.
    session.returnToFront();
    EXPECT_FALSE(session.pendingReconciliation());
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(session.removedCount(), 1);
}

TEST_F(ReviewSourceEditingTest, TheSessionsReadIsHandedOnOnlyWhileTheNoteKeepsItsStatus)
{
    const QByteArray note = "[Q](mk:card:id=lqu5m2o0)\nA\n\n[R](mk:card:id=lqu5m2o1)\nB\n";
    writeNote(kEditedNote, note);
    writeNote(kOtherNote, "[C](mk:card)\n3\n");
    startScheduled(indexedCards(kEditedNote));
    // Gives the session's read of a note if it may still be reused, otherwise nothing.
    const auto handed = [&](const QString &relative) {
        return session.unchangedLocalSourceSnapshot(absolute(relative));
    };
    const std::optional<SrsCardSourceSnapshot> read = handed(kEditedNote);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, QString::fromUtf8(note));
    // The snapshot carries the parsed cards beside the text, so both links of the note must be
    // there.
    ASSERT_EQ(read->cards.size(), 2);
    EXPECT_EQ(read->cards[1].id(), QStringLiteral("lqu5m2o1"));
    EXPECT_FALSE(handed(kOtherNote)) << "never read";

    // The same bytes at a later time: the status no longer vouches for the read.
    {
        QFile file(absolute(kEditedNote));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Five seconds is a large enough step to survive a file system that stores times coarsely.
        ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(5),
                                     QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(handed(kEditedNote));
    mkWaitFor(session.revealBack());
    EXPECT_TRUE(handed(kEditedNote)) << "the reveal read it again";

    // One more byte changes the size, so the mismatch shows even if both writes fall on the same
    // timestamp.
    writeNote(kEditedNote, note + "\n");
    EXPECT_FALSE(handed(kEditedNote)) << "another size";
    // The new text is picked up by going through the front and revealing again, which reads the
    // file.
    session.returnToFront();
    mkWaitFor(session.revealBack());
    ASSERT_TRUE(handed(kEditedNote));
    EXPECT_EQ(handed(kEditedNote)->text, QString::fromUtf8(note + "\n"));

    // Written by the session: its own text, but no read of the file vouches for it.
    mkWaitFor(session.saveCurrentCardSource(inPlaceEdit(QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nA2"))));
    EXPECT_FALSE(handed(kEditedNote));

    // A cloud session's notes are never handed on.
    session.returnToFront();
    mkWaitFor(session.revealBack());
    // Asserted first, so the refusal below can come only from the change of adapter.
    ASSERT_TRUE(handed(kEditedNote));
    session.setSourceAdapter(std::make_shared<PathlessReviewSource>());
    EXPECT_FALSE(handed(kEditedNote));
}

TEST_F(ReviewSourceEditingTest, InPlaceEditMovesTheNotesLaterCardsOnly)
{
    writeNote(kEditedNote, "[A](mk:card)\n1\n\n[B](mk:card)\n2\n");
    writeNote(kOtherNote, "\n\n\n[C](mk:card)\n3\n");
    const QList<SrsCard> edited = indexedCards(kEditedNote);
    startScheduled({edited[0], indexedCards(kOtherNote)[0], edited[1]});
    mkWaitFor(session.revealBack());
    const SrsCardSourceEditResult result =
        mkWaitFor(session.saveCurrentCardSource(inPlaceEdit(QStringLiteral("[A](mk:card)\n1\nmore\nlines"))));

    EXPECT_EQ(readNote(kEditedNote), "[A](mk:card)\n1\nmore\nlines\n\n[B](mk:card)\n2\n");
    EXPECT_EQ(result.lineDelta, 2);
    EXPECT_EQ(session.cards()[0].lineIndex(), 0);
    EXPECT_EQ(session.cards()[0].back(), QStringLiteral("1\nmore\nlines"));
    EXPECT_EQ(session.cards()[1].lineIndex(), 3);
    EXPECT_EQ(session.cards()[2].lineIndex(), 5);
    EXPECT_FALSE(session.isCurrentCardDeleted());
    EXPECT_FALSE(session.pendingReconciliation());
    EXPECT_EQ(session.modifiedFiles(), QSet<QString>{absolute(kEditedNote)});

    // B is found on its new line when the queue reaches it.
    mkWaitFor(session.goToFirstCardOfNextFile());
    mkWaitFor(session.goToFirstCardOfNextFile());
    EXPECT_EQ(session.currentCard()->front(), QStringLiteral("B"));
    EXPECT_EQ(session.removedCount(), 0);
}

TEST_F(ReviewSourceEditingTest, InPlaceEditIsWrittenOnlyOverTheTextItStartedFrom)
{
    // The note begins with a three-byte mark and holds characters whose UTF-8 length differs from
    // their length in a QString, so mixing byte and character offsets would cut the text in the
    // wrong place.
    const QByteArray note =
        "\xEF\xBB\xBF# Title\n\n[Q](mk:card:id=lqu5m2o0)\n\xC3\x84 \xF0\x9F\x98\x80\n\n# Tail\n";
    struct Case
    {
        const char *name;
        std::optional<QByteArray> changedOnDisk; // written after the edit began
    };
    // The changed character keeps the note's byte length, so comparing sizes would miss it.
    // `mid(3)` drops exactly the mark and leaves all visible text alone.
    const Case cases[] = {
        {"unchanged, with a mark and wide characters", std::nullopt},
        {"one character changed", QByteArray(note).replace("\xC3\x84", "\xC3\x96")},
        {"a line feed added at the end", note + "\n"},
        {"the mark removed", note.mid(3)},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        writeNote(kEditedNote, note);
        startScheduled(indexedCards(kEditedNote));
        mkWaitFor(session.revealBack());
        // This decoding keeps the mark as a character, so the range offsets count it and the text
        // written back still begins with it.
        const QString source = *mkDecodeUtf8Strict(readNote(kEditedNote));
        const auto range = CardParser::locateReviewSourceRange(source, session.currentCard()->lineIndex());
        ASSERT_TRUE(range);
        const QString replacement = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nNew");
        const SrsCardSourceEdit edit{replacement, source, *range};
        // The edit is complete by now, so this plays the part of another window writing in
        // between.
        if (row.changedOnDisk) {
            writeNote(kEditedNote, *row.changedOnDisk);
        }
        // Stays empty when the save goes through, which tells success apart from a refusal with an
        // empty message.
        std::optional<QString> refusal;
        try {
            mkWaitFor(session.saveCurrentCardSource(edit));
        } catch (const MkFileSystemException &error) {
            refusal = error.message();
        }
        if (row.changedOnDisk) {
            EXPECT_EQ(refusal,
                      QStringLiteral("The note changed in another window; reload it before saving"));
            EXPECT_EQ(readNote(kEditedNote), *row.changedOnDisk);
            EXPECT_TRUE(session.modifiedFiles().isEmpty());
        } else {
            EXPECT_EQ(refusal, std::nullopt);
            // Only the range is replaced; everything before `questionStart` and from `answerEnd`
            // on must come back byte for byte.
            EXPECT_EQ(readNote(kEditedNote),
                      (source.left(range->questionStart) + replacement + source.mid(range->answerEnd))
                          .toUtf8());
            EXPECT_TRUE(readNote(kEditedNote).startsWith("\xEF\xBB\xBF# Title\n"));
            EXPECT_TRUE(readNote(kEditedNote).endsWith("New\n\n# Tail\n"));
        }
    }
}

TEST_F(ReviewSourceEditingTest, InPlaceEditThatRemovesTheLinkDeletesTheCard)
{
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nA\n");
    startScheduled(indexedCards(kEditedNote));
    mkWaitFor(session.revealBack());
    // The replacement holds no card link, so nothing is left at the card's place to review.
    mkWaitFor(session.saveCurrentCardSource(inPlaceEdit(QStringLiteral("Just text now"))));
    EXPECT_EQ(readNote(kEditedNote), "Just text now\n");
    EXPECT_TRUE(session.isCurrentCardDeleted());

    // Rating a deleted card does nothing: no event is recorded, the count stays at 0 and the back
    // remains on show.
    mkWaitFor(session.rate(SrsRating::good));
    EXPECT_EQ(session.state(), ReviewSessionState::showingBack);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(session.reviewedCount(), 0);
    EXPECT_TRUE(session.canGoToNextCard());

    // The card counts as removed once the queue moves past it, and as it was the only one, the
    // session finishes.
    mkWaitFor(session.goToNextCard());
    EXPECT_EQ(session.removedCount(), 1);
    EXPECT_EQ(session.state(), ReviewSessionState::finished);
}

TEST_F(ReviewSourceEditingTest, EachStateErrorComesFromItsCase)
{
    writeNote(kEditedNote, "[Q](mk:card:id=lqu5m2o0)\nA\n");
    // No session has been started yet, so these three calls find no current card, and each reports
    // that in its own words.
    EXPECT_EQ(savedFailure(session.loadCurrentSourceDocument()),
              QStringLiteral("Bad state: There is no editable review source document."));
    EXPECT_EQ(savedFailure(session.saveCurrentSourceDocument(QStringLiteral("a"), QStringLiteral("b"))),
              QStringLiteral("Bad state: There is no current review source document to save."));
    EXPECT_EQ(savedFailure(session.saveCurrentCardSource(SrsCardSourceEdit{})),
              QStringLiteral("Bad state: There is no current review card source to save."));

    startScheduled(indexedCards(kEditedNote));
    SrsCardSourceEdit outside = inPlaceEdit(QStringLiteral("x"));
    // One past the end of the source, the smallest overshoot that makes the range invalid.
    outside.range.answerEnd = outside.source.size() + 1;
    EXPECT_EQ(savedFailure(session.saveCurrentCardSource(outside)),
              QStringLiteral("Bad state: The review-card source range is no longer valid."));
    SrsCardSourceEdit misjoined = inPlaceEdit(QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nB"));
    // Putting the replacement into the range gives an answer of B, while `joined` claims C; the
    // two must agree before anything is written.
    misjoined.joined = QStringLiteral("[Q](mk:card:id=lqu5m2o0)\nC\n");
    EXPECT_EQ(savedFailure(session.saveCurrentCardSource(misjoined)),
              QStringLiteral("Bad state: The edited review-card text does not match its source."));

    // The session keeps its current card, so the failure now comes from the missing path and not
    // from the lack of a card.
    session.setSourceAdapter(std::make_shared<PathlessReviewSource>());
    EXPECT_EQ(savedFailure(session.loadCurrentSourceDocument()),
              QStringLiteral("Bad state: The review source document is unavailable."));
    // None of the rejected saves may have touched the note.
    EXPECT_EQ(readNote(kEditedNote), "[Q](mk:card:id=lqu5m2o0)\nA\n");
}

} // namespace
