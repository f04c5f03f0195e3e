// svg_timeline_bench [--animations N] [--frames F]: one generated picture with N animations
// (1,000 unless given) of numbers, colours, transforms, path data and motion along paths, its
// timeline seeked over F frames (600 unless given) of its length. Prints the mean and the largest
// seek time and their ratios to one paint of the same picture at 800 x 600 measured in the same
// run; the goal is a mean of at most 0.25 of a paint.
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace {

// Generates an SVG string and a matching list of SmilAnimation objects, mounts both in an
// AnimatedSvgPictureState, then times the painter and the timeline on them. The two generators are
// tied by index: each works out the same grid position and the same kind from it, and the ids s0,
// s1 and so on join an animation to its shape. main sets the animation source before mounting,
// takes the timeline from the mounted state, times paints half-way along it and then times seeks
// from start to end.
const QSize kTimelineBenchFrame(800, 600);
constexpr SmilDuration kTimelineBenchSecond = kSmilMicrosecondsPerSecond;

// One shape per animation, on a grid of 40 columns; the kind cycles through the five.
QString timelineBenchPicture(int animations)
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 600\">");
    for (int index = 0; index < animations; ++index) {
        const int x = (index % 40) * 20;
        // Rows wrap after 30, so 40 columns by 30 rows of 20 units fill the 800 x 600 view box
        // exactly. Index 1200 lands on the cell of index 0 again, so larger counts stack shapes
        // instead of leaving the picture.
        const int y = (index / 40) % 30 * 20;
        // This remainder must stay in step with case 3 of timelineBenchAnimation, which animates
        // "d"; the other kinds target a rect.
        if (index % 5 == 3) {
            // A marker used twice takes the same argument both times: index 3 has x 60 and y 0 and
            // gives "M60 0 L76 0 L76 16 Z".
            svg += QStringLiteral("<path id=\"s%1\" d=\"M%2 %3 L%4 %3 L%4 %5 Z\" fill=\"#336\"/>")
                       .arg(index)
                       .arg(x)
                       .arg(y)
                       .arg(x + 16)
                       .arg(y + 16);
        } else {
            svg += QStringLiteral("<rect id=\"s%1\" x=\"%2\" y=\"%3\" width=\"14\" height=\"14\" "
                                  "fill=\"#c33\"/>")
                       .arg(index)
                       .arg(x)
                       .arg(y);
        }
    }
    // The timed animations come from the callback in main, not from the markup, which holds this
    // one animate element whatever the count.
    return svg + QStringLiteral("<animate /></svg>");
}

std::shared_ptr<SmilAnimation> timelineBenchAnimation(int index, const std::shared_ptr<SvgNode> &node)
{
    const int x = (index % 40) * 20;
    const int y = (index / 40) % 30 * 20;
    SmilAnimationOptions options;
    SmilAnimationType type = SmilAnimationType::animate;
    QString attribute;
    SvgAttributeType attributeType = SvgAttributeType::number;
    switch (index % 5) {
    case 0:
        attribute = QStringLiteral("x");
        options.from = double(x);
        // The rect is 14 wide in a 20-wide cell, so a shift of 6 ends at the cell's right edge.
        options.to = double(x + 6);
        break;
    case 1:
        attribute = QStringLiteral("fill");
        attributeType = SvgAttributeType::color;
        options.from = QStringLiteral("#cc3333");
        options.to = QStringLiteral("#3333cc");
        break;
    case 2:
        type = SmilAnimationType::animateTransform;
        attribute = QStringLiteral("transform");
        attributeType = SvgAttributeType::transform;
        // The centre is the middle of the 14 x 14 rect, so it turns in place: index 2 has x 40 and
        // y 0 and turns about 47, 7.
        options.from = QStringLiteral("rotate(0 %1 %2)").arg(x + 7).arg(y + 7);
        options.to = QStringLiteral("rotate(360 %1 %2)").arg(x + 7).arg(y + 7);
        break;
    case 3:
        attribute = QStringLiteral("d");
        attributeType = SvgAttributeType::path;
        // The start value equals the path drawn for this index, and both values use the same
        // commands, M L L Z, so their points pair up. For index 3 the last two points go from 76,0
        // and 76,16 to 76,16 and 60,16.
        options.from = QStringLiteral("M%1 %2 L%3 %2 L%3 %4 Z").arg(x).arg(y).arg(x + 16).arg(y + 16);
        options.to = QStringLiteral("M%1 %2 L%3 %4 L%1 %4 Z").arg(x).arg(y).arg(x + 16).arg(y + 16);
        break;
    default:
        type = SmilAnimationType::animateMotion;
        attribute = QStringLiteral("transform");
        attributeType = SvgAttributeType::transform;
        // For motion, "from" carries the path to follow and "to" the rotation keyword, not a start
        // and an end value.
        options.from = QStringLiteral("M0 0 C4 -6 8 6 4 4");
        options.to = QStringLiteral("auto");
        break;
    }
    // Staggered begins and a mix of repeats, so some are active, some frozen, some waiting.
    const SmilDuration begin = (index % 7) * 300'000;
    // One pass lasts 2 s, so 3.0 runs for 6 s and freezes on the end value, while 1.5 runs for 3 s
    // and freezes half-way through a pass. Index 6 begins at 1.8 s and repeats 3 times, ending at
    // 7.8 s.
    const double repeatCount = index % 3 == 0 ? 3.0 : 1.5;
    return std::make_shared<SmilAnimation>(false, SmilAdditiveMode::replace, attribute,
                                           attributeType, begin, SmilCalcMode::linear,
                                           2 * kTimelineBenchSecond, SmilFillMode::freeze,
                                           std::nullopt, std::nullopt, repeatCount, node, type,
                                           std::nullopt, std::move(options));
}

