/*
 * Checks, by exact geometry, an overlay that covers a host widget and carries a movable, resizable
 * window inside it. The overlay calls a builder for the window's content and hands it a title-drag
 * callback and a window-controls scope. The fixture stores both, so a test can play the part of
 * the content and call them directly, then read the result from the window frame, the resize
 * handle or the remembered size. Each build overwrites the stored pair, so a test that needs an
 * earlier callback has to copy it first.
 */
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"

#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// overlay stays null until makeOverlay() runs, so windowGeometry() and the tests' own calls need
// that step first.
class FloatingWindowOverlayTest : public MkWorkspaceWidgetTest
{
protected:
    FloatingWindowOverlayTest()
    {
        window.resize(1000, 700);
        host = new QWidget(&window);
        // The layout gives the host the whole window: a maximised overlay window measures 1000 by
        // 700, the size set above. Expected positions can therefore be worked out from the
        // window's size alone.
        layout->addWidget(host);
    }

    // An overlay with the image viewer's sizes whose builder records what it is given and
    // hands back one content widget, made on the first call.
    MkFloatingWindowOverlay *makeOverlay(bool showWindowControls = true)
    {
        overlay = new MkFloatingWindowOverlay(inputs(showWindowControls), host);
        overlay->show();
        return overlay;
    }

    MkFloatingWindowOverlay::Inputs inputs(bool showWindowControls)
    {
        MkFloatingWindowOverlay::Inputs result;
        // The builder captures the fixture, so the inputs of a later setInputs() share the same
        // counter and the same content widget with the first ones.
        result.builder = [this](MkFloatingWindowOverlay::TitleDragCallback titleDrag,
                                MkFloatingWindowControlsScope *controls) -> QWidget * {
            ++builds;
            lastTitleDrag = std::move(titleDrag);
            lastControls = controls;
            // A QPointer reads null before the first call, after a test clears it and after the
            // widget is destroyed; in each case a new widget is made.
            if (!content) {
                content = new QWidget;
                content->setObjectName(QStringLiteral("content"));
            }
            return content;
        };
        result.minSize = {280, 200};
        result.initialSize = {720, 560};
        result.showWindowControls = showWindowControls;
        return result;
    }

    QRect windowGeometry() const { return overlay->windowFrame()->geometry(); }

    static void sendMouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        // The global position is worked out from where the widget is at the time of the call, so
        // the same local point means another global one once the widget has moved.
        QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    QWidget *host = nullptr;
    MkFloatingWindowOverlay *overlay = nullptr;
    QPointer<QWidget> content;
    int builds = 0;
    MkFloatingWindowOverlay::TitleDragCallback lastTitleDrag;
    MkFloatingWindowControlsScope *lastControls = nullptr;
};

TEST_F(FloatingWindowOverlayTest, TheWindowOpensAtItsInitialPlaceOverTheWholeHost)
{
    makeOverlay();
    showWindow();
    EXPECT_EQ(overlay->geometry(), host->rect());
    EXPECT_EQ(windowGeometry(), QRect(64, 56, 720, 560));
    EXPECT_EQ(content->parentWidget(), overlay->windowFrame());
    EXPECT_EQ(content->geometry(), QRect(0, 0, 720, 560));
    EXPECT_TRUE(overlay->resizeHandle()->isVisible());
    // The handle fills the bottom right corner of the frame: 720 − 24 = 696 and 560 − 24 = 536.
    EXPECT_EQ(overlay->resizeHandle()->geometry(), QRect(696, 536, 24, 24));
    EXPECT_EQ(overlay->resizeHandle()->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_TRUE(lastTitleDrag);
    EXPECT_NE(lastControls, nullptr);
}

TEST_F(FloatingWindowOverlayTest, OutsideTheWindowThePointerReachesThePage)
{
    auto *pageButton = new QPushButton(QStringLiteral("Page"), host);
    pageButton->setGeometry(0, 0, 40, 40);
    makeOverlay();
    showWindow();
    // (10, 10) lies above and left of the window's corner at (64, 56), and (100, 100) lies inside
    // the window. The overlay covers both points, yet the first must still find the button.
    EXPECT_EQ(host->childAt(10, 10), pageButton);
    QWidget *inside = host->childAt(100, 100);
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside == content || overlay->isAncestorOf(inside));
}

