// svg_picture_bench [--kilobytes K]: the time from giving the picture view a generated
// flowchart-like SVG of about K KB (300 unless given) to its first painted frame at 1280 x 800,
// as a ratio to one SvgParser::parse plus one paint of the same text in the same run (the static
// road parses twice, so about 2 is expected), with rsvg-convert's time for the same file for
// reference, and a check that a repaint parses nothing.
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_theme_apply.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/svg/mk_f_svg_picture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Both roads paint at this size and rsvg-convert is given the same width and height, so the times
// compare equal pixel counts. It also equals the viewBox that generatedFlowchart writes.
const QSize kFrame(1280, 800);

// Rows of boxes joined by arrows with labels, as a flowchart renderer writes them; `salt` makes
// every text distinct so no run is served from the source cache.
QString generatedFlowchart(int kilobytes, int salt)
{
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1280 800\">"
        "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"6\" "
        "markerHeight=\"6\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#333\"/></marker>"
        "</defs><style>.node rect { fill: #ECECFF; stroke: #9370DB } .label { font-size: 9px }</style>");
    // The salt sits in an XML comment, so the text differs from run to run while the drawing stays
    // the same.
    svg += QStringLiteral("<!-- run %1 -->").arg(salt);
    int node = 0;
    // size() counts UTF-16 units, which equal UTF-8 bytes here because the generated text is all
    // ASCII. The check comes before each node, so the result runs over the limit by up to one node
    // plus the closing tag.
    while (svg.size() < kilobytes * 1024) {
        // Nodes fill a 40 by 40 grid: node 45 gets column 5, row 1, so x = 160 and y = 20. Node
        // 1600 wraps back to the first cell, so larger sources stack boxes there instead of
        // leaving the viewBox.
        const int column = node % 40;
        const int row = (node / 40) % 40;
        const double x = column * 32.0;
        const double y = row * 20.0;
        // The arrow runs from the box's right edge at half its height to one unit short of the
        // next column: for node 45, from 184,26 to 191,26. %5 is used twice, which keeps it level.
        svg += QStringLiteral("<g class=\"node\" transform=\"translate(%1,%2)\"><rect width=\"24\" height=\"12\" "
                              "rx=\"2\"/><text class=\"label\" x=\"2\" y=\"9\">N%3</text></g>"
                              "<path d=\"M%4,%5 L%6,%5\" stroke=\"#333\" marker-end=\"url(#arrow)\"/>")
                   .arg(QString::number(x), QString::number(y), QString::number(node),
                        QString::number(x + 24), QString::number(y + 6), QString::number(x + 31));
        ++node;
    }
    return svg + QStringLiteral("</svg>");
}

// Paints over what the target already holds, so the caller fills it first. The QPainter ends on
// return, before the image is used again.
void paintDocument(const std::shared_ptr<SvgDocument> &document, QImage &target)
{
    QPainter painter(&target);
    MkQPainterSvgCanvas canvas(painter);
    AnimatedSvgPainter svgPainter(document, {}, {}, {}, std::nullopt, false, true);
    svgPainter.paint(canvas, QSizeF(target.size()));
}

