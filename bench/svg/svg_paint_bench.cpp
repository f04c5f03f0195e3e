// svg_paint_bench [--width 1024] [--compositing | --uses | --paint-servers | --paragraph-cache |
// --glyph-runs]:
// for every pass row of the SVG pixel harness (shapes, text), its sample of 300 icons, a text of
// 1,000 tspans, a file of 200 groups with opacity and blend modes, one of 200 gradient- and
// pattern-filled shapes, the five Mermaid diagrams of the fixtures, one of 200 masked groups, a
// sprite sheet of 500 uses of 20 symbols and the use-targets row on its own, our parse, paint and
// PNG write beside rsvg-convert on the same file at that width, each as CPU time, and the same on
// an empty SVG of the same image size taken as often. Prints each set's totals, raw and less the
// empty SVG's (never clipped), the raw ratio to rsvg-convert and the ratio less the empty SVG
// (goal <= 1.5) with its five worst files, then the paint alone, by one painter
// repainting and by a new painter per paint, then a paragraph-cache hit against a miss, a run of
// 1,000 characters drawn glyph by glyph against the same run drawn whole (goal <= 4), and last the
// compositing of one layer with multiply and luminosity against a plain source-over drawImage of
// the same layer at 256 and 1024 px (goals <= 2 and <= 6); --compositing prints that alone, --uses
// the sprite sheet and the use-targets row alone with more runs, --paint-servers the paint-server
// file and the Mermaid diagrams alone with more runs, --paragraph-cache the paragraph cache alone,
// --glyph-runs the glyph-by-glyph run alone.

#include "bench/support/mk_timed_runs.h"
#include "support/svg_reference/mk_svg_reference.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_theme_apply.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include <sys/resource.h>

namespace {

// The fastest of a few runs: a shared machine's load only ever adds time, most of all to the
// start of a process.
constexpr int kRuns = 3;
constexpr int kPaints = 5;

template<typename Work>
double fastestMilliseconds(Work work, int runs = kRuns)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    return *std::min_element(times.cbegin(), times.cend());
}

double cpuMilliseconds(clockid_t clock)
{
    timespec time {};
    clock_gettime(clock, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// CPU milliseconds of the children this process has waited for.
double childrenCpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Both sides are timed as the CPU time of the process doing the work, so that on a shared machine
// other processes' turns on the core count for neither: ours is this process's own, rsvg-convert's
// that of its process, from its start to its exit (reading its PNG back is not counted).
double oursMilliseconds(const QString &path, QSize size, int runs = kRuns)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        const MkSvgRenderResult result = mkRenderSvgWithPictavia(path, size);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        result.image.save(&png, "PNG");
        times.append(cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - start);
    }
    return *std::min_element(times.cbegin(), times.cend());
}

double rsvgMilliseconds(const QString &path, int width, int runs = kRuns)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        const double start = childrenCpuMilliseconds();
        mkRenderSvgWithRsvg(path, width);
        times.append(childrenCpuMilliseconds() - start);
    }
    return *std::min_element(times.cbegin(), times.cend());
}

// The empty file's figures, taken as often as the files they are taken off: the fastest of more
// runs is lower, so a different count would move every difference.
struct EmptyTimes
{
    double ours = 0;
    double rsvg = 0;
};

// A file's raw figures beside those of its empty SVG.
struct FileTimes
{
    QString name;
    double ours = 0;
    double rsvg = 0;
    EmptyTimes empty;

    double oursLessEmpty() const { return ours - empty.ours; }
    double rsvgLessEmpty() const { return rsvg - empty.rsvg; }
};

// A ratio whose baseline is not above zero says nothing, and is printed as such.
QByteArray ratioText(double measured, double baseline)
{
    return baseline > 0 ? QByteArray::number(measured / baseline, 'f', 2) : QByteArray("n/a");
}

