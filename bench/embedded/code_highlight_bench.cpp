// Code highlighting: uncached 5,000-line C++, JSON and Python blocks, and a 5,000-line JSON block
// with a stray word (every line parsed again alone), through highlightCodeSpan against node
// running the same bundle on the same texts in this run (goal: at most 2 times node); and a
// cache hit against hashing the text once (goal: at most 2 times). Prints milliseconds and the
// ratios. Blocks this long are parsed in pieces by several script engines at once, as many as
// the machine's cores allow; node runs the bundle on one.
#include "bench/support/mk_bench_code.h"
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"
#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString cppBlock(int lines)
{
    return mkBenchCppLines(lines).join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString jsonBlock(int lines, bool stray)
{
    QStringList out{QStringLiteral("{")};
    for (int line = 1; line < lines - 1; ++line) {
        out << QStringLiteral("  \"key%1\": [%1, \"text %1\", true, null, 1.5e3],").arg(line);
    }
    if (stray) {
        out[lines / 2] = QStringLiteral("  stray word,");
    }
    out << QStringLiteral("  \"last\": 0") << QStringLiteral("}");
    return out.join(QLatin1Char('\n'));
}

QString pythonBlock(int lines)
{
    QStringList out;
    for (int line = 0; out.size() < lines; ++line) {
        out << QStringLiteral("@decorator(%1)").arg(line)
            << QStringLiteral("def step_%1(items, scale=%1):").arg(line)
            << QStringLiteral("    \"\"\"Sums the items.\"\"\"")
            << QStringLiteral("    total = sum(i * scale for i in items if i > 0)  # comment")
            << QStringLiteral("    return f\"{total!r}\" if total else None")
            << QString();
    }
    out = out.mid(0, lines);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

double milliseconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

// The best of `rounds` runs of node highlighting `code` (and, for `lines`, every line again).
double nodeMilliseconds(const QString &node, const QString &bundle, const QString &folder,
                        const QString &language, const QString &code, bool lines, int rounds)
{
    const QString input = folder + QStringLiteral("/input.json");
    QFile file(input);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("language"), language},
                                         {QStringLiteral("code"), code}})
                   .toJson());
    file.close();
    const QString script = QStringLiteral(R"(
const fs = require("fs"), vm = require("vm");
const [bundle, input, lines, rounds] = process.argv.slice(1);
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(bundle, "utf8"), context);
const api = context.mkHighlight;
const { language, code } = JSON.parse(fs.readFileSync(input, "utf8"));
api.registerLanguage(language, language);
api.highlightLengths("x", language);
let best = Infinity;
for (let round = 0; round < Number(rounds); ++round) {
  const start = process.hrtime.bigint();
  JSON.parse(api.highlightLengths(code, language));
  if (lines === "1") for (const line of code.split(/\r\n|\r|\n/)) if (line) JSON.parse(api.highlightLengths(line, language));
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
}
console.log(best);
)");
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, bundle, input,
                         lines ? QStringLiteral("1") : QStringLiteral("0"), QString::number(rounds)});
    process.waitForFinished(600000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString bundle = MkHighlightJsEngine::defaultBundlePath();
    if (!MkHighlightJsEngine::instance().isAvailable()) {
        std::fprintf(stderr, "the highlight bundle is missing: %s\n", qPrintable(bundle));
        return 2;
    }
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QTemporaryDir folder;
    // code_highlight_bench [lines]: 5,000 lines unless given; each figure is the best of two runs,
    // as one uncached run of a large block takes seconds in the script engine.
    constexpr int kRounds = 2;
    const int kLines = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;

    struct Case
    {
        const char *name;
        QString language;
        QString code;
        bool lines;
    };
    const Case cases[] = {
        {"cpp", QStringLiteral("cpp"), cppBlock(kLines), false},
        {"json", QStringLiteral("json"), jsonBlock(kLines, false), false},
        {"python", QStringLiteral("python"), pythonBlock(kLines), false},
        {"json recovery", QStringLiteral("json"), jsonBlock(kLines, true), true},
    };
    std::printf("uncached %d-line blocks (best of %d, in pieces from %lld characters, up to %d of them "
                "on %d cores): highlightCodeSpan | node | ratio (goal <= 2)\n",
                kLines, kRounds, static_cast<long long>(MkHighlightJsEngine::kPiecesFromLength),
                MkHighlightJsEngine::kMostPieceEngines + 1, QThread::idealThreadCount());
    std::fflush(stdout);
    int variant = 0;
    for (const Case &testCase : cases) {
        double best = 1e300;
        double baseline = node.isEmpty() ? 0 : 1e300;
        // The node runs alternate with the script engine's, so a machine busy with other work
        // for a while weighs on both sides of the ratio alike.
        for (int round = 0; round < kRounds; ++round) {
            // A new base style each round makes a new cache key, so every round parses.
            MkTextStyle style;
            style.fontSize = 10 + (++variant) * 0.001;
            best = std::min(best, milliseconds([&] {
                                highlightCodeSpan(style, testCase.code, testCase.language);
                            }));
            if (!node.isEmpty()) {
                baseline = std::min(baseline, nodeMilliseconds(node, bundle, folder.path(),
                                                               testCase.language, testCase.code,
                                                               testCase.lines, kRounds));
            }
        }
        std::printf("  %-14s %9.2f ms | %9.2f ms | %5.2f\n", testCase.name, best, baseline,
                    baseline > 0 ? best / baseline : 0.0);
        std::fflush(stdout);
    }

    const QString code = cases[0].code;
    MkTextStyle style;
    style.fontSize = 15;
    highlightCodeSpan(style, code, QStringLiteral("cpp"));
    constexpr int kHits = 200;
    double hit = 1e300;
    double hashing = 1e300;
    size_t sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        hit = std::min(hit, milliseconds([&] {
                           for (int call = 0; call < kHits; ++call) {
                               sink += size_t(highlightCodeSpan(style, code, QStringLiteral("cpp")).get() != nullptr);
                           }
                       }) / kHits);
        hashing = std::min(hashing, milliseconds([&] {
                               for (int call = 0; call < kHits; ++call) {
                                   sink += qHash(code, size_t(call));
                               }
                           }) / kHits);
    }
    std::printf("cache hit of the C++ block: %.4f ms | hashing its text %.4f ms | "
                "ratio %.2f (goal <= 2)%s\n",
                hit, hashing, hit / hashing, sink == 0 ? " " : "");
    return 0;
}