// Takes the list by value because it sorts it. An even count gives the upper of the two middle
// values, and an empty list gives 0.
double timelineBenchMedian(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before QGuiApplication is constructed, since that is when Qt picks its platform
    // plugin. A value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    int animations = 1000;
    int frames = 600;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--animations")); at > 0 && at + 1 < arguments.size()) {
        // toInt gives 0 for text that is not a number, so "--animations abc" runs with 1
        // animation, not the default 1000.
        animations = std::max(1, arguments.at(at + 1).toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--frames")); at > 0 && at + 1 < arguments.size()) {
        frames = std::max(1, arguments.at(at + 1).toInt());
    }

    AnimatedSvgPicture picture;
    picture.source = timelineBenchPicture(animations);
    picture.autoPlay = false;
    AnimatedSvgPictureState state(picture);
    // The callback finds each node by the id that timelineBenchPicture wrote, so both must use the
    // same count and the same id pattern.
    state.setAnimationSource([animations](const std::shared_ptr<SvgDocument> &document) {
        QList<std::shared_ptr<SmilAnimation>> list;
        for (int index = 0; index < animations; ++index) {
            list.append(timelineBenchAnimation(index, document->getElementById(QStringLiteral("s%1").arg(index))));
        }
        return list;
    });
    state.mount();
    SvgTimeline *timeline = state.timeline();
    if (!timeline) {
        std::fprintf(stderr, "the generated picture has no timeline\n");
        return 1;
    }
    const QRectF box(QPointF(0, 0), QSizeF(kTimelineBenchFrame));

    // The baseline: one paint of the picture part-way through, the median of five.
    timeline->seek(timeline->totalDuration() / 2);
    QList<double> paints;
    for (int round = 0; round < 5; ++round) {
        QImage image(kTimelineBenchFrame, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialized pixels, so it is cleared before painting over it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QElapsedTimer timer;
        // Started only once the image is cleared and the painter is open, so the figure covers
        // state.paint alone.
        timer.start();
        state.paint(painter, box);
        paints.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double paintMs = timelineBenchMedian(paints);

    QList<double> seeks;
    seeks.reserve(frames);
    for (int frame = 0; frame < frames; ++frame) {
        // Dividing by frames - 1 puts the last frame exactly on the total duration: of 600 frames,
        // frame 0 seeks to 0 and frame 599 to the end. With a single frame the divisor is held at
        // 1 and only time 0 is sought.
        const SmilDuration time = timeline->totalDuration() * frame / std::max(1, frames - 1);
        QElapsedTimer timer;
        timer.start();
        timeline->seek(time);
        seeks.append(double(timer.nsecsElapsed()) / 1e6);
    }
    // frames is at least 1, so the list has an element for this division and for max_element
    // below.
    const double mean = std::accumulate(seeks.cbegin(), seeks.cend(), 0.0) / double(seeks.size());
    const double largest = *std::max_element(seeks.cbegin(), seeks.cend());
    std::printf("picture: %d animations at %dx%d, timeline %.1f s, %d frames\n", animations,
                kTimelineBenchFrame.width(), kTimelineBenchFrame.height(),
                double(timeline->totalDuration()) / 1e6, frames);
    std::printf("one paint (median of 5): %.3f ms\n", paintMs);
    std::printf("seek mean: %.4f ms, largest: %.4f ms\n", mean, largest);
    // A paint time of 0 prints ratios of 0 instead of dividing by it. The goal is only printed;
    // missing it does not change the exit code.
    std::printf("mean / paint: %.4f (goal <= 0.25), largest / paint: %.4f\n",
                paintMs > 0 ? mean / paintMs : 0.0, paintMs > 0 ? largest / paintMs : 0.0);
    return 0;
}
