// svg_paint_bench [--width 1024]: for every pass row of the SVG pixel harness (shapes, text), its
// sample of 300 icons and a text of 1,000 tspans, our parse, paint and PNG write beside
// rsvg-convert on the same file at that width,
// each less its own time on an empty SVG. Prints each set's totals and ratio to rsvg-convert
// (goal <= 1.5) with its five worst files, then the paint alone, by one painter repainting and
// by a new painter per paint.

#include "bench/support/mk_timed_runs.h"
#include "support/svg_reference/mk_svg_reference.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_theme_apply.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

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

double oursMilliseconds(const QString &path, QSize size)
{
    return fastestMilliseconds([&] {
        const MkSvgRenderResult result = mkRenderSvgWithPictavia(path, size);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        result.image.save(&png, "PNG");
    });
}

double rsvgMilliseconds(const QString &path, int width)
{
    return fastestMilliseconds([&] { mkRenderSvgWithRsvg(path, width); });
}

struct FileTimes
{
    QString name;
    double ours = 0;
    double rsvg = 0;
};

void printSet(const char *title, QList<FileTimes> files)
{
    double ours = 0;
    double rsvg = 0;
    for (const FileTimes &file : files) {
        ours += file.ours;
        rsvg += file.rsvg;
    }
    std::printf("%s: %lld files, ours %.1f ms, rsvg-convert %.1f ms, ratio %.2f (goal <= 1.5)\n", title,
                qlonglong(files.size()), ours, rsvg, rsvg > 0 ? ours / rsvg : 0.0);
    const auto ratio = [](const FileTimes &file) { return file.ours / std::max(file.rsvg, 0.05); };
    std::sort(files.begin(), files.end(),
              [&ratio](const FileTimes &a, const FileTimes &b) { return ratio(a) > ratio(b); });
    for (qsizetype index = 0; index < std::min<qsizetype>(5, files.size()); ++index) {
        const FileTimes &file = files.at(index);
        std::printf("  worst %lld: %s ours %.2f ms, rsvg-convert %.2f ms\n", qlonglong(index + 1),
                    qPrintable(file.name), file.ours, file.rsvg);
    }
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

    QTemporaryDir scratch;
    const QString empty = scratch.filePath(QStringLiteral("empty.svg"));
    {
        QFile file(empty);
        file.open(QIODevice::WriteOnly);
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" viewBox=\"0 0 100 100\"/>\n");
    }
    const MkSvgRenderResult probe = mkRenderSvgWithRsvg(empty, width);
    if (!probe.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(probe.error));
        return 1;
    }
    // Taken off every file, so measured more often: one slow run here would zero every figure.
    constexpr int kEmptyRuns = 15;
    const double emptyOurs = fastestMilliseconds(
        [&] {
            const MkSvgRenderResult result = mkRenderSvgWithPictavia(empty, QSize(width, width));
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            result.image.save(&png, "PNG");
        },
        kEmptyRuns);
    const double emptyRsvg = fastestMilliseconds([&] { mkRenderSvgWithRsvg(empty, width); }, kEmptyRuns);
    std::printf("empty SVG at %d px: ours %.2f ms, rsvg-convert %.2f ms (taken off every file)\n", width,
                emptyOurs, emptyRsvg);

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

    QList<QString> allPaths;
    const QList<std::pair<QString, QString>> tspanFiles = {{QStringLiteral("tspans-1000.svg"), manyTspans}};
    for (const auto &[title, files] : {std::pair("shape rows", rows), std::pair("text rows", textRows),
                                       std::pair("icons", iconFiles),
                                       std::pair("1,000 tspans", tspanFiles)}) {
        QList<FileTimes> times;
        for (const auto &[name, path] : files) {
            const QSize size = mkSvgSizeAtWidth(path, width);
            FileTimes entry{name, std::max(0.0, oursMilliseconds(path, size) - emptyOurs),
                            std::max(0.0, rsvgMilliseconds(path, width) - emptyRsvg)};
            times.append(entry);
            allPaths.append(path);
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
        AnimatedSvgPainter kept(document, {}, {}, {}, {}, std::nullopt, false, true);
        repainting += fastestMilliseconds([&] {
            for (int paint = 0; paint < kPaints; ++paint) {
                paintWith(kept);
            }
        }) / kPaints;
        fresh += fastestMilliseconds([&] {
            for (int paint = 0; paint < kPaints; ++paint) {
                AnimatedSvgPainter painter(document, {}, {}, {}, {}, std::nullopt, false, true);
                paintWith(painter);
            }
        }) / kPaints;
    }
    std::printf("paint alone, %lld files: one painter repainting %.1f ms, a new painter per paint %.1f ms, "
                "ratio %.2f\n",
                qlonglong(allPaths.size()), repainting, fresh, repainting > 0 ? fresh / repainting : 0.0);
    return 0;
}
