/*
 * Drives the image viewer through its controller inside a shown window and checks scale, scroll
 * offsets, window geometry and lifetime. The fixture supplies a host widget that the controller
 * looks up through a function; open() hands over an image and waits until it is decoded and
 * measured or has failed. From then on tests act through title bar buttons, synthetic mouse, wheel
 * and touch events or the overlay's handlers, and call settle() where the layout must catch up.
 * The expected numbers rest on a page of 1,000 by 700 and on the room of 720 by 515 that the
 * initial window leaves for the image. The later tests cover failed images, closing, a vanishing
 * host and panes made by the factory.
 */
#include "workspace/controller/mk_image_viewer_controller.h"

#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "workspace/controller/mk_workspace_document_pane_factory.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"
#include "workspace/widgets/floating_window/mk_floating_window_title_button.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_page.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_pan_surface.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_title_bar.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>

namespace {

// An encoded picture with a gradient, so every pixel differs from its neighbours.
QByteArray encodedImage(QSize size, const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    // Painting must be finished before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save is reported with the name of the format, but the function still returns, so a
    // test then goes on with empty or partial bytes.
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

MkInlineImageProvider embedded(QSize size)
{
    return {MkInlineImageSourceType::embedded, QString(), encodedImage(size)};
}

// The viewer opens a 720 by 560 window in a 1,000 by 700 page; below its title bar and divider
// the image has 720 by 515.
constexpr QSize kRoom(720, 515);

class ImageViewerControllerTest : public MkWorkspaceWidgetTest
{
protected:
    // The controller is built before the constructor body creates the host, so it gets a function
    // that looks the host up when needed. As host is a QPointer, the function returns null once
    // the widget has been deleted, which two tests below rely on.
    ImageViewerControllerTest() : controller([this] { return host.data(); })
    {
        window.resize(1000, 700);
        host = new QWidget(&window);
        layout->addWidget(host);
    }

    // Opens the image and waits until it is decoded (or failed) and its viewport measured.
    void open(MkInlineImageProvider image, std::optional<QString> title = std::nullopt)
    {
        // May be called several times in one test: the window is shown just the first time, and a
        // later image goes into the viewer that is already open.
        controller.openImage(std::move(image), std::move(title));
        if (!window.isVisible()) {
            showWindow();
        }
        ASSERT_TRUE(controller.page() != nullptr);
        // Waits for one of two ends: the load has failed, or the size of the image is known and
        // the viewport has been measured. Without the failure branch, a broken image would use up
        // the whole timeout.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            return page()->isLoadFailed()
                   || (page()->imageSize() && page()->viewportSize().width() > 0);
        }));
        settle();
    }

    // Lets the frames after a change run: viewport measurements and scroll restorations.
    void settle()
    {
        // Several rounds, because one change can lead to another: a new scale may bring up scroll
        // bars, which shrink the viewport and move the offsets once more.
        for (int round = 0; round < 5; ++round) {
            settleEvents();
            QTest::qWait(5);
        }
    }

    MkImageViewerPage *page() const { return controller.page(); }
    MkFloatingWindowOverlay *overlay() const { return controller.overlayEntry(); }
    QScrollBar *horizontal() const { return page()->scrollArea()->horizontalScrollBar(); }
    QScrollBar *vertical() const { return page()->scrollArea()->verticalScrollBar(); }
    QPoint offsets() const { return {horizontal()->value(), vertical()->value()}; }
    QWidget *viewport() const { return page()->scrollArea()->viewport(); }

    void click(MkFloatingWindowTitleButton *button)
    {
        // Stops at a disabled button here, so that the mistake does not show up later as a wrong
        // scale.
        ASSERT_TRUE(button->isEnabled());
        button->click();
        settle();
    }

    // A mouse event with explicit buttons, at a point of the pan surface.
    void sendMouse(QEvent::Type type, QPoint local, Qt::MouseButton button,
                   Qt::MouseButtons buttons)
    {
        // The button is the one that caused the event and the buttons are those held down
        // afterwards. A move therefore passes NoButton and the held set, and a release passes the
        // left button and an empty set.
        QWidget *surface = page()->panSurface();
        QMouseEvent event(type, QPointF(local), QPointF(surface->mapToGlobal(local)), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    }

    bool sendWheel(QPoint viewportPoint, QPoint angleDelta)
    {
        QWidget *surface = page()->panSurface();
        // The point is given in the viewport, but the event goes to the pan surface, whose origin
        // moves with scrolling, so it has to be mapped first.
        const QPoint local = surface->mapFrom(viewport(), viewportPoint);
        // The pixel delta stays empty, so the angle delta alone counts; 120 is one notch of an
        // ordinary wheel.
        QWheelEvent event(QPointF(local), QPointF(surface->mapToGlobal(local)), QPoint(),
                          angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &event);
        return event.isAccepted();
    }

    // Takes the expected value from the viewer's own rule, so these checks show that the page
    // applies it to the right sizes. Other tests compare with numbers worked out by hand.
    double fitScale(QSize image, QSizeF room) const
    {
        return MkImageViewerZoom::defaultScaleFor(QSizeF(image), room);
    }

    QPointer<QWidget> host;
    MkImageViewerController controller;
};

