/*
 * Renders Mermaid source to SVG in a web page host, one request at a time, and answers through
 * futures. render serves the cache first, then joins an identical pending request, and otherwise
 * queues a new one; the first queued request starts prepareHost, which creates the host. Once the
 * page reports or is probed ready, pump moves the front request to m_inFlight and sends its
 * script, and onRenderAnswer completes it and pumps again. A page that dies or stalls costs the
 * request in flight and is reloaded, while a failed start is final and answers whatever the cache
 * cannot. Requests leave the queue or m_inFlight for good only through complete, so no caller
 * waits forever.
 */
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_text.h"
#include "logging/mk_detached_task.h"
#include "persistence/mk_app_storage_paths.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <QCoroFuture>

namespace {

const QString &mermaidDisposedMessage()
{
    static const QString message = QStringLiteral("Mermaid renderer was disposed.");
    return message;
}

const QString &mermaidCouldNotRenderMessage()
{
    static const QString message = QStringLiteral("Mermaid could not render this diagram.");
    return message;
}

// The colours travel with each request rather than with the page, so one loaded page serves both
// brightnesses. That is also why brightness is part of the cache key: the same source gives a
// different SVG in each.
QJsonObject mermaidThemeVariables(MkBrightness brightness)
{
    const bool dark = brightness == MkBrightness::dark;
    return QJsonObject{
        {QStringLiteral("background"), QStringLiteral("transparent")},
        {QStringLiteral("primaryColor"), dark ? QStringLiteral("#24272D") : QStringLiteral("#F7F7F7")},
        {QStringLiteral("primaryTextColor"),
         dark ? QStringLiteral("#F2F2F2") : QStringLiteral("#222222")},
        {QStringLiteral("primaryBorderColor"),
         dark ? QStringLiteral("#A8ADB7") : QStringLiteral("#777777")},
        {QStringLiteral("lineColor"), dark ? QStringLiteral("#CED3DC") : QStringLiteral("#555555")},
        {QStringLiteral("secondaryColor"),
         dark ? QStringLiteral("#1E3A5F") : QStringLiteral("#E8F0FE")},
        {QStringLiteral("tertiaryColor"), dark ? QStringLiteral("#3A3120") : QStringLiteral("#FFF7DD")},
        {QStringLiteral("fontFamily"), QStringLiteral("Arial, sans-serif")},
    };
}

// Numbers from the page can arrive as integers or floating point, so ids and heights are accepted
// in either form. Numeric text such as "12" does not count.
bool isMermaidNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Accepts the forms a script's true may take on its way here: a bool, a number equal to 1, or the
// exact text "true". So 1.0 passes, while 2, "1" and a null result do not.
bool isMermaidProbeTrue(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (isMermaidNumber(value)) {
        return value.toDouble() == 1;
    }
    return value.typeId() == QMetaType::QString && value.toString() == QLatin1String("true");
}

} // namespace

// Lets the key index m_pending and m_cacheIndex. A field that tells keys apart but is not mixed in
// here would only cost collisions; one mixed in but ignored by the comparison would break lookups.
size_t qHash(const MkMermaidRenderCacheKey &key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.source);
    seed = combine(seed, int(key.brightness));
    return combine(seed, int(key.outputPreference));
}

// m_timers is bound from the already moved m_dependencies member, not from the parameter, so
// m_dependencies must stay declared before it. A timer factory passed in is kept by reference and
// must outlive the engine.
MkMermaidRenderEngine::MkMermaidRenderEngine(
    MkPluginRegistrationController &pluginRegistrationController, Dependencies dependencies)
    : m_pluginRegistrationController(pluginRegistrationController),
      m_dependencies(std::move(dependencies)),
      m_timers(m_dependencies.timers ? *m_dependencies.timers : MkTimerFactory::system())
{
}

