/*
 * Drives the onboarding page as a user would, by button clicks, dot taps and drags, and checks
 * which step is current, which buttons show and which finishing action ran. The fixture prepares a
 * window, a view context and a store of fake pictures; makePage then builds the page, and the
 * search helpers work only after that because they start from the pointer it sets. The skip, start
 * and file access actions stay pending until a test finishes them, so the busy state in between
 * can be examined. Results that arrive later, such as loaded pictures or a finished action, are
 * awaited with qWaitFor, which keeps the event loop running.
 */
#include "onboarding/mk_onboarding_page.h"
#include "onboarding/mk_onboarding_views.h"
#include "platform/app/mk_app_assets.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Encodes a small picture in memory, so the screenshot widgets get bytes that really decode and
// the tests need no files on disk.
QByteArray onboardingTestPng()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A finishing action that counts its runs and ends when the test says so.
struct OnboardingTestAction
{
    // Counts starts, not completions: it goes up before the wait, so a second run shows at once
    // even while the first is pending.
    int runs = 0;
    // Read only after the wait, so a test may set it at any time before it calls finish().
    bool fails = false;
    // Null until the first run. Each run puts a new promise here, so finish() reaches the latest
    // run only.
    std::shared_ptr<QPromise<void>> pending;

    MkOnboardingPage::Action action()
    {
        // The coroutine reads its captured pointer through the lambda object, so both that lambda
        // and this struct must stay alive while a run is pending.
        return [this]() -> QCoro::Task<void> {
            ++runs;
            pending = std::make_shared<QPromise<void>>();
            pending->start();
            const QFuture<void> finished = pending->future();
            co_await finished;
            // Thrown after the wait, so the failure reaches whoever awaits the task and not the
            // click that started it.
            if (fails) {
                throw std::runtime_error("refused");
            }
        };
    }
    // Does nothing before the first run. The coroutine goes on when the event loop delivers the
    // end of the future, so callers wait for the page to stop being busy before they check
    // anything.
    void finish()
    {
        if (pending) {
            pending->finish();
        }
    }
};

class MkOnboardingPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare English texts, hence the fixed locale. The last argument leaves
        // animations off, so a page change is complete when click() or goToPage() returns; the one
        // test about motion turns them on itself.
        context = MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))),
                                         false);
        assets = std::make_shared<MkFakeAppAssets>();
        // Only desktop pictures are stored, under the same names that the page content must list.
        // The store is filled before makePage hands it to the page.
        const QStringList names{"markdown", "cards", "todos", "file_search", "fulltext_search",
                                "workspace"};
        for (const QString &name : names) {
            assets->setBytes(QStringLiteral("assets/onboarding/desktop/%1.png").arg(name),
                             onboardingTestPng());
        }
        window.resize(1000, 760);
    }

    // The window owns the page as its parent. A second call moves the pointer to a new page but
    // leaves the old one in the window, so a test that wants a fresh page deletes the first.
    MkOnboardingPage &makePage(bool canRequestFileAccess = false)
    {
        page = new MkOnboardingPage(skip.action(), start.action(), allow.action(),
                                    canRequestFileAccess, &window, assets);
        page->setGeometry(window.rect());
        window.show();
        // Widths and positions read by the tests count only once the window is up and its layouts
        // have run.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return *page;
    }

    // An empty name matches any name, so find<QLabel>() gives the first label in the tree. The
    // result is null when nothing matches.
    template <typename T = QPushButton>
    T *find(const QString &name = {}) const
    {
        return page->findChild<T *>(name);
    }
    // Asks whether the widget would be visible if the page were, so hidden parents in between
    // count too. A missing widget also gives false, so a test that expects false must check
    // separately that the widget exists.
    bool shown(const QString &name) const
    {
        QWidget *widget = find<QWidget>(name);
        return widget && widget->isVisibleTo(page);
    }

    QWidget window;
    MkViewContext *context = nullptr;
    std::shared_ptr<MkFakeAppAssets> assets;
    OnboardingTestAction skip;
    OnboardingTestAction start;
    OnboardingTestAction allow;
    // Null until makePage runs; find() and shown() use it without a check.
    MkOnboardingPage *page = nullptr;
};

