/*
 * Exercises the popup menu and its button row as real widgets: geometry, colours, and the value a
 * choice gives back. Layout tests open the menu with popup(), which returns at once, wait until it
 * is exposed and then measure it. Choice tests go through a blocking exec call, with the user's
 * actions queued on a timer beforehand, and read the optional it returns. Results noted inside
 * such a callback are kept in locals and checked after the menu has closed.
 */
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_compact_popup_menu_button_row.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWidgetAction>

namespace {

const QLocale kMenuEnglish(QStringLiteral("en"));

// Gives each test its own window, theme context and menu. The menu is a child of the window, so it
// is deleted with it.
struct Fixture {
    Fixture()
    {
        window.resize(400, 300);
        context = MkViewContext::install(&window, buildLightTheme(kMenuEnglish), true);
        menu = new MkPopupMenu(&window);
    }

    // Runs the check while the menu is open, then returns what the menu gave back.
    std::optional<QVariant> execWhileOpen(const std::function<void()> &whileOpen)
    {
        // Queued before execAt() because that call blocks until the menu closes. The menu is the
        // timer's context object, so the callback is dropped if the menu is destroyed first.
        QTimer::singleShot(0, menu, [this, whileOpen] {
            whileOpen();
            if (menu->isVisible()) {
                menu->close(); // the check did not choose anything: dismiss
            }
        });
        return menu->execAt(window.mapToGlobal(QPoint(20, 20)));
    }

    QWidget window;
    MkViewContext *context = nullptr;
    MkPopupMenu *menu = nullptr;
};

// Gives null when the action's default widget is of another class, so it suits the entries made by
// the item helpers and not a button row.
MkPopupMenuItemView *viewOf(QWidgetAction *action)
{
    return qobject_cast<MkPopupMenuItemView *>(action->defaultWidget());
}

// The fields run value, tool tip, icon, text label, enabled. The flag reaches only the first
// button, so tests of a disabled button look at index 0. The third entry has an icon and no text,
// which covers the other kind of content.
QList<MkPopupMenuButtonAction<QString>> codeRow(bool boldEnabled)
{
    return {
        {QStringLiteral("__bold__"), QStringLiteral("Bold"), std::nullopt, QStringLiteral("B"), boldEnabled},
        {QStringLiteral("__code__"), QStringLiteral("Code"), std::nullopt, QStringLiteral("</>"), true},
        {QStringLiteral("__icon__"), QStringLiteral("Icon"), QIcon(), std::nullopt, true},
    };
}

// Compares red, green and blue separately, ignores alpha and stops at the first match. With
// tolerance 3, a pixel of (103, 97, 100) matches (100, 100, 100), but (104, 100, 100) does not.
// The slack is needed because drawn text is blended and rounded.
bool containsColor(const QImage &image, const QColor &color, int tolerance)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance
                && std::abs(pixel.blue() - color.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(MkPopupMenu, ItemsAre32PixelsHighAndShowTheirLabelAsPlainText)
{
    Fixture f;
    QWidgetAction *plain = mkPopupMenuItem(f.menu, QStringLiteral("<b>Save & close</b>"), QStringLiteral("save"));
    QWidgetAction *disabled = mkPopupMenuItem(f.menu, QStringLiteral("Print"), QStringLiteral("print"), false);
    QWidgetAction *checked = mkCheckedPopupMenuItem(f.menu, 2, QStringLiteral("Note 2"), true);
    f.menu->popup(f.window.mapToGlobal(QPoint(10, 10)));
    // Entry geometry is read only after the window is exposed, when the menu has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.menu));

    for (QWidgetAction *action : {plain, disabled, checked}) {
        EXPECT_EQ(f.menu->actionGeometry(action).height(), kMkPopupMenuItemHeight);
        EXPECT_EQ(viewOf(action)->height(), kMkPopupMenuItemHeight);
    }
    QLabel *label = viewOf(plain)->label();
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>Save & close</b>"));
    // An unchecked plain item has no slot at all, unlike a checkable item whose mark is merely
    // hidden.
    EXPECT_EQ(viewOf(plain)->checkSlot(), nullptr);
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(viewOf(disabled)->label()->palette().color(QPalette::WindowText),
        mkColor(f.context->theme().disabledColor()));
    EXPECT_EQ(checked->data(), QVariant(2));
    f.menu->close();
}

TEST(MkPopupMenu, CheckedItemHasItsSlotMarkAndGap)
{
    Fixture f;
    QWidgetAction *on = mkCheckedPopupMenuItem(f.menu, 1, QStringLiteral("Active note"), true);
    QWidgetAction *off = mkCheckedPopupMenuItem(f.menu, 2, QStringLiteral("Other note"), false);
    f.menu->popup(f.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.menu));

    for (QWidgetAction *action : {on, off}) {
        MkPopupMenuItemView *view = viewOf(action);
        ASSERT_NE(view->checkSlot(), nullptr);
        EXPECT_EQ(view->checkSlot()->width(), kMkPopupMenuCheckSlotWidth);
        EXPECT_EQ(view->checkMark()->size(), QSize(kMkPopupMenuCheckMarkSize, kMkPopupMenuCheckMarkSize));
        // QRect::right() is the last column inside the rectangle, hence the extra 1. For instance,
        // a slot at x 10 with width 20 has right() 29, so a label at x 38 leaves 38 - 29 - 1 = 8
        // free columns.
        EXPECT_EQ(view->label()->x() - view->checkSlot()->geometry().right() - 1, kMkPopupMenuCheckGap);
    }
    EXPECT_TRUE(viewOf(on)->checkMark()->isVisible());
    EXPECT_FALSE(viewOf(off)->checkMark()->isVisible());
    // The labels line up whether or not the mark is shown.
    EXPECT_EQ(viewOf(on)->label()->x(), viewOf(off)->label()->x());
    // The mark is centred in its slot.
    EXPECT_EQ(viewOf(on)->checkMark()->geometry().center(), viewOf(on)->checkSlot()->rect().center());
    f.menu->close();
}

TEST(MkPopupMenu, ChoosingAnItemReturnsItsValueAndDismissingReturnsNone)
{
    Fixture f;
    mkPopupMenuItem(f.menu, QStringLiteral("Cut"), QStringLiteral("__cut__"));
    QWidgetAction *copy = mkPopupMenuItem(f.menu, QStringLiteral("Copy"), QStringLiteral("__copy__"));
    const std::optional<QVariant> chosen = f.execWhileOpen([&] {
        // The events go to the menu itself, in its own coordinates, so the choice rests on the
        // menu's handling of its entries and not on the item's widget.
        const QPoint centre = f.menu->actionGeometry(copy).center();
        QTest::mouseMove(f.menu, centre);
        QTest::mouseClick(f.menu, Qt::LeftButton, {}, centre);
    });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->toString(), QStringLiteral("__copy__"));