// dispose answers the waiting callers while the members still exist. The flag is cleared
// afterwards for a suspended prepareHost, whose frame shares it and may resume after the engine is
// gone.
MkMermaidRenderEngine::~MkMermaidRenderEngine()
{
    dispose();
    *m_alive = false;
}

// The id is sent along because the page's answer must carry it back: onRenderAnswer finds the
// request by nothing else.
QString MkMermaidRenderEngine::requestScript(int id, const QString &trimmedSource,
                                             MkBrightness brightness)
{
    const QJsonObject request{
        {QStringLiteral("id"), id},
        {QStringLiteral("source"), trimmedSource},
        {QStringLiteral("themeVariables"), mermaidThemeVariables(brightness)},
        {QStringLiteral("outputPreference"), toCode(MkMermaidOutputPreference::svgPreferred)},
    };
    // The request travels as JSON, so no source text can end the call or add code to it.
    return QStringLiteral("window.mkRenderMermaid(")
           + QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))
           + QStringLiteral(");");
}

// Failures come back as an MkMermaidRenderError value, not as an exception. The wait for the
// answer stands after the try block and uses only the local future, so no member is touched once
// the coroutine resumes, even if the engine has been disposed meanwhile.
QCoro::Task<MkMermaidRenderResult> MkMermaidRenderEngine::render(MkBrightness brightness,
                                                                 QString source)
{
    QFuture<MkMermaidRenderResult> answer;
    try {
        if (m_isDisposed) {
            co_return MkMermaidRenderError{mermaidDisposedMessage()};
        }
        MkMermaidRenderCacheKey key;
        // Source that differs only in outer white space can share a key: "graph TD" and "graph
        // TD\n" both give "graph TD". The preference is still worked out from the untrimmed text.
        key.source = mkTrim(source);
        key.brightness = brightness;
        key.outputPreference = MkMermaidRenderPolicy::outputPreferenceFor(source);
        if (const MkMermaidSvgResult *cached = cachedResult(key)) {
            co_return *cached;
        }
        // A second caller with the same key shares the first one's future, so a diagram asked for
        // twice at once is rendered once and both get the same result.
        const auto pending = m_pending.constFind(key);
        if (pending != m_pending.cend()) {
            answer = pending->answer;
        } else {
            Request request;
            request.id = m_nextRequestId++;
            request.key = key;
            request.source = source;
            request.brightness = brightness;
            request.promise = std::make_shared<QPromise<MkMermaidRenderResult>>();
            request.promise->start();
            answer = request.promise->future();
            // Entered before the branches below, since complete removes the entry again; after a
            // failed start it is gone at once and the future is already finished.
            m_pending.insert(key, PendingRender{request.id, answer});
            if (m_hostFailure) {
                complete(request, *m_hostFailure);
            } else {
                // Queued before preparation starts, because prepareHost runs at once up to its
                // first suspension. Should it fail there, the request is already in the queue and
                // is answered with the error.
                m_queue.push_back(std::move(request));
                if (!m_preparing && !m_host) {
                    // Stays set after preparation ends, so the host is prepared once however many
                    // requests arrive or fail.
                    m_preparing = true;
                    mkRunDetached(prepareHost(), QStringLiteral("Mermaid host preparation failed"),
                                  QStringLiteral("mermaid"));
                }
                pump();
            }
        }
    } catch (const std::exception &) {
        co_return MkMermaidRenderError{mermaidCouldNotRenderMessage()};
    }
    co_return co_await answer;
}

