/*
 * Tests the animated picture's state object and the widget around it: repaints after font
 * registration, layout sizes, painting, hit testing, accessibility and muting while hidden. A
 * picture description is handed to a state, mount starts it, and layoutSize, paint and
 * hitTestWithEventModel then work from the loaded document; update replaces the source and unmount
 * ends the work. Painting tests fill an image with white first, so a white pixel afterwards means
 * that nothing was drawn there.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/svg/mk_svg_picture_widget.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <QCoroFuture>

#include <gtest/gtest.h>

namespace {

// The future is taken by value because the coroutine outlives the call that starts it; a reference
// could dangle while it is suspended.
QCoro::Task<bool> registrationAwaiting(QFuture<void> done)
{
    co_await done;
    co_return true;
}

AnimatedSvgPicture pictureOf(const QString &source)
{
    AnimatedSvgPicture picture;
    picture.source = source;
    return picture;
}

// The accessible interface of a picture widget once its picture shows.
QAccessibleInterface *accessibleOf(SvgPictureWidget &widget)
{
    // The picture may show only after events have run, so this waits up to five seconds while
    // processing them. A timeout records a failure but does not return, so callers still have to
    // check the pointer for null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.picture().shownPicture() != nullptr; }, 5000));
    return QAccessible::queryAccessibleInterface(&widget);
}

} // namespace

TEST(AnimatedSvgPicture, FontsOfAReplacedSourceDoNotRepaintTheNewOne)
{
    // Declared before the state because the registration callback holds a reference to it, and the
    // state is destroyed first.
    QList<std::shared_ptr<QPromise<void>>> registrations;
    AnimatedSvgPictureState state(pictureOf(QStringLiteral("<svg id=\"first\"/>")));
    state.setFontRegistration([&](std::shared_ptr<SvgDocument>) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        registrations.append(promise);
        return registrationAwaiting(promise->future());
    });
    // Listening starts before mount, so the zero expected further down also covers repaints
    // signalled by mount and update.
    QSignalSpy repaints(&state, &AnimatedSvgPictureState::repaintNeeded);
    state.mount();
    ASSERT_EQ(registrations.size(), 1);
    const int firstGeneration = state.loadGeneration();

    state.update(pictureOf(QStringLiteral("<svg id=\"second\"/>")));
    ASSERT_EQ(registrations.size(), 2);
    EXPECT_GT(state.loadGeneration(), firstGeneration);

    // The first registration finishes after its source has been replaced, so its generation is
    // stale and must be ignored. The wait lets a late continuation run; without it a count of 0
    // would prove little.
    registrations.at(0)->finish();
    QTest::qWait(20);
    EXPECT_EQ(repaints.count(), 0);
    registrations.at(1)->finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return repaints.count() == 1; }, 5000));

    // Nothing of an unmounted picture repaints either.
    state.update(pictureOf(QStringLiteral("<svg id=\"third\"/>")));
    ASSERT_EQ(registrations.size(), 3);
    // Unmounting comes before the registration finishes, so its continuation meets a picture that
    // is no longer mounted. The count stays at the 1 from the second source.
    state.unmount();
    registrations.at(2)->finish();
    QTest::qWait(20);
    EXPECT_EQ(repaints.count(), 1);
}

TEST(AnimatedSvgPicture, AZeroWidthViewBoxFallsBackToWidthAndHeight)
{
    AnimatedSvgPictureState state(pictureOf(QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 0 50\" width=\"200\" height=\"100\">"
        "<rect width=\"200\" height=\"100\" fill=\"#00ff00\"/></svg>")));
    state.mount();
    EXPECT_EQ(state.intrinsicCanvasSize(), QSizeF(200, 100));
    // The width follows the box while the height stays at the picture's own 100, even at 600 wide
    // where the aspect would ask for 300. A lower box cuts it to 40.
    EXPECT_EQ(state.layoutSize(QSizeF(200, 1000)), QSizeF(200, 100));
    EXPECT_EQ(state.layoutSize(QSizeF(600, 1000)), QSizeF(600, 100)) << "the full width";
    EXPECT_EQ(state.layoutSize(QSizeF(600, 40)), QSizeF(600, 40));
    // The empty viewBox itself disables rendering, as in any SVG renderer: the area stays blank.
    QImage image(QSize(200, 100), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    state.paint(painter, QRectF(0, 0, 200, 100));
    // Ends painting before the pixel is read from the image.
    painter.end();
    EXPECT_EQ(image.pixel(100, 50), 0xFFFFFFFFu);
}

TEST(AnimatedSvgPicture, WithoutASizeOfItsOwnItTakesTheWholeBox)
{
    AnimatedSvgPictureState state(pictureOf(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")));
    state.mount();
    EXPECT_EQ(state.intrinsicCanvasSize(), std::nullopt);
    EXPECT_EQ(state.layoutSize(QSizeF(300, 120)), QSizeF(300, 120));
}

namespace {

// A 100 x 50 picture, green with a red square in its left half, in a 400 x 100 box (the box's
// height cut below the picture's aspect), painted onto white.
struct FittedPicture
{
    // Fit and alignment have to be set before the picture is moved into the state, and mount has
    // to come before layout and painting. The local painter is destroyed when the constructor
    // ends, so the image can be read afterwards.
    explicit FittedPicture(SvgPictureFit fit, SvgPictureAlignment alignment)
    {
        AnimatedSvgPicture picture = pictureOf(QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 50\">"
            "<rect id=\"ground\" width=\"100\" height=\"50\" fill=\"#00ff00\"/>"
            "<rect id=\"square\" width=\"50\" height=\"50\" fill=\"#ff0000\"/></svg>"));
        picture.fit = fit;
        picture.alignment = alignment;
        state = std::make_unique<AnimatedSvgPictureState>(std::move(picture));
        state->mount();
        image.fill(Qt::white);
        QPainter painter(&image);
        state->paint(painter, QRectF(QPointF(0, 0), state->layoutSize(QSizeF(400, 100))));
    }
    std::unique_ptr<AnimatedSvgPictureState> state;
    QImage image {QSize(400, 100), QImage::Format_ARGB32};
};

} // namespace

TEST(AnimatedSvgPicture, AnAlignedPictureFitsItsBoxAtTheAlignment)
{
    // contain at the left edge: 200 x 100 from x = 0, the box's right half blank.
    FittedPicture left(SvgPictureFit::contain, {-1, 0});
    // contain takes the smaller of 400 / 100 and 100 / 50, a factor of 2. Red then covers x from 0
    // to 100, green 100 to 200, and the rest stays white. In a tall box the aspect gives a height
    // of 200.
    EXPECT_TRUE(left.state->usesFittedBox());
    EXPECT_EQ(left.state->layoutSize(QSizeF(400, 1000)), QSizeF(400, 200)) << "the picture's aspect";
    EXPECT_EQ(left.state->layoutSize(QSizeF(400, 100)), QSizeF(400, 100));
    EXPECT_EQ(left.image.pixel(50, 50), 0xFFFF0000u);
    EXPECT_EQ(left.image.pixel(150, 50), 0xFF00FF00u);
    EXPECT_EQ(left.image.pixel(300, 50), 0xFFFFFFFFu);
    // Pointer positions go back through the fitted box.
    EXPECT_EQ(left.state->hitTestWithEventModel(QPointF(50, 50)).targetId, std::optional<QString>("square"));
    // Halving undoes the scale: (150, 50) becomes (75, 25), past the square and on the ground.
    // (300, 50) becomes (150, 25), outside the picture, so it has no target.
    EXPECT_EQ(left.state->hitTestWithEventModel(QPointF(150, 50)).targetId, std::optional<QString>("ground"));
    EXPECT_EQ(left.state->hitTestWithEventModel(QPointF(300, 50)).targetId, std::nullopt);

    // contain at the right edge: from x = 200.
    FittedPicture right(SvgPictureFit::contain, {1, 0});
    EXPECT_EQ(right.image.pixel(100, 50), 0xFFFFFFFFu);
    EXPECT_EQ(right.image.pixel(250, 50), 0xFFFF0000u);
    EXPECT_EQ(right.image.pixel(350, 50), 0xFF00FF00u);

    // fill stretches the picture over the whole box whatever the alignment.
    FittedPicture fill(SvgPictureFit::fill, {-1, -1});
    // The factors are 4 across and 2 down, so the colours meet at x = 200. At 150 contain would
    // show green.
    EXPECT_EQ(fill.image.pixel(150, 50), 0xFFFF0000u);
    EXPECT_EQ(fill.image.pixel(250, 50), 0xFF00FF00u);

    // cover fills the box's width and cuts the picture's height at the alignment.
    FittedPicture cover(SvgPictureFit::cover, {1, 1});
    EXPECT_EQ(cover.image.pixel(10, 50), 0xFFFF0000u);
    EXPECT_EQ(cover.image.pixel(390, 50), 0xFF00FF00u);
    // The larger factor 4 gives 400 x 200, and bottom alignment shifts it up by 100. The point (0,
    // 25) lands at 25 * 4 - 100 = 0, so the upper half is cut off.
    EXPECT_EQ(cover.state->fittedTransform(QSizeF(400, 100))->map(QPointF(0, 25)), QPointF(0, 0));

    // none at the right edge: the picture at its own size against the box's right edge.
    FittedPicture none(SvgPictureFit::none, {1, -1});
    // At its own size the picture starts at x = 400 - 100 = 300, with red up to 350 and green
    // after it. Top alignment leaves everything below y = 50 white.
    EXPECT_EQ(none.image.pixel(299, 25), 0xFFFFFFFFu);
    EXPECT_EQ(none.image.pixel(325, 25), 0xFFFF0000u);
    EXPECT_EQ(none.image.pixel(375, 25), 0xFF00FF00u);
    EXPECT_EQ(none.image.pixel(375, 75), 0xFFFFFFFFu);
}

TEST(AnimatedSvgPicture, ACentredOrSizelessPictureHasNoFittedBox)
{
    // Centred: the picture takes the rectangle as before, full width at its own height.
    FittedPicture centred(SvgPictureFit::none, {0, 0});
    EXPECT_FALSE(centred.state->usesFittedBox());
    EXPECT_EQ(centred.state->layoutSize(QSizeF(400, 1000)), QSizeF(400, 50));

    AnimatedSvgPicture sizeless = pictureOf(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    // Alignment alone is not enough: without an intrinsic size there is nothing to fit.
    sizeless.alignment = {-1, -1};
    AnimatedSvgPictureState state(std::move(sizeless));
    state.mount();
    EXPECT_FALSE(state.usesFittedBox());
    EXPECT_EQ(state.fittedTransform(QSizeF(300, 120)), std::nullopt);
    EXPECT_EQ(state.layoutSize(QSizeF(300, 120)), QSizeF(300, 120));

    // An empty box gives a fitted picture no transform and paints nothing.
    FittedPicture left(SvgPictureFit::contain, {-1, 0});
    EXPECT_EQ(left.state->fittedTransform(QSizeF(0, 100)), std::nullopt);
    QImage image(QSize(10, 10), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    left.state->paint(painter, QRectF(0, 0, 0, 10));
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(left.state->hitTestWithEventModel(QPointF(0, 5)).targetId, std::nullopt);
}

TEST(AnimatedSvgPicture, TheRootNamesItsAccessibleRole)
{
    // A title or aria-label supplies the name and desc the description. The last case has a button
    // role but no name, and is expected to stay a plain graphic.
    const struct
    {
        const char *root;
        const char *name;
        const char *description;
        QAccessible::Role role;
    } cases[] = {
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><title>Flow</title></svg>", "Flow", "", QAccessible::Graphic},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"button\" aria-label=\"Go\"><desc>Starts it</desc></svg>",
         "Go", "Starts it", QAccessible::Button},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"link\"><title>Home</title></svg>", "Home", "",
         QAccessible::Link},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"button\"><rect width=\"5\" height=\"5\"/></svg>", "",
         "", QAccessible::Graphic},
    };
    for (const auto &testCase : cases) {
        SvgPictureWidget widget(QString::fromUtf8(testCase.root));
        // The interface belongs to this round's widget and must not be used after the widget is
        // gone.
        QAccessibleInterface *accessible = accessibleOf(widget);
        ASSERT_TRUE(accessible) << testCase.root;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(testCase.name)) << testCase.root;
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromUtf8(testCase.description));
        EXPECT_EQ(accessible->role(), testCase.role) << testCase.root;
    }
    AnimatedSvgPictureState bare(pictureOf(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")));
    bare.mount();
    EXPECT_EQ(bare.semantics(), std::nullopt);
}

TEST(AnimatedSvgPicture, AWidgetMutesItsPictureWhileHidden)
{
    const QString animated = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\">"
        "<animate attributeName=\"x\" from=\"0\" to=\"5\" dur=\"1s\"/></rect></svg>");
    SvgPictureWidget widget(animated);
    const AnimatedSvgPictureState *picture = widget.picture().animatedPicture();
    ASSERT_NE(picture, nullptr);
    // The widget has not been shown yet, so the animation starts out muted. Showing and hiding
    // take effect at once, with no wait for events.
    EXPECT_TRUE(picture->isTickerMuted());
    widget.show();
    EXPECT_FALSE(picture->isTickerMuted());
    widget.hide();
    EXPECT_TRUE(picture->isTickerMuted());
    // A new source keeps the widget's state.
    widget.show();
    widget.hide();
    // The added space makes the text differ, so it counts as a new source. It arrives after the
    // hide, so the muted state has to be carried over, and the picture is fetched again because
    // the earlier pointer may no longer be the current one.
    widget.picture().setString(animated + QStringLiteral(" "));
    ASSERT_NE(widget.picture().animatedPicture(), nullptr);
    EXPECT_TRUE(widget.picture().animatedPicture()->isTickerMuted());
}
