/*
 * Runs the answer editor's saves against a real note file and a real session, then hands the
 * editor configurations as they arrive on returning from the source note. Edits are typed into top
 * blocks of the document: block 0 is the verbatim text before the card, block 1 the card line and
 * block 2 the answer. A save passes from the widget through its pane and backing to the fixture's
 * save callback, which counts it, can hold it and passes it to the session. The tests then compare
 * the note on disk, the error message and the dirty, editing and saving states.
 */
#include "srs/review_session/answer_editor/mk_review_answer_editor_fixture.h"

#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/note_editor/backing/mk_open_file_state.h"
#include "editor/note_editor/mk_started_task.h"
#include "srs/cards/mk_srs_card_id.h"
#include "search/mk_search_log_capture.h"

namespace {


TEST_F(ReviewAnswerEditorTest, ACleanAnswerAndThePreviewAnswerTrueWithoutTouchingTheControls)
{
    start(kDeck);
    ReviewCardBackEditorWidget &answer = open(configuration());
    // Opening the editor may already have reported its controls, so only changes after this point
    // count.
    int before = controlsChanged;
    EXPECT_TRUE(mkWaitFor(answer.saveForTransition()));
    EXPECT_TRUE(mkWaitFor(answer.saveIfDirty()));
    EXPECT_EQ(controlsChanged, before);
    EXPECT_FALSE(answer.isSaving());

    ReviewCardBackEditorWidget &preview = open(configuration(false));
    // Taken again because opening the preview can raise the shared counter too.
    before = controlsChanged;
    EXPECT_TRUE(mkWaitFor(preview.saveForTransition()));
    EXPECT_EQ(controlsChanged, before);
    // Covers both editors, as the counter is not reset between them.
    EXPECT_EQ(sessionSaves, 0);
}

TEST_F(ReviewAnswerEditorTest, RefusedSavesNameTheStateOfTheNote)
{
    struct Case
    {
        MkOpenFileState state;
        QString message;
    };
    const QList<Case> cases = {
        {MkOpenFileState::synchronized,
         QStringLiteral("Could not save the review answer; changes remain unsaved.")},
        {MkOpenFileState::changedOnDisk,
         QStringLiteral("The review source changed; reconcile it before saving.")},
        {MkOpenFileState::deletedOnDisk, QStringLiteral("The review source no longer exists.")},
        {MkOpenFileState::unavailable,
         QStringLiteral("The review source is unavailable; changes remain unsaved.")},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(ReviewCardBackEditorWidget::saveFailureMessage(row.state), row.message);
    }

    // A backing that moved on under the pane: the pane's state turns to changed on disk.
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Mine "));
    // Hands back the very same range and text. The save is refused because the backing was
    // replaced under the pane, even though no character differs.
    shown.backing()->replaceHostSource(shown.backing()->range(), shown.backing()->hostSource());
    EXPECT_FALSE(mkWaitFor(shown.saveIfDirty()));
    EXPECT_EQ(shown.errorMessage(),
              QStringLiteral("The review source changed; reconcile it before saving."));
    EXPECT_TRUE(shown.isDirty());
    EXPECT_TRUE(shown.isEditing());
    EXPECT_EQ(readNote(), QString::fromUtf8(kDeck));
    // The refusal comes before the session is asked, so the note cannot have been touched.
    EXPECT_EQ(sessionSaves, 0);
}

TEST_F(ReviewAnswerEditorTest, FailingSavesShowTheErrorOnceThenTheStateMessageUntilAReload)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Mine "));
    QByteArray elsewhere = kDeck;
    elsewhere.replace("Second answer", "Changed in another window");
    // Written behind the session's back after the edit, so the save meets a file that differs from
    // the one the session read.
    writeNote(elsewhere);
    ASSERT_TRUE(shown.isDirty());
    EXPECT_FALSE(mkWaitFor(shown.saveIfDirty()));
    const QString changedElsewhere =
        QStringLiteral("The note changed in another window; reload it before saving");
    EXPECT_EQ(shown.errorMessage(), changedElsewhere);
    settle();
    keepScreenshot(QStringLiteral("review_answer_editor_error"));
    // The second failure on the same working document no longer repeats the session's error; it
    // gives the message for a synchronized state, because the pane knows of no change on disk.
    EXPECT_FALSE(mkWaitFor(shown.saveForTransition()));
    EXPECT_EQ(shown.errorMessage(),
              QStringLiteral("Could not save the review answer; changes remain unsaved."));
    EXPECT_TRUE(shown.isEditing()) << "the mode stays";
    EXPECT_TRUE(shown.isDirty()) << "the edits stay";
    EXPECT_FALSE(shown.isSaving());
    EXPECT_FALSE(shown.isInputBlocked());
    EXPECT_EQ(readNote(), QString::fromUtf8(elsewhere));