TEST_F(MkOnboardingPageTest, ShowsTheSixPagesInOrderWithTheDesktopScreenshots)
{
    MkOnboardingPage &pages = makePage();
    const QStringList ids{"welcome", "recall", "plan", "file-search", "full-text-search",
                          "default-workspace"};
    const QStringList pictures{"markdown", "cards", "todos", "file_search", "fulltext_search",
                               "workspace"};
    ASSERT_EQ(pages.pageCount(), 6);
    for (int index = 0; index < 6; ++index) {
        const OnboardingPageContent &content = pages.content().at(index);
        EXPECT_EQ(content.id, ids[index]);
        // Step ids use hyphens and picture files underscores: index 3 pairs "file-search" with
        // "assets/onboarding/desktop/file_search.png".
        EXPECT_EQ(content.desktopScreenshots,
                  QStringList{"assets/onboarding/desktop/" + pictures[index] + ".png"});
        auto *step = find<QWidget>("onboarding-content-" + ids[index]);
        ASSERT_NE(step, nullptr) << index;
        // A screenshot's object name is a prefix plus its asset path, and the search starts at the
        // step, so a picture placed in the wrong step is not found.
        auto *screenshot =
            step->findChild<MkOnboardingScreenshot *>("onboarding-image-" + content.desktopScreenshots[0]);
        ASSERT_NE(screenshot, nullptr) << index;
        // Loading ends some time after the page is built, so the loop waits for each picture in
        // turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screenshot->loaded(); })) << index;
        EXPECT_EQ(step->accessibleName(), content.title);
    }
    EXPECT_EQ(pages.content().at(0).title, QStringLiteral("Write in Markdown"));
    // The mobile names have a space where the desktop names have an underscore, so one cannot be
    // derived from the other by changing the folder alone.
    EXPECT_EQ(pages.content().at(3).mobileScreenshots,
              QStringList{"assets/onboarding/mobile/file search.png"});
    EXPECT_EQ(pages.content().at(4).mobileScreenshots,
              QStringList{"assets/onboarding/mobile/fulltext search.png"});
    EXPECT_EQ(find("onboarding-skip")->text(), QStringLiteral("Skip"));
    EXPECT_EQ(find<QLabel>()->text(), QStringLiteral("Mnemark"));
}

TEST_F(MkOnboardingPageTest, FirstPageHasNoBackAndTheLastNoNextButTheStartButtonBelow)
{
    MkOnboardingPage &pages = makePage();
    EXPECT_FALSE(shown("onboarding-back"));
    // shown() is false for a missing button as well; this proves the button is there but hidden,
    // and guards the next line.
    ASSERT_NE(find("onboarding-back"), nullptr);
    // The slot around the hidden button keeps its full width, so the pages between the two slots
    // do not shift sideways when a button goes away.
    EXPECT_EQ(find("onboarding-back")->parentWidget()->width(), MkOnboardingPage::kSideSlotWidth);
    EXPECT_TRUE(shown("onboarding-next"));
    EXPECT_FALSE(shown("onboarding-start"));

    pages.goToPage(5);
    // Lets the layout place the newly shown start button before its position is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.currentIndex(), 5);
    EXPECT_TRUE(shown("onboarding-back"));
    EXPECT_FALSE(shown("onboarding-next"));
    EXPECT_EQ(find("onboarding-next")->parentWidget()->width(), MkOnboardingPage::kSideSlotWidth);
    ASSERT_TRUE(shown("onboarding-start"));
    QPushButton *startButton = find("onboarding-start");
    EXPECT_EQ(startButton->text(), QStringLiteral("Start using"));
    const QPoint startTop = startButton->mapTo(page, QPoint(0, 0));
    // The point 16 pixels below the dot's top, in page coordinates like startTop, so the two
    // heights can be compared although the widgets have different parents.
    const QPoint dotsBottom = find<QWidget>("onboarding-page-0")->mapTo(page, QPoint(0, 16));
    EXPECT_GE(startTop.y(), dotsBottom.y());
    EXPECT_FALSE(shown("onboarding-allow-file-access"));

    find("onboarding-back")->click();
    EXPECT_EQ(pages.currentIndex(), 4);
    EXPECT_FALSE(shown("onboarding-start"));
}

