#pragma once

#include "pictavia/src/animation/script/mk_svg_js_script_limits.h"

#include <QHash>
#include <QJSValue>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class MkResidentMemory;
class SvgJsEngineMemory;
class QJSEngine;
class QJSValue;
class SvgJsHost;
class SvgJsWatchdog;

// What one evaluation gave: the completion value as text, or the error's text.
struct SvgJsEvaluation
{
    QString value;
    bool isError = false;
    QString errorText;
};

// One JavaScript engine in a sandbox, for one script bridge: no extensions (no files, network,
// processes or Qt objects), classic scripts only, named host channels reached through a global
// `sendMessage`, and every entry timed and memory-watched. An entry that runs past its limits is
// interrupted, the runtime stops for good and logs why once; the bridge then disposes it.
// Interface thread only, except for the watchdog it owns.
class SvgJsRuntime
{
public:
    enum class EntryKind {
        program,  // the program's own modules: the preamble and the shim
        script,   // inline scripts
        callback, // listeners, timers, frames, inline handlers
    };
    // Receives the channel's message decoded from JSON and gives the result to encode; an
    // exception becomes a JavaScript exception at the `sendMessage` call.
    using ChannelHandler = std::function<QJsonValue(const QJsonValue &message)>;

    explicit SvgJsRuntime(const SvgJsScriptLimits &limits = {},
                          const MkResidentMemory *memory = nullptr);
    ~SvgJsRuntime();
    SvgJsRuntime(const SvgJsRuntime &) = delete;
    SvgJsRuntime &operator=(const SvgJsRuntime &) = delete;

    void registerChannel(const QString &name, ChannelHandler handler);
    // Evaluates a classic script at global scope as one guarded entry, then drains the promise
    // jobs it queued in a second one. `label` names the entry in the stop message.
    SvgJsEvaluation evaluate(const QString &code, const QString &label, EntryKind kind);
    // Imports the module at the resource path and calls its `install` with the global object and
    // the host, as one guarded program entry, then drains the promise jobs it queued.
    SvgJsEvaluation installModule(const QString &path, const QString &label);
    // True once an entry ran past its limits; nothing runs any more.
    bool isStopped() const { return m_stopped; }
    const SvgJsScriptLimits &limits() const { return m_limits; }
    // Frees the engine; later evaluations report an error. Safe to call twice.
    void dispose();
    bool isDisposed() const { return !m_engine; }

private:
    friend class SvgJsHost;

    enum class StopReason { time, memory };

    // The host object's side of `sendMessage`.
    QString callChannel(const QString &name, const QString &json);
    void noteJobsQueued() { m_jobsQueued = true; }
    QJSValue importPart(const QString &name);

    // A program entry has its own allowance and leaves the budget alone.
    QJSValue runGuarded(const QString &label, EntryKind kind, const std::function<QJSValue()> &body);
    // One guarded entry that gives its completion value and whether it threw, then the jobs.
    SvgJsEvaluation evaluateGuarded(const QString &label, EntryKind kind,
                                    const std::function<QJSValue(bool &threw)> &body);
    std::chrono::milliseconds entryLimit(EntryKind kind) const;
    void drainJobs();
    std::chrono::milliseconds remainingBudget(std::chrono::steady_clock::time_point now);
    void recordRun(std::chrono::steady_clock::time_point start,
                   std::chrono::steady_clock::time_point end);
    bool bridgeMemoryExceeded();
    void stop(const QString &label, StopReason reason, qint64 limit);

    SvgJsScriptLimits m_limits;
    // The engine's own memory, unless the caller gave a figure to watch.
    std::unique_ptr<SvgJsEngineMemory> m_engineMemory;
    const MkResidentMemory &m_memory;
    std::unique_ptr<QJSEngine> m_engine;
    // Owned here rather than by the engine, so no collection ever frees it under a call.
    std::unique_ptr<SvgJsHost> m_host;
    std::unique_ptr<SvgJsWatchdog> m_watchdog;
    std::unique_ptr<QJSValue> m_drain;
    QHash<QString, ChannelHandler> m_channels;
    std::deque<std::pair<std::chrono::steady_clock::time_point,
                         std::chrono::steady_clock::time_point>> m_runs;
    std::chrono::steady_clock::duration m_windowUsed{};
    qint64 m_residentBaseline = -1;
    int m_depth = 0;
    bool m_jobsQueued = false;
    bool m_stopped = false;
    bool m_disposePending = false;
};
