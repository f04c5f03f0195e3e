/*
 * Checks the context installed on a window: how widgets find it through their parents, when it
 * reports a change, how it colours the window and how it moves from one theme to the next. Unshown
 * windows and windows with animations off take a theme at once, which most tests here use to read
 * the result directly. The blending test needs a shown window and a hand-driven clock, which must
 * be in place before the transition starts.
 */
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

const QLocale kEnglish(QStringLiteral("en"));

// The window's context in the light theme, the window shown.
MkViewContext *showInLightWindow(QWidget &window, bool animationsEnabled)
{
    window.resize(100, 100);
    MkViewContext *context =
        MkViewContext::install(&window, buildLightTheme(kEnglish), animationsEnabled);
    window.show();
    return context;
}

} // namespace

TEST(MkViewContext, WidgetsFindTheContextOfTheirWindowAcrossPopupsAndDialogs)
{
    QWidget window;
    MkViewContext *context = MkViewContext::install(&window, buildBlackTheme(kEnglish), true);
    auto *child = new QWidget(&window);
    auto *grandChild = new QWidget(child);
    auto *menu = new MkPopupMenu(grandChild);
    // A QDialog is a window of its own, so insideDialog->window() stops at the dialog, which has
    // no context here. The lookup has to go on to the dialog's parent to find the outer one.
    auto *dialog = new QDialog(&window);
    auto *insideDialog = new QWidget(dialog);

    EXPECT_EQ(MkViewContext::of(&window), context);
    EXPECT_EQ(MkViewContext::of(grandChild), context);
    EXPECT_EQ(MkViewContext::of(menu), context);
    EXPECT_EQ(MkViewContext::of(insideDialog), context);

    QWidget otherWindow;
    EXPECT_EQ(MkViewContext::of(&otherWindow), nullptr);
    // A null widget is a valid question with a null answer, so callers need no check of their own
    // before asking.
    EXPECT_EQ(MkViewContext::of(nullptr), nullptr);
    // Without a context, the light theme.
    EXPECT_EQ(MkViewContext::themeOf(&otherWindow).brightness, MkBrightness::light);
    EXPECT_EQ(MkViewContext::themeOf(grandChild).brightness, MkBrightness::dark);
}

TEST(MkViewContext, NearestWindowWins)
{
    QWidget window;
    MkViewContext *outer = MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    auto *dialog = new QDialog(&window);
    MkViewContext *inner = MkViewContext::install(dialog, buildBlackTheme(kEnglish), false);
    auto *insideDialog = new QWidget(dialog);
    EXPECT_NE(outer, inner);
    EXPECT_EQ(MkViewContext::of(insideDialog), inner);
    // The inner context was installed with animations off and the outer one with them on, so the
    // flag also shows which of the two answered.
    EXPECT_FALSE(MkViewContext::of(insideDialog)->animationsEnabled());
    // Installing again updates the existing context instead of adding a second one.
    EXPECT_EQ(MkViewContext::install(&window, buildBlackTheme(kEnglish), true), outer);
    // The window was never shown, so the black theme is in force at once although animations are
    // on.
    EXPECT_EQ(outer->theme().brightness, MkBrightness::dark);
}

TEST(MkViewContext, ChangedFiresOnlyWhenAValueChanges)
{
    QWidget window;
    MkViewContext *context = MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    QSignalSpy changed(context, &MkViewContext::changed);

    context->setAnimationsEnabled(true);
    // This theme is a second object with equal contents, so the context has to compare themes by
    // value; comparing addresses would count a change.
    context->setTheme(buildLightTheme(kEnglish));
    EXPECT_EQ(changed.count(), 0);

    context->setAnimationsEnabled(false);
    EXPECT_EQ(changed.count(), 1);
    // With animations off the new theme arrives in one step and adds exactly one signal. A blend
    // would signal at its steps too and make the count depend on time.
    context->setTheme(buildBlackTheme(kEnglish));
    EXPECT_EQ(changed.count(), 2);

    // The context never looks inside the catalogue, so any distinct address stands in for one.
    const int storage = 0;
    const auto *catalogue = reinterpret_cast<const AppLocalizations *>(&storage);
    context->setLocalizations(catalogue);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(context->localizations(), catalogue);
    context->setLocalizations(catalogue);
    EXPECT_EQ(changed.count(), 3);
    // Null is a value like the others: going from a catalogue to none is a change, so the count
    // rises from 3 to 4.
    context->setLocalizations(nullptr);
    EXPECT_EQ(changed.count(), 4);
}