TEST_F(ImageViewerControllerTest, ASmallImageOpensAtItsOwnSizeWithoutScrollBars)
{
    open(embedded({400, 300}), QStringLiteral("A chart"));
    ASSERT_TRUE(controller.isOpen());
    EXPECT_EQ(overlay()->windowFrame()->geometry(), QRect(64, 56, 720, 560));
    EXPECT_EQ(controller.title(), QStringLiteral("A chart"));
    EXPECT_EQ(page()->imageSize(), QSize(400, 300));
    // The window is 560 high; its title bar of 44 and the divider of 1 leave 515 for the image.
    EXPECT_EQ(page()->viewportSize(), QSizeF(kRoom));
    // The image would fill the room at about 1.72 (515 / 300), but the default scale does not
    // enlarge beyond 1.
    EXPECT_DOUBLE_EQ(page()->scale(), 1.0);
    EXPECT_TRUE(page()->isFollowingDefault());
    EXPECT_FALSE(horizontal()->isVisible());
    EXPECT_FALSE(vertical()->isVisible());
    EXPECT_FALSE(page()->panSurface()->inputs().canPan);
    EXPECT_TRUE(page()->titleBar()->zoomInButton()->isEnabled());
    EXPECT_TRUE(page()->titleBar()->maximizeButton()->isVisible());
}

TEST_F(ImageViewerControllerTest, ALargeImageFitsAndRefitsAsTheWindowGrows)
{
    open(embedded({4000, 3000}));
    EXPECT_DOUBLE_EQ(page()->scale(), fitScale({4000, 3000}, QSizeF(kRoom)));
    EXPECT_FALSE(horizontal()->isVisible());

    overlay()->handleResize({100, 80});
    settle();
    EXPECT_EQ(page()->viewportSize(), QSizeF(820, 595));
    // The room is now 820 by 595. The width would allow 820 / 4000 = 0.205 and the height about
    // 0.198, and the smaller one decides.
    EXPECT_DOUBLE_EQ(page()->scale(), 595.0 / 3000);
    EXPECT_TRUE(page()->isFollowingDefault());
}

TEST_F(ImageViewerControllerTest, AThinImageFitsAtTheSmallestScaleAndScrollsSideways)
{
    open(embedded({100000, 10}));
    // To fit, the width would need 720 / 100000 = 0.0072, which is below the smallest scale of
    // 0.05. The content is then 5,000 wide and has to scroll.
    EXPECT_DOUBLE_EQ(page()->scale(), 0.05);
    EXPECT_TRUE(horizontal()->isVisible());
    EXPECT_FALSE(vertical()->isVisible());
    // The horizontal scroll bar takes 10 from the height, 515 - 10 = 505, while the width stays
    // whole because no vertical bar is needed.
    EXPECT_EQ(page()->viewportSize(), QSizeF(720, 505));
    EXPECT_EQ(horizontal()->maximum(), 5000 - 720);
    EXPECT_EQ(horizontal()->height(), 10);
}

