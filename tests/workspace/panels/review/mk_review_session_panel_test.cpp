/*
 * Tests the recall session panel, and the recall tab around it, against a real session that works
 * on notes in a temporary folder. A test usually writes notes, starts the session, shows the panel
 * and reads its labels and buttons by object name. State, stopwatch and projections can be
 * overridden one at a time. Setting an override signals nothing, so a test that wants the panel
 * redrawn calls show() again or emits changed(). The clock and time zone are fixed, while the
 * stopwatch test also waits in real time.
 */
#include "workspace/panels/review/mk_review_session_panel.h"

#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/review/mk_review_panel.h"

#include "foundation/mk_async.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "support/mk_scoped_time_zone.h"
#include "support/mk_window_system_capture.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A real session whose state, stopwatch and projections a test can set over what it would say.
class ScriptedSession final : public ReviewSessionViewModel
{
public:
    using ReviewSessionViewModel::ReviewSessionViewModel;

    // An override changes what callers are told and leaves the session's own state as it is. With
    // no value set, the real answer comes through.
    ReviewSessionState state() const override
    {
        return shownState ? *shownState : ReviewSessionViewModel::state();
    }
    bool isElapsedTimingActive() const override
    {
        return timing ? *timing : ReviewSessionViewModel::isElapsedTimingActive();
    }
    std::chrono::microseconds elapsed() const override
    {
        return shownElapsed ? *shownElapsed : ReviewSessionViewModel::elapsed();
    }
    QList<ReviewProjection> ratingProjections(const std::optional<SrsCard> &card,
                                              const MkDateTime &at) const override
    {
        // An empty list that is set is an answer of its own, meaning no projections. Only an unset
        // optional falls back to the real ones.
        return projections ? *projections : ReviewSessionViewModel::ratingProjections(card, at);
    }

    // All four start unset, so an untouched session answers as a real one, and reset() brings that
    // back.
    std::optional<ReviewSessionState> shownState;
    std::optional<bool> timing;
    std::optional<std::chrono::microseconds> shownElapsed;
    std::optional<QList<ReviewProjection>> projections;
};

class ReviewSessionPanelTest : public testing::Test
{
protected:
    ReviewSessionPanelTest()
    {
        window.resize(320, 640);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new MkReviewSessionPanel(&window);
        layout->addWidget(panel);
        window.show();
    }
    ~ReviewSessionPanelTest() override
    {
        window.hide();
        QApplication::processEvents();
    }