TEST_F(MkOnboardingPageTest, WithAnimationsOffNextJumpsAndTheDotsChangeAtOnce)
{
    MkOnboardingPage &pages = makePage();
    auto *first = find<MkOnboardingDot>("onboarding-page-0");
    auto *second = find<MkOnboardingDot>("onboarding-page-1");
    EXPECT_EQ(first->barWidth(), MkOnboardingDot::kActiveWidth);
    EXPECT_EQ(second->barWidth(), MkOnboardingDot::kInactiveWidth);

    find("onboarding-next")->click();

    EXPECT_EQ(pages.currentIndex(), 1);
    EXPECT_FALSE(find<MkOnboardingPager>("onboarding-pages")->animating());
    EXPECT_EQ(first->barWidth(), MkOnboardingDot::kInactiveWidth);
    EXPECT_EQ(second->barWidth(), MkOnboardingDot::kActiveWidth);
}

TEST_F(MkOnboardingPageTest, WithAnimationsOnTheNextPageSlidesIn)
{
    context->setAnimationsEnabled(true);
    MkOnboardingPage &pages = makePage();
    find("onboarding-next")->click();
    auto *pager = find<MkOnboardingPager>("onboarding-pages");
    // Checked before the event loop runs again: the slide has begun but has not reached position
    // 1.
    EXPECT_TRUE(pager->animating());
    EXPECT_LT(pager->position(), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pager->animating(); }, 2000));
    EXPECT_EQ(pages.currentIndex(), 1);
    EXPECT_DOUBLE_EQ(pager->position(), 1.0);
    // The dot's width is waited for separately, since the end of the page slide does not prove
    // that the dot has finished growing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return find<MkOnboardingDot>("onboarding-page-1")->barWidth() == 22; }, 2000));
}

TEST_F(MkOnboardingPageTest, ADotGoesToItsPage)
{
    MkOnboardingPage &pages = makePage();
    auto *dot = find<MkOnboardingDot>("onboarding-page-3");
    QTest::mouseClick(dot, Qt::LeftButton, {}, dot->rect().center());
    EXPECT_EQ(pages.currentIndex(), 3);
}

TEST_F(MkOnboardingPageTest, AMissingScreenshotShowsTheBrokenImageIcon)
{
    // An empty store takes the place of the filled one. This must come before makePage, which
    // passes the pointer on to the page.
    assets = std::make_shared<MkFakeAppAssets>();
    makePage();
    auto *screenshot =
        find<MkOnboardingScreenshot>("onboarding-image-assets/onboarding/desktop/markdown.png");
    ASSERT_NE(screenshot, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenshot->broken(); }));
    EXPECT_FALSE(screenshot->loaded());
    // A picture that failed still takes its place on the page and is not hidden.
    EXPECT_TRUE(screenshot->isVisibleTo(page));
}

TEST_F(MkOnboardingPageTest, SwipingToTheLastPageShowsTheStartButton)
{
    MkOnboardingPage &pages = makePage();
    auto *pager = find<MkOnboardingPager>("onboarding-pages");
    for (int swipe = 0; swipe < 5; ++swipe) {
        // Each swipe goes left by half the width: on a pager 800 wide, from x 600 to x 200. Five
        // of them lead from step 0 to step 5.
        const QPoint from(pager->width() * 3 / 4, pager->height() / 2);
        const QPoint to(pager->width() / 4, pager->height() / 2);
        QTest::mousePress(pager, Qt::LeftButton, {}, from);
        // Built by hand so that the left button counts as held during the move, with no button as
        // the one that changed, which is how Qt reports a drag.
        QMouseEvent move(QEvent::MouseMove, to, pager->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pager, &move);
        QTest::mouseRelease(pager, Qt::LeftButton, {}, to);
        EXPECT_EQ(pages.currentIndex(), swipe + 1);
    }
    EXPECT_TRUE(shown("onboarding-start"));
    EXPECT_FALSE(shown("onboarding-next"));

    // A short drag springs back.
    pages.goToPage(2);
    const QPoint from(pager->width() / 2, pager->height() / 2);
    // Only 20 pixels to the right, toward step 1. Both the index and the exact position must be
    // back at 2, so no part of the drag remains.
    const QPoint to(pager->width() / 2 + 20, pager->height() / 2);
    QTest::mousePress(pager, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, pager->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(pager, &move);
    QTest::mouseRelease(pager, Qt::LeftButton, {}, to);
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_DOUBLE_EQ(pager->position(), 2.0);
}

TEST_F(MkOnboardingPageTest, SkipPressedTwiceQuicklyRunsOneCompletion)
{
    makePage();
    QPushButton *skipButton = find("onboarding-skip");
    skipButton->click();
    // No event is processed between the clicks, so the page must turn busy within the first one. A
    // disabled button ignores click().
    skipButton->click();
    EXPECT_EQ(skip.runs, 1);
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(skipButton->isEnabled());
    EXPECT_FALSE(find("onboarding-next")->isEnabled());

    skip.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }));
    EXPECT_TRUE(skipButton->isEnabled());
    // Checked again after the page is free: the second press was dropped, not kept for later.
    EXPECT_EQ(skip.runs, 1);
    EXPECT_EQ(start.runs, 0);
}

