#pragma once

#include "pictavia/src/animation/script/mk_external_script_policy.h"
#include "pictavia/src/animation/script/mk_svg_js_runtime.h"
#include "pictavia/src/animation/script/mk_svg_js_script_limits.h"

#include <QFuture>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MkFrameScheduler;
class MkResidentMemory;
class MkSingleShotTimer;
class MkTimerFactory;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;
class SvgDocument;

// What a script bridge runs on; every pointer left null takes the program's own.
struct SvgJsBridgeServices
{
    const MkTimerFactory *timers = nullptr;
    MkFrameScheduler *frames = nullptr;
    const MkResidentMemory *memory = nullptr;
    SvgJsScriptLimits limits;
};

// Runs the script elements of one picture in a sandboxed engine of its own: it loads the
// browser-like shim, answers the shim's channels (DOM reads and changes on the picture's
// document, listeners, timers, frames, load listeners, external scripts, the console) and fires
// listener keys when they are due. Script errors are logged, never raised. A script that runs past
// its limits stops the bridge for good; the picture goes on painting. Interface thread only.
class SvgJsBridge : public QObject
{
public:
    // Registers a script listener for an element id and event type with the picture.
    using ListenerRegistration =
        std::function<void(const QString &id, const QString &type, std::function<void()> handler)>;

    using Services = SvgJsBridgeServices;

    SvgJsBridge(ListenerRegistration onRegisterListener, std::shared_ptr<SvgDocument> document,
                std::function<void()> onRepaint, ExternalScriptPolicy policy = {},
                Services services = {});
    ~SvgJsBridge() override;
    SvgJsBridge(const SvgJsBridge &) = delete;
    SvgJsBridge &operator=(const SvgJsBridge &) = delete;

    // Evaluates code; an error is logged and printed under the label, never raised.
    void eval(const QString &code, const QString &label,
              SvgJsRuntime::EntryKind kind = SvgJsRuntime::EntryKind::script);
    // All inline scripts have run.
    void onInlinesDone();
    // Completes once the inline scripts are done and no external script is pending, or at dispose.
    QFuture<void> loadFuture() const { return m_loadFuture; }
    void fireLoadEvents();
    // Runs an element's on… attribute text as a handler with `this` the element.
    void dispatchInlineHandler(const QString &elementId, const QString &handlerText);
    // Calls the shim's listener stored under the key; keys other than letters, digits and
    // underscores never reach script text.
    void fireListener(const QString &key);
    // Stops timers, frames and fetches and frees the engine. Safe to call twice.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    static bool isFireableKey(const QString &key);

private:
    // Runs one entry into the runtime and reports its error under the label, never raising.
    void run(const QString &label, const std::function<SvgJsEvaluation()> &entry);
    void registerChannels();
    void channel(const QString &name, SvgJsRuntime::ChannelHandler handler);
    void afterEntry();

    // Listeners, timers and frames.
    QJsonValue addEventListener(const QJsonValue &message);
    QJsonValue addWindowLoadListener(const QJsonValue &message);
    QJsonValue startTimer(const QJsonValue &message, bool repeating);
    QJsonValue clearTimer(const QJsonValue &message);
    void retireTimer(const QString &key);
    QJsonValue requestFrame(const QJsonValue &message);
    QJsonValue cancelFrame(const QJsonValue &message);
    void scheduleRafFrame();
    void onRafFrame();
    // Load and external scripts.
    void maybeCompleteExternal();
    QJsonValue loadExternalScript(const QJsonValue &message);
    void fetchAndExecuteUrl(const QString &src, const QUrl &url, int redirects);
    void onFetchFinished(QNetworkReply *reply, const QString &src, int redirects, bool tooLarge);
    void endExternalLoad();
    // The console and the least DOM.
    QJsonValue writeConsole(const QJsonValue &message, const QString &prefix);
    QJsonValue getElementById(const QJsonValue &message);
    QJsonValue getAttribute(const QJsonValue &message);
    QJsonValue getAttributeNames(const QJsonValue &message);
    QJsonValue setAttribute(const QJsonValue &message);

    struct Timer
    {
        std::unique_ptr<MkSingleShotTimer> timer;
        std::chrono::milliseconds interval{0};
        bool repeating = false;
    };

    ListenerRegistration m_onRegisterListener;
    std::shared_ptr<SvgDocument> m_document;
    std::function<void()> m_onRepaint;
    ExternalScriptPolicy m_policy;
    const MkTimerFactory &m_timerFactory;
    MkFrameScheduler &m_frames;
    std::unique_ptr<SvgJsRuntime> m_runtime;
    std::map<QString, Timer> m_timers;
    // Timers whose callback may still be on the stack; freed on a later turn.
    std::vector<std::unique_ptr<MkSingleShotTimer>> m_retiredTimers;
    bool m_retiredClearPosted = false;
    QStringList m_loadListenerKeys;
    QStringList m_pendingFrameOrder;
    QSet<QString> m_pendingFrameKeys;
    bool m_frameScheduled = false;
    int m_pendingExternalScripts = 0;
    bool m_inlinesDone = false;
    bool m_disposed = false;
    QPromise<void> m_loadCompleter;
    QFuture<void> m_loadFuture;
    bool m_loadCompleted = false;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QList<QPointer<QNetworkReply>> m_replies;
};
