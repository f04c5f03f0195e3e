// svg_script_bench [--listeners N] [--rounds R]: fires N empty script listeners through the
// bridge's guarded entries (each armed with the watchdog, timed and memory-checked) and the same
// N evaluations of the same statement in a bare engine over the same shim, and prints the time
// per fire and the ratio between them; the goal is a ratio of at most 1.5. Then 10,000
// getAttribute and 10,000 setAttribute calls from a script on a 5,000-element document against
// the same lookups and writes in C++, and the creation of a bridge with its shim against a bare
// engine; the goal of both ratios is at most 3. A plain program.
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"
#include "pictavia/src/animation/script/mk_svg_js_dom_channels.h"
#include "pictavia/src/animation/script/mk_svg_js_modules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValue>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// The bare engine's stand-in for the runtime's host: the shim's parts by their fixed names.
class BenchPartHost : public QObject
{
    Q_OBJECT

public:
    explicit BenchPartHost(QJSEngine &engine) : m_engine(engine) {}

    Q_INVOKABLE QJSValue importPart(const QString &name)
    {
        return m_engine.importModule(name == u"elements" ? svgJsShimElementsModulePath()
                                                         : svgJsShimExtrasModulePath());
    }

private:
    QJSEngine &m_engine;
};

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
    BenchPartHost host(engine);
    QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
    engine.importModule(svgJsShimModulePath())
        .property(QStringLiteral("install"))
        .call({engine.globalObject(), engine.newQObject(&host)});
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

// A document of `count` rectangles with the ids e0, e1, ...
std::shared_ptr<SvgDocument> manyElementsDocument(int count)
{
    QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' id='root' width='100' height='100'>");
    for (int i = 0; i < count; ++i) {
        svg += QStringLiteral("<rect id='e%1' width='%1' height='1'/>").arg(i);
    }
    return std::make_shared<SvgDocument>(SvgParser::parse(svg + QStringLiteral("</svg>")));
}

struct AttributeRound
{
    double scriptReadNs = 0;
    double scriptWriteNs = 0;
    double nativeReadNs = 0;
    double nativeWriteNs = 0;
};

// Nanoseconds per call: element objects are made before the clock starts, so every timed call
// is one channel call with one lookup by id, as in C++.
AttributeRound attributeRound(int elements, int calls)
{
    AttributeRound round;
    SvgJsBridge::Services services;
    services.limits.budget = std::chrono::hours(1);
    services.limits.scriptEntry = std::chrono::minutes(1);
    auto document = manyElementsDocument(elements);
    SvgJsBridge bridge([](const QString &, const QString &, std::function<void()>) {}, document, {}, {},
                       services);
    bridge.eval(QStringLiteral("var els = []; for (var i = 0; i < %1; i++) els.push(document.getElementById('e' + i));"
                               "var sink = 0;")
                    .arg(elements),
                QStringLiteral("script"));
    if (bridge.isDisposed()) {
        std::fprintf(stderr, "the bridge stopped while making the element objects; no figure\n");
        round.scriptReadNs = -1;
        return round;
    }
    QElapsedTimer timer;
    timer.start();
    bridge.eval(QStringLiteral("for (var i = 0; i < %1; i++) sink += els[i % %2].getAttribute('width').length;")
                    .arg(calls)
                    .arg(elements),
                QStringLiteral("script"));
    round.scriptReadNs = double(timer.nsecsElapsed()) / calls;
    timer.restart();
    bridge.eval(QStringLiteral("for (var i = 0; i < %1; i++) els[i % %2].setAttribute('height', String(i));")
                    .arg(calls)
                    .arg(elements),
                QStringLiteral("script"));
    round.scriptWriteNs = double(timer.nsecsElapsed()) / calls;
    if (bridge.isDisposed()) {
        std::fprintf(stderr, "the bridge stopped during the attribute round; no figure\n");
        round.scriptReadNs = -1;
        return round;
    }

    QStringList ids;
    for (int i = 0; i < calls; ++i) {
        ids.append(QStringLiteral("e%1").arg(i % elements));
    }
    const QString width = QStringLiteral("width");
    const QString height = QStringLiteral("height");
    qsizetype sink = 0;
    timer.restart();
    for (const QString &id : std::as_const(ids)) {
        if (const std::shared_ptr<SvgNode> node = document->getElementById(id)) {
            sink += SvgJsDomChannels::attributeText(*node, width).value_or(QString()).size();
        }
    }
    round.nativeReadNs = double(timer.nsecsElapsed()) / calls;
    timer.restart();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (const std::shared_ptr<SvgNode> node = document->getElementById(ids[i])) {
            SvgJsDomChannels::setAttr(*node, height, QString::number(i));
        }
    }
    round.nativeWriteNs = double(timer.nsecsElapsed()) / calls;
    // Every width is written, so a sum of nothing means the lookups found nothing.
    if (sink == 0) {
        std::fprintf(stderr, "the C++ lookups read no attribute; no figure\n");
        round.scriptReadNs = -1;
    }
    return round;
}

