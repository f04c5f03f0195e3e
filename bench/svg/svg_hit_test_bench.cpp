// svg_hit_test_bench [--elements N] [--points P]: hit tests on two generated pictures at
// 1280 x 800: a flowchart-like one of about N elements (5,000 unless given): groups of boxes with
// labels' stand-in paths, arrows between them and one clipped group; and a text-heavy one of
// 2,000 text and tspan elements with one textPath. For each it prints the median and the largest
// time of P random pointer positions (1,000 unless given) and the median's ratio to one paint of
// the same picture measured in the same run; the goal is a ratio of at most 0.1.
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

const QSize kHitTestFrame(1280, 800);

// Each node is a group with a box and a small path, joined to the next by a stroked connector.
QString hitTestFlowchart(int elements)
{
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1280 800\">"
        "<defs><clipPath id=\"lane\"><rect x=\"0\" y=\"400\" width=\"640\" height=\"400\"/></clipPath></defs>");
    int written = 0;
    int node = 0;
    bool clipped = false;
    while (written < elements) {
        if (!clipped && node == 800) {
            svg += QStringLiteral("<g id=\"lane-group\" clip-path=\"url(#lane)\">");
            clipped = true;
        }
        const int column = node % 40;
        const int row = (node / 40) % 40;
        const double x = column * 32.0;
        const double y = row * 20.0;
        svg += QStringLiteral("<g id=\"n%1\" class=\"node\" transform=\"translate(%2,%3)\">"
                              "<rect id=\"box%1\" width=\"24\" height=\"12\" rx=\"2\" fill=\"#ECECFF\" "
                              "stroke=\"#9370DB\"/><path d=\"M4 4 h16 v4 h-16 z\" fill=\"#333\"/></g>"
                              "<path id=\"edge%1\" d=\"M%4,%5 L%6,%5\" stroke=\"#333\" fill=\"none\"/>")
                   .arg(QString::number(node), QString::number(x), QString::number(y),
                        QString::number(x + 24), QString::number(y + 6), QString::number(x + 31));
        written += 4;
        ++node;
        if (clipped && node == 1000) {
            svg += QStringLiteral("</g>");
        }
    }
    if (clipped && node < 1000) {
        svg += QStringLiteral("</g>");
    }
    return svg + QStringLiteral("</svg>");
}

// Labels in a grid, each a text with a tspan, and a caption along a curve.
QString hitTestTextPicture()
{
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1280 800\" font-family=\"sans-serif\" "
        "font-size=\"11\"><defs><path id=\"curve\" d=\"M20,780 Q640,600 1260,780\"/></defs>");
    for (int node = 0; node < 1000; ++node) {
        const int column = node % 40;
        const int row = node / 40;
        svg += QStringLiteral("<text id=\"label%1\" x=\"%2\" y=\"%3\">Node <tspan id=\"value%1\" "
                              "font-weight=\"bold\">%1</tspan></text>")
                   .arg(QString::number(node), QString::number(column * 32), QString::number(14 + row * 28));
    }
    return svg + QStringLiteral("<text><textPath id=\"caption\" href=\"#curve\" startOffset=\"10%\">A caption "
                                "that follows the curve along the foot of the picture</textPath></text></svg>");
}

double hitTestPercentile(QList<double> values, double fraction)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(fraction * double(values.size()))));
}

bool measureHitTests(const QString &svg, int points)
{
    AnimatedSvgPicture picture;
    picture.source = svg;
    AnimatedSvgPictureState state(picture);
    state.mount();
    if (!state.document()) {
        std::fprintf(stderr, "the generated picture did not parse\n");
        return false;
    }
    const QRectF box(QPointF(0, 0), QSizeF(kHitTestFrame));

    // One paint, the median of a few, for the baseline; it also sets the picture's box.
    QList<double> paints;
    for (int round = 0; round < 5; ++round) {
        QImage image(kHitTestFrame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QElapsedTimer timer;
        timer.start();
        state.paint(painter, box);
        paints.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double paintMs = hitTestPercentile(paints, 0.5);

    QRandomGenerator random(271828);
    QList<double> hits;
    int targets = 0;
    for (int index = 0; index < points; ++index) {
        const QPointF position(random.bounded(double(kHitTestFrame.width())),
                               random.bounded(double(kHitTestFrame.height())));
        QElapsedTimer timer;
        timer.start();
        const EventHitTestResult result = state.hitTestWithEventModel(position);
        hits.append(double(timer.nsecsElapsed()) / 1e6);
        targets += result.isHit() ? 1 : 0;
    }
    const double p50 = hitTestPercentile(hits, 0.5);
    const double largest = *std::max_element(hits.cbegin(), hits.cend());
    std::printf("picture at %dx%d, %d points, %d on a target\n", kHitTestFrame.width(),
                kHitTestFrame.height(), points, targets);
    std::printf("one paint (median of 5): %.3f ms\n", paintMs);
    std::printf("hit test p50: %.4f ms, largest: %.4f ms\n", p50, largest);
    std::printf("p50 / paint: %.4f (goal <= 0.1)\n", paintMs > 0 ? p50 / paintMs : 0.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    int elements = 5000;
    int points = 1000;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--elements")); at > 0 && at + 1 < arguments.size()) {
        elements = std::max(1, arguments.at(at + 1).toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--points")); at > 0 && at + 1 < arguments.size()) {
        points = std::max(1, arguments.at(at + 1).toInt());
    }

    std::printf("%s", "flowchart\n");
    if (!measureHitTests(hitTestFlowchart(elements), points)) {
        return 1;
    }
    std::printf("%s", "text: 2000 text and tspan elements, one textPath\n");
    if (!measureHitTests(hitTestTextPicture(), points)) {
        return 1;
    }
    return 0;
}
