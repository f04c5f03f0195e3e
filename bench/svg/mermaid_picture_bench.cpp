// mermaid_picture_bench [--diagrams N] [--speed PX_PER_S]: the Mermaid diagrams of the SVG
// fixtures as the editor shows them. First each diagram's second paint against its first (the
// fastest of five pictures; goal <= 0.2: a repaint reuses the painter, its shaders and its laid-out
// labels). Then a note of N diagrams (20 unless given) one under another at 800 px wide, scrolled
// end to end through a 1000 x 800 view in 16 ms steps at 5,000 px/s (or the given speed), twice:
// it prints each pass's frames over 16 ms, p50, p99 and longest frame, beside the same scroll
// drawing an image of each diagram made beforehand (the floor of any picture cache) as the
// baseline, with the ratio of their mean frames. A plain program.

#include "pictavia/svg/mk_f_svg_picture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QSize kView(1000, 800);
constexpr double kDiagramWidth = 800;
constexpr double kGap = 40;
constexpr double kFrameMs = 16;

QStringList mermaidFixtures()
{
    const QDir folder(QStringLiteral(MK_SOURCE_DIR "/tests/fixtures/pictavia/svg/mermaid"));
    QStringList texts;
    for (const QString &file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QFile input(folder.filePath(file));
        if (input.open(QIODevice::ReadOnly)) {
            texts.append(QString::fromUtf8(input.readAll()));
        }
    }
    return texts;
}

