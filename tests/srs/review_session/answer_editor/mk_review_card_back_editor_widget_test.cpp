/*
 * Checks the widget that shows one review card's slice of a note, either as a question-only
 * preview or as an editable answer. A test writes a note with start(), takes a configuration from
 * the fixture, opens the widget and reads its pane, messages and flags. The cases follow the slice
 * from being located, through layout readiness and editing, to saving, discarding or reloading.
 * Much of that work runs through the event loop, so settle() or waitUntil() stands between an
 * action and its check, and a check placed before settle() looks at the state in between.
 */
#include "srs/review_session/answer_editor/mk_review_answer_editor_fixture.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/note_editor/backing/mk_open_file_state.h"
#include "search/mk_search_log_capture.h"
#include "srs/review_session/answer_editor/mk_answer_page_button.h"
#include "ui/mk_view_context.h"

#include <QFileInfo>
#include <QLabel>

// Reaches the editor's failure text, which no real file error leaves empty.
class ReviewCardBackEditorWidgetTestAccess
{
public:
    // Clears the stored text and rebuilds at once, so the label on screen is worked out again with
    // no text to show. The pane stays absent, because nothing is loaded anew.
    static void forgetLoadFailureText(ReviewCardBackEditorWidget &editor)
    {
        editor.m_errorMessage.reset();
        editor.rebuild();
    }
};

namespace {


// Gives the text of the first visible label that has any, or an empty string if there is none. A
// child widget counts as visible only while its window is shown, so this needs an editor that has
// been opened.
QString shownMessage(const ReviewCardBackEditorWidget &editor)
{
    const QList<QLabel *> labels = editor.findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->isVisible() && !label->text().isEmpty()) {
            return label->text();
        }
    }
    return {};
}

TEST_F(ReviewAnswerEditorTest, ACardThatCannotBeLocatedShowsWhyInsteadOfAnEditor)
{
    struct Case
    {
        const char *name;
        QByteArray note;
        // May be empty. Otherwise it changes the configuration after the note was written, which
        // is how a row makes the card and the file disagree.
        std::function<void(ReviewCardBackEditor &)> adjust;
        QString expected; // empty: located
    };
    const QString notLocated =
        QStringLiteral("Bad state: The card answer could not be located in its file.");
    const QList<Case> cases = {
        {"its id twice in the note", "[Q](mk:card:id=lqu5m2o0)\nA\n\n[R](mk:card:id=lqu5m2o0)\nB\n", {},
         notLocated},
        {"its id now on another line", "[Q](mk:card:id=lqu5m2o0)\nA\n",
         [](ReviewCardBackEditor &configuration) {
             configuration.card = configuration.card.copyWith(std::nullopt, std::nullopt, 3);
         },
         notLocated},
        {"no id: the single card on its line", "Intro\n[Q](mk:card)\nA\n", {}, {}},
        {"reported deleted", "[Q](mk:card:id=lqu5m2o0)\nA\n",
         [](ReviewCardBackEditor &configuration) { configuration.cardExists = false; }, notLocated},
        {"an unreadable note", "[Q](mk:card)\nA\n",
         [this](ReviewCardBackEditor &configuration) {
             // The note from start() exists; only the path is turned to a file that was not
             // written, so this row fails on reading and gets a different text from the rows that
             // fail on locating.
             configuration.sourcePath = root() + QStringLiteral("/notes/missing.md");
         },
         QStringLiteral("Could not read the file")},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        start(row.note);
        ReviewCardBackEditor configuration = this->configuration();
        if (row.adjust) {
            row.adjust(configuration);
        }
        ReviewCardBackEditorWidget &shown = open(configuration);
        if (row.expected.isEmpty()) {
            ASSERT_NE(shown.pane(), nullptr);
            EXPECT_FALSE(shown.errorMessage());
            // Lines count from zero here: after "Intro" the card is on the second line, hence 1.
            // The result is dereferenced unchecked, so a row that expects success must hold a card
            // on that line.
            EXPECT_EQ(shown.backing()->range(),
                      *CardParser::locateReviewSourceRange(QString::fromUtf8(row.note), 1));
        } else {
            EXPECT_EQ(shown.pane(), nullptr);
            EXPECT_EQ(shown.errorMessage(), row.expected);
            EXPECT_EQ(shownMessage(shown), row.expected);
            // The card view may show the failure at once.
            EXPECT_TRUE(shown.isAnswerPresentationReadyFor(configuration.card, configuration.sourcePath));
        }
        EXPECT_GT(controlsChanged, 0) << "told after the first frame";
    }
}

