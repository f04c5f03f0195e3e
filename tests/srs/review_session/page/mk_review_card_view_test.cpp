/*
 * Drives the review page through real clicks, drags, buttons and direct session calls, then checks
 * the card shown, the session's state and count, and the note on disk. A page test begins with
 * startReview, goes on to the back with revealAnswer where it needs the answer, acts, and lets
 * settle or waitUntil pump frames before it looks at the result. HeldSourceAdapter takes the place
 * of the session's note source where a test must look at the page while a save or rating is still
 * running; it has to be set after startReview, which makes a new session. Question layout and zone
 * colours are checked without a session.
 */
#include "srs/review_session/page/mk_review_page_fixture.h"

#include "editor/note_editor/mk_started_task.h"
#include "l10n/mk_app_localizations_lookup.h"

#include "srs/review_session/mk_review_session_source_adapter.h"
#include "support/mk_scoped_time_zone.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

#include <QCoroTimer>

#include <array>
#include <chrono>

namespace {

// Builds the expected texts in the same map form as zoneLabels returns, so that one comparison
// covers the four ratings and a failure prints both maps.
QMap<SrsRating, QString> labels(const QString &again, const QString &hard, const QString &good,
                                const QString &easy)
{
    return {{SrsRating::again, again}, {SrsRating::hard, hard}, {SrsRating::good, good},
            {SrsRating::easy, easy}};
}

// Collects the texts that the zones were given. A zone without a label gets no entry, so a missing
// label shows up as a missing key and not as an empty text.
QMap<SrsRating, QString> zoneLabels(const ReviewQuestionBox &box)
{
    QMap<SrsRating, QString> shown;
    // The order must match that of box.zones(), since the rating is paired with its zone by index
    // alone.
    const SrsRating ratings[] = {SrsRating::again, SrsRating::hard, SrsRating::good,
                                 SrsRating::easy};
    for (std::size_t index = 0; index < 4; ++index) {
        if (const std::optional<QString> &label = box.zones().at(index)->inputs().label) {
            shown.insert(ratings[index], *label);
        }
    }
    return shown;
}

} // namespace

TEST_F(MkReviewPageTest, TheCardViewsTooltipsFollowAChangeOfLanguage)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    EXPECT_EQ(button(QStringLiteral("reviewNextCard"))->toolTip(), QStringLiteral("Next card"));
    EXPECT_EQ(button(QStringLiteral("reviewExitRecall"))->toolTip(), QStringLiteral("Exit recall"));

    // The test owns the German texts and hands the window a bare pointer, while the window belongs
    // to the fixture and outlives this local.
    const std::unique_ptr<AppLocalizations> german =
        lookupAppLocalizations(MkLocale(QStringLiteral("de")));
    MkViewContext::of(&window)->setLocalizations(german.get());
    EXPECT_EQ(button(QStringLiteral("reviewNextCard"))->toolTip(), QStringLiteral("Nächste Karte"));
    EXPECT_EQ(button(QStringLiteral("reviewExitRecall"))->toolTip(),
              QStringLiteral("Abfrage beenden"));
    // Null brings the English texts back, and it is set while the German ones still exist.
    MkViewContext::of(&window)->setLocalizations(nullptr);
    EXPECT_EQ(button(QStringLiteral("reviewNextCard"))->toolTip(), QStringLiteral("Next card"));
}

// Runs the same first reveal in two time zones and expects the same day counts from both, so the
// labels must come from calendar dates and not from elapsed hours.
TEST_F(MkReviewPageTest, AClickOnTheQuestionRevealsTheAnswerAndTheZonesCountCalendarDays)
{
    struct Case
    {
        const char *zone;
        const char *now;
    };
    // The second morning is that of a spring clock change: its day has 23 hours, which a
    // division of microseconds would count one day short.
    const Case cases[] = {{"UTC", "2027-01-10T09:00:00.000Z"},
                          {"Europe/Berlin", "2027-03-28T08:00:00.000Z"}};
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.zone);
        MkScopedTimeZone timeZone{testCase.zone};
        // The clock is set before startReview, because the session is built on it there and the
        // due dates behind the labels are counted from its time.
        reviewClock.setNow(*MkDateTime::parseIso8601(QString::fromLatin1(testCase.now)));
        ASSERT_NO_FATAL_FAILURE(startReview());
        EXPECT_EQ(box()->shownQuestionLines(), QStringList{QStringLiteral("Capital of France?")});
        // The zones belong to the back: hidden here, and shown by the same check after the reveal.
        EXPECT_FALSE(zone(SrsRating::good)->isVisible());

        ASSERT_NO_FATAL_FAILURE(revealAnswer());
        EXPECT_EQ(session->state(), ReviewSessionState::showingBack);
        ASSERT_NE(answerEditor(), nullptr);
        // The key given to the page through its inputs must lead to the very editor that the
        // answer slot shows.
        EXPECT_EQ(answerEditorKey.data(), answerEditor());
        EXPECT_TRUE(answerEditor()->pane()->exportSource().contains(QStringLiteral("Paris")));
        EXPECT_TRUE(answerEditor()->isVisible());
        EXPECT_TRUE(zone(SrsRating::good)->isVisible());
        // Days until the next repetition of a new card, from again to easy: 1, 2, 3 and 5.
        EXPECT_EQ(zoneLabels(*box()),
                  labels(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                         QStringLiteral("5")));
    }
}