TEST_F(FloatingWindowOverlayTest, TheWindowStaysAboveViewsThatThePageAddsLater)
{
    makeOverlay();
    showWindow();
    // Qt puts a new child on top of its siblings, and a child added to a visible parent stays
    // hidden until show(). The overlay has to get back on top without any call from the page.
    auto *later = new QWidget(host);
    later->setGeometry(host->rect());
    later->show();
    settleEvents();
    QWidget *inside = host->childAt(100, 100);
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside == content || overlay->isAncestorOf(inside));
}

TEST_F(FloatingWindowOverlayTest, ShrinkingTheHostClampsTheWindowAndGrowingItRestoresIt)
{
    makeOverlay();
    showWindow();
    window.resize(500, 400);
    settleEvents();
    // The window keeps 48 less than the host in each direction: 500 − 48 = 452 and 400 − 48 = 352.
    // Only the shown geometry shrinks; the remembered size stays, and that is what the larger host
    // brings back.
    EXPECT_EQ(windowGeometry(), QRect(0, 0, 452, 352));
    EXPECT_EQ(overlay->rememberedSize(), QSizeF(720, 560));

    window.resize(1000, 700);
    settleEvents();
    EXPECT_EQ(windowGeometry(), QRect(64, 56, 720, 560));
}

TEST_F(FloatingWindowOverlayTest, TheContentsTitleDragMovesTheWindowWithinTheMargins)
{
    makeOverlay();
    showWindow();
    ASSERT_TRUE(lastTitleDrag);
    lastTitleDrag({-10, 20});
    EXPECT_EQ(windowGeometry().topLeft(), QPoint(54, 76));
    // 54 − 5000 stops at the margin of 24. The far limits leave the same 24 on the right and
    // below: 1000 − 720 − 24 = 256 and 700 − 560 − 24 = 116.
    lastTitleDrag({-5000, 0});
    EXPECT_EQ(windowGeometry().topLeft(), QPoint(24, 76));
    lastTitleDrag({5000, 5000});
    EXPECT_EQ(windowGeometry().topLeft(), QPoint(1000 - 720 - 24, 700 - 560 - 24));
}

