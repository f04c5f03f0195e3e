/*
 * Drives the review page through its loading, error and finished views, and checks the completion
 * icon that marks a finished session. A test builds a session on the fixture's clock, optionally
 * rates cards in it or forces its state, hands it to the page and reads labels and buttons by
 * object name. The page gets a plain pointer to a session living on the test's stack, so a test
 * that shows one passes empty inputs before that session goes away. Later state changes reach the
 * page through the session's changed() signal, after which settle() must run before the view is
 * read.
 */
#include "srs/review_session/page/mk_review_page_fixture.h"

#include "l10n/mk_app_localizations_lookup.h"

#include "srs/review_session/page/mk_review_completion_icon.h"
#include "srs/review_session/page/mk_review_state_views.h"

#include <QLabel>
#include <QPushButton>

#include <cmath>

namespace {

// A real session made to show a state no operation reaches on its own, or an error without a
// message.
class ShownStateSession final : public ReviewSessionViewModel
{
public:
    using ReviewSessionViewModel::ReviewSessionViewModel;

    // Overrides what the page asks for, so a forced state wins over the real one. While nothing is
    // forced, the session answers as usual.
    ReviewSessionState state() const override
    {
        return shownState ? *shownState : ReviewSessionViewModel::state();
    }

    // Assigning this emits nothing. Set it before the page gets the session, or emit changed() by
    // hand afterwards.
    std::optional<ReviewSessionState> shownState;
};

// Gives an empty string both for a missing label and for a hidden one, so expecting QString()
// means "not shown". Visibility is judged relative to the view, whether or not the window itself
// is on screen.
QString labelText(const QWidget &view, const QString &name)
{
    const auto *label = view.findChild<QLabel *>(name);
    return label != nullptr && label->isVisibleTo(&view) ? label->text() : QString();
}

} // namespace

class MkReviewStateViewsTest : public MkReviewPageTest
{
protected:
    // A session over the note whose first `rated` cards are rated good.
    void startAndRate(ReviewSessionViewModel &shown, ReviewSessionMode mode, int rated)
    {
        // The file and the parsed cards come from the same text, so the session starts in
        // agreement with its note.
        writeNote(kCapitals);
        shown.startWithCards(CardParser::parseMarkdown(QString::fromUtf8(kCapitals), kNote), mode,
                             folder.path());
        // Each card is revealed before it is rated, and both operations are waited for, so the
        // next pass starts on a settled session. With `rated` 0 the session stays at its first
        // card.
        for (int card = 0; card < rated; ++card) {
            mkWaitFor(shown.revealBack());
            mkWaitFor(shown.rate(SrsRating::good));
        }
    }
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void showOn(ReviewSessionViewModel &shown)
    {
        ReviewPageInputs in = inputs();
        in.reviewSession = &shown;
        page->setInputs(in);
        window.resize(800, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
};

TEST_F(MkReviewStateViewsTest, TheLoadingAndErrorViewsNameWhatTheyWaitForOrWhatFailed)
{
    ShownStateSession shown(reviewClock);
    startAndRate(shown, ReviewSessionMode::customRecall, 0);
    // Forced before the page sees the session, so the first view built is already the loading one.
    shown.shownState = ReviewSessionState::loading;
    ASSERT_NO_FATAL_FAILURE(showOn(shown));
    ASSERT_NE(qobject_cast<ReviewLoadingView *>(page->currentView()), nullptr);
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewLoadingText")),
              QStringLiteral("Loading recall cards..."));
    EXPECT_EQ(page->currentView()->findChild<QWidget *>(QStringLiteral("reviewPathFileName"))
                  ->isVisibleTo(page->currentView()),
              true);

    // The page moves straight from one session to the other. The first stays alive until the end
    // of the test, so the switch never meets a dead pointer.
    ShownStateSession scheduled(reviewClock);
    startAndRate(scheduled, ReviewSessionMode::scheduled, 0);
    scheduled.shownState = ReviewSessionState::loading;
    ASSERT_NO_FATAL_FAILURE(showOn(scheduled));
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewLoadingText")),
              QStringLiteral("Loading due cards..."));