TEST_F(MkReviewPageTest, TheQuestionBoxGesturesSkipRateAndRetry)
{
    // A skip rates good; a retry takes the card out of the queue without writing its link.
    struct Outcome
    {
        QString front;
        // A retry counts as one reviewed card too, although it leaves the note as it was.
        qint64 reviewed;
        ReviewSessionState state;
        // True when the first card's link has gained an id in the note file. The starting note has
        // links without ids, so an id there shows that a rating was written.
        bool franceWritten;
    };
    struct Case
    {
        const char *name;
        // Whether the answer is revealed before the gesture; the same drag means different things
        // on the two sides.
        bool onBack;
        std::function<void(MkReviewPageTest &)> gesture;
        Outcome expected;
    };
    const QString france = QStringLiteral("Capital of France?");
    const QString japan = QStringLiteral("Capital of Japan?");
    // Looks the zone up when the gesture runs. The table is built before the first startReview,
    // when there is no question box to ask for zones.
    const auto zoneOf = [](MkReviewPageTest &t, SrsRating rating) { return t.zone(rating); };
    // The y axis grows downwards, so {20, 70} is a drag down and {20, -70} one up. On the front 40
    // px is enough in either direction and 39 px is not. On the back the drag must be more
    // vertical than horizontal: 70 down with 80 across is ignored, 70 down with 20 across rates
    // easy. Moving on to Japan with the link written means a rating; moving on without it means a
    // retry.
    const Case cases[] = {
        {"a 39 px swipe of the question does nothing", false,
         [](MkReviewPageTest &t) { drag(t.box(), {39, 0}); },
         {france, 0, ReviewSessionState::showingFront, false}},
        {"a 40 px swipe of the question skips", false,
         [](MkReviewPageTest &t) { drag(t.box(), {0, 40}); },
         {japan, 1, ReviewSessionState::showingFront, true}},
        {"a right click on the question skips", false,
         [](MkReviewPageTest &t) { QTest::mouseClick(t.box(), Qt::RightButton); },
         {japan, 1, ReviewSessionState::showingFront, true}},
        {"70 down and 80 across does nothing", true,
         [](MkReviewPageTest &t) { drag(t.box(), {80, 70}); },
         {france, 0, ReviewSessionState::showingBack, false}},
        {"70 down and 20 across rates easy", true,
         [](MkReviewPageTest &t) { drag(t.box(), {20, 70}); },
         {japan, 1, ReviewSessionState::showingFront, true}},
        {"70 up and 20 across retries", true,
         [](MkReviewPageTest &t) { drag(t.box(), {20, -70}); },
         {japan, 1, ReviewSessionState::showingFront, false}},
        {"a drag that starts on a zone is a swipe, not a click", true,
         [zoneOf](MkReviewPageTest &t) { drag(zoneOf(t, SrsRating::hard), {0, -70}); },
         {japan, 1, ReviewSessionState::showingFront, false}},
        {"a right click on again retries", true,
         [zoneOf](MkReviewPageTest &t) {
             // A right click has an effect on again alone; the next two rows hold the same click
             // on good and easy to doing nothing.
             QTest::mouseClick(zoneOf(t, SrsRating::again), Qt::RightButton);
         },
         {japan, 1, ReviewSessionState::showingFront, false}},
        {"a right click on good does nothing", true,
         [zoneOf](MkReviewPageTest &t) {
             QTest::mouseClick(zoneOf(t, SrsRating::good), Qt::RightButton);
         },
         {france, 0, ReviewSessionState::showingBack, false}},
        {"a right click on easy does nothing", true,
         [zoneOf](MkReviewPageTest &t) {
             QTest::mouseClick(zoneOf(t, SrsRating::easy), Qt::RightButton);
         },
         {france, 0, ReviewSessionState::showingBack, false}},
        {"a click on hard rates hard", true,
         [zoneOf](MkReviewPageTest &t) {
             QTest::mouseClick(zoneOf(t, SrsRating::hard), Qt::LeftButton);
         },
         {japan, 1, ReviewSessionState::showingFront, true}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each row starts from a fresh note and session, so ratings written by an earlier row
        // can't leak into the counts or the link check.
        ASSERT_NO_FATAL_FAILURE(startReview());
        if (testCase.onBack) {
            ASSERT_NO_FATAL_FAILURE(revealAnswer());
        }
        testCase.gesture(*this);
        // Gives the gesture's action time to start. Without it the wait below could find nothing
        // running yet and pass too early.
        settle();
        // A missing card view counts as finished, so the lambda doesn't dereference null if the
        // page drops the view while the action runs.
        ASSERT_TRUE(waitUntil([this] { return !cardView() || !cardView()->isAnswerActionRunning(); }));
        settle();
        EXPECT_EQ(currentFront(), testCase.expected.front);
        EXPECT_EQ(session->reviewedCount(), testCase.expected.reviewed);
        EXPECT_EQ(session->state(), testCase.expected.state);
        // Read from the file, so it tells what was really written whatever the page shows.
        EXPECT_EQ(readNote().contains("[Capital of France?](mk:card:id="),
                  testCase.expected.franceWritten);
    }
}

TEST_F(MkReviewPageTest, ASecondClickOnAZoneWhileTheFirstRatingRunsGivesOneRating)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    // Looked up once, so both clicks go to the same widget even if the page changes after the
    // first.
    ReviewRatingZone *good = zone(SrsRating::good);
    QTest::mouseClick(good, Qt::LeftButton);
    // Sent without pumping frames in between, so that it arrives while the first rating is still
    // being handled.
    QTest::mouseClick(good, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return currentFront() != QStringLiteral("Capital of France?"); }));
    settle();
    // A second rating would have fallen on Japan, giving a count of 2 and Peru as the current
    // card. The settle before this gives such a late rating time to show itself.
    EXPECT_EQ(session->reviewedCount(), 1);
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of Japan?"));
    EXPECT_EQ(session->state(), ReviewSessionState::showingFront);
    EXPECT_TRUE(readNote().contains("[Capital of France?](mk:card:id="));
}

