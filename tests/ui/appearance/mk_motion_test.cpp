/*
 * Follows the animation setting from a motion mode and a platform flag, through a view context, to
 * durations, animation styles and snack bars. A widget takes the setting from the context
 * installed on its window; without one, the platform appearance passed in decides. Snack bars add
 * state: the first bar shown through MkMotion, or the first after the setting changed, clears the
 * messenger, and later ones join its queue.
 */
#include "theme/mk_app_themes.h"
#include "theme/mk_motion_mode.h"
#include "ui/appearance/mk_motion.h"
#include "ui/appearance/mk_platform_appearance.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QGraphicsEffect>
#include <QSignalSpy>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

const QLocale kEnglish(QStringLiteral("en"));

// Ten seconds is far longer than the test runs, so no bar should expire and advance the queue by
// itself.
MkSnackBar bar(const char *text)
{
    return MkSnackBar{QString::fromLatin1(text), 10s};
}

// The placeholder turns a missing bar into a readable mismatch instead of a null dereference.
QString textOf(const MkSnackBarController *controller)
{
    return controller != nullptr ? controller->snackBar().text : QStringLiteral("<none>");
}

} // namespace

TEST(MkMotion, ModeAndPlatformFlagDecideDurationAndStyle)
{
    // The mode system follows the platform flag, while enabled overrides it: with platformDisables
    // true, system gives no animation and enabled still animates.
    struct Case {
        MkMotionMode mode;
        bool platformDisables;
        bool animated;
    };
    const Case cases[] = {
        {MkMotionMode::system, true, false},
        {MkMotionMode::system, false, true},
        {MkMotionMode::enabled, true, true},
        {MkMotionMode::enabled, false, true},
        {MkMotionMode::disabled, false, false},
    };
    for (const Case &c : cases) {
        MkFakePlatformAppearance platform(MkBrightness::light, c.platformDisables);
        QWidget window;
        MkViewContext::install(
            &window, buildLightTheme(kEnglish), mkAnimationsEnabledFor(c.mode, platform.disableAnimations()));
        // The context sits on the window, so asking through a child shows that the lookup climbs
        // to the parent.
        auto *view = new QWidget(&window);
        const std::string label = toCode(c.mode).toStdString() + (c.platformDisables ? " disables" : " allows");
        EXPECT_EQ(MkMotion::animationsEnabledOf(view), c.animated) << label;
        // The requested duration comes back unchanged or becomes zero; nothing in between is
        // expected.
        EXPECT_EQ(MkMotion::durationOf(view, 180ms), c.animated ? 180ms : 0ms) << label;
        if (c.animated) {
            EXPECT_EQ(MkMotion::animationStyleOf(view), std::nullopt) << label;
        } else {
            EXPECT_EQ(MkMotion::animationStyleOf(view), MkAnimationStyle::noAnimation()) << label;
        }
    }
}

TEST(MkMotion, WithoutContextThePlatformFlagDecides)
{
    QWidget orphan;
    EXPECT_FALSE(MkMotion::animationsEnabledOf(&orphan, MkFakePlatformAppearance(MkBrightness::light, true)));
    EXPECT_TRUE(MkMotion::animationsEnabledOf(&orphan, MkFakePlatformAppearance(MkBrightness::light, false)));
    // The context wins over the platform.
    QWidget window;
    MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    EXPECT_TRUE(MkMotion::animationsEnabledOf(&window, MkFakePlatformAppearance(MkBrightness::light, true)));
}

TEST(MkMotion, FirstSnackBarClearsTheMessengerThenBarsQueueUntilTheFlagChanges)
{
    QWidget window;
    window.resize(480, 320);
    MkViewContext *context = MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    MkSnackBarMessenger &messenger = context->snackBarMessenger();

    // Bars shown directly on the messenger, before any through MkMotion.
    QPointer<MkSnackBarController> earlier = messenger.showSnackBar(bar("earlier"));
    QPointer<MkSnackBarController> queuedEarlier = messenger.showSnackBar(bar("queued earlier"));
    // The messenger may delete views and controllers when it is cleared; a QPointer then reads as
    // null, which the visibility check below allows for.
    QPointer<QWidget> earlierView = messenger.currentView();
    QSignalSpy earlierClosed(earlier.data(), &MkSnackBarController::closed);
    QSignalSpy queuedEarlierClosed(queuedEarlier.data(), &MkSnackBarController::closed);
    // The bar "earlier" is the current one and is not counted in the queue, which leaves one
    // entry.
    ASSERT_EQ(messenger.queuedSnackBars().size(), 1);

    // Nothing has gone through MkMotion on this messenger yet, so this call clears it. The bar
    // that was still waiting must report closed as well, so that nobody holding its controller
    // waits forever.
    MkSnackBarController *first = MkMotion::showSnackBar(&window, bar("first"));
    EXPECT_EQ(textOf(messenger.currentSnackBar()), QStringLiteral("first"));
    EXPECT_TRUE(messenger.queuedSnackBars().isEmpty());
    EXPECT_EQ(earlierClosed.count(), 1);
    EXPECT_EQ(queuedEarlierClosed.count(), 1);
    // Removed at once, not faded out.
    EXPECT_TRUE(earlierView.isNull() || !earlierView->isVisible());
    ASSERT_NE(messenger.currentView(), nullptr);
    EXPECT_NE(messenger.currentView()->graphicsEffect(), nullptr); // fades in
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(messenger.currentAnimationStyle(), (MkAnimationStyle{250ms, 250ms}));

    // The setting is the same as for the previous bar, so this one waits and the current
    // controller stays the same object.
    MkSnackBarController *second = MkMotion::showSnackBar(&window, bar("second"));
    EXPECT_EQ(messenger.currentSnackBar(), first);
    EXPECT_EQ(messenger.queuedSnackBars(), QList<MkSnackBarController *>{second});

    // Changing the setting does not have to touch the bars on its own; it is the next showSnackBar
    // that drops "first" and "second", so "third" appears at once instead of waiting behind an
    // animated bar.
    context->setAnimationsEnabled(false);
    MkMotion::showSnackBar(&window, bar("third"));
    EXPECT_EQ(textOf(messenger.currentSnackBar()), QStringLiteral("third"));
    EXPECT_TRUE(messenger.queuedSnackBars().isEmpty());
    ASSERT_NE(messenger.currentView(), nullptr);
    EXPECT_EQ(messenger.currentView()->graphicsEffect(), nullptr); // appears without animation
    EXPECT_EQ(messenger.currentAnimationStyle(), MkAnimationStyle::noAnimation());

    // The setting has not changed since "third", so the queue is kept again: one change leads to
    // one clearing.
    MkSnackBarController *fourth = MkMotion::showSnackBar(&window, bar("fourth"));
    EXPECT_EQ(textOf(messenger.currentSnackBar()), QStringLiteral("third"));
    EXPECT_EQ(messenger.queuedSnackBars(), QList<MkSnackBarController *>{fourth});
}

TEST(MkMotion, SnackBarWithoutContextShowsNothing)
{
    QWidget orphan;
    // Without a context there is no messenger to show the bar on, so callers must expect a null
    // controller.
    EXPECT_EQ(MkMotion::showSnackBar(&orphan, bar("lost")), nullptr);
}
