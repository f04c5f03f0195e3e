/*
 * Checks how the messenger queues snack bars, times them out and places the visible one.
 * showSnackBar() returns a controller for each bar; the first becomes current and later ones wait
 * until it closes. Tests watch the controller's closed signal and the messenger's current and
 * queued bars, either straight after a call or while spinning the event loop. Long durations are
 * used where a timeout must not interfere, short ones where the timeout is the subject.
 */
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// Without transitions a bar comes and goes at once, so tests can read the messenger's state right
// after a call.
const MkAnimationStyle kInstant = MkAnimationStyle::noAnimation();

struct SnackBarFixture {
    SnackBarFixture()
    {
        window.resize(480, 320);
        context = MkViewContext::install(&window, buildBlackTheme(QLocale(QStringLiteral("en"))), true);
    }
    MkSnackBarMessenger &messenger() { return context->snackBarMessenger(); }

    QWidget window;
    MkViewContext *context = nullptr;
};

} // namespace

TEST(MkSnackBarMessenger, ShowsOneBarAtATimeInOrder)
{
    SnackBarFixture f;
    MkSnackBarController *a = f.messenger().showSnackBar({QStringLiteral("a"), 30ms}, kInstant);
    MkSnackBarController *b = f.messenger().showSnackBar({QStringLiteral("b"), 30ms}, kInstant);
    // Attaching the spy after both calls loses nothing: the 30 ms timeout needs the event loop,
    // which first runs in qWaitFor below.
    QSignalSpy aClosed(a, &MkSnackBarController::closed);
    EXPECT_EQ(f.messenger().currentSnackBar(), a);
    EXPECT_EQ(f.messenger().queuedSnackBars(), QList<MkSnackBarController *>{b});

    // The first bar's time runs out and the next one follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return aClosed.count() == 1; }, 2000));
    EXPECT_EQ(f.messenger().currentSnackBar(), b);
    EXPECT_TRUE(f.messenger().queuedSnackBars().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.messenger().currentSnackBar() == nullptr; }, 2000));
    EXPECT_EQ(f.messenger().currentView(), nullptr);
}

TEST(MkSnackBarMessenger, AnimatedBarFadesInAndOut)
{
    SnackBarFixture f;
    MkSnackBarController *a = f.messenger().showSnackBar({QStringLiteral("a"), 20ms}, MkAnimationStyle{40ms, 40ms});
    QSignalSpy closed(a, &MkSnackBarController::closed);
    // The bar needs 20 ms on show plus up to 40 ms for each transition; the 2000 ms limit only
    // bounds a failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 2000));
    EXPECT_EQ(f.messenger().currentSnackBar(), nullptr);
}

TEST(MkSnackBarMessenger, ClearDropsTheQueueAndRemoveTakesTheCurrentBarAtOnce)
{
    SnackBarFixture f;
    MkSnackBarController *a = f.messenger().showSnackBar({QStringLiteral("a"), 10s}, MkAnimationStyle{250ms, 250ms});
    MkSnackBarController *b = f.messenger().showSnackBar({QStringLiteral("b"), 10s});
    MkSnackBarController *c = f.messenger().showSnackBar({QStringLiteral("c"), 10s});
    QSignalSpy bClosed(b, &MkSnackBarController::closed);
    QSignalSpy cClosed(c, &MkSnackBarController::closed);

    f.messenger().clearSnackBars();
    // Queued bars report closed within the call although they were never shown, while the bar on
    // screen is still current when the call returns.
    EXPECT_EQ(bClosed.count(), 1);
    EXPECT_EQ(cClosed.count(), 1);
    EXPECT_EQ(f.messenger().currentSnackBar(), a);

    QSignalSpy aClosed(a, &MkSnackBarController::closed);
    // A guarded pointer is needed because removal may delete the view at once or only hide it;
    // either is accepted below.
    QPointer<QWidget> view = f.messenger().currentView();
    f.messenger().removeCurrentSnackBar();
    EXPECT_EQ(aClosed.count(), 1); // no exit animation to wait for
    EXPECT_TRUE(view.isNull() || !view->isVisible());
    EXPECT_EQ(f.messenger().currentSnackBar(), nullptr);

    // Removing the current bar lets the next queued one show.
    MkSnackBarController *d = f.messenger().showSnackBar({QStringLiteral("d"), 10s}, kInstant);
    MkSnackBarController *e = f.messenger().showSnackBar({QStringLiteral("e"), 10s}, kInstant);
    f.messenger().removeCurrentSnackBar();
    EXPECT_NE(f.messenger().currentSnackBar(), d);
    EXPECT_EQ(f.messenger().currentSnackBar(), e);
}

TEST(MkSnackBarMessenger, BarShowsItsTextPlainAtTheBottomInInverseColours)
{
    SnackBarFixture f;
    // Qt delivers resize events at once only to a visible widget, and the resize check at the end
    // depends on that.
    f.window.show();
    f.messenger().showSnackBar({QStringLiteral("<b>Could not save config</b>"), 10s}, kInstant);
    QWidget *view = f.messenger().currentView();
    ASSERT_NE(view, nullptr);
    auto *label = view->findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Could not save config</b>"));
    // bottom() is the last row inside the bar, so a 12 pixel margin in a window 320 high gives 320
    // - 12 - 1 = 307.
    EXPECT_EQ(view->geometry().bottom(), f.window.height() - 12 - 1);
    // Halving odd widths drops half a pixel, so the two centres may differ by one.
    EXPECT_LE(std::abs(view->x() + view->width() / 2 - f.window.width() / 2), 1);
    const MkThemeData theme = f.context->theme();
    EXPECT_EQ(view->palette().color(QPalette::Window), mkColor(theme.colorScheme.inverseSurface));

    // No event loop turn follows, so the bar has to move during the resize itself, to 400 - 12 - 1
    // = 387.
    f.window.resize(640, 400);
    EXPECT_EQ(view->geometry().bottom(), 400 - 12 - 1);
}