// Gets the plugins and the data folder, then creates the host and starts its load. Any exception
// on the way becomes the failure that answers all waiting and later requests.
QCoro::Task<void> MkMermaidRenderEngine::prepareHost()
{
    // A strong copy owned by this frame, readable even after the engine is destroyed. After each
    // wait it must be tested before m_isDisposed, which is itself a member.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        // Both registrations are started before either is awaited, so they overlap instead of
        // running one after the other.
        QCoro::Task<void> webView = m_pluginRegistrationController.ensureRegistered(MkNativePlugin::webView);
        QCoro::Task<void> scriptEngine =
            m_pluginRegistrationController.ensureRegistered(MkNativePlugin::scriptEngine);
        co_await std::move(webView);
        co_await std::move(scriptEngine);
        if (!*alive || m_isDisposed) {
            co_return;
        }
        QCoro::Task<QString> rootTask = m_dependencies.localDataRoot
                                            ? m_dependencies.localDataRoot()
                                            : MkAppStoragePaths::localDataRoot();
        const QString root = co_await std::move(rootTask);
        if (!*alive || m_isDisposed) {
            co_return;
        }
        if (!m_dependencies.hostFactory) {
            throw MkStateException(QStringLiteral("No web engine is available."));
        }
        m_host = m_dependencies.hostFactory(root + QStringLiteral("/WebView2"), handlers());
        if (!m_host) {
            throw MkStateException(QStringLiteral("No web engine is available."));
        }
        m_environmentReady = true;
        // Started before the load, so that a page that reports ready during load() finds a running
        // timer to cancel.
        startReadinessTimer();
        Q_EMIT changed();
        m_host->load();
        pump();
    } catch (const std::exception &error) {
        // The exception may arrive after the engine is gone, and then no member may be touched.
        // The host is dropped first, so a half-started page cannot report ready after the failure.
        if (*alive) {
            m_host.reset();
            failHostInitialization(MkMermaidRenderError{
                QStringLiteral("Mermaid WebView initialization failed: ")
                + QString::fromUtf8(error.what())});
        }
    }
}

// The callbacks hold the flag weakly and test it before using `this`, so they do not keep it alive
// themselves. The load's success flag is ignored: onLoadFinished asks the page itself, and a page
// that did not load runs into the readiness timeout.
MkMermaidRenderHost::Handlers MkMermaidRenderEngine::handlers()
{
    const std::weak_ptr<bool> alive = m_alive;
    MkMermaidRenderHost::Handlers handlers;
    handlers.engineReady = [this, alive] {
        if (!alive.expired()) {
            markHostReady();
        }
    };
    handlers.renderResult = [this, alive](const QVariantList &arguments) {
        if (!alive.expired()) {
            onRenderAnswer(arguments, false);
        }
    };
    handlers.renderError = [this, alive](const QVariantList &arguments) {
        if (!alive.expired()) {
            onRenderAnswer(arguments, true);
        }
    };
    handlers.loadFinished = [this, alive](bool) {
        if (!alive.expired()) {
            onLoadFinished();
        }
    };
    handlers.renderProcessEnded = [this, alive] {
        if (alive.expired() || m_isDisposed || m_hostFailure || !m_host) {
            return;
        }
        abandonInFlight();
    };
    return handlers;
}

void MkMermaidRenderEngine::startReadinessTimer()
{
    if (!m_readinessTimer) {
        m_readinessTimer = m_timers.createSingleShotTimer([this] {
            failHostInitialization(
                MkMermaidRenderError{QStringLiteral("Mermaid WebView did not become ready.")});
        });
    }
    m_readinessTimer->start(kReadinessTimeout);
}