void printSet(const char *title, QList<FileTimes> files)
{
    FileTimes total;
    for (const FileTimes &file : files) {
        total.ours += file.ours;
        total.rsvg += file.rsvg;
        total.empty.ours += file.empty.ours;
        total.empty.rsvg += file.empty.rsvg;
    }
    std::printf("%s: %lld files, ours %.1f ms (empty %.1f, less empty %.1f), rsvg-convert %.1f ms "
                "(empty %.1f, less empty %.1f), raw ratio %s, ratio less empty %s (goal <= 1.5)\n",
                title, qlonglong(files.size()), total.ours, total.empty.ours, total.oursLessEmpty(),
                total.rsvg, total.empty.rsvg, total.rsvgLessEmpty(),
                ratioText(total.ours, total.rsvg).constData(),
                ratioText(total.oursLessEmpty(), total.rsvgLessEmpty()).constData());
    // Only the order of the worst files; no figure printed comes from this.
    const auto ratio = [](const FileTimes &file) {
        return file.oursLessEmpty() / std::max(file.rsvgLessEmpty(), 0.05);
    };
    std::sort(files.begin(), files.end(),
              [&ratio](const FileTimes &a, const FileTimes &b) { return ratio(a) > ratio(b); });
    for (qsizetype index = 0; index < std::min<qsizetype>(5, files.size()); ++index) {
        const FileTimes &file = files.at(index);
        std::printf("  worst %lld: %s ours %.2f ms (empty %.2f), rsvg-convert %.2f ms (empty %.2f), "
                    "ratio less empty %s\n",
                    qlonglong(index + 1), qPrintable(file.name), file.ours, file.empty.ours, file.rsvg,
                    file.empty.rsvg,
                    ratioText(file.oursLessEmpty(), file.rsvgLessEmpty()).constData());
    }
}