TEST(MkViewContext, AppliesTheThemeToItsWindow)
{
    QWidget window;
    auto *child = new QWidget(&window);
    MkViewContext *context = MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    context->setTheme(buildBlackTheme(kEnglish));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0, 0, 0));
    // The child has no palette of its own and gets the window's colours through Qt's palette
    // inheritance, so the context needs to set only the window.
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(child->palette().color(QPalette::WindowText),
        mkColor(buildBlackTheme(kEnglish).colorScheme.onSurface));
}

// Qt's animations stepped by hand, so a test sees each step whatever the machine's load.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    // Installing makes this the driver for the animations of the current thread; the destructor
    // takes it out again so that later tests run on Qt's own timing.
    ManualAnimationDriver() { install(); }
    ~ManualAnimationDriver() override { uninstall(); }

    // Qt reads the animation time from here, so it stands still until a test moves it.
    qint64 elapsed() const override { return m_elapsed; }
    void advanceBy(qint64 milliseconds)
    {
        // The time has to rise before advance(), because advance() makes the running animations
        // read elapsed(). In the other order each step would show the time of the step before.
        m_elapsed += milliseconds;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

// A shown window with animations on blends into a new theme over 200 ms: each step is a theme
// between the old and the new one, and the last is the new theme itself.
TEST(MkViewContext, AThemeChangeOfAShownWindowBlendsIntoTheNewTheme)
{
    // Declared before the window, so the driver is installed before an animation can start and is
    // removed only after the window is gone.
    ManualAnimationDriver clock;
    QWidget window;
    MkViewContext *context = showInLightWindow(window, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const MkThemeData light = buildLightTheme(kEnglish);
    const MkThemeData black = buildBlackTheme(kEnglish);
    QSignalSpy changed(context, &MkViewContext::changed);

    context->setTheme(black);
    // While a transition runs, targetTheme() already gives the new theme and theme() gives what is
    // on screen now.
    EXPECT_EQ(context->targetTheme(), black);
    EXPECT_TRUE(context->isThemeTransitionRunning());
    EXPECT_EQ(context->theme(), light) << "nothing has moved before the first step";
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents(); // the animation timer takes the new animation
    }

    // Text is dark on the light theme and light on the black one, so its lightness has to rise
    // during the blend and serves as the measure of progress.
    const int from = mkColor(light.colorScheme.onSurface).lightness();
    const int to = mkColor(black.colorScheme.onSurface).lightness();
    int last = from;
    // The steps reach 50, 100 and 150 ms of the 200 ms, so each must lie strictly between the two
    // themes.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        clock.advanceBy(50);
        const int shown = mkColor(context->theme().colorScheme.onSurface).lightness();
        EXPECT_GT(shown, last) << "each step nearer the new theme";
        EXPECT_LT(shown, to);
        EXPECT_EQ(window.palette().color(QPalette::WindowText),
                  mkColor(context->theme().colorScheme.onSurface))
            << "the window shows the step";
        last = shown;
    }
    // At least one signal for each of the three steps; views repaint on this signal and would
    // otherwise miss the colours in between.
    EXPECT_GE(changed.count(), 3);
    // This brings the time to 150 + 100 = 250 ms, past the end at 200 ms. The overshoot has to
    // land exactly on the black theme.
    clock.advanceBy(100);
    EXPECT_FALSE(context->isThemeTransitionRunning());
    EXPECT_EQ(context->theme(), black);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0, 0, 0));
}

TEST(MkViewContext, WithoutAnimationsOrWhenTurnedOffATransitionEndsAtOnce)
{
    QWidget window;
    MkViewContext *context = showInLightWindow(window, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    context->setTheme(buildBlackTheme(kEnglish));
    EXPECT_FALSE(context->isThemeTransitionRunning());
    EXPECT_EQ(context->theme(), buildBlackTheme(kEnglish));

    context->setAnimationsEnabled(true);
    context->setTheme(buildLightTheme(kEnglish));
    EXPECT_TRUE(context->isThemeTransitionRunning());
    // No animation step has run since the transition began, so the light theme expected below can
    // come only from a jump to the target. Stopping where the blend stood would leave the window
    // black.
    context->setAnimationsEnabled(false);
    EXPECT_FALSE(context->isThemeTransitionRunning());
    EXPECT_EQ(context->theme(), buildLightTheme(kEnglish));
}

TEST(MkViewContext, EachWindowHasItsOwnMessenger)
{
    QWidget first;
    QWidget second;
    MkViewContext *a = MkViewContext::install(&first, buildLightTheme(kEnglish), true);
    MkViewContext *b = MkViewContext::install(&second, buildLightTheme(kEnglish), true);
    // The accessor returns a reference, so the addresses tell whether the two windows share one
    // messenger.
    EXPECT_NE(&a->snackBarMessenger(), &b->snackBarMessenger());
}
