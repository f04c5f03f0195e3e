/*
 * Runs the Mermaid host page in a Qt WebEngine page of its own and relays between it and the given
 * handlers. Scripts go in through evaluate(); answers come back through its callback or through
 * the bridge object on the web channel. The page refuses navigations that load() did not start,
 * the interceptor blocks requests outside a short list, and both count what they turn away. The
 * page uses the profile, interceptor and channel, so it is created after them and destroyed before
 * them.
 */
#include "web_engine/mk_qt_web_engine_mermaid_host.h"

#include "logging/mk_app_logger.h"
#include "web_engine/mk_mermaid_host_bridge.h"

#include <QCoreApplication>

#include <atomic>
#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QPointer>
#include <QSet>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>


class MkQtWebEngineMermaidHost::Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile *profile, QUrl hostUrl)
        : QWebEnginePage(profile), m_hostUrl(std::move(hostUrl))
    {
    }

    // Permits a single load, so it has to be called before each one the program starts.
    void allowNextLoad() { m_loadAllowed = true; }
    int refusedNavigations() const { return m_refused; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // Only the loads the program starts itself; a link or a script cannot move the page.
        if (isMainFrame && m_loadAllowed && url == m_hostUrl) {
            // Used up at once, so a later reload of the same address by a script is refused too.
            m_loadAllowed = false;
            return true;
        }
        // Frames inside the page end here as well, whatever their address. A refusal leaves a
        // pending permission in place for the real load.
        ++m_refused;
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        ++m_refused;
        return nullptr;
    }

    // Only errors reach the log; the base class is not called, so other console messages are
    // dropped.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int, const QString &) override
    {
        if (level == ErrorMessageLevel) {
            MkAppLogger::error(QStringLiteral("Mermaid host page: ") + message,
                               QStringLiteral("mermaid"));
        }
    }

private:
    QUrl m_hostUrl;
    bool m_loadAllowed = false;
    int m_refused = 0;
};

// Lets through Qt's own resources and the bundled host files, nothing else: a diagram cannot
// fetch an image, a style sheet or anything from the network or the disk.
class MkQtWebEngineMermaidHost::Interceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit Interceptor(QSet<QString> allowedFiles) : m_allowedFiles(std::move(allowedFiles)) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        // Qt serves its qwebchannel.js script under this scheme, which a page uses to reach the
        // web channel.
        if (url.scheme() == QLatin1String("qrc")) {
            return;
        }
        // The path is cleaned first because the set holds cleaned paths: /a/x/../b.js is looked up
        // as /a/b.js.
        if (url.isLocalFile() && m_allowedFiles.contains(QDir::cleanPath(url.toLocalFile()))) {
            return;
        }
        m_blocked.fetch_add(1);
        info.block(true);
    }

    int blocked() const { return m_blocked.load(); }

private:
    QSet<QString> m_allowedFiles;
    // Atomic, so the count can be read while a request is being handled on another thread.
    std::atomic<int> m_blocked{0};
};

QString MkQtWebEngineMermaidHost::defaultHostPagePath()
{
    return QCoreApplication::applicationDirPath()
           + QStringLiteral("/assets/mermaid/mermaid_host.html");
}

MkMermaidRenderHostFactory MkQtWebEngineMermaidHost::factory()
{
    // Passes no page path, so hosts made here use the constructor's default for it.
    return [](const QString &userDataFolder, Handlers handlers) -> std::unique_ptr<MkMermaidRenderHost> {
        return std::make_unique<MkQtWebEngineMermaidHost>(userDataFolder, std::move(handlers));
    };
}

MkQtWebEngineMermaidHost::MkQtWebEngineMermaidHost(const QString &userDataFolder,
                                                   Handlers handlers,
                                                   const QString &hostPagePath)
    : m_handlers(std::move(handlers))
{
    // The same absolute, cleaned path feeds both the URL and the list of allowed files, so the
    // page's own request matches its entry.
    const QString page = QDir::cleanPath(QFileInfo(hostPagePath).absoluteFilePath());
    m_hostUrl = QUrl::fromLocalFile(page);
    const QString folder = QFileInfo(page).absolutePath();

    // A named profile can keep data on disk, which is why it is given a folder; the HTTP cache and
    // cookies are nevertheless set to stay in memory.
    m_profile = std::make_unique<QWebEngineProfile>(QStringLiteral("MnemarkMermaid"));
    m_profile->setPersistentStoragePath(userDataFolder);
    m_profile->setCachePath(userDataFolder + QStringLiteral("/cache"));
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Just the page and the script beside it are let through. Another local file the page comes to
    // need has to be added here, or its request is blocked.
    m_interceptor = std::make_unique<Interceptor>(
        QSet<QString>{page, folder + QStringLiteral("/mermaid.min.js")});
    // The profile does not take ownership, so m_interceptor has to stay alive as long as requests
    // can be made.
    m_profile->setUrlRequestInterceptor(m_interceptor.get());

    // The bridge stores a reference, so it gets the member; the parameter has been moved from and
    // ends with the constructor.
    m_bridge = std::make_unique<MkMermaidHostBridge>(m_handlers);
    m_channel = std::make_unique<QWebChannel>();
    m_channel->registerObject(QStringLiteral("mkMermaidHost"), m_bridge.get());

    m_page = std::make_unique<Page>(m_profile.get(), m_hostUrl);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    m_page->setWebChannel(m_channel.get());

    connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_handlers.loadFinished) {
            m_handlers.loadFinished(ok);
        }
    });
    connect(m_page.get(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                if (m_handlers.renderProcessEnded) {
                    m_handlers.renderProcessEnded();
                }
            });
}

MkQtWebEngineMermaidHost::~MkQtWebEngineMermaidHost()
{
    // The page goes first because a profile must outlive its pages, and the page still refers to
    // the channel. Resetting it here makes that hold whatever the order of the members.
    m_page.reset();
}

void MkQtWebEngineMermaidHost::load()
{
    // Must come before load(), since acceptNavigationRequest() refuses the host page without this
    // permission.
    m_page->allowNextLoad();
    m_page->load(m_hostUrl);
}

void MkQtWebEngineMermaidHost::evaluate(const QString &script,
                                        std::function<void(const QVariant &)> done)
{
    // The script runs asynchronously and done is called when its result arrives. An empty done
    // takes the call without a callback, as invoking an empty std::function would throw.
    if (done) {
        m_page->runJavaScript(script, [done = std::move(done)](const QVariant &result) { done(result); });
    } else {
        m_page->runJavaScript(script);
    }
}

QWebEnginePage &MkQtWebEngineMermaidHost::page() const
{
    return *m_page;
}

int MkQtWebEngineMermaidHost::refusedNavigationCount() const
{
    return m_page->refusedNavigations();
}

int MkQtWebEngineMermaidHost::blockedRequestCount() const
{
    return m_interceptor->blocked();
}