// Deletes the current card from its note while its answer is shown, then checks that rating is
// closed off and that three gestures lead to the next card without counting a repetition.
TEST_F(MkReviewPageTest, ADeletedCardCannotBeRatedAndAClickOrAnUpwardFlingMovesOn)
{
    // With ids: a card without one would be found again at its line.
    const QByteArray withIds = QByteArray(kCapitals)
                                   .replace("France?](mk:card)", "France?](mk:card:id=lqu5m2o0)")
                                   .replace("Japan?](mk:card)", "Japan?](mk:card:id=lqu5m2o1)")
                                   .replace("Peru?](mk:card)", "Peru?](mk:card:id=lqu5m2o2)");
    // replace() changes the array it is called on, so it works on a copy: withIds is still needed
    // as the old text of the save and as the starting note of the next case.
    const QByteArray withoutFrance =
        QByteArray(withIds).replace("[Capital of France?](mk:card:id=lqu5m2o0)\n\nParis\n\n", "");
    struct Case
    {
        const char *name;
        std::function<void(MkReviewPageTest &)> gesture;
    };
    const Case cases[] = {
        {"a click", [](MkReviewPageTest &t) { QTest::mouseClick(t.box(), Qt::LeftButton); }},
        {"a right click", [](MkReviewPageTest &t) { QTest::mouseClick(t.box(), Qt::RightButton); }},
        {"an upward fling", [](MkReviewPageTest &t) { drag(t.box(), {0, -90}); }},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_NO_FATAL_FAILURE(startReview(withIds));
        ASSERT_NO_FATAL_FAILURE(revealAnswer());
        // The card is removed through the session's own save, with the old and the new text of the
        // note, so the session can notice that its current card is gone.
        mkWaitFor(session->saveCurrentSourceDocument(QString::fromUtf8(withIds),
                                                     QString::fromUtf8(withoutFrance)));
        settle();
        ASSERT_TRUE(session->isCurrentCardDeleted());
        ASSERT_TRUE(waitUntil([this] { return cardView()->isAnswerReady(); }));
        // The toolbar must be closed off as well as the zones, or its button would still offer a
        // rating for a card that has no place in the note.
        EXPECT_FALSE(button(QStringLiteral("reviewSkipGood"))->isEnabled());
        for (ReviewRatingZone *shown : box()->zones()) {
            EXPECT_FALSE(shown->isVisible());
        }
        // A sideways swipe is no swipe on a deleted card.
        drag(box(), {0, 90});
        // The drag of 90 px down must leave France in place, while the last case's 90 px up moves
        // on. Checking that nothing happened needs a fixed number of frames, as there is no
        // condition to wait for.
        settle();
        EXPECT_EQ(currentFront(), QStringLiteral("Capital of France?"));

        testCase.gesture(*this);
        ASSERT_TRUE(waitUntil([this] { return currentFront() == QStringLiteral("Capital of Japan?"); }));
        // Leaving a deleted card is not a retry, which would have counted 1.
        EXPECT_EQ(session->reviewedCount(), 0);
    }
}

