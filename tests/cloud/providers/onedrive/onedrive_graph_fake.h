#pragma once

#include "cloud/providers/onedrive/onedrive_cloud_provider_api.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"
#include "support/mk_local_http_server.h"

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

// Microsoft Graph v1.0 and the identity platform's v2.0 token endpoint on 127.0.0.1, written
// from the published protocol: drive items (read, children with paging, copy with a monitor,
// PATCH, DELETE, folder creation, uploads by path and by id, content with a redirect to a
// download host), the delta feed and the "me" reads. Every request of the process goes to it as
// an HTTP proxy while it lives, so the service keeps its real host names ("graph.test",
// "login.test", "files.test") and a test sees which host each request was meant for; nothing
// leaves the machine. Writes check "if-match" and conflicting names (ignoring case).
class OneDriveGraphFake
{
public:
    struct Item
    {
        QString id {};
        QString name {};
        QString parentId {};
        bool folder = false;
        QByteArray bytes {};
        QString mimeType = QStringLiteral("text/markdown");
        qint64 version = 1;
        std::optional<MkDateTime> modified {};
        // Reported in place of the byte count when set.
        std::optional<qint64> reportedSize {};
    };
    // A request as the fake received it: the host it was meant for and the path with its query.
    struct Request
    {
        QByteArray method;
        QString host;
        QByteArray path;
        MkLocalHttpRequest raw;

        QByteArray header(const QByteArray &name) const { return raw.header(name); }
        bool hasHeader(const QByteArray &name) const { return raw.hasHeader(name); }
    };

    static constexpr const char *kToken = "graph-token";
    static constexpr const char *kDrive = "drive-1";
    static constexpr const char *kRoot = "root-1";
    static constexpr const char *kGraphBase = "http://graph.test/v1.0";
    static constexpr const char *kAuthorityBase = "http://login.test/common/oauth2/v2.0";

    explicit OneDriveGraphFake(MkManualClock &clock);
    ~OneDriveGraphFake();
    OneDriveGraphFake(const OneDriveGraphFake &) = delete;
    OneDriveGraphFake &operator=(const OneDriveGraphFake &) = delete;

    OneDriveGraphServiceOptions options(const MkTimerFactory *timers = nullptr) const;
    std::shared_ptr<const OneDriveGraphService> service(const MkTimerFactory *timers = nullptr,
                                                        const QString &clientId = QStringLiteral("client-1")) const;
    static MkCloudWorkspaceConfig workspace(const QString &rootItemId = QString::fromLatin1(kRoot));
    MkCloudProviderSession session() const;
    std::unique_ptr<OneDriveCloudProviderApi> adapter(const MkTimerFactory *timers = nullptr);

    // Adds or replaces an item and records the change in the delta feed.
    void put(Item item);
    Item *item(const QString &id);
    QString eTagOf(const QString &id) const;
    // Delta links handed out before now answer 410 from now on.
    void expireDeltaLinks();

    const QList<Request> &requests() const;
    QList<Request> requestsTo(const QByteArray &method, const QByteArray &pathPrefix) const;
    static QUrlQuery queryOf(const QByteArray &path);
    static QByteArray json(int status, const MkJson &body, const QByteArray &headers = {});
    static QByteArray graphError(int status, const char *code, const char *message);

    // Answers before the fake when it returns a response.
    std::function<std::optional<QByteArray>(const Request &)> hook;
    // Children and delta entries per page.
    int pageSize = 200;
    // How many polls of a copy monitor report "inProgress" before it completes.
    int copyPollsInProgress = 0;
    // The token endpoint's reply; the default grants "graph-token" for an hour.
    std::function<QByteArray(const Request &)> tokenReply;

private:
    static QString eTag(const Item &item);
    MkJson resource(const Item &item) const;
    QList<const Item *> children(const QString &parentId) const;
    bool nameTaken(const QString &parentId, const QString &name, const QString &except = {}) const;
    void touch(Item &item);
    void remove(const QString &id);
    QString newId();
    static Request parse(const MkLocalHttpRequest &raw);
    QByteArray itemReply(const QString &id) const;
    bool preconditionFails(const Request &request, const Item &item) const;
    QByteArray answer(const Request &request);
    QByteArray monitorReply(int copy);
    QByteArray itemRoute(const Request &request, const QStringList &segments);
    QString deltaLink(const QString &root, qsizetype token, qsizetype skip = -1) const;
    QByteArray deltaReply(const QString &root, const QUrlQuery &query);

    MkManualClock &m_clock;
    QHash<QString, Item> m_items;
    QHash<QString, QString> m_deletedParents;
    QStringList m_log;
    int m_epoch = 0;
    QHash<int, QString> m_copies;
    QHash<int, int> m_copyPolls;
    int m_nextCopy = 0;
    int m_nextId = 0;
    QList<Request> m_requests;
    QNetworkProxy m_previousProxy;
    MkLocalHttpServer m_server;
};