    scheduled.shownState = ReviewSessionState::error;
    // The page has no other way to learn that the forced state moved from loading to error.
    Q_EMIT scheduled.changed();
    settle();
    ASSERT_NE(qobject_cast<ReviewErrorView *>(page->currentView()), nullptr);
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewErrorTitle")),
              QStringLiteral("Could not start review"));
    // The error is forced and the session has no message for it, so the view falls back to a
    // general text.
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewErrorMessage")),
              QStringLiteral("Unknown error"));
    auto *back = page->currentView()->findChild<QPushButton *>(QStringLiteral("reviewErrorBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text(), QStringLiteral("Back"));
    back->click();
    ASSERT_TRUE(waitUntil([this] { return exits == 1; }));
    page->setInputs({});
}

TEST_F(MkReviewStateViewsTest, TheErrorAndFinishedViewsFollowAChangeOfLanguage)
{
    // The context receives a raw pointer to this object, so it must outlive that use. The context
    // is set back to null before the test ends.
    const std::unique_ptr<AppLocalizations> german =
        lookupAppLocalizations(MkLocale(QStringLiteral("de")));
    MkViewContext *context = MkViewContext::of(&window);
    ShownStateSession shown(reviewClock);
    startAndRate(shown, ReviewSessionMode::scheduled, 0);
    shown.shownState = ReviewSessionState::error;
    ASSERT_NO_FATAL_FAILURE(showOn(shown));
    // Looks up the current view on each call, so it still works after the error view has been
    // replaced by the finished one.
    const auto buttonText = [this](const QString &name) {
        const auto *button = page->currentView()->findChild<QPushButton *>(name);
        return button != nullptr ? button->text() : QString();
    };
    EXPECT_EQ(buttonText(QStringLiteral("reviewErrorBack")), QStringLiteral("Back"));

    // No settle() follows: the view already on screen must change its texts during this call,
    // without being rebuilt by a later event.
    context->setLocalizations(german.get());
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewErrorTitle")),
              QStringLiteral("Wiederholung konnte nicht gestartet werden"));
    EXPECT_EQ(buttonText(QStringLiteral("reviewErrorBack")), QStringLiteral("Zurück"));

    // No card has been rated here. Only the forced state brings up the finished view, which is
    // enough to check its texts.
    shown.shownState = ReviewSessionState::finished;
    Q_EMIT shown.changed();
    settle();
    ASSERT_NE(qobject_cast<ReviewFinishedView *>(page->currentView()), nullptr);
    // Null brings back the English texts, so the finished view is checked in both directions.
    context->setLocalizations(nullptr);
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewAllDone")),
              QStringLiteral("All done!"));
    context->setLocalizations(german.get());
    EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewAllDone")),
              QStringLiteral("Alles erledigt!"));
    EXPECT_EQ(buttonText(QStringLiteral("reviewBackToEditor")),
              QStringLiteral("Zurück zum Editor"));
    context->setLocalizations(nullptr);
    page->setInputs({});
}

TEST_F(MkReviewStateViewsTest, TheFinishedViewCountsTheDaysReviewsAndNamesRemovedCardsOnlyWhenThere)
{
    // One card takes the singular and two the plural.
    EXPECT_EQ(reviewRemovedCardsText(1), QStringLiteral("Removed 1 card."));
    EXPECT_EQ(reviewRemovedCardsText(2), QStringLiteral("Removed 2 cards."));

    struct Case
    {
        ReviewSessionMode mode;
        int rated;
        const char *result;
    };
    // Both rows rate three cards, which finishes the session. Only the mode differs, and it
    // decides between "Reviewed" and "Recalled".
    const Case cases[] = {
        {ReviewSessionMode::scheduled, 3, "Reviewed 3 cards today."},
        {ReviewSessionMode::customRecall, 3, "Recalled 3 cards today."},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.result);
        ReviewSessionViewModel shown(reviewClock);
        startAndRate(shown, testCase.mode, testCase.rated);
        ASSERT_EQ(shown.state(), ReviewSessionState::finished);
        ASSERT_NO_FATAL_FAILURE(showOn(shown));
        QWidget *view = page->currentView();
        ASSERT_NE(qobject_cast<ReviewFinishedView *>(view), nullptr);
        EXPECT_EQ(labelText(*view, QStringLiteral("reviewAllDone")), QStringLiteral("All done!"));
        EXPECT_EQ(labelText(*view, QStringLiteral("reviewFinishedResult")),
                  QString::fromLatin1(testCase.result));
        // Nothing was removed in these sessions, so neither of these lines may be visible.
        EXPECT_EQ(labelText(*view, QStringLiteral("reviewFinishedRemoved")), QString());
        EXPECT_EQ(labelText(*view, QStringLiteral("reviewFinishedStatus")), QString());
        auto *leave = view->findChild<QPushButton *>(QStringLiteral("reviewBackToEditor"));
        ASSERT_NE(leave, nullptr);
        EXPECT_EQ(leave->text(), QStringLiteral("Back to editor"));
        // `exits` runs on across the loop, so each pass compares with its own starting value: 0 to
        // 1 in the first, 1 to 2 in the second.
        const int before = exits;
        leave->click();
        ASSERT_TRUE(waitUntil([this, before] { return exits == before + 1; }));
        // `shown` ends with this pass of the loop, so the page must let go of it first.
        page->setInputs({});
        settle();
    }

    // One card recalled, one removed from its note on the way.
    ReviewSessionViewModel recall(reviewClock);
    // After one rated card the next is revealed but not rated, so the removal below happens in the
    // middle of a card.
    startAndRate(recall, ReviewSessionMode::customRecall, 1);
    mkWaitFor(recall.revealBack());
    // The replacement works on a copy and changes nothing if the text does not match exactly. A
    // change to kCapitals therefore has to be repeated here, or no card is removed.
    QByteArray withoutJapan = QByteArray(kCapitals).replace("[Capital of Japan?](mk:card)\n\nTokyo\n\n", "");
    mkWaitFor(recall.saveCurrentSourceDocument(QString::fromUtf8(readNote()),
                                               QString::fromUtf8(withoutJapan)));
    mkWaitFor(recall.goToNextCard());
    // Rates whatever is left instead of a fixed number, since the removal changed how many cards
    // remain.
    while (recall.isShowingCard()) {
        mkWaitFor(recall.revealBack());
        mkWaitFor(recall.rate(SrsRating::good));
    }
    ASSERT_EQ(recall.state(), ReviewSessionState::finished);
    ASSERT_NO_FATAL_FAILURE(showOn(recall));
    if (recall.removedCount() == 1) {
        EXPECT_EQ(labelText(*page->currentView(), QStringLiteral("reviewFinishedRemoved")),
                  QStringLiteral("Removed 1 card."));
    } else {
        ADD_FAILURE() << "removed " << recall.removedCount();
    }
    page->setInputs({});
    settle();
}

