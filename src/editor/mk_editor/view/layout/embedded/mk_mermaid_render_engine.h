#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_policy.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_result.h"
#include "theme/mk_brightness.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

class MkPluginRegistrationController;
class MkSingleShotTimer;
class MkTimerFactory;
template <typename T>
class QPromise;

// What one render is cached under: the trimmed source, the brightness and the output.
struct MkMermaidRenderCacheKey
{
    QString source;
    MkBrightness brightness = MkBrightness::light;
    MkMermaidOutputPreference outputPreference = MkMermaidOutputPreference::svgPreferred;

    bool operator==(const MkMermaidRenderCacheKey &other) const
    {
        return source == other.source && brightness == other.brightness;
    }
};

size_t qHash(const MkMermaidRenderCacheKey &key, size_t seed = 0);

// What the engine is made with besides the plug-in registration.
struct MkMermaidRenderEngineDependencies
{
    // Makes the hidden page; none fails every render with an initialization error.
    MkMermaidRenderHostFactory hostFactory;
    // The system's timers when none.
    const MkTimerFactory *timers = nullptr;
    // The local data root; the application's storage paths when none.
    std::function<QCoro::Task<QString>()> localDataRoot;
};

// Renders Mermaid sources to SVG in a hidden web page, shared by every editor of a workspace
// page and by the export. It prepares the page on the first render, sends one request at a
// time in arrival order, shares requests of equal sources, and keeps the last 80 pictures.
// A page that does not become ready in time fails every later render that the cache cannot
// serve; a request the page does not answer in time, or whose page ended, fails alone and the
// page is loaded again before the next one is sent. It notifies when the page may be shown and
// when it becomes ready.
class MkMermaidRenderEngine : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCacheCapacity = 80;
    static constexpr std::chrono::milliseconds kReadinessTimeout{15000};
    // As long as the export waits for a diagram.
    static constexpr std::chrono::milliseconds kRequestTimeout{20000};

    using Dependencies = MkMermaidRenderEngineDependencies;

    explicit MkMermaidRenderEngine(MkPluginRegistrationController &pluginRegistrationController,
                                   Dependencies dependencies = {});
    ~MkMermaidRenderEngine() override;

    MkPluginRegistrationController &pluginRegistrationController() const
    {
        return m_pluginRegistrationController;
    }

    // The SVG of a Mermaid source for a light or dark theme. Never raises: every failure comes
    // back as an MkMermaidRenderError.
    QCoro::Task<MkMermaidRenderResult> render(MkBrightness brightness, QString source);

    // The page exists (it may be shown) and it has answered (requests flow).
    bool isEnvironmentReady() const { return m_environmentReady; }
    bool isHostReady() const { return m_hostReady; }
    bool isDisposed() const { return m_isDisposed; }
    // The failure every uncached render gets once the page could not be prepared.
    const std::optional<MkMermaidRenderError> &hostFailure() const { return m_hostFailure; }
    // Requests waiting and under way, for tests.
    int queuedRequestCount() const { return int(m_queue.size()); }
    int inFlightRequestCount() const { return int(m_inFlight.size()); }
    int cachedResultCount() const { return int(m_cache.size()); }

    // The call that a request becomes in the page.
    static QString requestScript(int id, const QString &trimmedSource, MkBrightness brightness);

    // Fails what waits with "Mermaid renderer was disposed." and stops notifying; idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Request
    {
        int id = 0;
        MkMermaidRenderCacheKey key;
        QString source;
        MkBrightness brightness = MkBrightness::light;
        std::shared_ptr<QPromise<MkMermaidRenderResult>> promise;
    };

    QCoro::Task<void> prepareHost();
    struct PendingRender
    {
        int requestId = 0;
        QFuture<MkMermaidRenderResult> answer;
    };

    MkMermaidRenderHost::Handlers handlers();
    void startReadinessTimer();
    // Probes the page at the end of each load that did not make it ready.
    void onLoadFinished();
    void markHostReady();
    void onRenderAnswer(const QVariantList &arguments, bool isError);
    void failHostInitialization(const MkMermaidRenderError &error);
    // Ends the request in flight with a render error and loads the page again.
    void abandonInFlight();
    void pump();
    void complete(Request &request, const MkMermaidRenderResult &result);
    void cacheResult(const MkMermaidRenderCacheKey &key, const MkMermaidSvgResult &result);
    const MkMermaidSvgResult *cachedResult(const MkMermaidRenderCacheKey &key);

    MkPluginRegistrationController &m_pluginRegistrationController;
    Dependencies m_dependencies;
    const MkTimerFactory &m_timers;
    std::unique_ptr<MkMermaidRenderHost> m_host;
    std::unique_ptr<MkSingleShotTimer> m_readinessTimer;
    std::unique_ptr<MkSingleShotTimer> m_requestTimer;
    bool m_environmentReady = false;
    bool m_hostReady = false;
    bool m_isDisposed = false;
    bool m_preparing = false;
    std::optional<MkMermaidRenderError> m_hostFailure;
    int m_nextRequestId = 0;
    std::deque<Request> m_queue;
    std::map<int, Request> m_inFlight;
    // Least recently used first.
    std::list<std::pair<MkMermaidRenderCacheKey, MkMermaidSvgResult>> m_cache;
    QHash<MkMermaidRenderCacheKey,
          std::list<std::pair<MkMermaidRenderCacheKey, MkMermaidSvgResult>>::iterator>
        m_cacheIndex;
    QHash<MkMermaidRenderCacheKey, PendingRender> m_pending;
    // Lets a preparation that resumes after the engine is gone stop.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