TEST_F(ImageViewerControllerTest, AWebPImageIsDecoded)
{
    // Checks for the plug-in first, so that a missing one is not mistaken for a fault of the
    // viewer.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("webp"))
        << "the image format plug-ins are missing";
    open({MkInlineImageSourceType::embedded, QString(), encodedImage({300, 200}, "WEBP")});
    EXPECT_FALSE(page()->isLoadFailed());
    EXPECT_EQ(page()->imageSize(), QSize(300, 200));
}

TEST_F(ImageViewerControllerTest, TheZoomButtonsStepAroundTheCentreAndResetFitsAgain)
{
    // Fits at exactly 0.5.
    open(embedded({1440, 1030}));
    ASSERT_DOUBLE_EQ(page()->scale(), 0.5);

    click(page()->titleBar()->zoomInButton());
    // One step multiplies the scale by 1.25: 0.5 * 1.25 = 0.625.
    EXPECT_DOUBLE_EQ(page()->scale(), 0.625);
    EXPECT_FALSE(page()->isFollowingDefault());
    // The centre (360, 257.5) of the viewport measured before showed image point (720, 515),
    // which is now at (450, 321.875) in the 900 by 643.75 content: it stays under the centre.
    EXPECT_EQ(page()->viewportSize(), QSizeF(710, 505));
    // The offsets are 450 - 360 = 90 and 321.875 - 257.5 = 64.375, which scroll bars hold as the
    // whole number 64.
    EXPECT_EQ(offsets(), QPoint(90, 64));

    click(page()->titleBar()->zoomOutButton());
    EXPECT_DOUBLE_EQ(page()->scale(), 0.5);
    // The scale equals the fitted one again, but it was chosen by a step. Only the reset button
    // makes the page follow the window again.
    EXPECT_FALSE(page()->isFollowingDefault());

    click(page()->titleBar()->zoomInButton());
    click(page()->titleBar()->resetButton());
    EXPECT_DOUBLE_EQ(page()->scale(), 0.5);
    EXPECT_TRUE(page()->isFollowingDefault());

    // Following the fit again, the scale changes with the window.
    overlay()->handleResize({-360, -257});
    settle();
    // The room shrinks to 720 - 360 = 360 by 515 - 257 = 258, where the width decides: 360 / 1440
    // = 0.25.
    EXPECT_EQ(page()->viewportSize(), QSizeF(360, 258));
    EXPECT_DOUBLE_EQ(page()->scale(), fitScale({1440, 1030}, {360, 258}));
}

TEST_F(ImageViewerControllerTest, AFixedScaleStaysWhenTheWindowIsResized)
{
    open(embedded({1440, 1030}));
    click(page()->titleBar()->zoomInButton());
    overlay()->handleResize({100, 50});
    settle();
    // Had the page still followed the window, the room of 820 by 565 would have brought the scale
    // to about 0.549.
    EXPECT_DOUBLE_EQ(page()->scale(), 0.625);
}

TEST_F(ImageViewerControllerTest, ZoomStepsStopAtTheLimits)
{
    open(embedded({100000, 10}));
    click(page()->titleBar()->zoomOutButton());
    // A step down from the smallest scale would give 0.04 and is held at 0.05.
    EXPECT_DOUBLE_EQ(page()->scale(), 0.05);
    // Still following: a step that changes nothing is no zoom.
    EXPECT_TRUE(page()->isFollowingDefault());
}

