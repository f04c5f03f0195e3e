/*
 * Checks the phone toolbar's button through its drawn pixels, its colours and its reaction to
 * taps. Tests build an Inputs value, add a button to the fixture's window and later swap the whole
 * value with setInputs(). The button reports two surface colours, the one its inputs call for and
 * the one painted right now; they differ only while a change is being animated.
 */
#include "workspace/widgets/mobile/mk_mobile_action_button.h"

#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QImage>

namespace {

class MobileActionButtonTest : public MkWorkspaceWidgetTest
{
protected:
    MobileActionButton *addButton(MobileActionButton::Inputs inputs)
    {
        auto *button = new MobileActionButton(std::move(inputs), &window);
        layout->addWidget(button);
        return button;
    }

    // An empty action makes the button a disabled one. The angle brackets in the tooltip check
    // that it is shown as plain text.
    static MobileActionButton::Inputs iconButton(std::function<void()> action)
    {
        MobileActionButton::Inputs inputs;
        inputs.icon = QStringLiteral("undo");
        inputs.tooltip = QStringLiteral("Undo <now>");
        inputs.onPressed = std::move(action);
        return inputs;
    }

    // The colour of the pixel at the button's point in a grab of the window.
    QColor pixelAt(MobileActionButton *button, QPoint point)
    {
        // The window is grabbed rather than the button, so the page shows through a translucent
        // surface. The image is in device pixels: at a ratio of 2, the window point (20, 1) is
        // read at (40, 2).
        const QImage image = window.grab().toImage();
        return image.pixelColor(button->mapTo(&window, point) * image.devicePixelRatio());
    }
};

TEST_F(MobileActionButtonTest, AButtonWithoutAnActionIsDrawnAt38PercentAndIgnoresTaps)
{
    int taps = 0;
    MobileActionButton *enabled = addButton(iconButton([&taps] { ++taps; }));
    MobileActionButton *disabled = addButton(iconButton({}));
    layout->addStretch();
    showWindow();

    EXPECT_DOUBLE_EQ(enabled->drawnOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(disabled->drawnOpacity(), 0.38);
    QTest::mouseClick(disabled, Qt::LeftButton);
    // tap() is called directly as well, so the missing action has to be handled there and not only
    // in the mouse events.
    disabled->tap();
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(enabled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // The corner of the surface is the floating colour at 80 %, and at 38 % of that disabled.
    const QColor page = window.palette().color(QPalette::Window);
    // The button is 40 px wide, so this point is at the middle of its top edge, away from the
    // glyph in the centre.
    const QColor enabledSurface = pixelAt(enabled, QPoint(20, 1));
    const QColor disabledSurface = pixelAt(disabled, QPoint(20, 1));
    EXPECT_NE(enabledSurface, page);
    EXPECT_NE(disabledSurface, enabledSurface);
    // Lower opacity pulls the surface towards the page. If the enabled surface were 20 steps of
    // lightness away, 38 % of that would leave about 8.
    const int enabledDistance = std::abs(enabledSurface.lightness() - page.lightness());
    const int disabledDistance = std::abs(disabledSurface.lightness() - page.lightness());
    EXPECT_LT(disabledDistance, enabledDistance);
}

TEST_F(MobileActionButtonTest, TheSurfaceFollowsFilledAndHighlighted)
{
    const MkThemeData &theme = MkViewContext::themeOf(&window);
    MobileActionButton *button = addButton(iconButton([] {}));
    showWindow();
    QColor floating = mkColor(theme.appColors().mobileActionBackground);
    // The factor multiplies the theme colour's own alpha: 1.0 becomes 0.8, and 0.5 would become
    // 0.4.
    floating.setAlphaF(floating.alphaF() * 0.8);
    EXPECT_EQ(button->surfaceColor(), floating);
    EXPECT_EQ(button->contentColor(), mkColor(theme.colorScheme.onSurfaceVariant));

    MobileActionButton::Inputs highlighted = iconButton([] {});
    highlighted.highlighted = true;
    button->setInputs(highlighted);
    EXPECT_EQ(button->surfaceColor(), mkColor(theme.colorScheme.primaryContainer));
    EXPECT_EQ(button->contentColor(), mkColor(theme.colorScheme.onPrimaryContainer));

    // Built afresh rather than from the highlighted value, because setInputs() takes a complete
    // set and the highlight must not carry over.
    MobileActionButton::Inputs unfilled = iconButton([] {});
    unfilled.filled = false;
    button->setInputs(unfilled);
    EXPECT_EQ(button->surfaceColor().alpha(), 0);
    EXPECT_EQ(button->size(), QSize(40, 40));
    EXPECT_EQ(button->toolTip(), mkPlainToolTip(QStringLiteral("Undo <now>")));
}

TEST_F(MobileActionButtonTest, ThePressedColourChangeIsAnimatedOnlyWithMotionOn)
{
    MobileActionButton *button = addButton(iconButton([] {}));
    showWindow();
    MobileActionButton::Inputs highlighted = iconButton([] {});
    highlighted.highlighted = true;

    // The fixture's context has animations off: the colour changes at once.
    button->setInputs(highlighted);
    EXPECT_EQ(button->paintedSurfaceColor(), button->surfaceColor());

    // The button already exists, so it has to look up the motion setting when its colour changes,
    // not when it is built.
    context->setAnimationsEnabled(true);
    button->setInputs(iconButton([] {}));
    // Read before any event runs, so the animation cannot have reached its target yet. The wait
    // below adds 100 ms to its length for slow timers.
    EXPECT_NE(button->paintedSurfaceColor(), button->surfaceColor());
    QTest::qWait(MobileActionButton::kColorAnimationMs + 100);
    EXPECT_EQ(button->paintedSurfaceColor(), button->surfaceColor());
}

TEST_F(MobileActionButtonTest, ALabelReplacesTheIcon)
{
    // No icon is set, so what the button draws comes from the label.
    MobileActionButton::Inputs inputs;
    inputs.label = QStringLiteral("H1");
    inputs.tooltip = QStringLiteral("Heading 1");
    inputs.onPressed = [] {};
    MobileActionButton *labelled = addButton(inputs);
    MobileActionButton *blank = addButton({});
    showWindow();
    // Some of the label's pixels differ from the empty button's.
    const QImage withLabel = labelled->grab().toImage();
    const QImage without = blank->grab().toImage();
    EXPECT_NE(withLabel, without);
}

} // namespace