TEST_F(ReviewAnswerEditorTest, ALoadFailureWithoutTextShowsTheFixedFallback)
{
    start("[Q](mk:card)\nA\n");
    ReviewCardBackEditor configuration = this->configuration();
    configuration.sourcePath = root() + QStringLiteral("/notes/missing.md");
    ReviewCardBackEditorWidget &shown = open(configuration);
    ASSERT_EQ(shown.pane(), nullptr);
    // Pins the specific text first, so that the fallback checked below can only come from dropping
    // it.
    ASSERT_EQ(shownMessage(shown), QStringLiteral("Could not read the file"));
    ReviewCardBackEditorWidgetTestAccess::forgetLoadFailureText(shown);
    EXPECT_EQ(shownMessage(shown), QStringLiteral("Could not load the card answer."));
}

TEST_F(ReviewAnswerEditorTest, ThePreviewEndsAtTheQuestionAndTheAnswerAtItsEnd)
{
    start(kDeck);
    const CardReviewSourceRange range =
        *CardParser::locateReviewSourceRange(QString::fromUtf8(kDeck), 2);
    ReviewCardBackEditorWidget &preview = open(configuration(false));
    ASSERT_NE(preview.pane(), nullptr);
    EXPECT_EQ(preview.pane()->editableSourceStart(), range.questionStart);
    EXPECT_EQ(preview.pane()->editableSourceEnd(), range.questionEnd);
    EXPECT_TRUE(preview.isAnswerLayoutReady()) << "the preview's layout counts as ready at once";
    // The two readiness questions differ: the preview's layout is ready, yet it does not count as
    // a presented answer, even for the same card and path.
    EXPECT_FALSE(preview.isAnswerPresentationReadyFor(configuration().card, notePath()));

    ReviewCardBackEditorWidget &answer = open(configuration());
    ASSERT_NE(answer.pane(), nullptr);
    EXPECT_EQ(answer.pane()->editableSourceEnd(), range.answerEnd);
    // The export is the whole note, not just the editable slice, so text outside the card survives
    // a save.
    EXPECT_EQ(answer.pane()->exportSource(), QString::fromUtf8(kDeck));
    EXPECT_TRUE(answer.isAnswerLayoutReady());
    EXPECT_FALSE(answer.isEditorLayerHidden());
    EXPECT_TRUE(answer.isAnswerPresentationReadyFor(configuration().card, notePath()));
}

TEST_F(ReviewAnswerEditorTest, TheAnswerComesFromTheSessionsReadUnlessTheNoteChangedSince)
{
    // "Other" is as long as "First": only the status tells the two notes apart.
    QByteArray sameSize = kDeck;
    sameSize.replace("First answer", "Other answer");
    const QByteArray longer = kDeck + "More\n";
    struct Case
    {
        const char *name;
        QByteArray written;
        qint64 laterMs; // the modification time moved on by this much; 0: put back
        QByteArray shown;
    };
    // The first row shows the old text although the file already says "Other answer", because size
    // and time both match what the session read. In the second row the time alone forces a new
    // read, in the third the size alone does.
    const QList<Case> cases = {
        {"same size, the time put back: nothing read again", sameSize, 0, kDeck},
        {"same size, a later time", sameSize, 5000, sameSize},
        {"another size", longer, 0, longer},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        start(kDeck);
        // Taken before the note is rewritten, since writing moves the modification time.
        const QDateTime readAt = QFileInfo(notePath()).lastModified();
        writeNote(row.written);
        {
            // The scope closes the file before the widget reads it. QFile needs an open file to
            // set its time, and ReadWrite keeps the bytes just written where WriteOnly would
            // truncate them.
            QFile file(notePath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(readAt.addMSecs(row.laterMs),
                                         QFileDevice::FileModificationTime));
        }
        ReviewCardBackEditorWidget &shown = open(configuration());
        ASSERT_NE(shown.pane(), nullptr);
        EXPECT_EQ(shown.pane()->exportSource(), QString::fromUtf8(row.shown));
        EXPECT_EQ(shown.backing()->range(),
                  *CardParser::locateReviewSourceRange(QString::fromUtf8(row.shown), 2));
    }
}