// Waits until the picture shows its document (the still road checks its text first).
bool waitUntilShown(const FSvgPicture &picture)
{
    QElapsedTimer timer;
    timer.start();
    while (!picture.shownPicture() || picture.layoutSize(QSizeF(kDiagramWidth, 1e6)).isEmpty()) {
        if (timer.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double paintMilliseconds(const FSvgPicture &picture, QImage &target)
{
    target.fill(Qt::white);
    QElapsedTimer timer;
    timer.start();
    {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.paint(painter, QRectF(QPointF(0, 0), picture.layoutSize(QSizeF(target.size()))));
    }
    return timer.nsecsElapsed() / 1e6;
}

struct Placed
{
    std::unique_ptr<FSvgPicture> picture;
    QRectF box;
    QImage still;
};

struct ScrollFigures
{
    QList<double> frames;
    double mean() const
    {
        double sum = 0;
        for (const double frame : frames) {
            sum += frame;
        }
        return frames.isEmpty() ? 0 : sum / double(frames.size());
    }
    double quantile(double share) const
    {
        QList<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(std::min<qsizetype>(sorted.size() - 1, qsizetype(share * double(sorted.size()))));
    }
    qsizetype over(double limit) const
    {
        return std::count_if(frames.cbegin(), frames.cend(), [limit](double frame) { return frame > limit; });
    }
};

template<typename Draw>
ScrollFigures scroll(const std::vector<Placed> &note, double height, double speed, Draw draw)
{
    ScrollFigures figures;
    QImage view(kView, QImage::Format_ARGB32_Premultiplied);
    const double step = speed * kFrameMs / 1000;
    for (double top = 0; top <= std::max(0.0, height - kView.height()); top += step) {
        QElapsedTimer timer;
        timer.start();
        view.fill(Qt::white);
        QPainter painter(&view);
        painter.translate(0, -top);
        const QRectF shown(0, top, kView.width(), kView.height());
        for (const Placed &placed : note) {
            if (placed.box.intersects(shown)) {
                draw(painter, placed);
            }
        }
        painter.end();
        figures.frames.append(timer.nsecsElapsed() / 1e6);
        // What the event loop would do between frames.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return figures;
}

void printScroll(const char *name, const ScrollFigures &figures)
{
    std::printf("  %-34s %4lld frames, %3lld over 16 ms, p50 %6.2f ms, p99 %6.2f ms, longest %6.2f ms\n", name,
                static_cast<long long>(figures.frames.size()), static_cast<long long>(figures.over(kFrameMs)),
                figures.quantile(0.5), figures.quantile(0.99), figures.quantile(1.0));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    int diagrams = 20;
    double speed = 5000;
    const QStringList arguments = app.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--diagrams")); at > 0 && at + 1 < arguments.size()) {
        diagrams = std::max(1, arguments.at(at + 1).toInt());
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--speed")); at > 0 && at + 1 < arguments.size()) {
        speed = std::max(100.0, arguments.at(at + 1).toDouble());
    }
    const QStringList fixtures = mermaidFixtures();
    if (fixtures.isEmpty()) {
        std::fprintf(stderr, "no Mermaid fixtures under " MK_SOURCE_DIR "\n");
        return 1;
    }

    std::printf("Second paint of a diagram against its first (fastest of 5, goal <= 0.2)\n");
    bool withinGoal = true;
    for (qsizetype index = 0; index < fixtures.size(); ++index) {
        constexpr int kRuns = 5;
        double first = 1e9;
        double second = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            // A comment of its own per run, so no run is served from the source cache.
            FSvgPicture picture(fixtures.at(index) + QStringLiteral("<!-- run %1 -->").arg(run));
            if (!waitUntilShown(picture)) {
                std::fprintf(stderr, "diagram %lld never showed\n", static_cast<long long>(index));
                return 1;
            }
            const QSizeF size = picture.layoutSize(QSizeF(kDiagramWidth, 1e6));
            QImage target(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            first = std::min(first, paintMilliseconds(picture, target));
            for (int paint = 0; paint < kRuns; ++paint) {
                second = std::min(second, paintMilliseconds(picture, target));
            }
        }
        const double ratio = second / first;
        withinGoal = withinGoal && ratio <= 0.2;
        std::printf("  diagram %lld: first %7.2f ms, second %7.2f ms, ratio %.3f\n", static_cast<long long>(index),
                    first, second, ratio);
    }

    std::vector<Placed> note;
    double top = 0;
    for (int index = 0; index < diagrams; ++index) {
        Placed placed;
        placed.picture = std::make_unique<FSvgPicture>(fixtures.at(index % fixtures.size())
                                                       + QStringLiteral("<!-- diagram %1 -->").arg(index));
        if (!waitUntilShown(*placed.picture)) {
            std::fprintf(stderr, "diagram %d of the note never showed\n", index);
            return 1;
        }
        const QSizeF size = placed.picture->layoutSize(QSizeF(kDiagramWidth, 1e6));
        placed.box = QRectF(QPointF((kView.width() - size.width()) / 2, top), size);
        top += size.height() + kGap;
        note.push_back(std::move(placed));
    }
    // The baseline's images are drawn by a spare picture of the same text, so the scroll's
    // pictures still meet the note for the first time.
    for (Placed &placed : note) {
        FSvgPicture spare(placed.picture->string());
        waitUntilShown(spare);
        placed.still = QImage(placed.box.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        paintMilliseconds(spare, placed.still);
    }
    const auto drawPicture = [](QPainter &painter, const Placed &placed) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        placed.picture->paint(painter, placed.box);
        painter.restore();
    };
    const auto drawStill = [](QPainter &painter, const Placed &placed) {
        painter.drawImage(placed.box.topLeft(), placed.still);
    };
    std::printf("A note of %d diagrams, %.0f px tall, scrolled end to end at %.0f px/s in a %d x %d view\n",
                diagrams, top, speed, kView.width(), kView.height());
    const ScrollFigures baseline = scroll(note, top, speed, drawStill);
    const ScrollFigures firstPass = scroll(note, top, speed, drawPicture);
    const ScrollFigures secondPass = scroll(note, top, speed, drawPicture);
    printScroll("baseline: images drawn", baseline);
    printScroll("pictures, first pass", firstPass);
    printScroll("pictures, second pass", secondPass);
    std::printf("  mean frame against the baseline: first pass %.2f, second pass %.2f\n",
                firstPass.mean() / std::max(1e-6, baseline.mean()), secondPass.mean() / std::max(1e-6, baseline.mean()));
    std::printf("second paint goal %s\n", withinGoal ? "met" : "missed");
    return 0;
}