TEST_F(MkOnboardingPageTest, AFailingActionEnablesTheButtonsAgain)
{
    MkOnboardingPage &pages = makePage();
    pages.goToPage(5);
    start.fails = true;
    find("onboarding-start")->click();
    EXPECT_FALSE(find("onboarding-start")->isEnabled());
    // While busy the dots ignore taps.
    auto *dot = find<MkOnboardingDot>("onboarding-page-1");
    QTest::mouseClick(dot, Qt::LeftButton, {}, dot->rect().center());
    // The tap on dot 1 left the page where it was, so the step cannot change under a running
    // action.
    EXPECT_EQ(pages.currentIndex(), 5);

    start.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pages.busy(); }));
    EXPECT_TRUE(find("onboarding-start")->isEnabled());
    EXPECT_TRUE(find("onboarding-skip")->isEnabled());
    find("onboarding-start")->click();
    // A failure leaves the page ready for another try. The count rises at the click, so the second
    // run need not finish.
    EXPECT_EQ(start.runs, 2);
}

TEST_F(MkOnboardingPageTest, FileAccessOffersGrantBesideStartUsing)
{
    MkOnboardingPage &pages = makePage(true);
    pages.goToPage(5);
    ASSERT_TRUE(shown("onboarding-allow-file-access"));
    QPushButton *grant = find("onboarding-allow-file-access");
    QPushButton *startButton = find("onboarding-start");
    EXPECT_EQ(grant->text(), QStringLiteral("Grant file access"));
    // Both buttons stand in one row, start on the left, with widths at most 2 pixels apart to
    // allow for rounding.
    EXPECT_EQ(startButton->mapTo(page, QPoint()).y(), grant->mapTo(page, QPoint()).y());
    EXPECT_LT(startButton->mapTo(page, QPoint()).x(), grant->mapTo(page, QPoint()).x());
    EXPECT_NEAR(startButton->width(), grant->width(), 2);

    grant->click();
    EXPECT_EQ(allow.runs, 1);
    // Granting access is an action of its own and does not run start as well.
    EXPECT_EQ(start.runs, 0);
    allow.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pages.busy(); }));
}

} // namespace

TEST_F(MkOnboardingPageTest, TheWorkspacePageSpeaksOfAPermissionOnlyWhereThereIsOneToGrant)
{
    const QString permission = QStringLiteral(
        "File access permission is required to access local files and folders. Otherwise, you "
        "can only access the private app workspace.");
    EXPECT_EQ(makePage(true).content().at(5).body, permission);
    // Without this the window would hold two pages, since makePage only replaces the pointer.
    delete page;
    const QString desktop = makePage(false).content().at(5).body;
    EXPECT_EQ(desktop, QStringLiteral("Choose any folder on your computer as a workspace. Your "
                                      "notes stay there as ordinary Markdown files, and you can "
                                      "add more workspaces at any time."));
    page->goToPage(5);
    // The content alone does not prove what is drawn, so the labels are searched too: one must
    // carry the desktop text and none the permission text.
    const QList<QLabel *> labels = page->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](QLabel *label) { return label->text() == desktop; }));
    EXPECT_FALSE(std::any_of(labels.begin(), labels.end(),
                             [&](QLabel *label) { return label->text() == permission; }));
}