// Rating a card whose answer has unsaved edits saves the answer first. Here that save is refused,
// so the rating must stop too and leave the card, its back and the count as they were.
TEST_F(MkReviewPageTest, AnAnswerThatCannotBeSavedKeepsTheCardAndSendsNoRating)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    ReviewCardBackEditorWidget *editor = answerEditor();
    editor->enterEditMode();
    settle();
    ASSERT_TRUE(editor->isEditing());
    ASSERT_NO_FATAL_FAILURE(mkTypeAtAnswerStart(*editor, QStringLiteral("Seine ")));
    settle();
    // The edit has to be pending before the note changes on disk, otherwise the rating would find
    // nothing to save and go through.
    ASSERT_TRUE(editor->isDirty());
    // Another program changes the note meanwhile: the answer's save is refused.
    writeNote(QByteArray(kCapitals).replace("Lima", "Lima, Peru"));

    QTest::mouseClick(zone(SrsRating::good), Qt::LeftButton);
    settle();
    // Waits for the action to end, not for a new card, since the card is expected to stay. That is
    // also why the card view is used without a null check.
    ASSERT_TRUE(waitUntil([this] { return !cardView()->isAnswerActionRunning(); }));
    EXPECT_EQ(session->reviewedCount(), 0);
    EXPECT_EQ(session->state(), ReviewSessionState::showingBack);
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of France?"));
    // The refusal has to be told to the user, and the check below makes sure that the typed text
    // did not overwrite the other program's version.
    EXPECT_TRUE(editor->errorMessage().has_value());
    EXPECT_FALSE(readNote().contains("Seine"));
}

TEST_F(MkReviewPageTest, ThePathLineShowsTheFolderOnlyBelowTheWorkspaceRoot)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    // The same label is read again after the second start, so the page must keep this widget and
    // update its text.
    const auto *path = cardView()->findChild<EndAlignedScrollText *>(QStringLiteral("reviewPathLine"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), QStringLiteral("capitals.md"));

    QDir(folder.path()).mkpath(QStringLiteral("geo/world"));
    const QString nested = QStringLiteral("geo/world/capitals.md");
    QFile file(folder.filePath(nested));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kCapitals);
    file.close();
    // Restarts the existing session directly, because startReview writes and parses the note under
    // its fixed name in the workspace root.
    session->startWithCards(CardParser::parseMarkdown(QString::fromUtf8(kCapitals), nested),
                            ReviewSessionMode::scheduled, folder.path());
    settle();
    EXPECT_EQ(path->text(), QStringLiteral("geo/world/capitals.md"));
}

// Calls the layout function on its own, with no page or session. The fourth argument is the height
// of the box, 200 here and 20 in the last check, and the fifth is the limit of lines.
TEST(ReviewQuestionBoxLayout, MoreThanThreeLinesOverflowAndTheThirdEndsWithAnEllipsis)
{
    const QFont font(QStringLiteral("Sans"), 12);
    const ReviewQuestionBox::QuestionLayout four =
        ReviewQuestionBox::layoutQuestion(QStringLiteral("One\nTwo\nThree\nFour"), font, 400, 200, 3);
    EXPECT_TRUE(four.overflows);
    // Fatal on a wrong count, because the checks below index into the list up to 2.
    ASSERT_EQ(four.lines.size(), 3);
    EXPECT_EQ(four.lines.at(0), QStringLiteral("One"));
    EXPECT_TRUE(four.lines.at(2).startsWith(QStringLiteral("Three")));
    // Together with the check above this says that something follows the word, without fixing
    // which characters mark the cut.
    EXPECT_NE(four.lines.at(2), QStringLiteral("Three"));

    const ReviewQuestionBox::QuestionLayout three =
        ReviewQuestionBox::layoutQuestion(QStringLiteral("One\nTwo\nThree"), font, 400, 200, 3);
    // Exactly three lines are within the limit, so the text stays unmarked; the overflow begins
    // with the fourth.
    EXPECT_FALSE(three.overflows);
    EXPECT_EQ(three.lines, (QStringList{QStringLiteral("One"), QStringLiteral("Two"),
                                        QStringLiteral("Three")}));
    // Three lines that are taller than the box overflow too.
    EXPECT_TRUE(ReviewQuestionBox::layoutQuestion(QStringLiteral("One\nTwo\nThree"), font, 400,
                                                  20, 3)
                    .overflows);
}

