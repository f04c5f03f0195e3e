// svg_parse_bench [--repeat N] [--material DIR] [--hostile]: SvgParser::parse over the Adwaita
// scalable icons, the Material Design icons and a generated 5 MB document, beside
// QSvgRenderer::load of the same bytes and a bare QXmlStreamReader pass. --hostile parses each
// shape of the hostile inputs at 1 MB and 2 MB instead and prints the time ratio (linear ≈ 2);
// the last shapes go to the transform and shorthand readers instead of the parser.

#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/shorthand/mk_css_shorthand_expansion.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include "foundation/mk_exceptions.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Times SVG parsing and prints one line per input set. The main function turns its arguments into
// an Options value, then either compares three readers over whole sets of files or measures how
// one reader's time grows when its input doubles. Both modes hand a list of closures to
// interleavedMedians and pick the results out by position, so the order of the closures and the
// order of the reads must agree. Inputs are built or loaded before any clock starts, and documents
// the parser rejects with an MkException still count with the time they took.
struct Options
{
    int repeat = 5;
    bool hostile = false;
    // MK_SOURCE_DIR must be defined by the build as a string literal, since it is joined to the
    // rest of the path at compile time.
    QString materialFolder = QStringLiteral(MK_SOURCE_DIR "/tools/node_modules/@material-design-icons/svg");
};

// The median time of each run, the runs taking turns within every round, so a busy spell of
// the machine falls on all of them alike and their ratios stay comparable.
QList<double> interleavedMedians(int repeat, const QList<std::function<void()>> &runs)
{
    // Each run happens once untimed, so every closure executes repeat + 1 times in total.
    for (const std::function<void()> &run : runs) {
        run(); // warm up
    }
    QList<QList<double>> times(runs.size());
    for (int round = 0; round < repeat; ++round) {
        for (qsizetype index = 0; index < runs.size(); ++index) {
            QElapsedTimer timer;
            timer.start();
            runs[index]();
            // Nanoseconds divided by 1e6 give milliseconds, the unit of all printed times.
            times[index].append(timer.nsecsElapsed() / 1e6);
        }
    }
    QList<double> medians;
    for (QList<double> &runTimes : times) {
        std::sort(runTimes.begin(), runTimes.end());
        // With 5 rounds this takes index 2, the true middle; with 4 it also takes index 2, the
        // upper of the two middle values. At least one round is required, or the list would be
        // empty here; main clamps the count to 1 or more.
        medians.append(runTimes.at(runTimes.size() / 2));
    }
    return medians;
}

// Reads the whole tree below the folder into memory, so disk access stays out of the timings.
// Files that cannot be opened are skipped, and a folder that does not exist yields an empty list,
// which benchmarkSet reports as missing.
QList<QByteArray> readFolder(const QString &folder)
{
    QList<QByteArray> files;
    QDirIterator iterator(folder, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        QFile file(iterator.next());
        if (file.open(QIODevice::ReadOnly)) {
            files.append(file.readAll());
        }
    }
    return files;
}