TEST_F(ReviewAnswerEditorTest, ControlSSavesTheEditedSliceBetweenTheUntouchedPrefixAndSuffix)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    settle();
    ASSERT_TRUE(shown.isEditing());
    typeAtBlockStart(2, QStringLiteral("Edited "));
    ASSERT_TRUE(shown.isDirty());
    pressKey(Qt::Key_S, Qt::ControlModifier);
    // Saving is asynchronous, so both flags are awaited: the write has to be over and the edits
    // have to count as stored.
    ASSERT_TRUE(waitUntil([&] { return !shown.isSaving() && !shown.isDirty(); }));
    QString expected = QString::fromUtf8(kDeck);
    expected.replace(QStringLiteral("First answer"), QStringLiteral("Edited First answer"));
    EXPECT_EQ(readNote(), expected);
    EXPECT_FALSE(shown.isEditing()) << "a save with Control+S leaves edit mode";
    EXPECT_FALSE(shown.errorMessage());
    // The session's own card is renewed along with the file, so the review goes on with the edited
    // answer.
    EXPECT_EQ(session.currentCard()->back(), QStringLiteral("Edited First answer"));

    // In view mode Control+S saves what is pending (nothing here) and stays there.
    pressKey(Qt::Key_S, Qt::MetaModifier);
    settle();
    EXPECT_FALSE(shown.isEditing());
    // The one save counted here is the Control+S above; the second key press added none.
    EXPECT_EQ(sessionSaves, 1);
}

TEST_F(ReviewAnswerEditorTest, ControlSInThePreviewDoesNothing)
{
    start(kDeck);
    ReviewCardBackEditorWidget &preview = open(configuration(false));
    preview.enterEditMode();
    EXPECT_FALSE(preview.isEditing()) << "the preview never edits";
    // Read after the widget was opened, because building it already raises the counter. From here
    // on the key press must not add to it.
    const int before = controlsChanged;
    pressKey(Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(preview.isSaving());
    EXPECT_EQ(controlsChanged, before);
    // Having nothing to save is answered with true, so a caller that waits for the save before
    // moving on is not held back.
    EXPECT_TRUE(mkWaitFor(preview.saveIfDirty())) << "the preview never saves";
    EXPECT_EQ(readNote(), QString::fromUtf8(kDeck));
}

TEST_F(ReviewAnswerEditorTest, EscapeWithUnsavedEditsReadsTheNoteAgainWithoutAsking)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    settle();
    typeAtBlockStart(2, QStringLiteral("Dropped "));
    // Kept for comparing addresses only. After the reload this pane may be gone, so it must not be
    // dereferenced.
    const MkDocumentPaneController *before = shown.pane();
    // Another window wrote the note meanwhile, outside the card: the fresh read shows it.
    QByteArray elsewhere = kDeck;
    // The heading changes within its own line, so the card stays on the same line and can still be
    // located by the fresh read.
    elsewhere.replace("# Deck", "# Deck renamed");
    writeNote(elsewhere);
    pressKey(Qt::Key_Escape);
    settle();
    ASSERT_NE(shown.pane(), nullptr);
    EXPECT_NE(shown.pane(), before) << "loaded again";
    EXPECT_FALSE(shown.isEditing());
    EXPECT_FALSE(shown.isDirty());
    EXPECT_EQ(shown.pane()->exportSource(), QString::fromUtf8(elsewhere));
    EXPECT_TRUE(shown.isAnswerLayoutReady()) << "a presented, ready answer stays visible";
    EXPECT_EQ(readNote(), QString::fromUtf8(elsewhere)) << "nothing was saved";

    // Without edits Escape only leaves edit mode.
    shown.enterEditMode();
    const MkDocumentPaneController *clean = shown.pane();
    pressKey(Qt::Key_Escape);
    // Checked without settle(): with nothing to discard, leaving edit mode is immediate and the
    // same pane stays.
    EXPECT_FALSE(shown.isEditing());
    EXPECT_EQ(shown.pane(), clean);
}