// Takes a copy, so sorting leaves the caller's list in run order. Five values give the third
// smallest, an even count the upper of the middle two, and an empty list 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which picks its platform plugin while being
    // constructed. A value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int kilobytes = 300;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--kilobytes")); at > 0 && at + 1 < arguments.size()) {
        // Text that is no number converts to 0 and is raised to 1.
        kilobytes = std::max(1, arguments.at(at + 1).toInt());
    }
    constexpr int kRuns = 5;
    QList<double> baseline;
    QList<double> firstFrame;
    QImage target(kFrame, QImage::Format_ARGB32_Premultiplied);
    bool repaintParsesNothing = true;
    double repaintMilliseconds = 0;
    // Six passes for five figures, since pass 0 is not recorded. The pass number is also the salt.
    for (int run = 0; run <= kRuns; ++run) {
        const QString text = generatedFlowchart(kilobytes, run);
        QElapsedTimer timer;
        timer.start();
        auto document = std::make_shared<SvgDocument>(SvgParser::parse(text));
        applySvgTheme(*document);
        target.fill(Qt::white);
        paintDocument(document, target);
        const double parseAndPaint = timer.nsecsElapsed() / 1e6;

        timer.restart();
        FSvgPicture picture(text);
        // Without WaitForMoreEvents the call returns at once when nothing is pending, so this
        // polls and adds no sleep to the measured time. The code below dereferences
        // shownPicture(), so it must be set by then.
        while (!picture.shownPicture()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        target.fill(Qt::white);
        {
            // The inner scope ends the painter before the clock is read.
            QPainter painter(&target);
            picture.paint(painter, QRectF(QPointF(), picture.layoutSize(QSizeF(kFrame))));
        }
        const double toFirstFrame = timer.nsecsElapsed() / 1e6;
        if (run > 0) { // the first run warms up
            baseline.append(parseAndPaint);
            firstFrame.append(toFirstFrame);
        }

        // A repaint makes a new painter over the same document: no parse, no new load.
        const SvgDocument *before = picture.shownPicture()->document().get();
        const int generation = picture.shownPicture()->loadGeneration();
        timer.restart();
        {
            QPainter painter(&target);
            picture.paint(painter, QRectF(QPointF(), picture.layoutSize(QSizeF(kFrame))));
        }
        // Overwritten on each pass, so the figure printed is the last run's, not a median.
        repaintMilliseconds = timer.nsecsElapsed() / 1e6;
        // Once false it stays false, so one failing run decides the result. The old document
        // pointer is only compared, never dereferenced.
        repaintParsesNothing = repaintParsesNothing && picture.shownPicture()->document().get() == before
            && picture.shownPicture()->loadGeneration() == generation;
    }
    const double baselineMedian = median(baseline);
    const double firstFrameMedian = median(firstFrame);
    std::printf("source: %d KB generated flowchart, frame %d x %d, median of %d runs\n", kilobytes,
                kFrame.width(), kFrame.height(), kRuns);
    std::printf("parse + paint (baseline):      %8.2f ms\n", baselineMedian);
    std::printf("setString to first frame:      %8.2f ms  ratio %.2f (goal <= 2.2)\n", firstFrameMedian,
                baselineMedian > 0 ? firstFrameMedian / baselineMedian : 0.0);
    std::printf("repaint of the shown picture:  %8.2f ms  parses nothing: %s\n", repaintMilliseconds,
                repaintParsesNothing ? "yes" : "NO");

    const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
    QTemporaryDir folder;
    if (!rsvg.isEmpty() && folder.isValid()) {
        const QString input = folder.filePath(QStringLiteral("flowchart.svg"));
        QFile file(input);
        if (file.open(QIODevice::WriteOnly)) {
            // The file must be closed before rsvg-convert starts, so that all buffered text is on
            // disk.
            file.write(generatedFlowchart(kilobytes, 0).toUtf8());
            file.close();
        }
        QList<double> times;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            // execute() blocks until the process ends, so its start-up is part of each time.
            QProcess::execute(rsvg, {QStringLiteral("-w"), QString::number(kFrame.width()), QStringLiteral("-h"),
                                     QString::number(kFrame.height()), QStringLiteral("-o"),
                                     folder.filePath(QStringLiteral("out.png")), input});
            times.append(timer.nsecsElapsed() / 1e6);
        }
        std::printf("rsvg-convert (reference):      %8.2f ms  (a whole process, decode and PNG write)\n",
                    median(times));
    } else {
        std::printf("rsvg-convert (reference):      not installed\n");
    }
    // Only the repaint check sets the exit code; a missed ratio goal is just printed.
    return repaintParsesNothing ? 0 : 1;
}