    // The same menu is opened a second time, so the value chosen before must not leak into a run
    // that is dismissed.
    EXPECT_EQ(f.execWhileOpen([] {}), std::nullopt);
}

TEST(MkPopupMenu, KeyboardChoosesAnItem)
{
    Fixture f;
    mkPopupMenuItem(f.menu, QStringLiteral("Cut"), QStringLiteral("__cut__"));
    mkPopupMenuItem(f.menu, QStringLiteral("Copy"), QStringLiteral("__copy__"));
    const std::optional<QVariant> chosen = f.execWhileOpen([&] {
        // The menu opens with no active entry: the first Down reaches Cut, the second Copy, and
        // Return takes Copy.
        QTest::keyClick(f.menu, Qt::Key_Down);
        QTest::keyClick(f.menu, Qt::Key_Down);
        QTest::keyClick(f.menu, Qt::Key_Return);
    });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->toString(), QStringLiteral("__copy__"));
}

TEST(MkCompactPopupMenuButtonRow, ButtonsAre32Square)
{
    Fixture f;
    auto *row = new MkCompactPopupMenuButtonRow<QString>(codeRow(true), f.menu);
    f.menu->addAction(row);
    f.menu->popup(f.window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.menu));

    EXPECT_EQ(f.menu->actionGeometry(row).height(), 32);
    const QList<MkCompactPopupMenuButton *> buttons = row->buttons();
    ASSERT_EQ(buttons.size(), 3);
    // The buttons must start at 0, 32 and 64, which leaves no room for a margin before the first
    // one either.
    int expectedX = 0;
    for (MkCompactPopupMenuButton *button : buttons) {
        EXPECT_EQ(button->size(), QSize(32, 32));
        EXPECT_EQ(button->x(), expectedX); // no padding between buttons
        expectedX += 32;
    }
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Code"));
    const QFont font = buttons[1]->labelFont();
    EXPECT_EQ(font.families().first(), QStringLiteral("monospace"));
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), 600);
    EXPECT_EQ(buttons[1]->contentColor(), mkColor(f.context->theme().colorScheme.onSurfaceVariant));
    EXPECT_EQ(buttons[2]->iconSize(), QSize(18, 18));
    EXPECT_EQ(row->actions()[1].label, QStringLiteral("</>"));
    f.menu->close();
}

