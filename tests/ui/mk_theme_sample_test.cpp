/*
 * Paints the sample window in the light and the black theme and compares single pixels with the
 * theme's colours. The window reports where each part lies, and the sample points are chosen to
 * miss text, borders and rounded corners. A popup menu of the same window is then checked in the
 * same way. Captures are written to disk only when a folder is set in the environment.
 */
#include "mk_theme_sample_window.h"

#include "theme/mk_app_themes.h"
#include "ui/controls/mk_compact_popup_menu_button_row.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

namespace {

// Set MK_SCREENSHOT_DIR to keep the captures (run under Xvfb with QT_QPA_PLATFORM=xcb to see
// the real fonts).
void keepSample(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR");
    // Without a folder nothing is written, so an ordinary run leaves no files behind.
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name);
    }
}

// Samples the middle of an area, which suits plain fills; areas with text in them need a chosen
// point instead.
QColor pixel(const QImage &image, const QRect &area)
{
    return image.pixelColor(area.center());
}

} // namespace

TEST(MkThemeSample, BothThemesDrawTheirColours)
{
    const QLocale english(QStringLiteral("en"));
    for (const MkThemeData &theme : {buildLightTheme(english), buildBlackTheme(english)}) {
        const bool dark = theme.brightness == MkBrightness::dark;
        MkThemeSampleWindow window;
        // Installed before the window is shown, so the first paint already finds the theme.
        MkViewContext::install(&window, theme, true);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Grabbing paints the window, and that paint also records the boxes of the note, so areas
        // must be read afterwards.
        const QImage image = window.grab().toImage();
        keepSample(image, dark ? QStringLiteral("theme_black.png") : QStringLiteral("theme_light.png"));

        const AppColors colors = theme.appColors();
        const MkThemeSampleWindow::Areas areas = window.areas();
        // Moving the top down by 200 puts the sample lower in the panel. At a height of 640 the
        // point is at y 423, while the last label ends at 245.
        EXPECT_EQ(pixel(image, areas.sidePanel.adjusted(0, 200, 0, 0)), mkColor(colors.sidePanelBackground));
        EXPECT_EQ(pixel(image, areas.dividerLine), mkColor(colors.dividerLine));
        // The left edge of the divider is used because its centre carries the one pixel line.
        EXPECT_EQ(image.pixelColor(areas.divider.topLeft() + QPoint(0, 100)), mkColor(colors.dividerBackground));
        EXPECT_EQ(pixel(image, areas.activeTabIndicator), mkColor(colors.activeTabIndicator));
        // Near the corner the page has no text or swatches.
        EXPECT_EQ(image.pixelColor(areas.page.bottomRight() - QPoint(4, 4)), mkColor(theme.pageBackground));
        // Eight pixels in from the corner clears both the border and the rounding.
        EXPECT_EQ(image.pixelColor(areas.codeBlock.bottomRight() - QPoint(8, 8)), mkColor(colors.codeBlockBackground));
        // The border is one pixel wide, so the sample sits exactly on the left edge, halfway down
        // and away from the corners.
        EXPECT_EQ(image.pixelColor(areas.codeBlock.left(), areas.codeBlock.center().y()), mkColor(colors.blockBorder));
        // Close to the right end the row text is over, and four pixels keep clear of the table
        // outline.
        EXPECT_EQ(image.pixelColor(areas.tableFirstRow.right() - 4, areas.tableFirstRow.center().y()),
            mkColor(colors.tableStripeBackground));
        // The second row has no stripe, so the page shows through.
        EXPECT_EQ(image.pixelColor(areas.tableSecondRow.right() - 4, areas.tableSecondRow.center().y()),
            mkColor(theme.pageBackground));
        // The code text starts four pixels in, so this point meets the fill alone.
        EXPECT_EQ(image.pixelColor(areas.inlineCode.topLeft() + QPoint(2, 2)), mkColor(colors.inlineCodeBackground));
        EXPECT_EQ(image.pixelColor(areas.statusBar.bottomRight() - QPoint(2, 2)), mkColor(colors.statusBarBackground));

        // A popup menu of the window takes the theme too.
        auto *menu = new MkPopupMenu(&window);
        auto *row = new MkCompactPopupMenuButtonRow<QString>(
            {{QStringLiteral("__bold__"), QStringLiteral("Bold"), std::nullopt, QStringLiteral("B"), true},
                {QStringLiteral("__code__"), QStringLiteral("Code"), std::nullopt, QStringLiteral("</>"), true},
                {QStringLiteral("__strike__"), QStringLiteral("Strike"), std::nullopt, QStringLiteral("S"), false}},
            menu);
        menu->addAction(row);
        mkPopupMenuItem(menu, QStringLiteral("Cut"), QStringLiteral("__cut__"));
        mkPopupMenuItem(menu, QStringLiteral("Paste"), QStringLiteral("__paste__"), false);
        menu->addSeparator();
        mkCheckedPopupMenuItem(menu, 1, QStringLiteral("Welcome.md"), true);
        mkCheckedPopupMenuItem(menu, 2, QStringLiteral("Notes.md"), false);
        menu->popup(window.mapToGlobal(QPoint(300, 200)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage menuImage = menu->grab().toImage();
        keepSample(menuImage, dark ? QStringLiteral("menu_black.png") : QStringLiteral("menu_light.png"));
        // Six pixels in from the right edge the plain menu background is expected.
        EXPECT_EQ(menuImage.pixelColor(menuImage.width() - 6, menuImage.height() / 2),
            mkColor(theme.colorScheme.surfaceContainer));
        menu->close();
    }
}