    // A reload makes a new working document (from the text read before), whose first failure
    // shows the error again.
    ReviewCardBackEditor flipped = configuration();
    flipped.showsAnswer = false;
    // Hiding the answer and showing it again is what forces the reload; handing over an equal
    // configuration is not the way this test relies on.
    shown.setConfiguration(flipped);
    shown.setConfiguration(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Again "));
    // The file still holds the other window's text, so the save fails for the same reason as the
    // first one did.
    EXPECT_FALSE(mkWaitFor(shown.saveIfDirty()));
    EXPECT_EQ(shown.errorMessage(), changedElsewhere);
}

TEST_F(ReviewAnswerEditorTest, AFailureOutsideTheSaveOfThePaneIsLoggedWithTheSource)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Mine "));
    SearchLogCapture log;
    // Replacing the host right after the write clears the result before the editor reads it.
    QObject::connect(shown.pane(), &MkDocumentPaneController::changed, &shown, [&shown] {
        // Acts only during a save and only once a result is there. Replacing the host clears that
        // result, so a further signal from the replacement does not enter this branch again.
        if (shown.isSaving() && shown.backing() && shown.backing()->lastSaveResult()) {
            shown.backing()->replaceHostSource(shown.backing()->range(), shown.backing()->hostSource());
        }
    });
    // The save answers false because its result can no longer be read, although the write has
    // already happened.
    EXPECT_FALSE(mkWaitFor(shown.saveIfDirty()));
    EXPECT_EQ(shown.errorMessage(), QStringLiteral("Bad state: The review save result is unavailable."));
    const QList<ParsedLogEntry> errors = log.errors();
    const auto entry = std::find_if(errors.begin(), errors.end(), [](const ParsedLogEntry &logged) {
        return logged.message == QStringLiteral("Could not save edited review-card answer");
    });
    ASSERT_NE(entry, errors.end());
    EXPECT_EQ(entry->area, QStringLiteral("review"));
    // The details carry the full path of the note, not the path relative to the workspace.
    EXPECT_EQ(entry->details, QStringLiteral("source=") + notePath());
}

TEST_F(ReviewAnswerEditorTest, ASecondSaveWhileOneRunsAnswersFalseAndNavigationStays)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    // The session asks this before it leaves a card, and an answer of false keeps it there. That
    // links the refused second save below to the navigation check.
    session.setPendingAnswerSaver([&shown]() -> QCoro::Task<std::optional<bool>> {
        co_return co_await shown.saveForTransition();
    });
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Held "));
    holdSaves = true;
    // Started without waiting for it: the save is held until holdSaves is cleared further down, so
    // waiting here would never end.
    MkStartedTask<bool> first(shown.saveForTransition());
    // The callback counts before it starts to hold, so a count of 1 means that the save has got as
    // far as the session's door and is parked there.
    ASSERT_TRUE(waitUntil([&] { return sessionSaves == 1; }));
    EXPECT_TRUE(shown.isSaving());
    EXPECT_TRUE(shown.isInputBlocked());
    EXPECT_FALSE(shown.paneEditor()->isEnabled()) << "no pointer or focus while blocked";
    // A save asked for while another runs is turned down, not queued behind it.
    EXPECT_FALSE(mkWaitFor(shown.saveIfDirty()));
    const qint64 index = session.currentIndex();
    // The session calls the saver set above, which answers false because the first save is still
    // running.
    mkWaitFor(session.goToNextCard());
    EXPECT_EQ(session.currentIndex(), index) << "navigation stays on the card";

    holdSaves = false;
    // The held save looks at the flag every two milliseconds, so frames have to be pumped until it
    // notices the release.
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_TRUE(first.value());
    EXPECT_FALSE(shown.isInputBlocked());
    EXPECT_TRUE(shown.paneEditor()->isEnabled());
    EXPECT_TRUE(readNote().contains(QStringLiteral("Held First answer")));
}

