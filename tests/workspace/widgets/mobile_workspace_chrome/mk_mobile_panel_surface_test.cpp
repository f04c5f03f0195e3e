/*
 * Places panels in a MobilePanelSurface of 300 by 800 and checks the insets, the raised look and
 * the ownership of the panel. Each setInputs call moves the given panel into the surface's sheet
 * and gives up a different one it held before.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_panel_surface.h"

#include "ui/appearance/mk_theme_palette.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QGraphicsDropShadowEffect>
#include <QPointer>

namespace {

class MobilePanelSurfaceTest : public MkWorkspaceWidgetTest
{
protected:
    MobilePanelSurfaceTest()
    {
        window.resize(480, 800);
        surface = new MobilePanelSurface(&window);
        surface->setGeometry(0, 0, 300, 800);
    }

    MobilePanelSurface *surface = nullptr;
};

TEST_F(MobilePanelSurfaceTest, ThePanelKeepsOutOfTheUnsafeAreaOnItsOuterSideOnly)
{
    auto *panel = new QWidget;
    // All four margins differ, so a mix-up of sides would show. Aligned left, just the left 24
    // counts: the panel starts at x 24 and is 300 - 24 = 276 wide.
    surface->setInputs({Qt::AlignLeft | Qt::AlignVCenter, panel, 0.95, QMargins(24, 30, 16, 10)});
    showWindow();
    EXPECT_EQ(surface->childInsets(), QMargins(24, 0, 0, 0));
    EXPECT_EQ(panel->parentWidget(), surface->sheet());
    EXPECT_EQ(panel->geometry(), QRect(24, 0, 276, 800));

    surface->setInputs({Qt::AlignRight | Qt::AlignVCenter, panel, 0.95, QMargins(24, 30, 16, 10)});
    // Runs the layout at once, since the new geometry would otherwise wait for the event loop.
    // Aligned right, the width is 300 - 16 = 284.
    surface->sheet()->layout()->activate();
    EXPECT_EQ(surface->childInsets(), QMargins(0, 0, 16, 0));
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 284, 800));
}

TEST_F(MobilePanelSurfaceTest, TheSheetIsRaisedAndDrawnAtTheGivenOpacity)
{
    surface->setInputs({Qt::AlignLeft | Qt::AlignVCenter, new QWidget, 0.95, {}});
    showWindow();
    EXPECT_DOUBLE_EQ(surface->drawnOpacity(), 0.95);
    const auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(surface->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_NEAR(shadow->color().alphaF(), 0.24, 0.01);
    EXPECT_EQ(surface->sheetColor(),
              mkColor(MkViewContext::themeOf(&window).appColors().mobilePanelBackground));
}

TEST_F(MobilePanelSurfaceTest, AReplacedPanelIsDeleted)
{
    // A QPointer turns null when its widget is deleted, so the check below does not touch freed
    // memory.
    QPointer<QWidget> first = new QWidget;
    surface->setInputs({Qt::AlignLeft | Qt::AlignVCenter, first.data(), 0.95, {}});
    auto *second = new QWidget;
    surface->setInputs({Qt::AlignLeft | Qt::AlignVCenter, second, 0.95, {}});
    // Gives a deferred deletion the chance to run before the pointer is read.
    settleEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(surface->child(), second);
    // The same panel again stays.
    surface->setInputs({Qt::AlignLeft | Qt::AlignVCenter, second, 0.95, {}});
    // Events are settled here too, so a deletion wrongly queued for the kept panel would come to
    // light.
    settleEvents();
    EXPECT_EQ(second->parentWidget(), surface->sheet());
}

} // namespace
