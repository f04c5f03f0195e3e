// svg_filter_bench [--width 2000] [--stall-only] [--noise-only]: eleven filtered pictures (blur of
// deviation 5, 20 and 50, a drop shadow, a colour matrix, a dilate, a four-octave fractal noise,
// turbulence into diffuse lighting under a point light, a SourceAlpha blur into specular lighting
// under a spot light, a 5 x 5 convolution of a 2000 x 2000 image and a displacement) rendered by
// our engine (parse, the rasters computed ahead, paint, PNG write) and by rsvg-convert (its whole
// run, PNG written to a pipe) at the same size in the same run, the fastest of three each. Prints
// the times of an empty SVG for scale, then both times per file, their ratio and the geometric
// mean of the ratios (goal: mean <= 1.0, no file above 2.0), then the paint alone of the noise
// file: a first paint with the noise cache empty, and the fastest of five later paints by new
// painters as a ratio to it (goal <= 0.2; --noise-only prints this alone). Last, for the four
// raster files, the longest gap of a 1 ms heartbeat on the interface thread while the picture
// computes its rasters ahead (after the source is parsed, whose time is printed apart), against
// the time the processors themselves take on rasters of the same sizes (goal: ratio <= 0.1, the
// pixel work is off that thread). None of the four computes a raster ahead now: lighting,
// displacement and the convolution of an image are computed in a layer of the drawn pixels as
// they are painted, so their rows print no processor time there and no ratio is taken; their
// cost is in the paint, which the times above count.

#include "support/svg_reference/mk_svg_reference.h"

#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"
#include "pictavia/src/animation/filters/mk_lighting_processor.h"
#include "pictavia/src/animation/filters/mk_turbulence_noise.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRuns = 3;

// The fastest of a few runs: load on a shared machine only ever adds time.
template <typename Work>
double filterBenchFastest(Work work, int runs = kRuns)
{
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double milliseconds = timer.nsecsElapsed() / 1e6;
        best = run == 0 ? milliseconds : std::min(best, milliseconds);
    }
    return best;
}

double filterBenchOurs(const QString &path, int width)
{
    return filterBenchFastest([&] {
        const MkSvgRenderResult result = mkRenderSvgWithPictavia(path, QSize(width, width));
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        result.image.save(&png, "PNG");
    });
}

// rsvg-convert writing its PNG, read back as bytes but not decoded: its whole run, as ours.
double filterBenchRsvg(const QString &path, int width)
{
    return filterBenchFastest([&] {
        QProcess process;
        process.start(QStringLiteral("rsvg-convert"), {QStringLiteral("--width"), QString::number(width),
                                                       QStringLiteral("--format"), QStringLiteral("png"), path});
        process.waitForFinished(120000);
        process.readAllStandardOutput();
    });
}

QString filterBenchSvg(const char *primitives, const char *body)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100' "
                          "color-interpolation-filters='sRGB'><filter id='f'>%1</filter>%2</svg>")
        .arg(QString::fromUtf8(primitives), QString::fromUtf8(body));
}

struct FilterBenchFile
{
    const char *name;
    QString svg;
};

// The paint alone, by a new painter on a parsed document, into an image of the width.
double filterBenchPaintOnce(const std::shared_ptr<SvgDocument> &document, int width)
{
    QImage image(width, width, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QElapsedTimer timer;
    timer.start();
    {
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
        painter.paint(canvas, QSizeF(width, width));
    }
    return timer.nsecsElapsed() / 1e6;
}

// The paint alone of the noise file: the first with the noise cache empty, then the fastest of
// five by new painters. A paint beforehand starts the pool's threads, which no later paint pays.
void filterBenchReportNoisePaints(const QString &noise, int width)
{
    const auto document = std::make_shared<SvgDocument>(SvgParser::parse(noise));
    filterBenchPaintOnce(document, width);
    TurbulenceTileRenderer::clearCache();
    const double first = filterBenchPaintOnce(document, width);
    double second = filterBenchPaintOnce(document, width);
    for (int run = 1; run < 5; ++run) {
        second = std::min(second, filterBenchPaintOnce(document, width));
    }
    std::printf("fractal-noise paint: first %.2f ms, second %.2f ms by a new painter, ratio %.3f (goal <= 0.2)\n",
                first, second, second / std::max(first, 1e-3));
}

// A 2000 x 2000 picture of blocks and ramps, as a data URI.
QString filterBenchLargeImageUri()
{
    QImage image(2000, 2000, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = ((x / 50 + y / 50) % 2) ? qRgb(x % 256, y % 256, 140) : qRgb(240, 240, 240);
        }
    }
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.data().toBase64());
}