TEST_F(FloatingWindowOverlayTest, DraggingTheHandleResizesTheWindowFromItsCorner)
{
    makeOverlay();
    showWindow();
    QWidget *handle = overlay->resizeHandle();
    // From (12, 12) to (42, 2) is a movement of (30, −10), so 720 by 560 becomes 750 by 550 while
    // the top left corner stays. The release, whose global point is worked out afresh, must add
    // nothing.
    sendMouse(handle, QEvent::MouseButtonPress, {12, 12}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseMove, {42, 2}, Qt::NoButton, Qt::LeftButton);
    sendMouse(handle, QEvent::MouseButtonRelease, {42, 2}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(windowGeometry(), QRect(64, 56, 750, 550));
    EXPECT_EQ(content->size(), QSize(750, 550));
    EXPECT_EQ(overlay->rememberedSize(), QSizeF(750, 550));

    // Never below the minimum.
    overlay->handleResize({-5000, -5000});
    EXPECT_EQ(windowGeometry().size(), QSize(280, 200));
}

TEST_F(FloatingWindowOverlayTest, MaximizeThenRestoreReturnsToTheLaidOutPlaceAndSize)
{
    makeOverlay();
    showWindow();
    // The remembered 720 by 560 does not fit: the window shows clamped.
    window.resize(600, 500);
    settleEvents();
    const QRect clamped = windowGeometry();
    EXPECT_EQ(clamped, QRect(0, 0, 552, 452));

    // Toggling runs the builder again, so the stored pair belongs to the newest build: the
    // title-drag callback is empty while maximised and set again after restoring.
    lastControls->toggleMaximized();
    EXPECT_TRUE(overlay->isMaximized());
    EXPECT_TRUE(lastControls->isMaximized());
    EXPECT_EQ(windowGeometry(), QRect(0, 0, 600, 500));
    EXPECT_FALSE(overlay->resizeHandle()->isVisible());
    EXPECT_FALSE(lastTitleDrag);

    lastControls->toggleMaximized();
    EXPECT_FALSE(overlay->isMaximized());
    EXPECT_EQ(windowGeometry(), clamped);
    EXPECT_TRUE(overlay->resizeHandle()->isVisible());
    EXPECT_TRUE(lastTitleDrag);

    // Maximising remembered the clamped size, so a larger host no longer brings back 720 by 560.
    window.resize(1000, 700);
    settleEvents();
    // The place is now 24 on both axes, the smallest offset that a title drag can reach as well.
    EXPECT_EQ(windowGeometry(), QRect(24, 24, 552, 452));
}

TEST_F(FloatingWindowOverlayTest, AMaximizedWindowIgnoresDragsAndResizes)
{
    makeOverlay();
    showWindow();
    // Copied, because maximising makes the builder store an empty callback in lastTitleDrag.
    // Content that still holds the old one must not be able to move the maximised window.
    MkFloatingWindowOverlay::TitleDragCallback dragBefore = lastTitleDrag;
    lastControls->toggleMaximized();
    dragBefore({30, 30});
    overlay->handleResize({30, 30});
    EXPECT_EQ(windowGeometry(), QRect(0, 0, 1000, 700));
    lastControls->toggleMaximized();
    EXPECT_EQ(windowGeometry(), QRect(64, 56, 720, 560));
}

TEST_F(FloatingWindowOverlayTest, TheScopeSignalsOnlyRealChanges)
{
    makeOverlay();
    showWindow();
    int changes = 0;
    // Connected once, before the rebuild. The later counts of 1 and 2 can be reached only if the
    // overlay keeps one scope object across its builds.
    QObject::connect(lastControls, &MkFloatingWindowControlsScope::changed, [&] { ++changes; });
    overlay->rebuild();
    EXPECT_EQ(changes, 0);
    lastControls->toggleMaximized();
    EXPECT_EQ(changes, 1);
    lastControls->toggleMaximized();
    EXPECT_EQ(changes, 2);
}

TEST_F(FloatingWindowOverlayTest, WithoutWindowControlsTheContentGetsNoScopeAndIsRestored)
{
    makeOverlay();
    showWindow();
    lastControls->toggleMaximized();
    ASSERT_TRUE(overlay->isMaximized());

    // Taking the controls away while maximised must also restore the window, since the content no
    // longer has a scope to restore it through.
    overlay->setInputs(inputs(false));
    EXPECT_FALSE(overlay->isMaximized());
    EXPECT_EQ(lastControls, nullptr);
    EXPECT_EQ(overlay->controlsScope(), nullptr);
    EXPECT_TRUE(lastTitleDrag);
    EXPECT_EQ(windowGeometry(), QRect(64, 56, 720, 560));
}

TEST_F(FloatingWindowOverlayTest, ABuilderThatHandsBackItsWidgetKeepsItAndAnotherReplacesIt)
{
    makeOverlay();
    showWindow();
    QPointer<QWidget> first = content;
    overlay->rebuild();
    EXPECT_EQ(overlay->content(), first.data());
    // One build came from making the overlay and one from rebuild().
    EXPECT_EQ(builds, 2);

    // This clears only the fixture's pointer. The widget lives on in the overlay, and first, also
    // a QPointer, turns null only when that widget is destroyed.
    content = nullptr; // the builder makes a new one
    overlay->rebuild();
    settleEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(overlay->content(), content.data());
    EXPECT_EQ(content->geometry(), QRect(0, 0, 720, 560));
}

TEST_F(FloatingWindowOverlayTest, TabKeepsTheFocusInsideTheWindow)
{
    auto *pageField = new QLineEdit(host);
    pageField->setGeometry(0, 0, 40, 20);
    makeOverlay();
    // The builder has already run when makeOverlay() returns, so content can be the parent here.
    // Both fields are added before showWindow() and so become visible together with the window.
    auto *first = new QLineEdit(content);
    auto *second = new QLineEdit(content);
    first->setGeometry(10, 10, 100, 24);
    second->setGeometry(10, 50, 100, 24);
    showWindow();
    window.activateWindow();
    first->setFocus();
    // Focus can arrive late, because the window system may activate the window only after some
    // events have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));

    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    // second is the last field in the window, so Tab has to wrap round to first instead of going
    // on to pageField. Backtab from first wraps the other way.
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Backtab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(pageField->hasFocus());
}

} // namespace