// Builds the same text on every call: 200 style rules, then 40,000 paths in 200 groups of 200.
// Group classes run from c0 to c199, matching the class names in the rules.
QByteArray generatedDocument()
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000' width='1000' height='1000'>\n<style>\n";
    for (int rule = 0; rule < 200; ++rule) {
        // Rule 3, for example, becomes ".c3 > path:nth-child(2n+1), #p21" with fill rgb(3, 40,
        // 90).
        svg += QStringLiteral(".c%1 > path:nth-child(2n+1), #p%2 { fill: rgb(%3, 40, 90); stroke-width: 2 }\n")
                   .arg(rule).arg(rule * 7).arg(rule % 256).toUtf8();
    }
    svg += "</style>\n";
    for (int path = 0; path < 40000; ++path) {
        if (path % 200 == 0) {
            // The first group has no predecessor to close. At path 200 the previous group ends and
            // class c1 opens with translate(6 22); the last group is closed after the loop.
            svg += path == 0 ? "" : "</g>\n";
            svg += QStringLiteral("<g class='c%1' transform='translate(%2 %3)'>\n").arg(path / 200).arg(path % 97).arg(path % 89).toUtf8();
        }
        // The percent signs in "50%, 40%" survive because QString::arg replaces only a percent
        // sign followed by a digit.
        svg += QStringLiteral("<path id='p%1' d='M%2 %3 L%4 %5 C10 20 30 40 50.5 60.25 Z' fill='#3366cc' stroke='hsl(%6, 50%, 40%)' opacity='0.8'/>\n")
                   .arg(path).arg(path % 1000).arg(path % 777).arg(path % 500).arg(path % 333).arg(path % 360).toUtf8();
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

void parseAll(const QList<QByteArray> &files)
{
    for (const QByteArray &bytes : files) {
        // The try block sits inside the loop so that one rejected file does not end the pass over
        // the rest.
        try {
            // The conversion from UTF-8 is part of the measured time, because the parser takes a
            // QString while the other two readers take the bytes.
            SvgParser::parse(QString::fromUtf8(bytes));
        } catch (const MkException &) {
        }
    }
}

void benchmarkSet(const char *name, const QList<QByteArray> &files, int repeat)
{
    // Returning here also keeps the ratios below from being computed over empty passes.
    if (files.isEmpty()) {
        std::printf("%-22s missing\n", name);
        return;
    }
    qint64 bytes = 0;
    for (const QByteArray &file : files) {
        bytes += file.size();
    }
    // The order of these three closures fixes the meaning of medians[0], [1] and [2] below.
    const QList<double> medians = interleavedMedians(
        repeat, {[&] { parseAll(files); },
                 [&] {
                     for (const QByteArray &file : files) {
                         QSvgRenderer svgRenderer;
                         svgRenderer.load(file);
                     }
                 },
                 [&] {
                     for (const QByteArray &file : files) {
                         QXmlStreamReader reader(file);
                         // atEnd() also turns true after an XML error, so a malformed file ends
                         // the loop.
                         while (!reader.atEnd()) {
                             reader.readNext();
                         }
                     }
                 }});
    const double parse = medians[0];
    const double renderer = medians[1];
    const double bare = medians[2];
    std::printf("%-22s %6lld files %7.2f MB  parse %8.2f ms  QSvgRenderer %8.2f ms  bare XML %8.2f ms"
                "  parse/QSvgRenderer %.2f (goal <= 1.0)  parse/bare %.2f (goal <= 3.0)\n",
                name, qlonglong(files.size()), bytes / 1048576.0, parse, renderer, bare, parse / renderer,
                parse / bare);
}

// The shapes below are filled in by position, so reordering these fields would break their
// initialisers.
struct HostileShape
{
    const char *name;
    // The document of about `bytes` bytes.
    std::function<QString(qsizetype bytes)> make;
    // Work beyond parsing that the shape targets (reading every selector).
    bool readSelectors = false;
    // A value reader that the shape targets instead of the parser (transform lists, shorthands).
    std::function<void(const QString &text)> readValue = nullptr;
};

// The size covers only the repeated units; head and tail come on top. For "<g/>" and 1,048,576
// this gives 262,144 copies. The unit must not be empty, as its length is the divisor.
QString repeatedToSize(const QString &head, const QString &unit, const QString &tail, qsizetype bytes)
{
    return head + unit.repeated(std::max<qsizetype>(1, bytes / unit.size())) + tail;
}

void benchmarkHostile(int repeat)
{
    const QList<HostileShape> shapes = {
        {"many elements", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg>"), QStringLiteral("<g/>"), QStringLiteral("</svg>"), bytes); }},
        {"nested groups", [](qsizetype bytes) {
             // An opening and a closing tag take 7 characters together, so 1 MB nests 149,796
             // levels deep.
             return QStringLiteral("<svg>") + QStringLiteral("<g>").repeated(bytes / 7) + QStringLiteral("</g>").repeated(bytes / 7) + QStringLiteral("</svg>");
         }},
        {"words and tspans", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg><text>"), QStringLiteral("word <tspan/>"), QStringLiteral("</text></svg>"), bytes); }},
        {"unclosed keyframes", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg><style>"), QStringLiteral("@keyframes a {"), QStringLiteral("</style></svg>"), bytes); }},
        {"style rules", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg><style>"), QStringLiteral("g > .a:hover { fill: red }\n"), QStringLiteral("</style></svg>"), bytes); }, true},
        {"nested :not", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg><style>a"), QStringLiteral(":not("), QStringLiteral("{ fill: red }</style></svg>"), bytes); }, true},
        {"unclosed :is", [](qsizetype bytes) { return repeatedToSize(QStringLiteral("<svg><style>a"), QStringLiteral(":is(b"), QStringLiteral("{ fill: red }</style></svg>"), bytes); }, true},
        {"long number", [](qsizetype bytes) { return QStringLiteral("<svg><rect x='1") + QString(bytes, u'0') + QStringLiteral("'/></svg>"); }},
        {"views in deep defs", [](qsizetype bytes) {
             // One view element is 32 characters long. The depth stays at 250 for both sizes, so
             // only the number of views doubles.
             return QStringLiteral("<svg>") + QStringLiteral("<defs>").repeated(250) + QStringLiteral("<view id='v' viewBox='0 0 1 1'/>").repeated(bytes / 32)
                    + QStringLiteral("</defs>").repeated(250) + QStringLiteral("</svg>");
         }},
        {"billion laughs", [](qsizetype bytes) {
             QString doctype = QStringLiteral("<!DOCTYPE svg [<!ENTITY a0 \"lol\">");
             // Each entity refers ten times to the one before, so a9 would expand to 10^9 copies
             // of "lol". The declarations do not grow with the size; only the filler elements do.
             for (int level = 1; level < 10; ++level) {
                 doctype += QStringLiteral("<!ENTITY a%1 \"").arg(level) + QStringLiteral("&a%1;").arg(level - 1).repeated(10) + QStringLiteral("\">");
             }
             return doctype + QStringLiteral("]><svg>") + QStringLiteral("<g/>").repeated(bytes / 8) + QStringLiteral("<text>&a9;</text></svg>");
         }},
        {"unclosed rotate(", [](qsizetype bytes) { return repeatedToSize(QString(), QStringLiteral("rotate("), QString(), bytes); },
         false, [](const QString &text) { SvgTransform::parse(text); }},
        {"unclosed url(", [](qsizetype bytes) { return repeatedToSize(QString(), QStringLiteral("url("), QString(), bytes); },
         false, [](const QString &text) {
             CssShorthandExpander::expandProperty(QStringLiteral("background"), text);
             CssShorthandExpander::expandProperty(QStringLiteral("offset"), text);
         }},
    };
    for (const HostileShape &shape : shapes) {
        const QString small = shape.make(qsizetype(1024) * 1024);
        const QString large = shape.make(qsizetype(2) * 1024 * 1024);
        const auto parseShape = [&shape](const QString &svg) {
            // An empty std::function tests false, so shapes without a value reader go on to the
            // parser.
            if (shape.readValue) {
                shape.readValue(svg);
                return;
            }
            try {
                const SvgDocument document = SvgParser::parse(svg);
                if (shape.readSelectors) {
                    for (const CssSelectorRule &rule : document.selectorRules()) {
                        // Called only for the work it does; the result is dropped.
                        rule.parsedSelector();
                    }
                }
            } catch (const MkException &) {
            }
        };
        const QList<double> times =
            interleavedMedians(repeat, {[&] { parseShape(small); }, [&] { parseShape(large); }});
        // Times of 10 ms and 20 ms give 2.00, while quadratic growth would give about 4. The lower
        // bound avoids dividing by zero.
        std::printf("%-20s 1 MB %8.2f ms  2 MB %8.2f ms  ratio %.2f (goal <= 2.5)\n", shape.name, times[0],
                    times[1], times[1] / std::max(times[0], 1e-6));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must run before the QGuiApplication is constructed, which reads the variable to choose its
    // platform plugin. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == u"--repeat" && index + 1 < arguments.size()) {
            // Text that is not a number converts to 0 and is raised to 1. An option given last
            // without its value falls through to the usage message and exit code 2.
            options.repeat = std::max(1, arguments[++index].toInt());
        } else if (arguments[index] == u"--material" && index + 1 < arguments.size()) {
            options.materialFolder = arguments[++index];
        } else if (arguments[index] == u"--hostile") {
            options.hostile = true;
        } else {
            std::fprintf(stderr, "usage: svg_parse_bench [--repeat N] [--material DIR] [--hostile]\n");
            return 2;
        }
    }
    // This mode ignores the material folder and reads no icon files.
    if (options.hostile) {
        benchmarkHostile(options.repeat);
        return 0;
    }
    benchmarkSet("adwaita scalable", readFolder(QStringLiteral("/usr/share/icons/Adwaita/scalable")), options.repeat);
    benchmarkSet("material design icons", readFolder(options.materialFolder), options.repeat);
    benchmarkSet("generated 5 MB", {generatedDocument()}, options.repeat);
    return 0;
}