TEST_F(ReviewAnswerEditorTest, SettingsKeepTheDocumentWhileAFlipOfTheSliceReloads)
{
    start(kDeck);
    ReviewCardBackEditorWidget &shown = open(configuration());
    shown.enterEditMode();
    settle();
    typeAtBlockStart(2, QStringLiteral("Kept "));
    const MkDocumentPaneController *before = shown.pane();

    ReviewCardBackEditor settings = configuration();
    // Flipped against the fixture's value, so the check below proves a change whatever the default
    // is.
    settings.spellCheckEnabled = !settings.spellCheckEnabled;
    settings.autoPairMarkdownSyntaxSymbols = {QStringLiteral("**"), QStringLiteral("_")};
    settings.eInkModeEnabled = true;
    shown.setConfiguration(settings);
    EXPECT_EQ(shown.pane(), before);
    EXPECT_TRUE(shown.isEditing());
    EXPECT_TRUE(shown.isDirty());
    EXPECT_EQ(shown.pane()->spellCheckEnabled(), settings.spellCheckEnabled);
    // Compared as sets, so the order in which the pane keeps the symbols does not matter.
    EXPECT_EQ(QSet<QString>(shown.pane()->autoPairMarkdownSyntaxSymbols().begin(),
                            shown.pane()->autoPairMarkdownSyntaxSymbols().end()),
              (QSet<QString>{QStringLiteral("**"), QStringLiteral("_")}));

    // Copied from the settings already applied, so showsAnswer is the single difference and the
    // new pane can be put down to it. What an open document can take over keeps the pane and its
    // unsaved text; a change of the slice does not.
    ReviewCardBackEditor flipped = settings;
    flipped.showsAnswer = false;
    shown.setConfiguration(flipped);
    EXPECT_NE(shown.pane(), before);
    EXPECT_FALSE(shown.isEditing());
    EXPECT_EQ(shown.pane()->editableSourceEnd(),
              CardParser::locateReviewSourceRange(QString::fromUtf8(kDeck), 2)->questionEnd);
}

TEST_F(ReviewAnswerEditorTest, AReloadBeforeReadinessHidesTheAnswerUntilItsLayoutCheckPasses)
{
    start(kDeck);
    ReviewCardBackEditor hidden = configuration();
    hidden.presented = false;
    ReviewCardBackEditorWidget &shown = open(hidden);
    ASSERT_TRUE(shown.isAnswerLayoutReady());
    // Another card: a load while the answer was not presented starts hidden.
    ASSERT_NO_FATAL_FAILURE(start(kDeck, 1));
    ReviewCardBackEditor next = configuration();
    next.presented = false;
    shown.setConfiguration(next);
    // Looked at before settle(), since the hidden state lasts just until the event loop has run
    // the layout check.
    EXPECT_FALSE(shown.isAnswerLayoutReady());
    EXPECT_TRUE(shown.isEditorLayerHidden());
    EXPECT_FALSE(shown.isAnswerPresentationReadyFor(next.card, notePath()));
    settle();
    EXPECT_TRUE(shown.isAnswerLayoutReady());
    EXPECT_FALSE(shown.isEditorLayerHidden());
    EXPECT_TRUE(shown.isAnswerPresentationReadyFor(next.card, notePath()));

    // Presented and ready: a reload (a dirty discard) keeps it visible throughout.
    shown.setConfiguration(configuration());
    shown.enterEditMode();
    typeAtBlockStart(2, QStringLiteral("x"));
    shown.discardChanges();
    // Again without settle(), so that even a short hiding during the reload would be caught here.
    EXPECT_TRUE(shown.isAnswerLayoutReady());
    EXPECT_FALSE(shown.isEditorLayerHidden());
}

