// svg_script_bench [--listeners N] [--rounds R]: fires N empty script listeners through the
// bridge's guarded entries (each armed with the watchdog, timed and memory-checked) and the same
// N evaluations of the same statement in a bare engine over the same shim, and prints the time
// per fire and the ratio between them; the goal is a ratio of at most 1.5. A plain program.
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"
#include "pictavia/src/animation/script/mk_svg_js_shim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const QString kBenchSvg = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect id='r' width='5' height='5'/></svg>");

QString registrations(int listeners)
{
    return QStringLiteral("var r = document.getElementById('r');"
                          "for (var i = 0; i < %1; i++) r.addEventListener('click', function () {});")
        .arg(listeners);
}

// The statement the bridge evaluates for one key.
QString fireStatement(int index)
{
    return QStringLiteral("if (typeof _fireListener === 'function') _fireListener('el_%1', "
                          "performance.now());")
        .arg(index);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per fire through the bridge.
double guardedRound(int listeners)
{
    SvgJsBridge::Services services;
    // Fires come far faster than any picture sends them; the budget is not what is measured.
    services.limits.budget = std::chrono::hours(1);
    // Registering the listeners is set-up, not measured.
    services.limits.scriptEntry = std::chrono::minutes(1);
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(kBenchSvg));
    SvgJsBridge bridge([](const QString &, const QString &, std::function<void()>) {}, document, {},
                       {}, services);
    bridge.eval(registrations(listeners), QStringLiteral("script"));
    QStringList keys;
    for (int i = 1; i <= listeners; ++i) {
        keys.append(QStringLiteral("el_%1").arg(i));
    }
    QElapsedTimer timer;
    timer.start();
    for (const QString &key : keys) {
        bridge.fireListener(key);
    }
    const double elapsed = double(timer.nsecsElapsed());
    if (bridge.isDisposed()) {
        std::fprintf(stderr, "the bridge stopped during the round; no figure\n");
        return -1;
    }
    return elapsed / listeners;
}

// Nanoseconds per evaluation of the same statements in a bare engine with the same shim.
double bareRound(int listeners)
{
    QJSEngine engine;
    engine.globalObject().setProperty(
        QStringLiteral("sendMessage"),
        engine.evaluate(QStringLiteral(
            "(function (name) { return name === 'getElementById' ? '\"r\"' : 'null'; })")));
    engine.evaluate(svgJsShimSource());
    engine.evaluate(registrations(listeners));
    QStringList statements;
    for (int i = 1; i <= listeners; ++i) {
        statements.append(fireStatement(i));
    }
    const QString label = QStringLiteral("fire");
    QElapsedTimer timer;
    timer.start();
    for (const QString &statement : statements) {
        QStringList stackTrace;
        engine.evaluate(statement, label, 1, &stackTrace);
    }
    return double(timer.nsecsElapsed()) / listeners;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("SVG/JS.info=false"));
    int listeners = 10000;
    int rounds = 5;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--listeners") {
            listeners = std::max(1, arguments[i + 1].toInt());
        } else if (arguments[i] == u"--rounds") {
            rounds = std::max(1, arguments[i + 1].toInt());
        }
    }
    std::vector<double> guarded;
    std::vector<double> bare;
    // The two alternate which goes first, so neither always pays for a cold process.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 1) {
            bare.push_back(bareRound(listeners));
        }
        const double fire = guardedRound(listeners);
        if (fire < 0) {
            return 1;
        }
        guarded.push_back(fire);
        if (round % 2 == 0) {
            bare.push_back(bareRound(listeners));
        }
    }
    const double guardedNs = median(guarded);
    const double bareNs = median(bare);
    std::printf("svg_script_bench: %d listeners, median of %d rounds\n", listeners, rounds);
    std::printf("  fire through the bridge (guarded): %8.2f us per fire\n", guardedNs / 1000);
    std::printf("  bare evaluation (no watchdog):     %8.2f us per fire\n", bareNs / 1000);
    std::printf("  ratio guarded / bare:              %8.3f (goal <= 1.5)\n", guardedNs / bareNs);
    return 0;
}