// Second way to become ready, beside the page's own engineReady. Whichever comes first wins, as
// markHostReady does nothing once m_hostReady is set.
void MkMermaidRenderEngine::onLoadFinished()
{
    if (m_isDisposed || m_hostReady || m_hostFailure || !m_host) {
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    // A page that defines its render function but never says it is ready is ready all the same.
    m_host->evaluate(
        QStringLiteral("typeof window.mermaid !== 'undefined' && "
                       "typeof window.mkRenderMermaid === 'function';"),
        [this, alive](const QVariant &result) {
            if (!alive.expired() && isMermaidProbeTrue(result)) {
                markHostReady();
            }
        });
}

void MkMermaidRenderEngine::markHostReady()
{
    if (m_isDisposed || m_hostReady || m_hostFailure || !m_host) {
        return;
    }
    if (m_readinessTimer) {
        m_readinessTimer->cancel();
    }
    m_hostReady = true;
    Q_EMIT changed();
    pump();
}

// Takes a map holding the request's id, plus message for an error or svg and an optional height
// for a result. Anything of another shape is dropped and leaves the request in flight until its
// timeout.
void MkMermaidRenderEngine::onRenderAnswer(const QVariantList &arguments, bool isError)
{
    if (m_isDisposed) {
        return;
    }
    const QVariant first = arguments.value(0);
    if (first.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap answer = first.toMap();
    const QVariant id = answer.value(QStringLiteral("id"));
    if (!isMermaidNumber(id)) {
        return;
    }
    const auto found = m_inFlight.find(int(id.toDouble()));
    // A late answer for a request already abandoned finds no entry here and must not touch the
    // timer, which by then may belong to the next request.
    if (found == m_inFlight.end()) {
        return;
    }
    Request request = std::move(found->second);
    m_inFlight.erase(found);
    if (m_requestTimer) {
        m_requestTimer->cancel();
    }
    if (isError) {
        const QVariant message = answer.value(QStringLiteral("message"));
        const QString text = message.typeId() == QMetaType::QString ? message.toString() : QString();
        complete(request, MkMermaidRenderError{text.isEmpty() ? mermaidCouldNotRenderMessage() : text});
    } else {
        const QVariant svg = answer.value(QStringLiteral("svg"));
        const QString svgText = svg.typeId() == QMetaType::QString ? svg.toString() : QString();
        if (svgText.isEmpty()) {
            complete(request, MkMermaidRenderError{QStringLiteral("Mermaid rendered an empty diagram.")});
        } else {
            const QVariant height = answer.value(QStringLiteral("height"));
            MkMermaidSvgResult result{svgText, std::nullopt};
            if (isMermaidNumber(height)) {
                result.height = height.toDouble();
            }
            // Cached before complete removes the pending entry, so an equal request finds one or
            // the other and does not render again. Errors are not cached, so asking again tries
            // again.
            cacheResult(request.key, result);
            complete(request, result);
        }
    }
    pump();
}

// Called when the page's process ends or a request outlasts its time. Only the request in flight
// gets an error; the queued ones keep their places for the reloaded page.
void MkMermaidRenderEngine::abandonInFlight()
{
    if (m_requestTimer) {
        m_requestTimer->cancel();
    }
    std::map<int, Request> abandoned;
    // Moved out first, so m_inFlight is already empty while the answers go out and again when the
    // page comes back; pump would otherwise stay blocked.
    abandoned.swap(m_inFlight);
    for (auto &[id, request] : abandoned) {
        complete(request, MkMermaidRenderError{mermaidCouldNotRenderMessage()});
    }
    // A fresh page for the requests behind it; they wait until it is ready again.
    m_hostReady = false;
    // The reload gets the full readiness time again. If the page does not come back within it,
    // failHostInitialization ends the queued requests too.
    startReadinessTimer();
    m_host->load();
}

void MkMermaidRenderEngine::failHostInitialization(const MkMermaidRenderError &error)
{
    if (m_isDisposed || m_hostFailure) {
        return;
    }
    if (m_readinessTimer) {
        m_readinessTimer->cancel();
    }
    if (m_requestTimer) {
        m_requestTimer->cancel();
    }
    // Set before the answers go out, so a render call made from then on fails at once instead of
    // joining a queue nobody will serve. It is not cleared again.
    m_hostFailure = error;
    std::deque<Request> queued;
    queued.swap(m_queue);
    for (Request &request : queued) {
        complete(request, error);
    }
    std::map<int, Request> inFlight;
    inFlight.swap(m_inFlight);
    for (auto &[id, request] : inFlight) {
        complete(request, error);
    }
}

// Sends the next request if the page is ready and idle, and otherwise does nothing, so it may be
// called after any change of state. The single request in flight is what lets one request timer
// suffice.
void MkMermaidRenderEngine::pump()
{
    if (!m_hostReady || !m_host || !m_inFlight.empty() || m_queue.empty()) {
        return;
    }
    Request request = std::move(m_queue.front());
    m_queue.pop_front();
    // The id and script are taken before the request is moved into m_inFlight, which leaves the
    // local one empty.
    const int id = request.id;
    const QString script = requestScript(id, request.key.source, request.brightness);
    m_inFlight.emplace(id, std::move(request));
    if (!m_requestTimer) {
        m_requestTimer = m_timers.createSingleShotTimer([this] {
            if (!m_inFlight.empty() && m_host && !m_hostFailure && !m_isDisposed) {
                abandonInFlight();
            }
        });
    }
    // The map entry and the timer are both in place before the script runs, so even an immediate
    // answer finds its request and cancels the right timer.
    m_requestTimer->start(kRequestTimeout);
    m_host->evaluate(script);
}

// Ends a request with its one result; the promise must not be finished twice, so callers take the
// request out of its container first. The id check keeps a request from removing a pending entry
// that belongs to another one with the same key.
void MkMermaidRenderEngine::complete(Request &request, const MkMermaidRenderResult &result)
{
    const auto pending = m_pending.find(request.key);
    if (pending != m_pending.end() && pending->requestId == request.id) {
        m_pending.erase(pending);
    }
    request.promise->addResult(result);
    request.promise->finish();
}

const MkMermaidSvgResult *MkMermaidRenderEngine::cachedResult(const MkMermaidRenderCacheKey &key)
{
    const auto found = m_cacheIndex.constFind(key);
    if (found == m_cacheIndex.cend()) {
        return nullptr;
    }
    // Moves the hit to the end, the most recently used side: with A, B, C stored, a hit on A gives
    // B, C, A, and B is evicted next. splice keeps list iterators valid, so m_cacheIndex needs no
    // update. The returned pointer holds only until the entry is replaced or evicted.
    m_cache.splice(m_cache.end(), m_cache, *found);
    return &m_cache.back().second;
}

void MkMermaidRenderEngine::cacheResult(const MkMermaidRenderCacheKey &key,
                                        const MkMermaidSvgResult &result)
{
    const auto found = m_cacheIndex.find(key);
    if (found != m_cacheIndex.end()) {
        // The list node goes first, as the index entry holds the only iterator to it.
        m_cache.erase(*found);
        m_cacheIndex.erase(found);
    }
    m_cache.emplace_back(key, result);
    m_cacheIndex.insert(key, std::prev(m_cache.end()));
    while (m_cache.size() > size_t(kCacheCapacity)) {
        // The index entry is removed while the front node still exists, because the key is read
        // from that node.
        m_cacheIndex.remove(m_cache.front().first);
        m_cache.pop_front();
    }
}

// May be called more than once; the destructor calls it again. Requests still waiting are answered
// with the disposed message.
void MkMermaidRenderEngine::dispose()
{
    if (m_isDisposed) {
        return;
    }
    // Set before anything is torn down, so callbacks that fire while the host is destroyed return
    // early and new render calls are refused.
    m_isDisposed = true;
    if (m_readinessTimer) {
        m_readinessTimer->cancel();
    }
    if (m_requestTimer) {
        m_requestTimer->cancel();
    }
    m_host.reset();
    std::deque<Request> queued;
    queued.swap(m_queue);
    for (Request &request : queued) {
        complete(request, MkMermaidRenderError{mermaidDisposedMessage()});
    }
    std::map<int, Request> inFlight;
    inFlight.swap(m_inFlight);
    for (auto &[id, request] : inFlight) {
        complete(request, MkMermaidRenderError{mermaidDisposedMessage()});
    }
    m_pending.clear();
    // Cuts off the listeners of changed, so none hears from the engine after disposal.
    disconnect(this, &MkMermaidRenderEngine::changed, nullptr, nullptr);
}