TEST_F(ReviewAnswerEditorTest, AnAnswerWithMathIsReadyOnlyOnceNoMeasurementIsPending)
{
    start("[Q](mk:card)\n\nThe square $x^2$ grows.\n");
    ReviewCardBackEditor configuration = this->configuration();
    configuration.presented = false;
    // Put together by hand instead of through open(), so the probe is in place before the window
    // is shown and the first layout check can run.
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    editor = new ReviewCardBackEditorWidget(configuration, window.get());
    bool pending = true;
    editor->setPendingMeasurementProbe([&pending](const MkDocumentPaneController &) { return pending; });
    layout->addWidget(editor);
    window->resize(640, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
    ASSERT_NE(editor->pane(), nullptr);
    EXPECT_FALSE(editor->isAnswerLayoutReady());
    EXPECT_TRUE(editor->isEditorLayerHidden());
    settle();
    EXPECT_FALSE(editor->isAnswerLayoutReady()) << "nothing more happens while measurements wait";

    pending = false;
    const int before = controlsChanged;
    ASSERT_NE(editor->pane()->inlineMeasurementSignal(), nullptr);
    // The probe is a plain function and cannot announce that its answer changed. The signal is
    // what makes the editor look again, and the counter below shows that its listeners are told of
    // the new state.
    Q_EMIT editor->pane()->inlineMeasurementSignal()->changed();
    settle();
    EXPECT_TRUE(editor->isAnswerLayoutReady());
    EXPECT_FALSE(editor->isEditorLayerHidden());
    EXPECT_GT(controlsChanged, before);
}

TEST_F(ReviewAnswerEditorTest, EInkAnswersGetTwoPixelTableBordersButThePreviewNever)
{
    start("[Q](mk:card)\n\n| A | B |\n| --- | --- |\n| a | b |\n");
    ReviewCardBackEditor eInk = configuration();
    eInk.eInkModeEnabled = true;
    ReviewCardBackEditorWidget &answer = open(eInk);
    const MkColorScheme &colours = MkViewContext::themeOf(&answer).colorScheme;
    const std::shared_ptr<const MkTableBorderStyleScope> &border =
        answer.pane()->documentView()->tableBorderStyle();
    ASSERT_TRUE(border);
    EXPECT_EQ(border->borderSide.width, 2);
    // The outline colour may be unset in a scheme, in which case the border takes the text colour
    // on the background. Both forms are accepted, so the test does not depend on the theme in use.
    EXPECT_EQ(border->borderSide.color, colours.outline ? colours.outline : colours.onBackground);

    ReviewCardBackEditor preview = configuration(false);
    preview.eInkModeEnabled = true;
    ReviewCardBackEditorWidget &question = open(preview);
    EXPECT_FALSE(question.pane()->documentView()->tableBorderStyle());
    EXPECT_FALSE(question.pane()->documentView()->tableCellContentVisibility());

    // An answer again, but without e-ink mode: the border depends on both conditions together.
    ReviewCardBackEditorWidget &plain = open(configuration());
    EXPECT_FALSE(plain.pane()->documentView()->tableBorderStyle());
}

TEST_F(ReviewAnswerEditorTest, CompactPageButtonsFollowTheScrollPosition)
{
    QByteArray longAnswer = "[Q](mk:card)\n\n";
    for (int line = 0; line < 60; ++line) {
        // Each line ends in a backslash before the newline, a hard line break in Markdown, so the
        // 60 lines and "End" form one tall paragraph that overflows the 300 pixel window.
        longAnswer += "Answer line " + QByteArray::number(line) + "\\\n";
    }
    longAnswer += "End\n";
    start("[Q](mk:card)\n\nShort\n");
    // The same narrow width as the long note below, so the missing buttons are due to the short
    // content and not to the layout.
    ReviewCardBackEditorWidget &shortOne = open(configuration(), QSize(360, 400));
    EXPECT_FALSE(shortOne.arePageButtonsShown()) << "content shorter than the viewport";

    start(longAnswer);
    ReviewCardBackEditorWidget &shown = open(configuration(), QSize(360, 300));
    // The need for buttons is known only after the content has been laid out and its scroll extent
    // measured, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return shown.arePageButtonsShown(); }));
    // At either end of the text the buttons stay on screen; the one that leads nowhere just loses
    // its action.
    EXPECT_FALSE(shown.pageUpButton()->hasAction()) << "at the top";
    EXPECT_TRUE(shown.pageDownButton()->hasAction());
    EXPECT_EQ(shown.pageUpButton()->toolTip(), QStringLiteral("Page up"));
    EXPECT_EQ(shown.pageDownButton()->toolTip(), QStringLiteral("Page down"));

    MkScrollPosition *position = shown.pane()->editorScrollSignal();
    ASSERT_NE(position, nullptr);
    position->jumpTo(position->maxScrollExtent());
    settle();
    EXPECT_TRUE(shown.pageUpButton()->hasAction()) << "at the bottom";
    EXPECT_FALSE(shown.pageDownButton()->hasAction());

    shown.enterEditMode();
    settle();
    EXPECT_FALSE(shown.arePageButtonsShown()) << "none in edit mode";

    // The long note is still the current one and the height is unchanged, so the width of 900 is
    // what takes the buttons away.
    ReviewCardBackEditorWidget &wide = open(configuration(), QSize(900, 300));
    settle();
    EXPECT_FALSE(wide.arePageButtonsShown()) << "none outside the compact layout";
}

} // namespace