    // Truncating lets a test write the same name twice. The file closes on return, so the bytes
    // are on disk before a session reads them. A failed assertion leaves only this helper, not the
    // calling test.
    void writeNote(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // The parser gets the bare file name, so the cards carry a path relative to `folder`, which
    // startScheduled() hands to the session beside them.
    QList<SrsCard> cardsOf(const QString &name)
    {
        QFile file(folder.filePath(name));
        // ASSERT_TRUE needs a function returning void, so a failed open is reported here and
        // parsing goes on with no text.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return CardParser::parseMarkdown(QString::fromUtf8(file.readAll()), name);
    }
    // May be called again at any time. It passes the same session and clock once more, which makes
    // the panel take up overrides set since the last call.
    void show()
    {
        MkReviewSessionPanel::Inputs inputs;
        inputs.session = &session;
        // Leaving is only counted. The panel stays in the window, so a test can start another
        // review on it afterwards.
        inputs.onExit = [this] { ++exits; };
        inputs.clock = &clock;
        panel->setInputs(std::move(inputs));
        QApplication::processEvents();
    }
    // Every text the panel shows now, top to bottom.
    QStringList texts() const
    {
        QStringList shown;
        for (const QLabel *label : panel->findChildren<QLabel *>()) {
            // isVisibleTo() asks whether the label would show if the panel did, so the result does
            // not depend on the window. Labels hidden themselves or through a parent inside the
            // panel are left out.
            if (label->isVisibleTo(panel) && !label->text().isEmpty()) {
                shown.append(label->text());
            }
        }
        return shown;
    }
    // "summaryTotal" looks up the label "summaryTotalValue". A missing row gives a null string,
    // which compares equal to an empty one, so absence has to be tested with findChild().
    QString valueOf(const QString &row) const
    {
        const auto *value = panel->findChild<QLabel *>(row + QStringLiteral("Value"));
        return value != nullptr ? value->text() : QString();
    }
    QToolButton *tool(const QString &name) const { return panel->findChild<QToolButton *>(name); }
    // A scheduled review over the notes' cards in this order.
    void startScheduled(const QList<SrsCard> &cards)
    {
        // The review is started before the panel gets its inputs, so the first thing it draws is a
        // running session.
        session.startWithCards(cards, ReviewSessionMode::scheduled, folder.path());
        show();
    }
    // Needs at least `times` cards left in the queue. show() is not called afterwards, so what a
    // test reads next is what the panel took from the session by itself.
    void rateShown(int times)
    {
        for (int rated = 0; rated < times; ++rated) {
            // The back is revealed before the rating is given, and both steps are awaited so that
            // the next turn meets the next card.
            mkWaitFor(session.revealBack());
            mkWaitFor(session.rate(SrsRating::good));
        }
    }

    // The order of these members matters. The zone is in force before the clock and session exist.
    // The window comes after both, so it and the panel it owns are destroyed first, while the
    // pointers given in show() still lead to live objects.
    MkScopedTimeZone zone{"Europe/Berlin"};
    // 10:00 in Berlin, which is one hour ahead of UTC in January.
    MkManualClock clock{*MkDateTime::parseIso8601(QStringLiteral("2027-01-10T09:00:00.000Z"))};
    QTemporaryDir folder;
    ScriptedSession session{clock};
    QWidget window;
    MkReviewSessionPanel *panel = nullptr;
    int exits = 0;
};

TEST_F(ReviewSessionPanelTest, DurationsReadAsMinutesAndSecondsOrHoursMinutesAndSeconds)
{
    struct Case
    {
        qint64 seconds;
        const char *text;
    };
    // 3599 is the last value without an hour part and 3600 the first with one. Minutes are padded
    // only behind hours: 754 is 12 * 60 + 34 and reads 12:34, while 3723 is 3600 + 2 * 60 + 3 and
    // reads 1:02:03.
    const Case cases[] = {{0, "0:00"},     {7, "0:07"},        {754, "12:34"},
                          {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"},
                          {36000, "10:00:00"}};
    for (const Case &row : cases) {
        EXPECT_EQ(MkReviewSessionPanel::formatDuration(std::chrono::seconds(row.seconds)),
                  QString::fromLatin1(row.text))
            << row.seconds;
    }
}

TEST_F(ReviewSessionPanelTest, LoadingNamesTheKindOfReview)
{
    writeNote(QStringLiteral("a.md"), "[Q](mk:card)\nA\n");
    // The start is awaited before the state is overridden. The session then already knows that
    // this is a custom recall, and the loading text can depend on it.
    mkWaitFor(session.startCustomRecall(folder.filePath(QStringLiteral("a.md"))));
    session.shownState = ReviewSessionState::loading;
    show();
    EXPECT_TRUE(texts().contains(QStringLiteral("Loading recall cards"))) << texts().join(u'|').toStdString();
    MkCapturedWidget captured(window, QStringLiteral("review_session_panel_loading.png"));

    // The override is dropped so that the scheduled review starts with the session's real state,
    // and is set again once the start is through.
    session.shownState.reset();
    startScheduled(cardsOf(QStringLiteral("a.md")));
    session.shownState = ReviewSessionState::loading;
    show();
    EXPECT_TRUE(texts().contains(QStringLiteral("Loading due cards")));
}

TEST_F(ReviewSessionPanelTest, AStartErrorWithoutTextShowsUnknownErrorAndOnlyTheWayBack)
{
    // A parser that throws makes the start fail on demand, and no note is written for it. The
    // exception does not reach the test: the wait returns normally and the session reports the
    // error state.
    session.setCardFileParser([](const QString &) -> QList<SrsCard> {
        throw std::runtime_error("");
    });
    mkWaitFor(session.startCustomRecall(folder.filePath(QStringLiteral("a.md"))));
    ASSERT_EQ(session.state(), ReviewSessionState::error);
    show();
    EXPECT_TRUE(texts().contains(QStringLiteral("Could not start recall")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Unknown error")));
    auto *back = panel->findChild<QPushButton *>(QStringLiteral("reviewSessionBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    // The toolbar's exit button is absent in the error view. The Back button takes its place and
    // ends in the same onExit callback.
    EXPECT_EQ(tool(QStringLiteral("reviewExit")), nullptr);
    back->click();
    EXPECT_EQ(exits, 1);
}

TEST_F(ReviewSessionPanelTest, CountsRemainingAndTheResultLeaveRemovedCardsOut)
{
    writeNote(QStringLiteral("a.md"), "[A1](mk:card)\n1\n\n[A2](mk:card)\n2\n\n[A3](mk:card)\n3\n");
    writeNote(QStringLiteral("b.md"), "[B1](mk:card)\n1\n");
    QList<SrsCard> cards = cardsOf(QStringLiteral("a.md"));
    cards.append(cardsOf(QStringLiteral("b.md")));
    startScheduled(cards);
    // Rating A1, A2 and A3 leaves B1 as the current card: 4 in total, 3 recalled, 1 remaining. The
    // row for removed cards does not exist while nothing has been removed.
    rateShown(3);
    EXPECT_EQ(valueOf(QStringLiteral("summaryTotal")), QStringLiteral("4"));
    EXPECT_EQ(valueOf(QStringLiteral("summaryRecalled")), QStringLiteral("3"));
    EXPECT_EQ(valueOf(QStringLiteral("summaryRemaining")), QStringLiteral("1"));
    EXPECT_EQ(panel->findChild<QWidget *>(QStringLiteral("summaryRemoved")), nullptr);
    EXPECT_TRUE(texts().contains(QStringLiteral("1 card remaining")));
    EXPECT_TRUE(texts().contains(QStringLiteral("3 reviewed")));
    EXPECT_TRUE(texts().contains(QStringLiteral("In progress")));
    MkCapturedWidget active(window, QStringLiteral("review_session_panel_active.png"));

    // The note of the current card goes away while the review runs. The session finds out when the
    // back is asked for, drops B1 and, with no card left, finishes. The three ratings stay
    // counted, so the result is 3 reviewed, 1 removed and 0 remaining.
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("b.md"))));
    mkWaitFor(session.revealBack());
    ASSERT_EQ(session.state(), ReviewSessionState::finished);
    EXPECT_EQ(valueOf(QStringLiteral("summaryRemoved")), QStringLiteral("1"));
    EXPECT_EQ(valueOf(QStringLiteral("summaryRemaining")), QStringLiteral("0"));
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains(QStringLiteral("Done!")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Reviewed 3 cards.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Removed 1 card.")));
    MkCapturedWidget finished(window, QStringLiteral("review_session_panel_finished.png"));
    auto *done = panel->findChild<QPushButton *>(QStringLiteral("reviewSessionDone"));
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_EQ(exits, 1);
}

TEST_F(ReviewSessionPanelTest, ACustomRecallCountsRecalledCards)
{
    writeNote(QStringLiteral("a.md"),
              "[A1](mk:card)\n1\n\n[A2](mk:card)\n2\n\n[A3](mk:card)\n3\n\n[A4](mk:card)\n4\n");
    mkWaitFor(session.startCustomRecall(folder.filePath(QStringLiteral("a.md"))));
    show();
    rateShown(3);
    // The same three ratings read "3 recalled" here and "3 reviewed" in a scheduled review. One of
    // the four cards is left.
    EXPECT_TRUE(texts().contains(QStringLiteral("3 recalled")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Custom recall")));
    EXPECT_TRUE(texts().contains(QStringLiteral("1 card remaining")));
}

TEST_F(ReviewSessionPanelTest, APausedStopwatchStopsTheTimeAndAResumedOneTicksAgain)
{
    writeNote(QStringLiteral("a.md"), "[Q](mk:card)\nA\n");
    startScheduled(cardsOf(QStringLiteral("a.md")));
    // Both overrides are set before the signal, so the panel sees the stop and the 7 seconds
    // together in one update.
    session.timing = false;
    session.shownElapsed = std::chrono::seconds(7);
    Q_EMIT session.changed();
    EXPECT_EQ(panel->timeText(), QStringLiteral("0:07"));
    EXPECT_FALSE(panel->isTicking());

    // 75 seconds would read 1:15. No signal goes out, so only a tick could pick the value up, and
    // 1.3 seconds give a tick of once a second time to do so.
    session.shownElapsed = std::chrono::seconds(75);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1'300) {
        // Events have to run during the wait. Timers of this thread do not fire while it sleeps,
        // and the unchanged text would then prove nothing.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(panel->timeText(), QStringLiteral("0:07"));

    session.timing = true;
    Q_EMIT session.changed();
    EXPECT_TRUE(panel->isTicking());
    // Set after the signal, so the new time can reach the label only through a tick. The loop ends
    // as soon as it does, and 3 seconds is merely the limit.
    session.shownElapsed = std::chrono::seconds(3723);
    waited.restart();
    while (panel->timeText() != QStringLiteral("1:02:03") && waited.elapsed() < 3'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(panel->timeText(), QStringLiteral("1:02:03"));
}

TEST_F(ReviewSessionPanelTest, TheLegendCountsCalendarDaysToEachProjectedDue)
{
    writeNote(QStringLiteral("a.md"), "[Q](mk:card)\nA\n");
    startScheduled(cardsOf(QStringLiteral("a.md")));
    // Only the rating and the due differ between projections, and the interval is expected to
    // follow from the due and the clock.
    const auto projected = [](SrsRating rating, const char *due) {
        ReviewProjection projection;
        projection.rating = rating;
        projection.schedule = ReviewSchedule(QStringLiteral("1.3"),
                                             *MkDateTime::parseIso8601(QString::fromLatin1(due)),
                                             std::nullopt, 0, {});
        return projection;
    };
    struct Case
    {
        const char *now;
        const char *due;
        const char *interval;
    };
    // Local dates in Berlin; 27 October 2024 has 25 hours.
    const Case cases[] = {
        {"2024-10-26T08:00:00.000Z", "2024-10-26T20:00:00.000Z", "0 days"},
        {"2024-10-26T08:00:00.000Z", "2024-10-26T22:30:00.000Z", "1 day"},
        {"2024-10-26T08:00:00.000Z", "2024-10-28T00:30:00.000Z", "2 days"},
        {"2024-10-26T21:30:00.000Z", "2024-10-27T22:30:00.000Z", "1 day"},
    };
    // Berlin is two hours ahead of UTC on 26 October and one hour ahead from the morning of the
    // 27th. The first now is 10:00 on the 26th. Its dues are 22:00 that day, 00:30 on the 27th and
    // 01:30 on the 28th, giving 0, 1 and 2 days although the last is only 40.5 hours away. The
    // fourth row runs from 23:30 on the 26th to 23:30 on the 27th: 25 hours, yet 1 day.
    for (const Case &row : cases) {
        clock.setNow(*MkDateTime::parseIso8601(QString::fromLatin1(row.now)));
        session.projections = QList<ReviewProjection>{
            projected(SrsRating::again, row.due), projected(SrsRating::hard, row.due),
            projected(SrsRating::good, row.due), projected(SrsRating::easy, row.due)};
        // The label is worked out on each call from the clock and the session, so no signal is
        // needed inside this loop.
        EXPECT_EQ(panel->intervalLabel(SrsRating::again), QString::fromLatin1(row.interval))
            << row.now << " " << row.due;
    }
    // The drawn legend does need the signal. It then shows one interval for each of the four
    // ratings.
    Q_EMIT session.changed();
    EXPECT_EQ(panel->findChildren<QLabel *>(QStringLiteral("legendInterval")).size(), 4);

    // A card that cannot be rated keeps the four colours, without intervals.
    session.projections = QList<ReviewProjection>{};
    // The labels are looked up without letting events run. The old interval labels must therefore
    // leave the panel's object tree during the signal, since labels merely waiting for
    // deleteLater() would still be found.
    Q_EMIT session.changed();
    EXPECT_TRUE(panel->findChildren<QLabel *>(QStringLiteral("legendInterval")).isEmpty());
    EXPECT_EQ(panel->findChildren<QWidget *>(QStringLiteral("legendSwatch")).size(), 4);
    const QStringList shown = texts();
    for (const char *rating : {"Again", "Hard", "Good", "Easy"}) {
        EXPECT_TRUE(shown.contains(QString::fromLatin1(rating))) << rating;
    }
}

TEST_F(ReviewSessionPanelTest, FileButtonsFollowTheQueuesFilesAndExitAlwaysLeaves)
{
    writeNote(QStringLiteral("a.md"), "[A1](mk:card)\n1\n\n[A2](mk:card)\n2\n");
    writeNote(QStringLiteral("b.md"), "[B1](mk:card)\n1\n");
    QList<SrsCard> cards = cardsOf(QStringLiteral("a.md"));
    cards.append(cardsOf(QStringLiteral("b.md")));
    startScheduled(cards);
    // The review begins at A1, in the first file of the queue, so there is no file to go back to.
    EXPECT_FALSE(tool(QStringLiteral("reviewPreviousFile"))->isEnabled());
    EXPECT_TRUE(tool(QStringLiteral("reviewNextFile"))->isEnabled());
    EXPECT_EQ(tool(QStringLiteral("reviewNextFile"))->toolTip(),
              QStringLiteral("First card of next file"));

    // One click goes from A1 straight to B1 and passes over A2, as the button moves by file and
    // not by card.
    tool(QStringLiteral("reviewNextFile"))->click();
    QApplication::processEvents();
    ASSERT_EQ(session.currentCard()->front(), QStringLiteral("B1"));
    EXPECT_TRUE(tool(QStringLiteral("reviewPreviousFile"))->isEnabled());
    EXPECT_FALSE(tool(QStringLiteral("reviewNextFile"))->isEnabled());
    tool(QStringLiteral("reviewExit"))->click();
    EXPECT_EQ(exits, 1);

    // With one file in the queue there is nothing to move to either way, even though it holds two
    // cards.
    startScheduled(cardsOf(QStringLiteral("a.md")));
    EXPECT_FALSE(tool(QStringLiteral("reviewPreviousFile"))->isEnabled());
    EXPECT_FALSE(tool(QStringLiteral("reviewNextFile"))->isEnabled());
    EXPECT_TRUE(tool(QStringLiteral("reviewExit"))->isEnabled());
    EXPECT_EQ(tool(QStringLiteral("reviewExit"))->toolTip(), QStringLiteral("Exit recall"));
}

TEST_F(ReviewSessionPanelTest, TheRecallTabShowsTheSessionPanelWhileAReviewRuns)
{
    // The tab stands in the same window below the fixture's own panel, which gets no inputs in
    // this test. Visibility is therefore asked relative to the tab.
    auto *recall = new ReviewPanel(&window);
    window.layout()->addWidget(recall);
    int summaries = 0;
    ReviewPanel::Inputs inputs;
    inputs.session = &session;
    inputs.onOpenReviewSummary = [&summaries] { ++summaries; };
    recall->setInputs(std::move(inputs));
    QApplication::processEvents();
    ASSERT_NE(recall->idlePanel(), nullptr);
    // A QPointer turns null when its object is destroyed, which lets the test check further down
    // that this idle panel was really deleted.
    QPointer<MkReviewIdlePanel> firstIdle = recall->idlePanel();
    QToolButton *summary = firstIdle->summaryButton();
    ASSERT_TRUE(summary->isVisibleTo(recall));
    EXPECT_EQ(summary->toolTip(), QStringLiteral("Review summary"));
    summary->click();
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(recall->sessionPanel(), nullptr);

    writeNote(QStringLiteral("a.md"), "[Q](mk:card)\nA\n");
    // The tab gets no new inputs here. It changes over by following the session it was given.
    mkWaitFor(session.startCustomRecall(folder.filePath(QStringLiteral("a.md"))));
    ASSERT_NE(recall->sessionPanel(), nullptr);
    EXPECT_TRUE(recall->sessionPanel()->isVisibleTo(recall));
    EXPECT_EQ(recall->idlePanel(), nullptr);
    // The tab has already let go of the idle panel, but the deletion itself is deferred and
    // happens only when these events are sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstIdle.isNull());

    // The two panels are treated differently. The session panel still exists after the exit and is
    // merely hidden, while the idle panel has to be a new one because the first was deleted.
    session.exit();
    EXPECT_FALSE(recall->sessionPanel()->isVisibleTo(recall));
    ASSERT_NE(recall->idlePanel(), nullptr);
    EXPECT_TRUE(recall->idlePanel()->isVisibleTo(recall));
}

} // namespace