struct FilterBenchStall
{
    double longestGapMs = 0;
    double processorMs = 0;
    double mountMs = 0;
};

// The picture computing its rasters while a 1 ms heartbeat runs on this thread, then the same
// processors run directly on rasters of the sizes it stored.
FilterBenchStall filterBenchMeasureStall(const QString &svg)
{
    FilterBenchStall stall;
    AnimatedSvgPicture picture;
    picture.source = svg;
    AnimatedSvgPictureState state(picture);
    QElapsedTimer sinceBeat;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        stall.longestGapMs = std::max(stall.longestGapMs, sinceBeat.nsecsElapsed() / 1e6);
        sinceBeat.restart();
    });
    // Mounting parses the source (the load itself, reported apart), then collects the requests
    // and starts the work.
    QElapsedTimer mounting;
    mounting.start();
    state.mount();
    stall.mountMs = mounting.nsecsElapsed() / 1e6;
    heartbeat.start();
    sinceBeat.start();
    QElapsedTimer limit;
    limit.start();
    while ((state.isLoadingImages() || !state.pendingImageHrefs().isEmpty()) && limit.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    heartbeat.stop();

    const auto bytesOf = [](const QImage &image) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        return QByteArray(reinterpret_cast<const char *>(rgba.constBits()), rgba.sizeInBytes());
    };
    for (const QImage &image : state.lightingImages()) {
        LightingProcessor processor;
        auto light = std::make_shared<SvgPointLightSource>();
        light->z = 30;
        processor.lightSource = light;
        const QByteArray pixels = bytesOf(image);
        stall.processorMs += filterBenchFastest(
            [&] { processor.processSpecular(pixels, image.width(), image.height(), 1, 8); }, 1);
    }
    for (const QImage &image : state.displacementImages()) {
        const QByteArray pixels = bytesOf(image);
        stall.processorMs += filterBenchFastest([&] {
            DisplacementMapProcessor::applyDisplacement(image.height(), pixels, pixels, image.width(),
                                                        SvgChannelSelector::r, SvgChannelSelector::a, 20);
        }, 1);
    }
    return stall;
}

