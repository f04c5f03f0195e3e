/*
 * Tests the review summary from its page down to the controller that filters notes. The page tests
 * put a scripted controller behind a real page: a test sets the figures, show() hands over the
 * inputs so that the page loads, and the helpers read back tiles, chips and bars by object name.
 * The figures must be set before show(), since the page asks for them during the load. Separate
 * tests cover the text formats and the real controller's exclusions without a page.
 */
#include "srs/review_summary/mk_review_summary_page.h"

#include "foundation/mk_exceptions.h"
#include "srs/review_summary/mk_daily_review_trend_chart.h"
#include "srs/review_summary/mk_review_summary_controller.h"
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A controller that answers a set summary and records the ranges asked for.
class ScriptedSummaryController final : public ReviewSummaryController
{
public:
    // The base gets empty dependencies, which is enough because the override below never uses
    // them.
    ScriptedSummaryController() : ReviewSummaryController({}) {}

    SrsReviewSummary loadSummary(ReviewSummaryRange range) const override
    {
        // Recorded before the failure check, so a query that throws is counted too.
        ranges.append(range);
        if (failure) {
            throw MkStateException(*failure);
        }
        return SrsReviewSummary(range, counts, ratings, trend, delay);
    }

    // Mutable because loadSummary() is const but still has to record its calls.
    mutable QList<ReviewSummaryRange> ranges;
    SrsReviewSummary::Counts counts;
    QMap<SrsRating, int> ratings;
    QList<SrsReviewTrendDay> trend;
    std::chrono::microseconds delay{0};
    // While this holds a text, each load throws it; reset() makes loads succeed again.
    std::optional<QString> failure;
};

class ReviewSummaryPageTest : public testing::Test
{
protected:
    // The context is installed on the window before the page is created inside it, so the page can
    // find theme and language from the start. The window owns the page through the parent link.
    ReviewSummaryPageTest()
    {
        window.resize(900, 900);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ReviewSummaryPage(&window);
        layout->addWidget(page);
        window.show();
    }
    // Pending events are delivered while the controller and the counter used by the close callback
    // still exist.
    ~ReviewSummaryPageTest() override
    {
        window.hide();
        QApplication::processEvents();
    }

