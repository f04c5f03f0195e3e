// Scratch board repaint: a 640 × 360 board with 500 pen strokes of 50 points each, painted whole
// as on every pointer move while drawing (ground, grid, the strokes on their own layer), against
// QPainter drawing the same polylines straight into a QImage without the layer, in turns in
// this run (goal: at most 1.5 times). Prints milliseconds per repaint and the ratio.
//
//   scratch_board_bench [--repaints N] [--rounds R] [--ratio P]
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_canvas.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// One pseudo-random board is built once and handed read-only to two painters, the canvas's own and
// a plain polyline loop. Both draw into the same image through one timing function, which averages
// over a batch of repaints. The main function alternates the two batches each round, keeps the
// lowest average of each side and prints their quotient. The goal is only printed: the exit code
// is 0 whatever the ratio.
constexpr int kStrokes = 500;
constexpr int kPoints = 50;

ScratchBoardDocument makeBoard()
{
    // The fixed seed gives the same strokes on every run, so figures from separate runs describe
    // the same work.
    QRandomGenerator random(139);
    ScratchBoardDocument board;
    for (int index = 0; index < kStrokes; ++index) {
        ScratchStroke stroke;
        stroke.color = QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256));
        stroke.width = 1 + random.bounded(8);
        double x = random.bounded(640.0);
        double y = random.bounded(360.0);
        for (int point = 0; point < kPoints; ++point) {
            // Each step lies in [-8, 8) and the clamp holds the walk on the board: from x = 3, a
            // draw of 2 gives -3, which becomes 0.
            x = std::clamp(x + random.bounded(16.0) - 8, 0.0, 640.0);
            y = std::clamp(y + random.bounded(16.0) - 8, 0.0, 360.0);
            stroke.points.append({x, y, 1});
        }
        board = board.withStroke(stroke);
    }
    return board;
}

// The same polylines with the same pens, straight into the picture.
void paintPlain(QPainter &painter, const ScratchBoardDocument &board)
{
    painter.fillRect(QRectF(0, 0, board.width(), board.height()), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ScratchStroke &stroke : board.strokes()) {
        painter.setPen(QPen(stroke.color, stroke.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Needs at least one point, since first() may not be called on an empty list; makeBoard
        // gives every stroke 50.
        QPainterPath path(QPointF(stroke.points.first().x, stroke.points.first().y));
        for (qsizetype index = 1; index < stroke.points.size(); ++index)
            path.lineTo(stroke.points.at(index).x, stroke.points.at(index).y);
        painter.drawPath(path);
    }
}

double millisecondsPerRepaint(QImage &image, int repaints,
                              const std::function<void(QPainter &)> &paint)
{
    QElapsedTimer timer;
    timer.start();
    for (int repaint = 0; repaint < repaints; ++repaint) {
        // A new painter per repaint starts with default state and ends before the next begins, so
        // its setup and teardown are part of the measured time.
        QPainter painter(&image);
        paint(painter);
    }
    return timer.nsecsElapsed() / 1e6 / repaints;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the application object, which chooses its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    int repaints = 20;
    int rounds = 7;
    double ratio = 1;
    // Options are read in pairs, so a last option without a value is ignored. Text that is no
    // number reads as 0 and is raised to the minimum.
    for (int index = 1; index + 1 < argc; index += 2) {
        if (!std::strcmp(argv[index], "--repaints"))
            repaints = std::max(1, std::atoi(argv[index + 1]));
        else if (!std::strcmp(argv[index], "--rounds"))
            rounds = std::max(1, std::atoi(argv[index + 1]));
        else if (!std::strcmp(argv[index], "--ratio"))
            ratio = std::max(0.5, std::atof(argv[index + 1]));
    }
    const ScratchBoardDocument board = makeBoard();
    // At ratio 1.5 the image has 960 × 540 pixels, while the device pixel ratio keeps painter
    // coordinates at 640 × 360.
    QImage image(QSize(640, 360) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    double best = 1e12;
    double bestPlain = 1e12;
    for (int round = 0; round < rounds; ++round) {
        best = std::min(best, millisecondsPerRepaint(image, repaints, [&](QPainter &painter) {
            ScratchBoardCanvas::paintBoard(painter, QSizeF(640, 360), board, true, true);
        }));
        bestPlain = std::min(bestPlain, millisecondsPerRepaint(image, repaints, [&](QPainter &painter) {
            paintPlain(painter, board);
        }));
    }
    std::printf("scratch board, %d strokes x %d points, pixel ratio %.1f, best of %d rounds of %d "
                "repaints\n",
                kStrokes, kPoints, ratio, rounds, repaints);
    std::printf("  board repaint (grid, layer, strokes): %8.3f ms\n", best);
    std::printf("  QPainter polylines into a QImage:     %8.3f ms\n", bestPlain);
    std::printf("  ratio: %.3f (goal <= 1.5)\n", best / bestPlain);
    return 0;
}
