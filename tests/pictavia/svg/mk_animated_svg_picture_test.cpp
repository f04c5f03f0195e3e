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
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.picture().shownPicture() != nullptr; }, 5000));
    return QAccessible::queryAccessibleInterface(&widget);
}

} // namespace

TEST(AnimatedSvgPicture, FontsOfAReplacedSourceDoNotRepaintTheNewOne)
{
    QList<std::shared_ptr<QPromise<void>>> registrations;
    AnimatedSvgPictureState state(pictureOf(QStringLiteral("<svg id=\"first\"/>")));
    state.setFontRegistration([&](std::shared_ptr<SvgDocument>) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        registrations.append(promise);
        return registrationAwaiting(promise->future());
    });
    QSignalSpy repaints(&state, &AnimatedSvgPictureState::repaintNeeded);
    state.mount();
    ASSERT_EQ(registrations.size(), 1);
    const int firstGeneration = state.loadGeneration();

    state.update(pictureOf(QStringLiteral("<svg id=\"second\"/>")));
    ASSERT_EQ(registrations.size(), 2);
    EXPECT_GT(state.loadGeneration(), firstGeneration);

    registrations.at(0)->finish();
    QTest::qWait(20);
    EXPECT_EQ(repaints.count(), 0);
    registrations.at(1)->finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return repaints.count() == 1; }, 5000));

    // Nothing of an unmounted picture repaints either.
    state.update(pictureOf(QStringLiteral("<svg id=\"third\"/>")));
    ASSERT_EQ(registrations.size(), 3);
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
    EXPECT_EQ(state.layoutSize(QSizeF(200, 1000)), QSizeF(200, 100));
    EXPECT_EQ(state.layoutSize(QSizeF(600, 1000)), QSizeF(600, 100)) << "the full width";
    EXPECT_EQ(state.layoutSize(QSizeF(600, 40)), QSizeF(600, 40));
    // The empty viewBox itself disables rendering, as in any SVG renderer: the area stays blank.
    QImage image(QSize(200, 100), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    state.paint(painter, QRectF(0, 0, 200, 100));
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

TEST(AnimatedSvgPicture, TheRootNamesItsAccessibleRole)
{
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
    EXPECT_TRUE(picture->isTickerMuted());
    widget.show();
    EXPECT_FALSE(picture->isTickerMuted());
    widget.hide();
    EXPECT_TRUE(picture->isTickerMuted());
    // A new source keeps the widget's state.
    widget.show();
    widget.hide();
    widget.picture().setString(animated + QStringLiteral(" "));
    ASSERT_NE(widget.picture().animatedPicture(), nullptr);
    EXPECT_TRUE(widget.picture().animatedPicture()->isTickerMuted());
}