TEST_F(MkReviewPageTest, AQuestionTheBoxCannotHoldIsRenderedInTheCardAreaAfterTheFrame)
{
    // One unbroken line of text, so that the overflow comes from wrapping and not from line breaks
    // as in the layout test.
    const QByteArray longQuestion =
        "[" + QByteArray("What is the capital city of the country that lies on the west coast of "
                         "South America between Ecuador, Colombia, Brazil, Bolivia and Chile, and "
                         "whose coast faces the Pacific Ocean for more than two thousand "
                         "kilometres?")
        + "](mk:card)\n\nLima\n";
    ASSERT_NO_FATAL_FAILURE(startReview(longQuestion));
    // Told after the frame that measured it: the start's frames have come already.
    EXPECT_EQ(box()->shownQuestionLines().size(), 3);
    // Compared as an optional on purpose: an empty value would mean that the box has not reported
    // yet, which differs from a report of false.
    EXPECT_EQ(box()->reportedTextOverflow(), std::optional<bool>(true));
    ASSERT_TRUE(cardView()->overflowingQuestionCard().has_value());
    ASSERT_NE(cardView()->questionPreview(), nullptr);
    EXPECT_TRUE(cardView()->questionPreview()->isVisible());

    // The answer takes the card area once it is ready.
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    // The preview is hidden and not removed, as the pointer is used here without a new null check.
    EXPECT_FALSE(cardView()->questionPreview()->isVisible());
}