TEST_F(ReviewAnswerEditorTest, ACardTypedIntoTheAnswerGetsAnIdAndCardsElsewhereKeepNone)
{
    // Index 1 shows the second card, which puts the first one, also without an id, in front of the
    // slice.
    start("[Other](mk:card)\n\nElsewhere\n\n[One](mk:card:id=lqu5m2o0)\n\nFirst answer\n", 1);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    // The verbatim text before the slice is one block; the answer is the block after the card's.
    typeAtBlockStart(2, QStringLiteral("Fresh [New](mk:card) "));
    mkWaitFor(shown.saveAndLeaveEditMode());
    const QString saved = readNote();
    // The text before the slice must survive character for character; giving the first card an id
    // would already break this.
    EXPECT_TRUE(saved.startsWith(QStringLiteral("[Other](mk:card)\n\nElsewhere\n\n"))) << saved.toStdString();
    const QList<SrsCard> cards = CardParser::parseMarkdown(saved, kNote);
    // The card before the slice, the one shown and the one just typed, in the order of the note.
    ASSERT_EQ(cards.size(), 3) << saved.toStdString();
    EXPECT_FALSE(cards[0].id()) << "outside the slice";
    EXPECT_EQ(cards[1].id(), QStringLiteral("lqu5m2o0"));
    ASSERT_TRUE(cards[2].id()) << saved.toStdString();
    EXPECT_TRUE(SrsCardId::isValid(*cards[2].id()));
    EXPECT_FALSE(shown.isDirty());
}

TEST_F(ReviewAnswerEditorTest, OnlyCardLinesOfTheSliceWithoutAValidIdGetOneOnSave)
{
    // The note's second card is the one shown; its first stays outside the slice.
    const struct
    {
        const char *name;
        QByteArray note;
        QString typed;
        // These two flags tell which cards had no id before the save and must have one after it.
        bool shownCardGetsId;
        bool typedCardGetsId;
    } cases[] = {
        {"every card of the slice has an id",
         "[Other](mk:card)\n\n[One](mk:card:id=lqu5m2o0)\n\nA\n", QStringLiteral("more "), false,
         false},
        {"the shown card has none", "[Other](mk:card)\n\n[One](mk:card)\n\nA\n",
         QStringLiteral("more "), true, false},
        {"a typed card line has one", "[Other](mk:card)\n\n[One](mk:card:id=lqu5m2o0)\n\nA\n",
         QStringLiteral("Fresh [New](mk:card:id=lqu5m2o9) "), false, false},
        {"a typed card line has none", "[Other](mk:card)\n\n[One](mk:card:id=lqu5m2o0)\n\nA\n",
         QStringLiteral("Fresh [New](mk:card) "), false, true},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Rewrites the note and restarts the session for each case, so no case sees the ids saved
        // by an earlier one.
        start(testCase.note, 1);
        // Copied before the save, since the session's current card may be another one afterwards.
        const std::optional<QString> shownId = session.currentCard()->id();
        ReviewCardBackEditorWidget &shown = open(configuration());
        shown.enterEditMode();
        typeAtBlockStart(2, testCase.typed);
        ASSERT_TRUE(mkWaitFor(shown.saveIfDirty()));
        const QString saved = readNote();
        const QList<SrsCard> cards = CardParser::parseMarkdown(saved, kNote);
        // Only the typed card links contain a bracket: "more " leaves the two cards of the note,
        // and either "Fresh" text makes three.
        const qsizetype expected = testCase.typed.contains(u'[') ? 3 : 2;
        ASSERT_EQ(cards.size(), expected) << saved.toStdString();
        EXPECT_FALSE(cards[0].id()) << "outside the slice";
        if (testCase.shownCardGetsId) {
            EXPECT_TRUE(SrsCardId::isValid(cards[1].id())) << saved.toStdString();
        } else {
            // An id that is already valid must stay as it is, not be replaced by a new one.
            EXPECT_EQ(cards[1].id(), shownId);
        }
        if (expected == 3) {
            EXPECT_TRUE(SrsCardId::isValid(cards[2].id())) << saved.toStdString();
            if (!testCase.typedCardGetsId) {
                EXPECT_EQ(cards[2].id(), QStringLiteral("lqu5m2o9"));
            }
        }
        EXPECT_FALSE(shown.isDirty());
        // The window owns the editor, so the pointer is cleared with it. Pumping frames afterwards
        // lets pending work finish before the next case restarts the session.
        window.reset();
        editor = nullptr;
        settle();
    }
}