template <std::size_t Count>
int filterBenchReportStalls(const FilterBenchFile (&files)[Count], int first)
{
    double longestGap = 0;
    double processors = 0;
    for (int index = first; index < int(Count); ++index) {
        // The smallest of three runs, as for the times: a busy machine only ever adds to a gap.
        FilterBenchStall stall = filterBenchMeasureStall(files[index].svg);
        for (int run = 1; run < kRuns; ++run) {
            const FilterBenchStall again = filterBenchMeasureStall(files[index].svg);
            stall.longestGapMs = std::min(stall.longestGapMs, again.longestGapMs);
            stall.processorMs = std::min(stall.processorMs, again.processorMs);
            stall.mountMs = std::min(stall.mountMs, again.mountMs);
        }
        std::printf("%-14s parse and start %.2f ms, then longest interface-thread gap %.2f ms, processors %.2f ms\n",
                    files[index].name, stall.mountMs, stall.longestGapMs, stall.processorMs);
        longestGap = std::max(longestGap, stall.longestGapMs);
        processors += stall.processorMs;
    }
    if (processors <= 0) {
        std::printf("longest interface-thread stall %.2f ms; no raster is computed ahead, so no ratio\n", longestGap);
        return 0;
    }
    std::printf("longest interface-thread stall %.2f ms against %.2f ms of processor work, ratio %.3f (goal <= 0.1)\n",
                longestGap, processors, longestGap / std::max(processors, 1e-3));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    int width = 2000;
    bool stallOnly = false;
    bool noiseOnly = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--width") == 0 && index + 1 < argc) {
            width = std::max(16, std::atoi(argv[index + 1]));
        } else if (std::strcmp(argv[index], "--stall-only") == 0) {
            stallOnly = true;
        } else if (std::strcmp(argv[index], "--noise-only") == 0) {
            noiseOnly = true;
        }
    }
    const char *rect = "<rect x='20' y='20' width='60' height='60' fill='#d03020' filter='url(#f)'/>";
    const FilterBenchFile files[] = {
        {"blur-5", filterBenchSvg("<feGaussianBlur stdDeviation='5'/>", rect)},
        {"blur-20", filterBenchSvg("<feGaussianBlur stdDeviation='20'/>", rect)},
        {"blur-50", filterBenchSvg("<feGaussianBlur stdDeviation='50'/>", rect)},
        {"drop-shadow",
         filterBenchSvg("<feDropShadow dx='4' dy='4' stdDeviation='3' flood-color='#000' flood-opacity='0.6'/>", rect)},
        {"color-matrix",
         filterBenchSvg("<feColorMatrix type='matrix' values='0 0 1 0 0  0 1 0 0 0  1 0 0 0 0  0 0 0 0.8 0'/>", rect)},
        {"dilate", filterBenchSvg("<feMorphology operator='dilate' radius='3'/>", rect)},
        {"fractal-noise", filterBenchSvg("<feTurbulence type='fractalNoise' baseFrequency='0.05' numOctaves='4'/>", rect)},
        {"noise-diffuse",
         filterBenchSvg("<feTurbulence baseFrequency='0.05' numOctaves='2'/>"
                        "<feDiffuseLighting surfaceScale='4'><fePointLight x='30' y='30' z='40'/></feDiffuseLighting>",
                        rect)},
        {"alpha-specular",
         filterBenchSvg("<feGaussianBlur in='SourceAlpha' stdDeviation='3'/>"
                        "<feSpecularLighting surfaceScale='5' specularExponent='10'><feSpotLight x='10' y='10' z='50' "
                        "pointsAtX='50' pointsAtY='50' limitingConeAngle='40'/></feSpecularLighting>",
                        rect)},
        {"convolve-5x5",
         QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='2000' viewBox='0 0 2000 2000'>"
                        "<filter id='f'><feConvolveMatrix order='5' kernelMatrix='%1'/></filter>"
                        "<image width='2000' height='2000' href='%2' filter='url(#f)'/></svg>")
             .arg(QStringLiteral("1 ").repeated(25), filterBenchLargeImageUri())},
        {"displacement",
         filterBenchSvg("<feDisplacementMap in='SourceGraphic' in2='SourceGraphic' scale='20' xChannelSelector='R' "
                        "yChannelSelector='A'/>",
                        rect)},
    };
    constexpr int kFirstRasterFile = 7;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const auto write = [&](const QString &name, const QString &svg) {
        const QString path = folder.filePath(name + QStringLiteral(".svg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(svg.toUtf8());
        return path;
    };

    if (stallOnly) {
        return filterBenchReportStalls(files, kFirstRasterFile);
    }
    if (noiseOnly) {
        filterBenchReportNoisePaints(files[6].svg, width);
        return 0;
    }
    const QString empty = write(QStringLiteral("empty"),
                                QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'/>"));
    const MkSvgRenderResult check = mkRenderSvgWithRsvg(empty, width);
    if (!check.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(check.error));
        return 1;
    }
    std::printf("empty SVG at %d px: ours %.1f ms, rsvg-convert %.1f ms\n", width, filterBenchOurs(empty, width),
                filterBenchRsvg(empty, width));

    double logSum = 0;
    double worst = 0;
    int count = 0;
    for (const FilterBenchFile &file : files) {
        const QString path = write(QString::fromLatin1(file.name), file.svg);
        TurbulenceTileRenderer::clearCache();
        const double ours = filterBenchOurs(path, width);
        const double rsvg = std::max(0.1, filterBenchRsvg(path, width));
        const double ratio = ours / rsvg;
        logSum += std::log(ratio);
        worst = std::max(worst, ratio);
        ++count;
        std::printf("%-14s ours %8.1f ms  rsvg-convert %8.1f ms  ratio %.2f\n", file.name, ours, rsvg, ratio);
    }
    std::printf("geometric mean of the ratios %.2f (goal <= 1.0), largest %.2f (goal <= 2.0)\n",
                std::exp(logSum / count), worst);

    filterBenchReportNoisePaints(files[6].svg, width);
    return filterBenchReportStalls(files, kFirstRasterFile);
}