TEST_F(MkReviewStateViewsTest, CompletionIconsOfOneSessionShareAGlyphAndTheNextSessionGetsAnother)
{
    ReviewSessionViewModel first(reviewClock);
    QString firstGlyph;
    {
        // Two icons of different sizes on one session must agree on the glyph. The inner block
        // destroys both, so the use count can be seen falling from 2 to 0.
        ReviewCompletionIcon page(&first, 56, &window);
        ReviewCompletionIcon panel(&first, 32, &window);
        EXPECT_EQ(page.iconName(), panel.iconName());
        EXPECT_EQ(ReviewCompletionIcon::useCountOf(&first), 2);
        firstGlyph = page.iconName();
        EXPECT_TRUE(ReviewCompletionIcon::iconNames().contains(firstGlyph));
    }
    EXPECT_EQ(ReviewCompletionIcon::useCountOf(&first), 0);
    // `firstGlyph` moves along with the loop, so each session is compared with the one just before
    // it, not with all earlier ones. Twenty rounds make it unlikely that a purely random choice
    // would pass.
    for (int session = 0; session < 20; ++session) {
        ReviewSessionViewModel next(reviewClock);
        ReviewCompletionIcon icon(&next, 56, &window);
        EXPECT_NE(icon.iconName(), firstGlyph);
        firstGlyph = icon.iconName();
    }

    // A session that goes takes its selection with it.
    auto gone = std::make_unique<ReviewSessionViewModel>(reviewClock);
    ReviewCompletionIcon orphan(gone.get(), 56, &window);
    // Kept before the reset because gone.get() is null afterwards. The icon is still alive at that
    // point, so the count must drop with the session and not wait for the icon.
    const ReviewSessionViewModel *address = gone.get();
    gone.reset();
    EXPECT_EQ(ReviewCompletionIcon::useCountOf(address), 0);
}

TEST_F(MkReviewStateViewsTest, TheCompletionIconRunsInAndHopsOrStandsStillWithoutAnimations)
{
    // The icon starts beyond the left edge: half of the width 400 plus 64 gives -264 from the
    // centre.
    const QPointF start = ReviewCompletionIcon::offsetAt(0.0, 400.0);
    EXPECT_DOUBLE_EQ(start.x(), -(200.0 + 64.0));
    EXPECT_NEAR(start.y(), 0.0, 1e-9);
    // Halfway through, the hop is 24 above the resting line; y grows downwards, hence the minus
    // sign.
    const QPointF middle = ReviewCompletionIcon::offsetAt(0.5, 400.0);
    EXPECT_NEAR(middle.y(), -24.0, 1e-9);
    // The overshoot to the right settles back into the centre.
    EXPECT_NEAR(ReviewCompletionIcon::offsetAt(0.85, 400.0).x(), 8.0, 1e-6);
    const QPointF end = ReviewCompletionIcon::offsetAt(1.0, 400.0);
    EXPECT_NEAR(end.x(), 0.0, 1e-6);
    EXPECT_NEAR(end.y(), 0.0, 1e-6);

    // The window's context has animations off.
    ReviewSessionViewModel shown(reviewClock);
    // Made with new because the layout and window take it in. It is deleted by hand below, while
    // `shown` still exists.
    auto *icon = new ReviewCompletionIcon(&shown, 56, &window);
    window.layout()->addWidget(icon);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    EXPECT_DOUBLE_EQ(icon->progress(), 1.0);
    delete icon;
}