TEST_F(ReviewAnswerEditorTest, AnEditThatRemovesTheCardSavesAndStaysInEditMode)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    // Selects what the editor can change, the card line included, so the next command removes the
    // card itself. The text around the slice is out of its reach, as the comparison below shows.
    pane().executeCommand(SelectAllCommand());
    pane().executeCommand(InsertTextCommand(QStringLiteral("Plain words")));
    mkWaitFor(shown.saveAndLeaveEditMode());
    // The 2 is the zero-based line of the first card in the deck: heading, empty line, card.
    const CardReviewSourceRange range = *CardParser::locateReviewSourceRange(QString::fromUtf8(kDeck), 2);
    const QString deck = QString::fromUtf8(kDeck);
    EXPECT_EQ(readNote(), deck.left(range.questionStart) + QStringLiteral("Plain words")
                              + deck.mid(range.answerEnd));
    // The save succeeds and reports no error, yet the editor does not return to view mode, because
    // the card it would show is gone.
    EXPECT_TRUE(shown.isEditing());
    EXPECT_FALSE(shown.errorMessage());
    EXPECT_TRUE(session.isCurrentCardDeleted());
}

TEST_F(ReviewAnswerEditorTest, AnUndoInViewModeSavesAtOnceAndAChangeDuringThatSaveRightAfter)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(1, QStringLiteral("A "));
    // Typed into another block than the first edit, so the two are undone one at a time: this one
    // first, then the one in the card line.
    typeAtBlockStart(2, QStringLiteral("B "));
    mkWaitFor(shown.saveAndLeaveEditMode());
    ASSERT_FALSE(shown.isEditing());
    ASSERT_TRUE(readNote().contains(QStringLiteral("B First answer")));
    ASSERT_EQ(sessionSaves, 1);

    // Holds the save that the undo starts, which leaves time for a second change before it ends.
    holdSaves = true;
    ASSERT_TRUE(shown.undo().value_or(false));
    ASSERT_TRUE(waitUntil([&] { return sessionSaves == 2; })) << "saved at once";
    ASSERT_TRUE(shown.isSaving());
    // The save under way has the text after the first undo, so this change is not part of it and
    // needs a save of its own.
    ASSERT_TRUE(shown.undo().value_or(false)) << "a second change while the first is saved";
    holdSaves = false;
    // Waiting for the count alone would be too early, as it rises before the third save has
    // written the note.
    ASSERT_TRUE(waitUntil([&] { return sessionSaves == 3 && !shown.isSaving(); }));
    // Both edits are undone on disk as well, which only the third save can have brought about.
    EXPECT_EQ(readNote(), QString::fromUtf8(kDeck));
    EXPECT_FALSE(shown.isDirty());
    EXPECT_FALSE(shown.isEditing());
}

// ---- returning from the source note ----

class ReviewAnswerReconciliationTest : public ReviewAnswerEditorTest
{
protected:
    // A configuration as it comes after a return from the source note. The generation rises with
    // each call, 1 and then 2, so the widget takes each one for a new return; without a pending
    // record it has to look at the note itself.
    ReviewCardBackEditor returned()
    {
        ReviewCardBackEditor next = configuration();
        next.reconciliationGeneration = ++generation;
        next.pendingReconciliation.reset();
        return next;
    }
    qint64 generation = 0;
};

