#include "theme/mk_app_themes.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/controls/mk_snack_bar_messenger.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QSignalSpy>
#include <QWidget>

namespace {

const QLocale kEnglish(QStringLiteral("en"));

} // namespace

TEST(MkViewContext, WidgetsFindTheContextOfTheirWindowAcrossPopupsAndDialogs)
{
    QWidget window;
    MkViewContext *context = MkViewContext::install(&window, buildBlackTheme(kEnglish), true);
    auto *child = new QWidget(&window);
    auto *grandChild = new QWidget(child);
    auto *menu = new MkPopupMenu(grandChild);
    auto *dialog = new QDialog(&window);
    auto *insideDialog = new QWidget(dialog);

    EXPECT_EQ(MkViewContext::of(&window), context);
    EXPECT_EQ(MkViewContext::of(grandChild), context);
    EXPECT_EQ(MkViewContext::of(menu), context);
    EXPECT_EQ(MkViewContext::of(insideDialog), context);

    QWidget otherWindow;
    EXPECT_EQ(MkViewContext::of(&otherWindow), nullptr);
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
    EXPECT_FALSE(MkViewContext::of(insideDialog)->animationsEnabled());
    // Installing again updates the existing context instead of adding a second one.
    EXPECT_EQ(MkViewContext::install(&window, buildBlackTheme(kEnglish), true), outer);
    EXPECT_EQ(outer->theme().brightness, MkBrightness::dark);
}

TEST(MkViewContext, ChangedFiresOnlyWhenAValueChanges)
{
    QWidget window;
    MkViewContext *context = MkViewContext::install(&window, buildLightTheme(kEnglish), true);
    QSignalSpy changed(context, &MkViewContext::changed);

    context->setAnimationsEnabled(true);
    context->setTheme(buildLightTheme(kEnglish));
    EXPECT_EQ(changed.count(), 0);

    context->setAnimationsEnabled(false);
    EXPECT_EQ(changed.count(), 1);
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
    EXPECT_EQ(child->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(child->palette().color(QPalette::WindowText),
        mkColor(buildBlackTheme(kEnglish).colorScheme.onSurface));
}

TEST(MkViewContext, EachWindowHasItsOwnMessenger)
{
    QWidget first;
    QWidget second;
    MkViewContext *a = MkViewContext::install(&first, buildLightTheme(kEnglish), true);
    MkViewContext *b = MkViewContext::install(&second, buildLightTheme(kEnglish), true);
    EXPECT_NE(&a->snackBarMessenger(), &b->snackBarMessenger());
}
