#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_script_engine_thread.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QObject;

// One typeset inline formula: an SVG picture that draws in `currentColor`, its size in ex and
// how far it reaches below the baseline (depth, in ex). An ex is half the em the formula was
// set at, so the sizes scale with the text.
struct MkTexMathTypesetting
{
    static constexpr double kExPerEm = 0.5;

    QByteArray svg;
    double widthEx = 0;
    double heightEx = 0;
    double depthEx = 0;

    double exPixels(double em) const { return em * kExPerEm; }
    bool operator==(const MkTexMathTypesetting &) const = default;
};

// Typesets inline TeX. A formula that does not parse gives none, and the caller shows its
// fallback; so does an engine that is not available.
class MkTexMathTypesetter
{
public:
    virtual ~MkTexMathTypesetter() = default;

    // What a formula was typeset to: none for one that does not parse.
    using Typesetting = std::optional<MkTexMathTypesetting>;
    // Runs on the interface thread with a typesetting made off it.
    using Ready = std::function<void(const Typesetting &typesetting)>;
    // What a view can show at once: the typesetting when it is known, else nothing yet.
    struct Lookup
    {
        bool known = false;
        Typesetting typesetting;
    };

    // `em` is the pixel size of the math text (its font size times the text scale). Waits for
    // the typesetting.
    virtual Typesetting typeset(const QString &tex, double em) = 0;
    // For views, which must not wait: the typesetting when it is known, else none while it is
    // made elsewhere, after which `ready` gets it. The default typesets at once.
    virtual Lookup typesetOrRequest(const QString &tex, double em, Ready ready);

    // The typesetter views use: the one installed last, else the process's MathJax engine.
    static MkTexMathTypesetter &instance();
    // Not owned; nullptr restores the MathJax engine.
    static void install(MkTexMathTypesetter *typesetter);
};

// MathJax's TeX input and SVG output in script engines of their own on threads of their own,
// started on first use: one for a few formulas, more (up to kMostEngines, one core left) while
// many wait, which stop again once idle for a while (an engine holds tens of megabytes). Results
// are kept per TeX and em; a bundle that cannot be read or run makes every formula fall back to
// its source. Answers come back a few at a time. Interface thread only.
class MkMathJaxTypesetter : public MkTexMathTypesetter
{
public:
    static constexpr int kCacheCapacity = 512;
    static constexpr int kMostEngines = 3;
    // Another engine starts once more than this many formulas wait for each busy one.
    static constexpr int kWaitingPerEngine = 4;
    // Formulas an engine typesets before it answers.
    static constexpr int kFormulasPerAnswer = 8;
    // How long the engines after the first may stay idle, unless set.
    static constexpr int kIdleEngineMilliseconds = 10000;

    static const QString &bundleAssetKey();
    // applicationDirPath()/assets/mathjax/mk_mathjax.js.
    static QString defaultBundlePath();

    explicit MkMathJaxTypesetter(QString bundlePath = defaultBundlePath());
    ~MkMathJaxTypesetter() override;
    MkMathJaxTypesetter(const MkMathJaxTypesetter &) = delete;
    MkMathJaxTypesetter &operator=(const MkMathJaxTypesetter &) = delete;

    // The process's typesetter; its thread stops with the application.
    static MkMathJaxTypesetter &shared();

    // Loads the bundle when it was not tried yet; whether it runs.
    bool isAvailable();
    Typesetting typeset(const QString &tex, double em) override;
    Lookup typesetOrRequest(const QString &tex, double em, Ready ready) override;
    // Formulas asked for and not answered yet.
    qsizetype waitingCount() const { return m_waiting.size(); }
    // The engine's raw answer for the golden files: JSON with svg, width, height and depth, or
    // {"error": message}. A state error when the engine is not available.
    QString typesetToJson(const QString &tex, double em);
    // How many engines this typesetter may start, and how many run now.
    qsizetype engineCount() const { return qsizetype(m_engineThreads.size()); }
    qsizetype runningEngineCount() const;
    void setIdleEngineMilliseconds(int milliseconds) { m_idleEngineMilliseconds = milliseconds; }
    // Stops the engines' threads: answers not delivered yet never are.
    void stop();

    // Reads the engine's JSON answer; none for an error answer, a format error for anything
    // that is not an answer.
    static Typesetting decodeAnswer(const QByteArray &json);

private:
    struct Job
    {
        QString key;
        QString tex;
        double em = 0;
        Typesetting typesetting;
        // Why the answer could not be had, when it could not.
        QString failure;
    };
    struct Queue;

    // On an engine's thread.
    static QString callTypeset(QJSEngine &engine, const QString &tex, double em);
    static void typesetJob(MkScriptEngineThread &engine, Job &job);
    void drainOnce(MkScriptEngineThread &engine, qsizetype index);
    // With the queue locked: sets idle engines to work while many formulas wait.
    void startEngines();
    std::unique_ptr<MkScriptEngineThread> makeEngine() const;
    // Replaces the idle engines after the first by unstarted ones, once they were idle long.
    void retireIdleEngines();
    void remember(const Job &job);
    void deliver(const QList<Job> &jobs);

    // Failures are kept too, so a formula being typed is not parsed again at every frame.
    QCache<QString, Typesetting> m_cache{kCacheCapacity};
    QHash<QString, QList<Ready>> m_waiting;
    std::shared_ptr<Queue> m_queue;
    QString m_bundlePath;
    // Receives the engines' answers; before the engines, so that it goes after them.
    std::unique_ptr<QObject> m_home;
    bool m_retireScheduled = false;
    int m_idleEngineMilliseconds = kIdleEngineMilliseconds;
    // The first also answers the calls that wait. Last, so that they go first.
    std::vector<std::unique_ptr<MkScriptEngineThread>> m_engineThreads;
};