TEST_F(ImageViewerControllerTest, TwoFingersPinchAndAThirdFingerRebasesThePinch)
{
    open(embedded({1440, 1030}));
    ASSERT_DOUBLE_EQ(page()->scale(), 0.5);
    QPointingDevice *device = QTest::createTouchDevice();
    // Window coordinates over the image: its viewport starts at (64, 101).
    QTest::touchEvent(&window, device).press(0, {300, 350}, &window).press(1, {400, 350}, &window);
    // The fingers go from 100 apart to 200 apart, which doubles the scale from 0.5 to 1.
    QTest::touchEvent(&window, device).move(0, {250, 350}, &window).move(1, {450, 350}, &window);
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 1.0);

    // A third finger: the pinch goes on from the first two fingers' 200 at scale 1.
    QTest::touchEvent(&window, device)
        .stationary(0)
        .stationary(1)
        .press(2, {350, 200}, &window);
    // The first two fingers are now 300 apart, and 300 / 200 * 1 = 1.5. Measured from the first
    // distance of 100, the result would be a different one if the scale of that moment were not
    // used with it.
    QTest::touchEvent(&window, device)
        .move(0, {200, 350}, &window)
        .move(1, {500, 350}, &window)
        .stationary(2);
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 1.5);

    // The third finger leaves: the new baseline is 300 at scale 1.5.
    QTest::touchEvent(&window, device).stationary(0).stationary(1).release(2, {350, 200}, &window);
    // The distance halves from 300 to 150, so the scale goes from 1.5 to 0.75.
    QTest::touchEvent(&window, device).move(0, {275, 350}, &window).move(1, {425, 350}, &window);
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 0.75);

    QTest::touchEvent(&window, device).release(0, {275, 350}, &window).release(1, {425, 350}, &window);
    settle();
    EXPECT_FALSE(page()->isFollowingDefault());
}

TEST_F(ImageViewerControllerTest, OneFingerDragsTheImageWithoutZooming)
{
    open(embedded({1440, 1030}));
    // Two steps lead to 0.78125 and a content of about 1,125 by 805, larger than the viewport both
    // ways, so the drag can scroll in both directions.
    click(page()->titleBar()->zoomInButton());
    click(page()->titleBar()->zoomInButton());
    const QPoint before = offsets();
    QPointingDevice *device = QTest::createTouchDevice();
    QTest::touchEvent(&window, device).press(0, {300, 350}, &window);
    QTest::touchEvent(&window, device).move(0, {280, 330}, &window);
    QTest::touchEvent(&window, device).release(0, {280, 330}, &window);
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 0.78125);
    // The finger moves 20 to the left and 20 up, and the image goes with it, so both offsets grow
    // by 20.
    EXPECT_EQ(offsets(), before + QPoint(20, 20));
}