// 200 groups in a grid over coloured stripes, each with two overlapping shapes, an opacity and
// one of the blend keywords in turn (normal among them).
QByteArray layerGroupsSvg()
{
    const char *modes[] = {"normal", "multiply", "screen", "overlay", "darken", "lighten", "color-dodge",
                           "color-burn", "hard-light", "soft-light", "difference", "exclusion", "hue",
                           "saturation", "color", "luminosity"};
    const char *colours[] = {"#d02020", "#20a040", "#2040d0", "#f0e0a0", "#606060"};
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">\n";
    for (int stripe = 0; stripe < 10; ++stripe) {
        svg += QStringLiteral("<rect x=\"%1\" width=\"20\" height=\"100\" fill=\"%2\"/>\n")
                   .arg(stripe * 20)
                   .arg(QString::fromLatin1(colours[stripe % 5]))
                   .toUtf8();
    }
    for (int index = 0; index < 200; ++index) {
        const int x = (index % 20) * 10;
        const int y = (index / 20) * 10;
        svg += QStringLiteral("<g opacity=\"%1\" mix-blend-mode=\"%2\"><rect x=\"%3\" y=\"%4\" width=\"7\" "
                              "height=\"7\" fill=\"#ff8000\"/><circle cx=\"%5\" cy=\"%6\" r=\"3\" fill=\"#8080ff\"/></g>\n")
                   .arg(0.4 + 0.05 * (index % 12))
                   .arg(QString::fromLatin1(modes[index % 16]))
                   .arg(x + 1)
                   .arg(y + 1)
                   .arg(x + 7)
                   .arg(y + 7)
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

// 200 groups in a grid, each masked by one of four masks in turn: luminance, alpha, a gradient
// fade in box units and a user-space region.
QByteArray maskedGroupsSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"><defs>\n"
                     "<linearGradient id=\"fade\"><stop offset=\"0\" stop-color=\"#fff\"/><stop offset=\"1\" stop-color=\"#000\"/></linearGradient>\n"
                     "<mask id=\"m0\"><rect width=\"200\" height=\"100\" fill=\"#888\"/><circle cx=\"100\" cy=\"50\" r=\"40\" fill=\"#fff\"/></mask>\n"
                     "<mask id=\"m1\" mask-type=\"alpha\"><rect width=\"200\" height=\"100\" fill=\"#000\" opacity=\"0.6\"/></mask>\n"
                     "<mask id=\"m2\" maskContentUnits=\"objectBoundingBox\"><rect width=\"1\" height=\"1\" fill=\"url(#fade)\"/></mask>\n"
                     "<mask id=\"m3\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"200\" height=\"100\"><circle cx=\"100\" cy=\"50\" r=\"60\" fill=\"#fff\"/></mask>\n"
                     "</defs>\n";
    for (int index = 0; index < 200; ++index) {
        const int x = (index % 20) * 10;
        const int y = (index / 20) * 10;
        svg += QStringLiteral("<g mask=\"url(#m%1)\"><rect x=\"%2\" y=\"%3\" width=\"8\" height=\"8\" fill=\"#c33\"/>"
                              "<circle cx=\"%4\" cy=\"%5\" r=\"3\" fill=\"#33c\"/></g>\n")
                   .arg(index % 4)
                   .arg(x + 1)
                   .arg(y + 1)
                   .arg(x + 6)
                   .arg(y + 6)
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

// 200 shapes over ten gradients (linear, radial with focal points, user and box units, spreads)
// and two patterns, so that shaders and tiles are shared as well as made.
QByteArray paintServersSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\"><defs>\n";
    const char *spreads[] = {"pad", "reflect", "repeat"};
    for (int index = 0; index < 5; ++index) {
        svg += QStringLiteral("<linearGradient id=\"l%1\" x1=\"0.2\" x2=\"0.6\" spreadMethod=\"%2\">"
                              "<stop offset=\"0\" stop-color=\"#c33\"/><stop offset=\"0.5\" stop-color=\"#fc0\"/>"
                              "<stop offset=\"1\" stop-color=\"#33c\"/></linearGradient>\n")
                   .arg(index)
                   .arg(QString::fromLatin1(spreads[index % 3]))
                   .toUtf8();
        svg += QStringLiteral("<radialGradient id=\"r%1\" fx=\"0.3\" fy=\"0.4\" r=\"0.%2\" spreadMethod=\"%3\">"
                              "<stop offset=\"0\" stop-color=\"#fff\"/><stop offset=\"1\" stop-color=\"#393\"/></radialGradient>\n")
                   .arg(index)
                   .arg(4 + index)
                   .arg(QString::fromLatin1(spreads[(index + 1) % 3]))
                   .toUtf8();
    }
    svg += "<pattern id=\"p0\" patternUnits=\"userSpaceOnUse\" width=\"4\" height=\"4\"><rect width=\"2\" height=\"2\" fill=\"#939\"/></pattern>\n"
           "<pattern id=\"p1\" width=\"0.5\" height=\"0.5\"><circle cx=\"2\" cy=\"2\" r=\"2\" fill=\"#c90\"/></pattern>\n</defs>\n";
    for (int index = 0; index < 200; ++index) {
        const int x = (index % 20) * 10;
        const int y = (index / 20) * 10;
        const QString server = index % 6 == 5 ? QStringLiteral("p%1").arg(index % 2)
                               : index % 2 == 0 ? QStringLiteral("l%1").arg(index % 5)
                                                : QStringLiteral("r%1").arg(index % 5);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"9\" height=\"%3\" fill=\"url(#%4)\"/>\n")
                   .arg(x)
                   .arg(y)
                   .arg(5 + index % 5)
                   .arg(server)
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

// A sprite sheet: 20 symbols of a few shapes each, with viewBoxes, drawn by 500 uses at their
// own sizes in a grid, some with a fill handed down to the symbol's content.
QByteArray spriteSheetSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"250\" height=\"200\" viewBox=\"0 0 250 200\"><defs>\n";
    for (int index = 0; index < 20; ++index) {
        svg += QStringLiteral("<symbol id=\"s%1\" viewBox=\"0 0 20 20\"><rect x=\"1\" y=\"1\" width=\"18\" "
                              "height=\"18\" rx=\"%2\" fill=\"#%3\"/><circle cx=\"10\" cy=\"10\" r=\"%4\"/>"
                              "<path d=\"M4 16 L10 %5 L16 16 Z\" fill=\"#fff\" stroke=\"#333\"/></symbol>\n")
                   .arg(index)
                   .arg(index % 5)
                   .arg(QString::number(0x30a0c0 + index * 0x050a03, 16).right(6))
                   .arg(3 + index % 4)
                   .arg(6 + index % 5)
                   .toUtf8();
    }
    svg += "</defs>\n";
    for (int index = 0; index < 500; ++index) {
        svg += QStringLiteral("<use href=\"#s%1\" x=\"%2\" y=\"%3\" width=\"9\" height=\"%4\"%5/>\n")
                   .arg(index % 20)
                   .arg((index % 25) * 10)
                   .arg((index / 25) * 10)
                   .arg(index % 3 == 0 ? 9 : 7)
                   .arg(index % 2 == 0 ? QStringLiteral(" fill=\"#c33\"") : QString())
                   .toUtf8();
    }
    return svg + "</svg>\n";
}

// This thread's CPU milliseconds: on a shared machine, other processes' turns on the core count
// for neither side of a ratio.
double threadMilliseconds()
{
    return cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
}

// CPU milliseconds per composite of a layer onto a backdrop of the same size, the fastest of a
// few runs of several composites; the layer is copied before each, outside the timing, because
// the whole-colour modes rewrite it.
double compositeMilliseconds(int size, std::optional<SvgBlendMode> mode, bool plainDrawImage)
{
    QImage backdrop(size, size, QImage::Format_ARGB32_Premultiplied);
    QImage layer(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto *under = reinterpret_cast<QRgb *>(backdrop.scanLine(y));
        auto *over = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < size; ++x) {
            under[x] = qRgb(x * 255 / size, y * 255 / size, 128);
            const int alpha = (x + y) * 255 / (2 * size);
            over[x] = qPremultiply(qRgba(255 - x * 255 / size, 90, y * 255 / size, alpha));
        }
    }
    // A composite at 256 px takes some 20 µs: many runs, so that the fastest is a steady figure.
    constexpr int kComposites = 8;
    constexpr int kCompositeRuns = 16;
    double fastest = 1e300;
    for (int run = 0; run < kCompositeRuns; ++run) {
        QList<QImage> copies;
        for (int index = 0; index < kComposites; ++index) {
            copies.append(layer.copy());
        }
        QImage target = backdrop.copy();
        QPainter painter(&target);
        const double start = threadMilliseconds();
        for (QImage &copy : copies) {
            if (plainDrawImage) {
                painter.drawImage(QPoint(0, 0), copy);
            } else {
                svgCompositeImage(painter, copy, QPoint(0, 0), 1, mode);
            }
        }
        fastest = std::min(fastest, (threadMilliseconds() - start) / kComposites);
    }
    return fastest;
}

void printCompositing()
{
    for (const int size : {256, 1024}) {
        const double plain = compositeMilliseconds(size, std::nullopt, true);
        std::printf("layer compositing at %d px: plain source-over drawImage %.3f ms\n", size, plain);
        for (const auto &[mode, goal] : {std::pair(SvgBlendMode::multiply, 2.0), std::pair(SvgBlendMode::luminosity, 6.0)}) {
            const double blended = compositeMilliseconds(size, mode, false);
            std::printf("  %s %.3f ms, ratio %.2f (goal <= %.0f)\n", qPrintable(toString(mode)), blended,
                        plain > 0 ? blended / plain : 0.0, goal);
        }
    }
}

// A thousand short runs built as fill paragraphs by one painter: first laid out (each a miss),
// then asked for again (each a hit on the painter's paragraph cache).
void printParagraphCache()
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg/>")));
    ResolvedTextStyle::Fields fields;
    fields.fontFamily = QStringLiteral("DejaVu Sans");
    fields.fontSize = 12;
    const ResolvedTextStyle style(fields);
    QStringList texts;
    for (int index = 0; index < 1000; ++index) {
        texts.append(QStringLiteral("word %1").arg(index));
    }
    double miss = 1e300;
    double hit = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
        double start = threadMilliseconds();
        for (const QString &text : texts) {
            painter.buildTextParagraph(text, style);
        }
        miss = std::min(miss, threadMilliseconds() - start);
        start = threadMilliseconds();
        for (const QString &text : texts) {
            painter.buildTextParagraph(text, style);
        }
        hit = std::min(hit, threadMilliseconds() - start);
    }
    std::printf("paragraph cache, 1,000 runs: miss %.2f us, hit %.2f us per paragraph, "
                "miss / hit %.1f\n",
                miss, hit, hit > 0 ? miss / hit : 0.0);
}