    // Hands the inputs over again on each call, which also makes the page load again. Tests use
    // that to pick up changed figures. This is not QWidget::show().
    void show()
    {
        page->setInputs({&controller, [this] { ++closes; }});
        settle();
    }
    // processEvents() alone leaves out deferred deletions, so they are sent explicitly. Otherwise
    // widgets already given up could still be found by name and counted by chips() or the bar
    // checks.
    static void settle()
    {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Label → value and detail of the four tiles.
    QList<QStringList> tiles() const
    {
        // Follows the grid's own tile order, which the tests rely on when they pick a tile by
        // index. Each tile must contain all three labels under these names and types.
        QList<QStringList> found;
        for (QWidget *tile : page->metricGrid()->tiles()) {
            found.append({tile->findChild<QLabel *>(QStringLiteral("reviewSummaryTileLabel"))->text(),
                          tile->findChild<MkElidedLabel *>(QStringLiteral("reviewSummaryTileValue"))->text(),
                          tile->findChild<QLabel *>(QStringLiteral("reviewSummaryTileDetail"))->text()});
        }
        return found;
    }
    QStringList chips() const
    {
        QStringList found;
        for (QWidget *chip : page->content()->findChildren<QWidget *>(QStringLiteral("reviewSummaryRatingChip"))) {
            // The accessible name carries both rating and count, such as "Good 3", so one string
            // checks the pair.
            found.append(chip->accessibleName());
        }
        return found;
    }

    QWidget window;
    ReviewSummaryPage *page = nullptr;
    ScriptedSummaryController controller;
    int closes = 0;
};

TEST_F(ReviewSummaryPageTest, ANewPageShowsThirtyDaysAndARangeChoiceReloads)
{
    show();
    EXPECT_EQ(page->range(), ReviewSummaryRange::last30Days);
    EXPECT_EQ(controller.ranges.constLast(), ReviewSummaryRange::last30Days);
    EXPECT_TRUE(page->rangeButton(ReviewSummaryRange::last30Days)->isChecked());
    // value() returns an empty entry for a missing tile or text, so a short list shows up as a
    // failed comparison and not as an access out of range.
    EXPECT_EQ(tiles().value(0).value(2), QStringLiteral("30 days"));

    // The click alone must cause the reload; the inputs are not handed over again before the
    // checks.
    page->rangeButton(ReviewSummaryRange::last7Days)->click();
    settle();
    EXPECT_EQ(controller.ranges.constLast(), ReviewSummaryRange::last7Days);
    EXPECT_EQ(tiles().value(0), (QStringList{QStringLiteral("Reviewed"), QStringLiteral("0"),
                                            QStringLiteral("7 days")}));
    EXPECT_TRUE(page->rangeButton(ReviewSummaryRange::last7Days)->isChecked());
    EXPECT_FALSE(page->rangeButton(ReviewSummaryRange::last30Days)->isChecked());

    // Leaving the summary and coming back starts at 30 days again.
    page->hide();
    // This is the widget's own show(), undoing the hide. The fixture's show() on the next line
    // then hands over the inputs. The range was left at 7 days, so finding 30 proves it was reset.
    page->show();
    show();
    EXPECT_EQ(page->range(), ReviewSummaryRange::last30Days);
    EXPECT_EQ(controller.ranges.constLast(), ReviewSummaryRange::last30Days);
}

TEST_F(ReviewSummaryPageTest, AnEmptyWorkspaceShowsZerosEmptyBarsAndTheEmptyChart)
{
    show();
    // With nothing reviewed the rate would be 0 divided by 0; it has to appear as "0%" with the
    // detail "0/0".
    EXPECT_EQ(tiles(),
              (QList<QStringList>{
                  {QStringLiteral("Reviewed"), QStringLiteral("0"), QStringLiteral("30 days")},
                  {QStringLiteral("On schedule"), QStringLiteral("0%"), QStringLiteral("0/0")},
                  {QStringLiteral("Average delay"), QStringLiteral("On time"),
                   QStringLiteral("reviewed vs due")},
                  {QStringLiteral("All due now"), QStringLiteral("0"), QStringLiteral("0 overdue")}}));
    const QList<QWidget *> bars =
        page->content()->findChildren<QWidget *>(QStringLiteral("reviewSummaryFillBar"));
    // Without this count the loop below would pass on an empty list.
    ASSERT_EQ(bars.size(), 4);
    for (QWidget *bar : bars) {
        EXPECT_EQ(bar->property("fraction").toDouble(), 0.0);
    }
    EXPECT_EQ(chips(), (QStringList{QStringLiteral("Again 0"), QStringLiteral("Hard 0"),
                                    QStringLiteral("Good 0"), QStringLiteral("Easy 0")}));
    ASSERT_NE(page->chart(), nullptr);
    EXPECT_TRUE(page->chart()->showsEmptyText());
    EXPECT_EQ(page->chart()->emptyLabel()->text(), QStringLiteral("No review history in this range yet."));
    EXPECT_EQ(page->chart()->height(), ReviewSummaryPage::kChartHeight);
}

TEST_F(ReviewSummaryPageTest, CountsShowAsRatesDetailsChipsAndBars)
{
    // Early and on-time reviews both count as on schedule: 2 + 1 = 3 of 4, shown as "75%" and
    // "3/4". The very late one is left out.
    controller.counts.reviewedCount = 4;
    controller.counts.earlyCount = 2;
    controller.counts.onTimeCount = 1;
    controller.counts.veryLateCount = 1;
    controller.counts.dueNowCount = 5;
    controller.counts.overdueCount = 2;
    controller.ratings = {{SrsRating::good, 3}, {SrsRating::easy, 1}};
    controller.trend = {SrsReviewTrendDay(*MkDateTime::local(2025, 3, 5),
                                          {{SrsRating::good, 3}, {SrsRating::easy, 1}}, 5)};
    // Minus 48 hours is two whole days before the due time, shown as "-2d".
    controller.delay = -std::chrono::microseconds(std::chrono::hours(48));
    show();
    EXPECT_EQ(tiles().value(1), (QStringList{QStringLiteral("On schedule"), QStringLiteral("75%"),
                                            QStringLiteral("3/4")}));
    EXPECT_EQ(tiles().value(2).value(1), QStringLiteral("-2d"));
    EXPECT_EQ(tiles().value(3).value(2), QStringLiteral("2 overdue"));
    EXPECT_EQ(chips(), (QStringList{QStringLiteral("Again 0"), QStringLiteral("Hard 0"),
                                    QStringLiteral("Good 3"), QStringLiteral("Easy 1")}));
    const QList<QWidget *> bars =
        page->content()->findChildren<QWidget *>(QStringLiteral("reviewSummaryFillBar"));
    ASSERT_EQ(bars.size(), 4);
    // A bar is filled by its share of the reviewed cards: 2 early of 4 gives 0.5 for the first, 1
    // very late of 4 gives 0.25 for the last.
    EXPECT_DOUBLE_EQ(bars[0]->property("fraction").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(bars[3]->property("fraction").toDouble(), 0.25);
    EXPECT_FALSE(page->chart()->showsEmptyText());
}

TEST(ReviewSummaryFormatTest, RatesAndDelays)
{
    EXPECT_EQ(ReviewSummaryPage::formatRate(2.0 / 3), QStringLiteral("67%"));
    // One eighth is exactly 12.5 percent, so this fixes that a half rounds up.
    EXPECT_EQ(ReviewSummaryPage::formatRate(1.0 / 8), QStringLiteral("13%"));
    EXPECT_EQ(ReviewSummaryPage::formatRate(0), QStringLiteral("0%"));
    // The largest unit that fits is used and the rest is dropped towards zero: 90 minutes is "1h",
    // and both 30 and 40 hours are "1d". Less than a minute either way reads "On time", and
    // anything longer keeps its sign.
    const struct
    {
        std::chrono::microseconds delay;
        const char *text;
    } cases[] = {
        {-std::chrono::microseconds(48h), "-2d"},
        {-std::chrono::microseconds(90min), "-1h"},
        {std::chrono::microseconds(20s), "On time"},
        {-std::chrono::microseconds(59s), "On time"},
        {std::chrono::microseconds(24h) * 5 / 3, "+1d"},
        {std::chrono::microseconds(30h), "+1d"},
        {std::chrono::microseconds(90min), "+1h"},
        {std::chrono::microseconds(61s), "+1m"},
        {-std::chrono::microseconds(59min), "-59m"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(ReviewSummaryPage::formatDelay(entry.delay), QString::fromUtf8(entry.text))
            << entry.delay.count();
    }
}

TEST(ReviewSummaryControllerTest, ExcludedNotesAndFoldersAddNothing)
{
    // Declared ahead of the controller because the callback below writes to it by reference.
    QSet<QString> asked;
    ReviewSummaryController::Dependencies dependencies;
    // "exam.md" begins with the same letters as the excluded folder "ex" but is not inside it, so
    // it must survive. "ex/b.md" goes with the folder and "c.md" is excluded by name.
    dependencies.loadCardFiles = [] {
        return QList<SrsCardFileStat>{{QStringLiteral("a.md"), 1, 1},
                                      {QStringLiteral("ex/b.md"), 2, 0},
                                      {QStringLiteral("exam.md"), 1, 0},
                                      {QStringLiteral("c.md"), 3, 3}};
    };
    dependencies.loadReviewSummary = [&asked](ReviewSummaryRange range, const QSet<QString> &paths) {
        asked = paths;
        return SrsReviewSummary(range, {}, {}, {}, {});
    };
    dependencies.excludedFilePaths = [] { return QStringList{QStringLiteral("c.md")}; };
    // The folder is given with a trailing backslash while the note paths use a forward slash; the
    // two must still match.
    dependencies.excludedFolderPaths = [] { return QStringList{QStringLiteral("ex\\")}; };
    const ReviewSummaryController controller(std::move(dependencies));
    EXPECT_EQ(controller.loadSummary(ReviewSummaryRange::all).range(), ReviewSummaryRange::all);
    // Only the paths left after both exclusions may reach the query.
    EXPECT_EQ(asked, (QSet<QString>{QStringLiteral("a.md"), QStringLiteral("exam.md")}));

    // Without an index the summary is the empty one.
    EXPECT_EQ(ReviewSummaryController({}).loadSummary(ReviewSummaryRange::last7Days).reviewedCount(), 0);
}

TEST_F(ReviewSummaryPageTest, TheHeaderStacksBelow560AndTheGridFollowsItsOwnWidth)
{
    show();
    // Tests both sides of the limit: 560 is still wide, 559 is compact.
    window.resize(560, 900);
    settle();
    EXPECT_FALSE(page->isCompact());
    EXPECT_FALSE(page->header()->property("compact").toBool());
    window.resize(559, 900);
    settle();
    EXPECT_TRUE(page->isCompact());
    EXPECT_TRUE(page->header()->property("compact").toBool());
    EXPECT_NE(page->header()->findChild<QWidget *>(QStringLiteral("reviewSummaryRangeStrip")), nullptr);

    MkReviewSummaryMetricGrid *grid = page->metricGrid();
    // Each pair sits on either side of a limit, so the columns change exactly at 420 and 760.
    const struct
    {
        int width;
        int columns;
    } widths[] = {{419, 1}, {420, 2}, {759, 2}, {760, 4}};
    for (const auto &entry : widths) {
        // The grid is resized directly while the window stays at 559, which shows that its columns
        // depend on its own width. No events run inside the loop, so the page's layout does not
        // set the width back.
        grid->resize(entry.width, grid->heightForWidth(entry.width));
        EXPECT_EQ(grid->columnCount(), entry.columns) << entry.width;
        // Gaps of 12 lie between the columns: 420 wide gives (420 - 12) / 2 = 204, and 760 gives
        // (760 - 36) / 4 = 181. The tolerance of 1 covers odd widths, as 759 would need 373.5.
        const double expected = (entry.width - (entry.columns - 1) * 12.0) / entry.columns;
        EXPECT_NEAR(grid->tiles().constFirst()->width(), expected, 1.0) << entry.width;
        if (entry.columns > 1) {
            EXPECT_NEAR(grid->tiles().at(1)->x(), expected + 12, 1.0) << entry.width;
        } else {
            // With one column the second tile moves below the first instead of beside it.
            EXPECT_GT(grid->tiles().at(1)->y(), grid->tiles().constFirst()->height());
        }
    }
}

TEST_F(ReviewSummaryPageTest, TheCloseButtonCallsOnClose)
{
    show();
    ASSERT_NE(page->closeButton(), nullptr);
    EXPECT_EQ(page->closeButton()->toolTip(), QStringLiteral("Close summary"));
    page->closeButton()->click();
    EXPECT_EQ(closes, 1);
}

TEST_F(ReviewSummaryPageTest, AFailedQueryShowsItsTextInPlaceOfTheContent)
{
    controller.failure = QStringLiteral("The index is busy.");
    show();
    EXPECT_TRUE(page->errorLabel()->isVisible());
    // Checks for containment because the label may add words around the message.
    EXPECT_TRUE(page->errorLabel()->text().contains(QStringLiteral("The index is busy.")));
    EXPECT_FALSE(page->content()->isVisible());

    // The same page must recover on the next load, with the error gone and the content back.
    controller.failure.reset();
    show();
    EXPECT_FALSE(page->errorLabel()->isVisible());
    EXPECT_TRUE(page->content()->isVisible());
}

} // namespace
