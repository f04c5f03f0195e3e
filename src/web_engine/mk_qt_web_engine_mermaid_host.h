#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class MkMermaidHostBridge;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

// The Mermaid host page in a view-less web engine page with a profile of its own. The page may
// load only the bundled host files (and Qt's web channel script), never navigates after its own
// loads and opens no windows; it answers through one web channel object.
class MkQtWebEngineMermaidHost : public QObject, public MkMermaidRenderHost
{
    Q_OBJECT

public:
    // The host page beside the executable: assets/mermaid/mermaid_host.html.
    static QString defaultHostPagePath();
    // Hosts on the default page, for the composition root.
    static MkMermaidRenderHostFactory factory();

    MkQtWebEngineMermaidHost(const QString &userDataFolder, Handlers handlers,
                             const QString &hostPagePath = defaultHostPagePath());
    ~MkQtWebEngineMermaidHost() override;

    void load() override;
    void evaluate(const QString &script, std::function<void(const QVariant &)> done) override;

    QWebEnginePage &page() const;
    // Navigations refused and requests blocked so far, for tests.
    int refusedNavigationCount() const;
    int blockedRequestCount() const;

private:
    class Page;
    class Interceptor;

    Handlers m_handlers;
    QUrl m_hostUrl;
    // Destroyed in reverse order: the page goes before its profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<Interceptor> m_interceptor;
    std::unique_ptr<MkMermaidHostBridge> m_bridge;
    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<Page> m_page;
};
