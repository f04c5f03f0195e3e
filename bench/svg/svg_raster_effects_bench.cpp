// svg_raster_effects_bench [--size N]: the canvas's raster kernels on an N × N premultiplied layer
// (2000 by default) of soft shapes: blur at deviations 2, 5, 20 and 50 with decal and repeat
// edges, dilate at radius 2, 50 and 4096, and the colour matrix, each beside a plain copy of the
// layer timed in the same run. Goals: every ratio ≤ 20, σ 50 within 1.5 × σ 5, radius 4096
// within 1.5 × radius 2. Wall times are the fastest of nine runs after a warm-up, the copy's as
// well: on a shared machine another process on one of the two cores only ever adds time (a
// pooled kernel then runs on one thread, about twice as long).

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>
#include <cstring>
#include <functional>
#include <string>

namespace {

QImage benchLayer(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int index = 0; index < 40; ++index) {
        const double x = (index * 173) % size;
        const double y = (index * 311) % size;
        const double radius = 40 + (index * 53) % 200;
        QRadialGradient gradient(x, y, radius);
        gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 200, 230, 230));
        gradient.setColorAt(1, QColor::fromHsv((index * 37) % 360, 200, 230, 0));
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(x, y), radius, radius);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    int size = 2000;
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--size") == 0) {
            size = std::max(16, std::atoi(argv[index + 1]));
        }
    }
    const QImage source = benchLayer(size);
    QImage work = source.copy();
    const auto reset = [&] { std::memcpy(work.bits(), source.constBits(), size_t(source.sizeInBytes())); };

    const auto fastestMilliseconds = [](const std::function<void()> &run, const std::function<void()> &after) {
        run();
        after();
        double best = 0;
        for (int index = 0; index < 9; ++index) {
            QElapsedTimer timer;
            timer.start();
            run();
            const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
            after();
            best = index == 0 ? milliseconds : std::min(best, milliseconds);
        }
        return best;
    };
    // The process's CPU time over all threads as well: on a shared machine the wall clock of a
    // pooled kernel moves with everyone else's load, its total work does not.
    const auto cpuMilliseconds = [](const std::function<void()> &run, const std::function<void()> &after) {
        std::vector<double> runs;
        for (int index = 0; index < 5; ++index) {
            timespec start{};
            timespec end{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
            run();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
            after();
            runs.push_back(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    };
    const double copyMs = fastestMilliseconds(reset, [] {});
    const double copyCpuMs = cpuMilliseconds(reset, [] {});
    std::printf("layer %d x %d; plain copy: %.2f ms wall, %.2f ms CPU\n", size, size, copyMs, copyCpuMs);

    const auto measure = [&](const std::string &name, const std::function<void()> &effect) {
        const double ms = fastestMilliseconds(effect, reset);
        const double cpuMs = cpuMilliseconds(effect, reset);
        std::printf("%-16s %8.2f ms wall  ratio %6.2f (goal <= 20)   %8.2f ms CPU, all threads  ratio %6.2f\n",
                    name.c_str(), ms, ms / copyMs, cpuMs, cpuMs / copyCpuMs);
        return ms;
    };
    // The pool's threads start on first use; that start is not part of any one kernel.
    SvgRasterEffects::gaussianBlur(work, 3, 3, SvgTileMode::decal);
    reset();
    double blur5 = 0;
    double blur50 = 0;
    for (const SvgTileMode mode : {SvgTileMode::decal, SvgTileMode::repeat}) {
        const char *modeName = mode == SvgTileMode::decal ? "decal" : "repeat";
        for (const double sigma : {2.0, 5.0, 20.0, 50.0}) {
            const double ms = measure("blur " + std::to_string(int(sigma)) + " " + modeName,
                                      [&] { SvgRasterEffects::gaussianBlur(work, sigma, sigma, mode); });
            if (mode == SvgTileMode::decal && sigma == 5.0) {
                blur5 = ms;
            } else if (mode == SvgTileMode::decal && sigma == 50.0) {
                blur50 = ms;
            }
        }
    }
    double dilate2 = 0;
    double dilate4096 = 0;
    for (const int radius : {2, 50, 4096}) {
        const double ms = measure("dilate " + std::to_string(radius),
                                  [&] { SvgRasterEffects::morphology(work, radius, radius, true); });
        if (radius == 2) {
            dilate2 = ms;
        } else if (radius == 4096) {
            dilate4096 = ms;
        }
    }
    SvgColorMatrixFilter saturate(QStringLiteral("f"));
    saturate.matrixType = SvgColorMatrixType::saturate;
    saturate.values = {0.4};
    const std::shared_ptr<const SvgColorFilter> matrix = saturate.colorFilter();
    measure("colour matrix", [&] { matrix->apply(work); });
    std::printf("blur 50 / blur 5        %.2f (goal <= 1.5)\n", blur50 / blur5);
    std::printf("dilate 4096 / dilate 2  %.2f (goal <= 1.5)\n", dilate4096 / dilate2);
    return 0;
}