TEST(MkCompactPopupMenuButtonRow, EnabledButtonClosesTheMenuWithItsValue)
{
    Fixture f;
    auto *row = new MkCompactPopupMenuButtonRow<QString>(codeRow(true), f.menu);
    f.menu->addAction(row);
    mkPopupMenuItem(f.menu, QStringLiteral("Paste"), QStringLiteral("__paste__"));
    bool closedByButton = false;
    // The lambda is called on the spot; it lets the timer be armed before the blocking call while
    // the result stays const. execAs is used in place of the fixture's helper so that the typed
    // result is covered.
    const std::optional<QString> chosen = [&] {
        QTimer::singleShot(0, f.menu, [&] {
            QTest::mouseClick(row->buttons()[1], Qt::LeftButton);
            // Read straight after the click and before the fallback close, so it is true only if
            // the button itself hid the menu without a further event loop turn.
            closedByButton = !f.menu->isVisible();
            if (f.menu->isVisible()) {
                f.menu->close();
            }
        });
        return f.menu->execAs<QString>(f.window.mapToGlobal(QPoint(20, 20)));
    }();
    EXPECT_TRUE(closedByButton);
    EXPECT_EQ(chosen, QStringLiteral("__code__"));
}

TEST(MkCompactPopupMenuButtonRow, DisabledButtonDoesNothingAndTheMenuStaysOpen)
{
    Fixture f;
    auto *row = new MkCompactPopupMenuButtonRow<QString>(codeRow(false), f.menu);
    f.menu->addAction(row);
    // A wide entry makes the menu wider than the row.
    mkPopupMenuItem(f.menu, QStringLiteral("An entry much wider than the row"), QStringLiteral("__wide__"));
    // Starts as false, so the test also fails if the callback never gets to the end.
    bool stayedOpen = false;
    QImage drawn;
    const std::optional<QVariant> chosen = f.execWhileOpen([&] {
        MkCompactPopupMenuButton *bold = row->buttons()[0];
        EXPECT_FALSE(bold->isEnabled());
        // Even with the row as the active entry (reached by the keyboard), a press on a
        // disabled button must not reach the menu, which would trigger the row and close.
        f.menu->setActiveAction(row);
        QTest::mouseClick(bold, Qt::LeftButton);
        // The click before this one hits the centre, the default of QTest; this one hits a corner,
        // away from the label.
        QTest::mouseClick(bold, Qt::LeftButton, {}, QPoint(2, 2));
        // Nor does a click on the row's entry beside the buttons, or Return on the row.
        const QRect entry = f.menu->actionGeometry(row);
        // The entry spans the menu's width while three buttons cover only 96 pixels, so a point by
        // its right edge lies outside them.
        QTest::mouseClick(f.menu, Qt::LeftButton, {}, QPoint(entry.right() - 1, entry.center().y()));
        QTest::keyClick(f.menu, Qt::Key_Return);
        stayedOpen = f.menu->isVisible();
        // Grabbed while the menu is open, because the colours are compared only after the exec
        // call has returned.
        drawn = bold->grab().toImage();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(chosen, std::nullopt);

    // The label is drawn in the disabled colour (blended onto the menu's surface).
    const MkThemeData theme = f.context->theme();
    EXPECT_EQ(row->buttons()[0]->contentColor(), mkColor(theme.disabledColor()));
    const QColor surface = mkColor(theme.colorScheme.surfaceContainer);
    const QColor ink = mkColor(theme.colorScheme.onSurface);
    // 0x61 is 97, so alpha is about 0.38. A surface channel of 240 under an ink channel of 29
    // gives 240 * 0.62 + 29 * 0.38, which rounds to 160.
    const double alpha = 0x61 / 255.0;
    const QColor blended(qRound(surface.red() * (1 - alpha) + ink.red() * alpha),
        qRound(surface.green() * (1 - alpha) + ink.green() * alpha),
        qRound(surface.blue() * (1 - alpha) + ink.blue() * alpha));
    EXPECT_TRUE(containsColor(drawn, blended, 3));
    // Finding the enabled colour would mean that the label was painted without regard to the
    // disabled state.
    EXPECT_FALSE(containsColor(drawn, mkColor(theme.colorScheme.onSurfaceVariant), 3));
}

TEST(MkPopupMenu, OpensWithoutMenuEffectsWhenAnimationsAreOff)
{
    Fixture f;
    f.context->setAnimationsEnabled(false);
    // Effect settings belong to the whole application, so the old values are kept and put back at
    // the end for the tests that follow.
    const bool general = QApplication::isEffectEnabled(Qt::UI_General);
    const bool animateMenu = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
    // Qt reports a single effect as enabled only while UI_General is on too, so both are switched
    // on to make the later check meaningful.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
    ASSERT_TRUE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu));
    mkPopupMenuItem(f.menu, QStringLiteral("Cut"), QStringLiteral("__cut__"));
    // Starts as true so that a callback that never ran cannot pass for a disabled effect.
    bool effectWhileOpen = true;
    f.execWhileOpen([&] { effectWhileOpen = QApplication::isEffectEnabled(Qt::UI_AnimateMenu); });
    EXPECT_FALSE(effectWhileOpen);
    EXPECT_TRUE(QApplication::isEffectEnabled(Qt::UI_AnimateMenu)); // restored
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, animateMenu);
    QApplication::setEffectEnabled(Qt::UI_General, general);
}