// A run of 1,000 characters with a rotate list, so each grapheme is its own paragraph at its own
// angle, against the same characters drawn whole; one painter, its paragraph cache warmed by a
// first paint.
void printGlyphByGlyph()
{
    QString text;
    const QString words = QStringLiteral("pack my box with five dozen liquor jugs ");
    while (text.size() < 1000) {
        text += words;
    }
    text.truncate(1000);
    QStringList angles;
    for (int index = 0; index < 1000; ++index) {
        angles.append(index % 2 == 0 ? QStringLiteral("2") : QStringLiteral("-2"));
    }
    const auto svgFor = [&text](const QString &rotate) {
        return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" "
                              "height=\"40\" viewBox=\"0 0 6000 40\"><text x=\"0\" y=\"30\" "
                              "font-family=\"DejaVu Sans\" font-size=\"10\"%1>%2</text></svg>")
            .arg(rotate, text);
    };
    const auto paintMilliseconds = [](const QString &svg) {
        auto document = std::make_shared<SvgDocument>(SvgParser::parse(svg));
        QImage image(1200, 40, QImage::Format_ARGB32_Premultiplied);
        AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
        const auto paintOnce = [&] {
            image.fill(Qt::transparent);
            QPainter target(&image);
            MkQPainterSvgCanvas canvas(target);
            painter.paint(canvas, QSizeF(image.size()));
        };
        paintOnce();
        return fastestMilliseconds(
                   [&] {
                       for (int paint = 0; paint < kPaints; ++paint) {
                           paintOnce();
                       }
                   },
                   5)
               / kPaints;
    };
    const double whole = paintMilliseconds(svgFor(QString()));
    const double glyphs =
        paintMilliseconds(svgFor(QStringLiteral(" rotate=\"%1\"").arg(angles.join(u' '))));
    std::printf("1,000 characters, paragraph cache warm: drawn whole %.2f ms, glyph by glyph with a "
                "rotate list %.2f ms, ratio %.2f (goal <= 4)\n",
                whole, glyphs, whole > 0 ? glyphs / whole : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    mkUseSvgReferenceFonts();
    QGuiApplication application(argc, argv);
    const int width = mkIntArgument(argc, argv, "--width", 1024);
    const bool compositingOnly = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::string_view(argument) == "--compositing";
    });
    const bool usesOnly = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::string_view(argument) == "--uses";
    });
    const bool serversOnly = std::any_of(argv + 1, argv + argc, [](const char *argument) {
        return std::string_view(argument) == "--paint-servers";
    });
    if (compositingOnly) {
        printCompositing();
        return 0;
    }
    if (std::any_of(argv + 1, argv + argc, [](const char *argument) {
            return std::string_view(argument) == "--paragraph-cache";
        })) {
        printParagraphCache();
        return 0;
    }
    if (std::any_of(argv + 1, argv + argc, [](const char *argument) {
            return std::string_view(argument) == "--glyph-runs";
        })) {
        printGlyphByGlyph();
        return 0;
    }

    QTemporaryDir scratch;
    const QString empty = scratch.filePath(QStringLiteral("empty.svg"));
    {
        QFile file(empty);
        file.open(QIODevice::WriteOnly);
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"/>\n");
    }
    const QString sprites = scratch.filePath(QStringLiteral("sprite-sheet.svg"));
    {
        QFile file(sprites);
        file.open(QIODevice::WriteOnly);
        file.write(spriteSheetSvg());
    }
    const QList<std::pair<QString, QString>> spriteFiles = {{QStringLiteral("500 uses of 20 symbols"), sprites}};
    // Also among the shape rows; on its own here so its figures can be read.
    const QList<std::pair<QString, QString>> useTargetFiles = {
        {QStringLiteral("transforms/use-targets.svg"), mkSvgReferenceFixturePath(QStringLiteral("transforms/use-targets.svg"))}};
    const QString servers = scratch.filePath(QStringLiteral("paint-servers.svg"));
    {
        QFile file(servers);
        file.open(QIODevice::WriteOnly);
        file.write(paintServersSvg());
    }
    const QList<std::pair<QString, QString>> serverFiles = {{QStringLiteral("200 gradient and pattern shapes"), servers}};
    QList<std::pair<QString, QString>> mermaidFiles;
    const QDir mermaidFolder(mkSvgReferenceFixturePath(QStringLiteral("mermaid")));
    for (const QString &file : mermaidFolder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        mermaidFiles.append({QStringLiteral("mermaid/") + file, mermaidFolder.filePath(file)});
    }
    const MkSvgRenderResult probe = mkRenderSvgWithRsvg(empty, width);
    if (!probe.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(probe.error));
        return 1;
    }
    // The sets of one file are measured more often.
    constexpr int kSingleFileRuns = 21;
    // An empty SVG of the file's own image size, taken as often as the file: the image's fill, PNG
    // write and, for rsvg-convert, its start are not the file's work, and a larger empty image
    // would take off more than either side spent on them.
    QHash<std::pair<int, int>, EmptyTimes> emptyTimes;
    const auto emptyPathFor = [&](QSize size) {
        const QString emptyPath = scratch.filePath(QStringLiteral("empty-%1.svg").arg(size.height()));
        QFile file(emptyPath);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                                  "viewBox=\"0 0 %1 %2\"/>\n")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
        return emptyPath;
    };
    const auto emptyFor = [&](const QString &path, int runs) {
        const QSize size = mkSvgSizeAtWidth(path, width);
        const auto key = std::pair(size.height(), runs);
        if (const auto known = emptyTimes.constFind(key); known != emptyTimes.cend()) {
            return *known;
        }
        const QString emptyPath = emptyPathFor(size);
        const EmptyTimes times{oursMilliseconds(emptyPath, size, runs), rsvgMilliseconds(emptyPath, width, runs)};
        emptyTimes.insert(key, times);
        return times;
    };
    // The file and its empty SVG in turns, so that a machine whose load changes during the run
    // moves both alike.
    const auto fileTimesInTurns = [&](const QString &name, const QString &path, int runs) {
        const QSize size = mkSvgSizeAtWidth(path, width);
        const QString emptyPath = emptyPathFor(size);
        FileTimes file{name, 1e300, 1e300, {1e300, 1e300}};
        for (int run = 0; run < runs; ++run) {
            file.empty.ours = std::min(file.empty.ours, oursMilliseconds(emptyPath, size, 1));
            file.ours = std::min(file.ours, oursMilliseconds(path, size, 1));
            file.empty.rsvg = std::min(file.empty.rsvg, rsvgMilliseconds(emptyPath, width, 1));
            file.rsvg = std::min(file.rsvg, rsvgMilliseconds(path, width, 1));
        }
        return file;
    };
    const auto fileTimes = [&](const QString &name, const QString &path, int runs) {
        return FileTimes{name, oursMilliseconds(path, mkSvgSizeAtWidth(path, width), runs),
                         rsvgMilliseconds(path, width, runs), emptyFor(path, runs)};
    };
    {
        const EmptyTimes square = emptyFor(empty, kRuns);
        std::printf("empty SVG at %d px, CPU time, fastest of %d: ours %.2f ms, rsvg-convert %.2f ms "
                    "(one of this size taken off every file of it)\n",
                    width, kRuns, square.ours, square.rsvg);
    }
    if (usesOnly || serversOnly) {
        // The files alone, each side the fastest of more runs taken in turns with the empty SVG.
        const auto sets = usesOnly ? QList<std::pair<const char *, QList<std::pair<QString, QString>>>>{
                                         {"sprite sheet", spriteFiles}, {"use targets", useTargetFiles}}
                                   : QList<std::pair<const char *, QList<std::pair<QString, QString>>>>{
                                         {"paint servers", serverFiles}, {"mermaid", mermaidFiles}};
        for (const auto &[title, files] : sets) {
            QList<FileTimes> times;
            for (const auto &[name, path] : files) {
                times.append(fileTimesInTurns(name, path, kSingleFileRuns));
            }
            printSet(title, times);
        }
        return 0;
    }

    QList<std::pair<QString, QString>> rows;
    QList<std::pair<QString, QString>> textRows;
    for (const MkSvgReferenceRow &row : mkSvgReferenceManifest()) {
        if (row.status != MkSvgReferenceRow::Status::pass) {
            continue;
        }
        (row.kind == MkSvgReferenceRow::Kind::shape ? rows : textRows)
            .append({row.file, mkSvgReferenceFixturePath(row.file)});
    }
    // Many short runs: every tspan is a paragraph of its own.
    const QString manyTspans = scratch.filePath(QStringLiteral("tspans-1000.svg"));
    {
        QFile file(manyTspans);
        file.open(QIODevice::WriteOnly);
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"800\" "
                   "viewBox=\"0 0 800 800\"><text font-family=\"DejaVu Sans\" font-size=\"12\">");
        for (int index = 0; index < 1000; ++index) {
            file.write(QStringLiteral("<tspan x=\"%1\" y=\"%2\">word %3</tspan>")
                           .arg((index % 10) * 80 + 4)
                           .arg((index / 10) * 8 + 8)
                           .arg(index)
                           .toUtf8());
        }
        file.write("</text></svg>\n");
    }
    const QStringList icons = mkSvgReferenceIconSample();
    if (icons.isEmpty()) {
        std::fprintf(stderr, "the icon sample needs tools/node_modules: run scripts/setup\n");
        return 1;
    }
    QList<std::pair<QString, QString>> iconFiles;
    for (const QString &icon : icons) {
        iconFiles.append({icon.section(u'/', -2), icon});
    }

    const QString groups = scratch.filePath(QStringLiteral("layer-groups.svg"));
    {
        QFile file(groups);
        file.open(QIODevice::WriteOnly);
        file.write(layerGroupsSvg());
    }
    const QList<std::pair<QString, QString>> groupFiles = {{QStringLiteral("200 layer groups"), groups}};
    const QString masked = scratch.filePath(QStringLiteral("masked-groups.svg"));
    {
        QFile file(masked);
        file.open(QIODevice::WriteOnly);
        file.write(maskedGroupsSvg());
    }
    const QList<std::pair<QString, QString>> maskedFiles = {{QStringLiteral("200 masked groups"), masked}};

    QList<QString> allPaths;
    const QList<std::pair<QString, QString>> tspanFiles = {{QStringLiteral("tspans-1000.svg"), manyTspans}};
    for (const auto &[title, files] : {std::pair("shape rows", rows), std::pair("text rows", textRows),
                                       std::pair("icons", iconFiles),
                                       std::pair("1,000 tspans", tspanFiles),
                                       std::pair("layer groups", groupFiles),
                                       std::pair("paint servers", serverFiles),
                                       std::pair("mermaid", mermaidFiles),
                                       std::pair("masked groups", maskedFiles),
                                       std::pair("sprite sheet", spriteFiles),
                                       std::pair("use targets", useTargetFiles)}) {
        QList<FileTimes> times;
        for (const auto &[name, path] : files) {
            times.append(fileTimes(name, path, kRuns));
            if (!allPaths.contains(path)) {
                allPaths.append(path);
            }
        }
        printSet(title, times);
    }

    // The paint alone over every file: one painter repainting, and a new painter per paint as an
    // animated picture makes one every frame.
    double repainting = 0;
    double fresh = 0;
    for (const QString &path : allPaths) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        auto document = std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(file.readAll())));
        applySvgTheme(*document);
        QImage image(mkSvgSizeAtWidth(path, width), QImage::Format_ARGB32_Premultiplied);
        const auto paintWith = [&](AnimatedSvgPainter &painter) {
            image.fill(Qt::transparent);
            QPainter target(&image);
            MkQPainterSvgCanvas canvas(target);
            painter.paint(canvas, QSizeF(image.size()));
        };
        AnimatedSvgPainter kept(document, {}, {}, {}, std::nullopt, false, true);
        repainting += fastestMilliseconds([&] {
            for (int paint = 0; paint < kPaints; ++paint) {
                paintWith(kept);
            }
        }) / kPaints;
        fresh += fastestMilliseconds([&] {
            for (int paint = 0; paint < kPaints; ++paint) {
                AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
                paintWith(painter);
            }
        }) / kPaints;
    }
    std::printf("paint alone, %lld files: one painter repainting %.1f ms, a new painter per paint %.1f ms, "
                "ratio %.2f\n",
                qlonglong(allPaths.size()), repainting, fresh, repainting > 0 ? fresh / repainting : 0.0);

    printParagraphCache();
    printGlyphByGlyph();
    printCompositing();
    return 0;
}