// Microseconds to make a bridge (engine, channels and shim) and to make a bare engine.
std::pair<double, double> creationRound(int creations)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(kBenchSvg));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < creations; ++i) {
        SvgJsBridge bridge([](const QString &, const QString &, std::function<void()>) {}, document, {});
    }
    const double bridgeUs = double(timer.nsecsElapsed()) / creations / 1000;
    timer.restart();
    for (int i = 0; i < creations; ++i) {
        QJSEngine engine;
        engine.evaluate(QStringLiteral("0"));
    }
    return {bridgeUs, double(timer.nsecsElapsed()) / creations / 1000};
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

    const int elements = 5000;
    const int calls = 10000;
    std::vector<double> scriptReads, scriptWrites, nativeReads, nativeWrites, bridges, engines;
    bool attributesMeasured = true;
    for (int round = 0; round < rounds; ++round) {
        if (attributesMeasured) {
            const AttributeRound figures = attributeRound(elements, calls);
            if (figures.scriptReadNs < 0) {
                attributesMeasured = false;
            } else {
                scriptReads.push_back(figures.scriptReadNs);
                scriptWrites.push_back(figures.scriptWriteNs);
                nativeReads.push_back(figures.nativeReadNs);
                nativeWrites.push_back(figures.nativeWriteNs);
            }
        }
        const auto [bridgeUs, engineUs] = creationRound(20);
        bridges.push_back(bridgeUs);
        engines.push_back(engineUs);
    }
    std::printf("%d getAttribute and %d setAttribute calls on %d elements, median of %d rounds\n", calls,
                calls, elements, rounds);
    if (attributesMeasured) {
        const double scriptRead = median(scriptReads);
        const double nativeRead = median(nativeReads);
        const double scriptWrite = median(scriptWrites);
        const double nativeWrite = median(nativeWrites);
        std::printf("  getAttribute from a script:        %8.2f us per call\n", scriptRead / 1000);
        std::printf("  the same lookup and read in C++:   %8.2f us per call\n", nativeRead / 1000);
        std::printf("  ratio script / C++ (reads):        %8.3f (goal <= 3)\n", scriptRead / nativeRead);
        std::printf("  setAttribute from a script:        %8.2f us per call\n", scriptWrite / 1000);
        std::printf("  the same lookup and write in C++:  %8.2f us per call\n", nativeWrite / 1000);
        std::printf("  ratio script / C++ (writes):       %8.3f (goal <= 3)\n", scriptWrite / nativeWrite);
    } else {
        std::printf("  no figure: the bridge stopped (see above)\n");
    }
    const double bridgeUs = median(bridges);
    const double engineUs = median(engines);
    std::printf("creation, median of %d rounds of 20\n", rounds);
    std::printf("  a bridge with its shim:            %8.1f us\n", bridgeUs);
    std::printf("  a bare engine:                     %8.1f us\n", engineUs);
    std::printf("  ratio bridge / bare:               %8.3f (goal <= 3)\n", bridgeUs / engineUs);
    if (!attributesMeasured) {
        return 1;
    }
    return 0;
}

#include "svg_script_bench.moc"