TEST_F(ImageViewerControllerTest, AMouseDragPansOnlyAnImageLargerThanTheViewport)
{
    open(embedded({400, 300}));
    EXPECT_EQ(page()->panSurface()->cursor().shape(), Qt::ArrowCursor);
    // At 400 by 300 the image fits into the viewport, so the press must not start a drag.
    sendMouse(QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(page()->panSurface()->isDragging());
    sendMouse(QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);

    open(embedded({1440, 1030}));
    click(page()->titleBar()->zoomInButton());
    click(page()->titleBar()->zoomInButton());
    ASSERT_TRUE(page()->panSurface()->inputs().canPan);
    EXPECT_EQ(page()->panSurface()->cursor().shape(), Qt::OpenHandCursor);
    const QPoint before = offsets();

    sendMouse(QEvent::MouseButtonPress, {500, 400}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(page()->panSurface()->cursor().shape(), Qt::ClosedHandCursor);
    sendMouse(QEvent::MouseMove, {470, 380}, Qt::NoButton, Qt::LeftButton);
    // Read without settle(), as a drag scrolls while its move event is being handled. The pointer
    // went from (500, 400) to (470, 380), hence 30 and 20 more.
    EXPECT_EQ(offsets(), before + QPoint(30, 20));
    sendMouse(QEvent::MouseButtonRelease, {470, 380}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(page()->panSurface()->isDragging());
    EXPECT_EQ(page()->panSurface()->cursor().shape(), Qt::OpenHandCursor);

    // A move without the button ends a drag.
    sendMouse(QEvent::MouseButtonPress, {400, 300}, Qt::LeftButton, Qt::LeftButton);
    // Plays the case of a release that never arrived: the press was seen, but the next move
    // reports no button held.
    sendMouse(QEvent::MouseMove, {390, 300}, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(page()->panSurface()->isDragging());
    sendMouse(QEvent::MouseMove, {300, 300}, Qt::NoButton, Qt::LeftButton);
    // A later move with the button down must not revive the ended drag, so the offsets are still
    // those left by the first drag.
    EXPECT_EQ(offsets(), before + QPoint(30, 20));
}

TEST_F(ImageViewerControllerTest, AWheelTurnZoomsOneStepAroundThePointerAndNeverScrolls)
{
    open(embedded({1440, 1030}));
    // At 0.5 the point (300, 200) of the viewport shows image point (600, 400).
    EXPECT_TRUE(sendWheel({300, 200}, {0, 120}));
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 0.625);
    // At 0.625 that image point is at (375, 250) in the content: scrolled by (75, 50).
    EXPECT_EQ(offsets(), QPoint(75, 50));

    EXPECT_TRUE(sendWheel({300, 200}, {0, -120}));
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 0.5);
    // At 0.5 the image fits exactly again, so no offset can remain.
    EXPECT_EQ(offsets(), QPoint(0, 0));

    // A sideways turn is no zoom, and is left to the scroll view.
    EXPECT_FALSE(sendWheel({300, 200}, {120, 0}));
    settle();
    EXPECT_DOUBLE_EQ(page()->scale(), 0.5);
}

TEST_F(ImageViewerControllerTest, ASecondImageKeepsTheWindowAndShowsTheNewImageFitted)
{
    open(embedded({1440, 1030}));
    overlay()->handleTitleDragUpdate({40, 30});
    overlay()->handleResize({-100, -60});
    click(page()->titleBar()->zoomInButton());
    const QRect placed = overlay()->windowFrame()->geometry();
    // Moved by (40, 30) from (64, 56) and made smaller by 100 by 60 from 720 by 560.
    ASSERT_EQ(placed, QRect(104, 86, 620, 500));
    MkImageViewerPage *first = page();

    // Loading again: a progress indicator and no zoom until the new image is decoded.
    controller.openImage(embedded({4000, 3000}), QStringLiteral("Second"));
    // Calls openImage() directly, because open() would wait until the loading state has passed.
    // The size of the first image must be gone at once, or the zoom would work on the wrong
    // picture.
    EXPECT_FALSE(page()->imageSize().has_value());
    EXPECT_TRUE(page()->progressIndicator()->isVisibleTo(page()));
    EXPECT_FALSE(page()->scrollArea()->isVisibleTo(page()));
    EXPECT_FALSE(page()->titleBar()->zoomInButton()->isEnabled());

    open(embedded({4000, 3000}), QStringLiteral("Second"));
    EXPECT_EQ(overlay()->windowFrame()->geometry(), placed);
    // The page object is reused for the new image, not replaced.
    EXPECT_EQ(page(), first);
    EXPECT_EQ(page()->imageSize(), QSize(4000, 3000));
    EXPECT_TRUE(page()->isFollowingDefault());
    EXPECT_DOUBLE_EQ(page()->scale(), fitScale({4000, 3000}, page()->viewportSize()));
    // The window is 500 high here, and 500 - 45 = 455 remain for the image.
    EXPECT_EQ(page()->viewportSize(), QSizeF(620, 455));
    EXPECT_EQ(controller.title(), QStringLiteral("Second"));
}

TEST_F(ImageViewerControllerTest, MaximizingKeepsTheZoomAndTheTitleBarStopsMovingTheWindow)
{
    open(embedded({1440, 1030}));
    click(page()->titleBar()->zoomInButton());
    MkFloatingWindowControlsScope *controls = overlay()->controlsScope();
    ASSERT_NE(controls, nullptr);
    page()->titleBar()->maximizeButton()->click();
    settle();
    EXPECT_TRUE(controls->isMaximized());
    EXPECT_EQ(overlay()->windowFrame()->geometry(), QRect(0, 0, 1000, 700));
    // While maximized the page gets no drag callback at all, which is how the title bar stops
    // moving the window; it returns with the restored size.
    EXPECT_FALSE(page()->inputs().onTitleDrag);
    // The zoom was chosen by a button, so the larger room must not refit the image.
    EXPECT_DOUBLE_EQ(page()->scale(), 0.625);
    EXPECT_EQ(page()->titleBar()->cursor().shape(), Qt::ArrowCursor);

    page()->titleBar()->maximizeButton()->click();
    settle();
    EXPECT_EQ(overlay()->windowFrame()->geometry(), QRect(64, 56, 720, 560));
    EXPECT_TRUE(page()->inputs().onTitleDrag);
}

// A source of an unreadable image. The image comes from a function because the test's folder does
// not exist yet when the parameters are listed.
struct FailureCase
{
    const char *name;
    std::function<MkInlineImageProvider(const QString &folder)> image;
};

class ImageViewerFailureTest : public ImageViewerControllerTest,
                               public testing::WithParamInterface<FailureCase>
{
};

TEST_P(ImageViewerFailureTest, AnImageThatCannotBeReadShowsTheFailureIcon)
{
    open(GetParam().image(folder.path()));
    ASSERT_TRUE(page()->isLoadFailed());
    EXPECT_TRUE(page()->failureIcon()->isVisible());
    EXPECT_EQ(page()->failureIcon()->size(), QSize(32, 32));
    EXPECT_FALSE(page()->progressIndicator()->isVisible());
    EXPECT_FALSE(page()->scrollArea()->isVisible());
    EXPECT_FALSE(page()->titleBar()->zoomInButton()->isEnabled());
    EXPECT_FALSE(page()->titleBar()->zoomOutButton()->isEnabled());
    EXPECT_FALSE(page()->titleBar()->resetButton()->isEnabled());
    // Closing must stay possible although the zoom buttons are off.
    EXPECT_TRUE(page()->titleBar()->closeButton()->isEnabled());
    // The icon sits in the middle of the room.
    EXPECT_EQ(page()->failureIcon()->geometry(),
              QRect((kRoom.width() - 32) / 2, (kRoom.height() - 32) / 2, 32, 32));
}

// Three ways to fail: a file whose content is no image, a path without a file, and a damaged
// embedded image. The last argument names the tests after the cases, so a case name may contain
// only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Sources, ImageViewerFailureTest,
    testing::Values(
        FailureCase{"text_that_is_no_image",
                    [](const QString &folder) {
                        // The name ends in .png although the content is text, so the failure has
                        // to come from decoding and not from the name.
                        const QString path = folder + QStringLiteral("/notes.png");
                        QFile file(path);
                        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                        file.write("This is a note, not a picture.");
                        return MkInlineImageProvider{MkInlineImageSourceType::filePath, path, {}};
                    }},
        FailureCase{"a_missing_file",
                    [](const QString &folder) {
                        return MkInlineImageProvider{MkInlineImageSourceType::filePath,
                                                     folder + QStringLiteral("/gone.png"),
                                                     {}};
                    }},
        FailureCase{"cut_off_bytes",
                    [](const QString &) {
                        // The first 20 bytes hold the PNG signature and the beginning of the
                        // header, too little to learn the full size of the picture.
                        return MkInlineImageProvider{MkInlineImageSourceType::embedded, QString(),
                                                     encodedImage({50, 50}).left(20)};
                    }}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(ImageViewerControllerTest, AGoodImageAfterAFailedOneIsShown)
{
    // The failure state has to be cleared by the next image, since the same page goes on being
    // used.
    open({MkInlineImageSourceType::filePath, folder.filePath(QStringLiteral("gone.png")), {}});
    ASSERT_TRUE(page()->isLoadFailed());
    open(embedded({400, 300}));
    EXPECT_FALSE(page()->isLoadFailed());
    EXPECT_FALSE(page()->failureIcon()->isVisible());
    EXPECT_TRUE(page()->scrollArea()->isVisible());
}

TEST_F(ImageViewerControllerTest, TheCloseButtonClosesAndClosingAgainIsHarmless)
{
    // Closing before anything was opened must do nothing.
    controller.close();
    EXPECT_FALSE(controller.isOpen());

    open(embedded({400, 300}), QStringLiteral("Photo"));
    // Watches the overlay, which is deleted only when events run: the controller reports closed at
    // once, and the pointer is checked after settleEvents().
    QPointer<MkFloatingWindowOverlay> entry = overlay();
    page()->titleBar()->closeButton()->click();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(controller.image().has_value());
    EXPECT_FALSE(controller.title().has_value());
    settleEvents();
    EXPECT_TRUE(entry.isNull());
    controller.close();
    EXPECT_FALSE(controller.isOpen());

    // Opened again, the window starts over at its initial place.
    open(embedded({400, 300}));
    EXPECT_EQ(overlay()->windowFrame()->geometry(), QRect(64, 56, 720, 560));
}

TEST_F(ImageViewerControllerTest, AnImageDecodedAfterTheViewerClosedIsDropped)
{
    showWindow();
    // Closes without waiting for the decoder; the large picture makes it likely that decoding is
    // still under way then.
    controller.openImage(embedded({3000, 2000}));
    QPointer<MkImageViewerPage> closing = page();
    controller.close();
    settleEvents();
    EXPECT_TRUE(closing.isNull());
    // Waits for the decoding thread and then lets its result be delivered. A result that reaches a
    // viewer already gone must neither crash nor open it again.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(host->findChild<MkImageViewerPage *>(), nullptr);
}

TEST_F(ImageViewerControllerTest, WithoutAPageNothingOpens)
{
    // The host function returns null from here on, and the controller must then not keep the image
    // either.
    delete host.data();
    controller.openImage(embedded({10, 10}));
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(controller.image().has_value());
}

TEST_F(ImageViewerControllerTest, ThePageGoingAwayTakesTheViewerWithIt)
{
    open(embedded({400, 300}));
    // The viewer's widgets go down with the host without a call to close(), so the controller has
    // to notice this by itself, and a later close() must find nothing to do.
    delete host.data();
    EXPECT_FALSE(controller.isOpen());
    controller.close();
    EXPECT_FALSE(controller.isOpen());
}

TEST_F(ImageViewerControllerTest, PanesMadeByTheFactoryOpenTheirImagesInTheViewer)
{
    const QString picture = writeFile(QStringLiteral("photo.png"), encodedImage({640, 480}));
    MkWorkspacePageSettings settings;
    MkWorkspaceDocumentPaneFactoryDependencies dependencies;
    dependencies.services = &services;
    dependencies.settings = &settings;
    // Every image request from a pane of this factory goes to the controller through this handler.
    dependencies.viewImageRequestHandler = controller.viewImageRequestHandler();
    MkWorkspaceDocumentPaneFactory factory(std::move(dependencies));
    std::unique_ptr<MkDocumentPaneController> pane = factory.create();
    mkWaitFor(pane->openMarkdownFileAtPath(
        writeFile(QStringLiteral("note.md"), "![A photo](" + picture.toUtf8() + ")\n")));
    ASSERT_NE(pane->editor(), nullptr);
    const MkMediaRequestHandler &handler =
        pane->editor()->documentViewModel().rootNodeViewModel().viewImageHandler();
    // An empty handler would throw when called below, so the test stops here if the pane did not
    // pass it on.
    ASSERT_TRUE(handler);

    // What the note's inline image view hands over when it is asked to show the image.
    MkInlineImageNodeViewModel image(std::make_shared<MkInlineImageNode>(
        QStringLiteral("image-1"), picture, QStringLiteral("A photo"), std::nullopt,
        std::nullopt));
    image.refreshImageSource();
    // The window must be visible before the handler runs, because this test goes past open(),
    // which otherwise shows it.
    showWindow();
    handler(image);
    ASSERT_TRUE(controller.isOpen());
    // The title comes from the alternative text of the image.
    EXPECT_EQ(controller.title(), QStringLiteral("A photo"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->imageSize().has_value(); }));
    EXPECT_EQ(page()->imageSize(), QSize(640, 480));
    // The pane is given back while the factory and the settings it was made with still exist.
    factory.dispose(*pane);
}

} // namespace