TEST_F(ReviewAnswerReconciliationTest, AnUnchangedNoteKeepsTheWorkingDocumentAndItsEdits)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Mine "));
    const MkDocumentPaneController *before = shown.pane();
    shown.setConfiguration(returned());
    // The same pane object means that the working document was kept, and with it the undo history
    // and the unsaved text.
    EXPECT_EQ(shown.pane(), before);
    EXPECT_TRUE(shown.isDirty());
    EXPECT_TRUE(shown.isEditing());
    EXPECT_FALSE(shown.errorMessage());
}

TEST_F(ReviewAnswerReconciliationTest, AChangedNoteRebasesACleanAnswerInViewMode)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    // Edit mode without any typing: the answer is being edited but is still clean, so there is
    // nothing to lose when the note is taken over.
    shown.enterEditMode();
    const MkDocumentPaneController *before = shown.pane();
    QByteArray changed = kDeck;
    // The change lies in the second card, outside the slice, so the host text has to be renewed
    // although the shown answer stays the same.
    changed.replace("Second answer", "Changed in another window");
    writeNote(changed);
    shown.setConfiguration(returned());
    settle();
    EXPECT_EQ(shown.pane(), before) << "re-based, not rebuilt";
    EXPECT_FALSE(shown.isEditing());
    EXPECT_EQ(shown.backing()->hostSource(), QString::fromUtf8(changed));
    EXPECT_EQ(shown.pane()->exportSource(), QString::fromUtf8(changed));
    // The end of the editable part is located again in the new text and must agree with what the
    // parser finds there.
    EXPECT_EQ(shown.pane()->editableSourceEnd(),
              CardParser::locateReviewSourceRange(QString::fromUtf8(changed), 2)->answerEnd);
    EXPECT_FALSE(shown.errorMessage());
}

TEST_F(ReviewAnswerReconciliationTest, UnsavedEditsAreNeverOverwrittenByTheChangedNote)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("Mine "));
    QByteArray changed = kDeck;
    changed.replace("Second answer", "Changed");
    writeNote(changed);
    shown.setConfiguration(returned());
    settle();
    // A return with unsaved edits reports the conflict and leaves the decision open, where a clean
    // answer would have been re-based.
    EXPECT_EQ(shown.errorMessage(),
              QStringLiteral("The review source changed while this answer still has edits."));
    EXPECT_TRUE(shown.isDirty());
    EXPECT_TRUE(shown.pane()->exportSource().contains(QStringLiteral("Mine First answer")));
    // Nothing of the changed note is mixed into the working document, not even the text outside
    // the slice.
    EXPECT_FALSE(shown.pane()->exportSource().contains(QStringLiteral("Changed")));
}

TEST_F(ReviewAnswerReconciliationTest, APendingRecordForAnotherCardIsNotTrusted)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    ReviewCardBackEditor next = returned();
    const QString deck = QString::fromUtf8(kDeck);
    ReviewSourceReconciliation pending;
    // Generation, text and path all fit the configuration, so the card is the only thing left to
    // reject the record for.
    pending.generation = next.reconciliationGeneration;
    pending.source = deck;
    pending.filePath = next.card.filePath();
    pending.card = CardParser::parseMarkdown(deck, kNote).at(1); // the other card
    pending.range = CardParser::locateReviewSourceRange(deck, 6);
    next.pendingReconciliation = pending;
    shown.setConfiguration(next);
    EXPECT_EQ(shown.errorMessage(), QStringLiteral("The original review card could not be resolved safely."));

    // The record of the same card is used without reading the note.
    pending.card = next.card;
    pending.range = CardParser::locateReviewSourceRange(deck, 2);
    // This text is never written to the file, so finding it in the editor proves that the record
    // was used. It is added at the very end, so the range located in the shorter text still fits.
    pending.source = deck + QStringLiteral("\nSaved elsewhere\n");
    ReviewCardBackEditor trusted = returned();
    // The second return has a higher generation, and the record has to carry the same one.
    pending.generation = trusted.reconciliationGeneration;
    trusted.pendingReconciliation = pending;
    shown.setConfiguration(trusted);
    settle();
    // Accepting a matching record also clears the error left by the rejected one.
    EXPECT_FALSE(shown.errorMessage());
    EXPECT_EQ(shown.pane()->exportSource(), pending.source);
}

} // namespace
