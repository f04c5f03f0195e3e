/*
 * Checks that seeking an animated picture changes both the attribute value on the node and the
 * painted pixels. A row describes one animation, which is built directly instead of being parsed
 * from markup. The picture state receives it through an animation source, which has to be set
 * before mounting. Mounting provides the timeline, seeking it sets the time, and only then are the
 * value read and the picture painted.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "pictavia/src/animation/smil/mk_interpolators.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

namespace {

constexpr SmilDuration kSamplingSecond = kSmilMicrosecondsPerSecond;

// What a sampled animation is made of; the node is the document's element "t".
struct SamplingAnimation
{
    SmilAnimationType type = SmilAnimationType::animate;
    QString attribute;
    SvgAttributeType attributeType = SvgAttributeType::number;
    QVariant from = {};
    QVariant to = {};
    std::optional<QVariantList> values = {};
    SmilCalcMode calcMode = SmilCalcMode::linear;
    SmilDuration begin = 0;
    // Two seconds, so that the rows which keep this length and seek to one second look at the
    // exact middle.
    SmilDuration dur = 2 * kSamplingSecond;
    double repeatCount = 1;
    // Freezing is the default here, so a row that tests removal has to ask for it.
    SmilFillMode fill = SmilFillMode::freeze;
    SmilPlaybackDirection direction = SmilPlaybackDirection::normal;
    std::optional<QList<StepTiming>> keySteps = {};
};

// Start, target, direction and steps travel in the options; the rest is passed by position, so the
// order of the arguments must follow the constructor.
std::shared_ptr<SmilAnimation> samplingAnimation(const SamplingAnimation &setup,
                                                 const std::shared_ptr<SvgNode> &node)
{
    SmilAnimationOptions options;
    options.from = setup.from;
    options.to = setup.to;
    options.playbackDirection = setup.direction;
    options.keySteps = setup.keySteps;
    return std::make_shared<SmilAnimation>(false, SmilAdditiveMode::replace, setup.attribute,
                                           setup.attributeType, setup.begin, setup.calcMode,
                                           setup.dur, setup.fill, std::nullopt, std::nullopt,
                                           setup.repeatCount, node, setup.type, setup.values,
                                           std::move(options));
}

QString samplingSvg(const char *element)
{
    // The view box has the same size as the picture and as the image painted later, so one user
    // unit is one pixel and probe positions can be read straight from the markup.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\" "
                          "width=\"100\" height=\"100\">")
           + QString::fromUtf8(element) + QStringLiteral("<animate /></svg>");
}

// A point to look at after painting. 0 is free to mean unpainted, because qRgb sets full alpha and
// even black is therefore not 0.
struct SamplingProbe
{
    int x;
    int y;
    QRgb colour; // 0: nothing painted there
};

QImage samplingPaint(const AnimatedSvgPictureState &state)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Without this the probes for unpainted spots could read
    // anything.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    state.paint(painter, QRectF(0, 0, 100, 100));
    // Painting must be finished before the image is handed out.
    painter.end();
    return image;
}

// Compares channel by channel, alpha included, and allows a difference of 3, so an expected 128
// accepts 125 to 131. That leaves room for rounding in interpolation and blending.
bool samplingColourNear(QRgb actual, QRgb expected)
{
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    return near(qAlpha(actual), qAlpha(expected)) && near(qRed(actual), qRed(expected))
           && near(qGreen(actual), qGreen(expected)) && near(qBlue(actual), qBlue(expected));
}

QString samplingText(const QVariant &value)
{
    // Interpolated colours and the parsed base colour arrive as SvgColor and need a common text
    // form. The set row delivers its target as the plain text blue, which takes the other way out.
    if (value.userType() == qMetaTypeId<SvgColor>()) {
        const SvgColor colour = value.value<SvgColor>();
        return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    }
    return value.toString();
}

} // namespace

// Each row seeks one picture to one time and checks it twice, since a correct value on the node
// does not prove that painting uses it.
TEST(SvgTimelineSampling, SeekedPicturesShowTheirValueAndPaintIt)
{
    const QRgb black = qRgb(0, 0, 0);
    struct Case
    {
        const char *what;
        const char *element;
        SamplingAnimation animation;
        // Microseconds on the timeline, not within one repetition.
        SmilDuration time;
        // The value's text ("rgb(r,g,b)" for a colour); a prefix for path data.
        QString value;
        // Painted and empty spots are mixed, so a misplaced shape fails as well as a missing one.
        // The motion row shows why: halfway from 50,10 to 50,90 the 20 by 4 bar is centred at
        // 50,50 and turned to point down. It then covers y 40 to 60 but only x 48 to 52, so the
        // points 6 above and below are black and those 6 to the sides are empty.
        std::vector<SamplingProbe> probes;
    };
    // Halfway from 0 to 80 the rect starts at x 40 and covers 40 to 60. The rotation turns a bar
    // left of the centre by 90 degrees, which puts it above the centre. In the steps row 1.3 s is
    // 0.3 into the second, reversed run, so the progress is 0.7; four steps cut 2.8 to 2, and 2/4
    // of 80 is 40.
    const Case cases[] = {
        {"a number",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"20\" height=\"100\" fill=\"black\"/>",
         {.attribute = QStringLiteral("x"), .from = 0.0, .to = 80.0},
         1 * kSamplingSecond, QStringLiteral("40"),
         {{50, 50, black}, {10, 50, 0}, {70, 50, 0}}},
        {"a colour",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"red\"/>",
         {.attribute = QStringLiteral("fill"), .attributeType = SvgAttributeType::color,
          .from = QStringLiteral("#ff0000"), .to = QStringLiteral("#0000ff")},
         1 * kSamplingSecond, QStringLiteral("rgb(128,0,128)"),
         {{50, 50, qRgb(128, 0, 128)}}},
        {"a rotate",
         "<rect id=\"t\" x=\"0\" y=\"45\" width=\"50\" height=\"10\" fill=\"black\"/>",
         {.type = SmilAnimationType::animateTransform, .attribute = QStringLiteral("transform"),
          .attributeType = SvgAttributeType::transform, .from = QStringLiteral("rotate(0 50 50)"),
          .to = QStringLiteral("rotate(180 50 50)")},
         1 * kSamplingSecond, QStringLiteral("rotate(90.0000 50.0000 50.0000)"),
         {{50, 20, black}, {20, 50, 0}, {50, 80, 0}}},
        {"a path morph",
         "<path id=\"t\" d=\"M0 0 L100 0 L100 20 L0 20 Z\" fill=\"black\"/>",
         {.attribute = QStringLiteral("d"), .attributeType = SvgAttributeType::path,
          .from = QStringLiteral("M0 0 L100 0 L100 20 L0 20 Z"),
          .to = QStringLiteral("M0 80 L100 80 L100 100 L0 100 Z")},
         1 * kSamplingSecond, QStringLiteral("M0.0000,40.0000"),
         {{50, 10, 0}, {50, 50, black}, {50, 90, 0}}},
        {"an animateMotion with rotate auto",
         "<rect id=\"t\" x=\"-10\" y=\"-2\" width=\"20\" height=\"4\" fill=\"black\"/>",
         {.type = SmilAnimationType::animateMotion, .attribute = QStringLiteral("transform"),
          .attributeType = SvgAttributeType::transform, .from = QStringLiteral("M50 10 L50 90"),
          .to = QStringLiteral("auto")},
         1 * kSamplingSecond, QStringLiteral("translate("),
         {{50, 44, black}, {50, 56, black}, {44, 50, 0}, {56, 50, 0}}},
        {"CSS steps() with alternate, second iteration",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"20\" height=\"100\" fill=\"black\"/>",
         {.attribute = QStringLiteral("x"), .values = QVariantList {0.0, 80.0},
          .dur = 1 * kSamplingSecond, .repeatCount = 2, .direction = SmilPlaybackDirection::alternate,
          .keySteps = QList<StepTiming> {StepTiming {4, false}}},
         1'300'000, QStringLiteral("40"),
         {{50, 50, black}, {30, 50, 0}}},
        {"a set after its begin",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"red\"/>",
         {.type = SmilAnimationType::set, .attribute = QStringLiteral("fill"),
          .attributeType = SvgAttributeType::color, .to = QStringLiteral("blue"),
          .calcMode = SmilCalcMode::discrete, .begin = 500'000, .dur = 1 * kSamplingSecond},
         750'000, QStringLiteral("blue"),
         {{50, 50, qRgb(0, 0, 255)}}},
        {"a set before its begin",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"100\" height=\"100\" fill=\"red\"/>",
         {.type = SmilAnimationType::set, .attribute = QStringLiteral("fill"),
          .attributeType = SvgAttributeType::color, .to = QStringLiteral("blue"),
          .calcMode = SmilCalcMode::discrete, .begin = 500'000, .dur = 1 * kSamplingSecond},
         250'000, QStringLiteral("rgb(255,0,0)"),
         {{50, 50, qRgb(255, 0, 0)}}},
        {"fill freeze after the end",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"20\" height=\"100\" fill=\"black\"/>",
         {.attribute = QStringLiteral("x"), .from = 0.0, .to = 80.0, .dur = 1 * kSamplingSecond},
         3 * kSamplingSecond, QStringLiteral("80"),
         {{90, 50, black}, {10, 50, 0}}},
        {"fill remove after the end",
         "<rect id=\"t\" x=\"0\" y=\"0\" width=\"20\" height=\"100\" fill=\"black\"/>",
         {.attribute = QStringLiteral("x"), .from = 0.0, .to = 80.0, .dur = 1 * kSamplingSecond,
          .fill = SmilFillMode::remove},
         3 * kSamplingSecond, QStringLiteral("0"),
         {{90, 50, 0}, {10, 50, black}}},
    };
    for (const Case &testCase : cases) {
        AnimatedSvgPicture widget;
        widget.source = samplingSvg(testCase.element);
        // Playback stays off, so the time under test is the one set by seek.
        widget.autoPlay = false;
        AnimatedSvgPictureState state(widget);
        // A second animation that runs past the end keeps the timeline long enough to seek.
        const SamplingAnimation animation = testCase.animation;
        // The source receives the document of the state, and the node has to be looked up in that
        // one, since its value is read and painted later. The animation is captured by value, so
        // the callback does not depend on the row.
        state.setAnimationSource([animation](const std::shared_ptr<SvgDocument> &document) {
            const std::shared_ptr<SvgNode> node = document->getElementById(QStringLiteral("t"));
            // It lasts 10 seconds while the latest seek goes to 3, and it changes an attribute
            // that no row looks at.
            SamplingAnimation keeper {.attribute = QStringLiteral("data-keeper"), .from = 0.0,
                                      .to = 1.0, .dur = 10 * kSamplingSecond};
            return QList<std::shared_ptr<SmilAnimation>> {samplingAnimation(animation, node),
                                                          samplingAnimation(keeper, node)};
        });
        // The source has to be in place by now, because the timeline checked next is built from
        // its animations.
        state.mount();
        ASSERT_NE(state.timeline(), nullptr) << testCase.what;
        state.timeline()->seek(testCase.time);
        // Reads the animated value through the same call that returns plain attributes. After the
        // end, a removed animation gives the base value 0 here.
        const QVariant value = state.document()->getElementById(QStringLiteral("t"))->getAttributeValue(
            testCase.animation.attribute);
        // Only the beginning is compared. The path row thus checks its first point and the motion
        // row just the kind of transform; the probes below cover the rest.
        EXPECT_TRUE(samplingText(value).startsWith(testCase.value))
            << testCase.what << ": " << samplingText(value).toStdString();
        const QImage image = samplingPaint(state);
        for (const SamplingProbe &probe : testCase.probes) {
            const QRgb pixel = image.pixel(probe.x, probe.y);
            // Unpainted means an alpha of exactly 0, without the tolerance that colours get.
            if (probe.colour == 0) {
                EXPECT_EQ(qAlpha(pixel), 0) << testCase.what << " at " << probe.x << "," << probe.y;
            } else {
                EXPECT_TRUE(samplingColourNear(pixel, probe.colour))
                    << testCase.what << " at " << probe.x << "," << probe.y << ": " << std::hex << pixel;
            }
        }
    }
}