TEST_F(MkReviewPageTest, ATapOnTheFrontsCardAreaTogglesTheTitleOverlayAndAMoveHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    QWidget *area = cardView()->cardArea();
    // QTest sends the click straight to the widget it is given. The child under the centre is
    // where a real tap would land, so the test also covers the way from there to the card area.
    QWidget *target = area->childAt(area->rect().center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    EXPECT_EQ(window.intents, QList<MobileTitleOverlayIntent>{MobileTitleOverlayIntent::toggle});

    window.intents.clear();
    const QPoint start = target->rect().center();
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    // 8 px still counts as holding still and 13 px as a move, so the threshold lies between them.
    QTest::mouseMove(target, start + QPoint(8, 0));
    EXPECT_TRUE(window.intents.isEmpty());
    QTest::mouseMove(target, start + QPoint(13, 0));
    QTest::mouseRelease(target, Qt::LeftButton, {}, start + QPoint(13, 0));
    // One hide and nothing more: the release after a move must not add a toggle as a tap would.
    EXPECT_EQ(window.intents, QList<MobileTitleOverlayIntent>{MobileTitleOverlayIntent::hide});

    // A click on the question hides it before revealing the answer; the back has no taps.
    window.intents.clear();
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    EXPECT_EQ(window.intents, QList<MobileTitleOverlayIntent>{MobileTitleOverlayIntent::hide});
    window.intents.clear();
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    // The list was cleared after the reveal, so an intent here could come from this click on the
    // back alone.
    EXPECT_TRUE(window.intents.isEmpty());
}

// Goes through one review at 560 px wide and then at 1000 px. The hiding of the box and path line
// depends on two things, the compact width and the edit mode, so the window is widened while
// editing goes on.
TEST_F(MkReviewPageTest, TheCompactPageHasATallerBoxNoToolbarAndHidesItsChromeWhileEditing)
{
    ASSERT_NO_FATAL_FAILURE(startReview(kCapitals, {560, 800}));
    EXPECT_EQ(box()->height(), ReviewQuestionBox::kCompactHeight);
    // This button stands for the whole toolbar: isVisible() is false for a widget whose parent is
    // hidden.
    const QWidget *toolbar = button(QStringLiteral("reviewSkipGood"));
    EXPECT_FALSE(toolbar->isVisible());
    const QWidget *area = cardView()->cardArea();
    EXPECT_EQ(area->geometry().left(), ReviewCardView::kCompactMargin);

    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    const auto *status = cardView()->findChild<QLabel *>(QStringLiteral("reviewStatusMessage"));
    const auto *path = cardView()->findChild<QWidget *>(QStringLiteral("reviewPathLine"));
    EXPECT_TRUE(box()->isVisible());
    EXPECT_TRUE(path->isVisible());
    answerEditor()->enterEditMode();
    settle();
    EXPECT_FALSE(box()->isVisible());
    EXPECT_FALSE(path->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(button(QStringLiteral("reviewDiscardAnswer"))->isVisible());

    // The editor is still in edit mode here, so what comes back does so because of the width
    // alone.
    window.resize(1000, 700);
    settle();
    EXPECT_EQ(box()->height(), ReviewQuestionBox::kHeight);
    EXPECT_TRUE(box()->isVisible());
    EXPECT_TRUE(button(QStringLiteral("reviewDiscardAnswer"))->isVisible());
    EXPECT_TRUE(button(QStringLiteral("reviewSkipGood"))->isVisible());
    EXPECT_EQ(area->geometry().left(), ReviewCardView::kMargin);
}

// Walks through the header and toolbar buttons of one review: open the source, return to the
// question, move on and back, rate, and exit.
TEST_F(MkReviewPageTest, TheHeaderOpensTheSourceOnTheBackAndTheToolbarMovesBetweenCards)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    // The two buttons are withheld differently on the front: the one for the source is hidden, the
    // one back to the question is shown but disabled.
    EXPECT_FALSE(button(QStringLiteral("reviewOpenSource"))->isVisible());
    EXPECT_FALSE(button(QStringLiteral("reviewBackToQuestion"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewPreviousCard"))->isEnabled());
    EXPECT_TRUE(button(QStringLiteral("reviewNextCard"))->isEnabled());
    // Kept in a variable and read again after the rating, where it has to have gone from 3 to 2.
    const auto *remaining = cardView()->findChild<QLabel *>(QStringLiteral("reviewRemainingCount"));
    EXPECT_EQ(remaining->text(), QStringLiteral("3"));

    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    QToolButton *open = button(QStringLiteral("reviewOpenSource"));
    ASSERT_TRUE(open->isVisible());
    open->click();
    // The callback is a coroutine of the fixture that adds to a counter, so the test waits for the
    // counter and not for a window to open.
    ASSERT_TRUE(waitUntil([this] { return sourceOpens == 1; }));

    button(QStringLiteral("reviewBackToQuestion"))->click();
    ASSERT_TRUE(waitUntil([this] { return session->state() == ReviewSessionState::showingFront; }));
    button(QStringLiteral("reviewSkipGood"))->click();
    ASSERT_TRUE(waitUntil([this] { return currentFront() == QStringLiteral("Capital of Japan?"); }));
    button(QStringLiteral("reviewPreviousCard"))->click();
    ASSERT_TRUE(waitUntil([this] { return currentFront() == QStringLiteral("Capital of France?"); }));

    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    button(QStringLiteral("reviewSkipGood"))->click();
    ASSERT_TRUE(waitUntil([this] { return session->reviewedCount() == 1; }));
    settle();
    EXPECT_EQ(remaining->text(), QStringLiteral("2"));
    button(QStringLiteral("reviewExitRecall"))->click();
    // The page only asks to leave; the fixture counts the request and keeps the page where it is.
    ASSERT_TRUE(waitUntil([this] { return exits == 1; }));
}

namespace {

// The notes of a review as a cloud workspace would hand them: read from the folder, their saves
// held while the test says so, and optionally no local copy to show the answer from.
class HeldSourceAdapter final : public ReviewSessionSourceAdapter
{
public:
    explicit HeldSourceAdapter(QString root) : m_root(std::move(root)) {}

    // While true, persistSourceDocument sleeps in steps of 2 ms and writes nothing. Set it before
    // the save starts, and clear it again or the save will not end.
    bool holdSaves = false;
    // The same hold for persistReview.
    bool holdRatings = false;
    // When false, sourcePath gives no path, while currentCard goes on reading the note from the
    // folder.
    bool hasLocalCopy = true;

    // Parses the note anew on each call and picks the card by its line alone. France stays on the
    // third line when its answer changes from Paris to Saved Paris and is found again; a line
    // added above it would make it miss. An unreadable note and a line without a card both give
    // nullopt.
    std::optional<SrsCard> currentCard(const SrsCard &card) override
    {
        QFile file(m_root + u'/' + card.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        for (const SrsCard &found :
             CardParser::parseMarkdown(QString::fromUtf8(file.readAll()), card.filePath())) {
            if (found.lineIndex() == card.lineIndex()) {
                return found;
            }
        }
        return std::nullopt;
    }
    QCoro::Task<bool> ensureSourceAvailable(SrsCard) override { co_return true; }
    std::optional<QString> sourcePath(const SrsCard &card) const override
    {
        return hasLocalCopy ? std::optional<QString>(m_root + u'/' + card.filePath())
                            : std::nullopt;
    }
    // Hands the rated card back without writing to the note, so tests with this adapter can check
    // the count and the current card but not the link. The arguments come by value because the
    // coroutine sleeps: its own copies outlast the caller's.
    QCoro::Task<std::optional<SrsCard>> persistReview(SrsCard reviewed, SrsCard, SrsReviewEvent,
                                                      QString) override
    {
        while (holdRatings) {
            // Suspends this coroutine and leaves the event loop free, so the test can go on
            // pumping frames. A blocking sleep would stop the test that has to clear the flag.
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        co_return reviewed;
    }
    // Replaces the whole note with the new text and doesn't compare the old one, so a save through
    // this adapter is not refused when the file has changed.
    QCoro::Task<void> persistSourceDocument(SrsCard card, QString, QString newSource) override
    {
        while (holdSaves) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        QFile file(m_root + u'/' + card.filePath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(newSource.toUtf8());
        }
    }

private:
    QString m_root;
};

} // namespace

TEST_F(MkReviewPageTest, WhileTheAnswerSavesTheCardsActionsWaitAndTheSaveShowsARing)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    // Shared with the session, so the test can flip the holds while a save is running.
    auto adapter = std::make_shared<HeldSourceAdapter>(folder.path());
    session->setSourceAdapter(adapter);
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    ReviewCardBackEditorWidget *editor = answerEditor();
    editor->enterEditMode();
    ASSERT_NO_FATAL_FAILURE(mkTypeAtAnswerStart(*editor, QStringLiteral("Saved ")));
    settle();
    EXPECT_TRUE(button(QStringLiteral("reviewSaveAnswer"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewOpenSource"))->isVisible());

    // Set before the click, or the save could be over before the test sees it running.
    adapter->holdSaves = true;
    button(QStringLiteral("reviewSaveAnswer"))->click();
    ASSERT_TRUE(waitUntil([editor] { return editor->isSaving(); }));
    settle();
    EXPECT_FALSE(button(QStringLiteral("reviewBackToQuestion"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewSkipGood"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewDiscardAnswer"))->isEnabled());
    // The ring takes the place of the button, which is hidden and not just disabled as its
    // neighbours are.
    EXPECT_FALSE(button(QStringLiteral("reviewSaveAnswer"))->isVisible());
    EXPECT_TRUE(cardView()->findChild<QWidget *>(QStringLiteral("reviewSaveAnswerRing"))->isVisible());
    // Next stays enabled during a save, unlike during a rating, so the refusal has to come after
    // the click, as checked below.
    EXPECT_TRUE(button(QStringLiteral("reviewNextCard"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewPreviousCard"))->isEnabled()); // the first card
    // The pending save refuses the move: the card stays.
    button(QStringLiteral("reviewNextCard"))->click();
    settle();
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of France?"));

    adapter->holdSaves = false;
    ASSERT_TRUE(waitUntil([editor] { return !editor->isSaving(); }));
    settle();
    // The text reached the file once the hold was lifted, and the card is still the one that was
    // edited.
    EXPECT_TRUE(readNote().contains("Saved Paris"));
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of France?"));
    EXPECT_TRUE(button(QStringLiteral("reviewSkipGood"))->isEnabled());
}

// A move while the rating is written would put its result on another card: Previous and Next
// wait for it, and the rated card is the one counted and left behind.
TEST_F(MkReviewPageTest, WhileARatingIsWrittenTheCardStaysAndTheRatedCardIsCounted)
{
    ASSERT_NO_FATAL_FAILURE(startReview());
    auto adapter = std::make_shared<HeldSourceAdapter>(folder.path());
    session->setSourceAdapter(adapter);
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    // Moves off the first card without rating it. On the middle card Previous and Next are both
    // enabled, so their going grey later can be due to the rating alone.
    mkWaitFor(session->goToNextCard());
    ASSERT_EQ(currentFront(), QStringLiteral("Capital of Japan?"));
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    settle();
    ASSERT_TRUE(button(QStringLiteral("reviewNextCard"))->isEnabled());
    ASSERT_TRUE(button(QStringLiteral("reviewPreviousCard"))->isEnabled());

    adapter->holdRatings = true;
    // Starts the rating and returns at once, where mkWaitFor would wait for an end that can't come
    // while the hold is set.
    MkStartedTask<void> rating(session->rate(SrsRating::good));
    settle();
    EXPECT_FALSE(button(QStringLiteral("reviewNextCard"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("reviewPreviousCard"))->isEnabled());
    // Asks the session directly, past the disabled buttons: it must refuse the move itself, and do
    // so without waiting for the held rating.
    mkWaitFor(session->goToPreviousCard());
    mkWaitFor(session->goToNextCard());
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of Japan?"));

    adapter->holdRatings = false;
    ASSERT_TRUE(waitUntil([&rating] { return rating.done(); }));
    settle();
    EXPECT_EQ(session->reviewedCount(), 1);
    // Rating Japan leads on to Peru. Had one of the moves been let through, the rating would have
    // ended on a different card.
    EXPECT_EQ(currentFront(), QStringLiteral("Capital of Peru?"));
    EXPECT_TRUE(button(QStringLiteral("reviewPreviousCard"))->isEnabled());
}

// Covers the last fallback of the answer slot: no note to open in the editor and no text after the
// card to show instead.
TEST_F(MkReviewPageTest, AnAnswerWithoutTextOrNoteShowsThatItHasNoText)
{
    ASSERT_NO_FATAL_FAILURE(startReview("[Capital of Atlantis?](mk:card)\n"));
    auto adapter = std::make_shared<HeldSourceAdapter>(folder.path());
    adapter->hasLocalCopy = false;
    session->setSourceAdapter(adapter);
    // The view was built while the session still had its former source, so it has to read the
    // state again before the reveal.
    cardView()->refresh();
    ASSERT_NO_FATAL_FAILURE(revealAnswer());
    QLabel *plain = cardView()->answerSlot()->plainAnswer();
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(plain->text(), QStringLiteral("(no answer text)"));
    // With no path from the adapter there is no editor, and the plain label is what the reader
    // gets.
    EXPECT_EQ(answerEditor(), nullptr);
    // Without a note there is nothing to open.
    EXPECT_FALSE(button(QStringLiteral("reviewOpenSource"))->isVisible());
}

TEST(ReviewRatingZones, ColourAndEInkOpacitiesFollowTheRatingAndTheTheme)
{
    struct Case
    {
        const char *name;
        bool dark;
        bool eInk;
        // In zone order, from again to easy.
        std::array<double, 4> opacities;
    };
    // In colour the hues tell the zones apart, so one opacity does for them. In e-ink the zones
    // share one colour and differ by opacity: again is the strongest on light with 0.46 and the
    // faintest on dark with 0.14.
    const Case cases[] = {
        {"colour", false, false, {0.24, 0.24, 0.24, 0.24}},
        {"e-ink, light", false, true, {0.46, 0.38, 0.22, 0.14}},
        {"e-ink, dark", true, true, {0.14, 0.22, 0.38, 0.46}},
    };
    // Written as alpha, red, green, blue, with full alpha: 0xFFEF4444 is red 239, green 68, blue
    // 68. The zone's opacity is kept apart from its colour.
    const std::array<QRgb, 4> colours{0xFFEF4444, 0xFFF59E0B, 0xFF3B82F6, 0xFF22C55E};
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QWidget window;
        const QLocale english(QStringLiteral("en"));
        const MkThemeData theme = testCase.dark ? buildBlackTheme(english) : buildLightTheme(english);
        // Installed before the box is made, because the box gets no theme in its inputs and has to
        // take its e-ink colour from the window.
        MkViewContext::install(&window, theme, false);
        ReviewQuestionBox::Inputs inputs;
        inputs.front = QStringLiteral("Capital of France?");
        inputs.showRatingSide = true;
        inputs.canRate = true;
        inputs.eInkModeEnabled = testCase.eInk;
        // Owned by the window, which deletes it at the end of each pass.
        auto *box = new ReviewQuestionBox(inputs, &window);
        const std::array<int, 4> flex{2, 3, 3, 2};
        for (std::size_t index = 0; index < 4; ++index) {
            const ReviewRatingZone::Inputs &zone = box->zones().at(index)->inputs();
            EXPECT_DOUBLE_EQ(zone.opacity, testCase.opacities.at(index));
            EXPECT_EQ(zone.flex, flex.at(index));
            EXPECT_EQ(zone.color, testCase.eInk ? mkColor(theme.colorScheme.onSurface)
                                                : QColor::fromRgba(colours.at(index)));
            // Only again has a right click.
            EXPECT_EQ(bool(zone.onSecondaryTap), index == 0);
        }
    }
}
