#pragma once

#include "cloud/providers/google_drive/google_drive_cloud_provider_api.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"
#include "support/mk_local_http_server.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

// A Drive v3 service on 127.0.0.1, written from the published API: files (list with q, pageSize
// and pageToken; get, alt=media, copy, PATCH with addParents and removeParents, delete), the
// multipart and media uploads, the changes feed, OpenID user info and the token endpoint. Every
// change to a file raises its version. Unknown page tokens answer 410.
class GoogleDriveFake
{
public:
    struct File;
    struct File
    {
        QString id {};
        QString name {};
        QString mimeType {};
        QStringList parents {};
        qint64 version = 1;
        QByteArray bytes {};
        std::optional<MkDateTime> modifiedTime {};
        bool trashed = false;
    };
    struct ChangeEntry;
    struct ChangeEntry
    {
        QString fileId;
        bool removed = false;
    };

    static constexpr const char *kToken = "drive-token";
    static constexpr const char *kRoot = "root-folder";

    explicit GoogleDriveFake(const MkClock &clock = MkClock::system());

    GoogleDriveApiServiceOptions options() const;

    std::shared_ptr<const GoogleDriveApiService> service(const QString &secret = QString()) const;

    static GoogleDriveSession session();

    std::unique_ptr<GoogleDriveCloudProviderApi> adapter(const MkClock &clock,
                                                         MkGoogleDriveWorkspaceConfig configuration = {
                                                             QString::fromLatin1(kRoot)})
    {
        auto made = std::make_unique<GoogleDriveCloudProviderApi>(service(), configuration, clock);
        made->attachSession({QString::fromLatin1(kToken), clock.now().addSeconds(3600), std::nullopt});
        return made;
    }

    // Adds or replaces a file and records the change.
    void put(File file);
    File *file(const QString &id) { return m_files.contains(id) ? &m_files[id] : nullptr; }
    void recordChange(const QString &id, bool removed) { m_changes.append({id, removed}); }
    QString startToken() const { return QString::number(m_changes.size() + 1); }

    const QList<MkLocalHttpRequest> &requests() const { return m_server.requests(); }
    // The requests whose path starts with `prefix`.
    QList<MkLocalHttpRequest> requestsTo(const QByteArray &method, const QByteArray &prefix) const;
    static QString queryValue(const MkLocalHttpRequest &request, const char *key);
    static bool hasQuery(const MkLocalHttpRequest &request, const char *key);
    static QUrlQuery queryOf(const MkLocalHttpRequest &request);

    static QByteArray json(int status, const MkJson &body, const QByteArray &headers = {});
    static QByteArray notFound(const QString &id);

    // Answers before the fake when it returns a response.
    std::function<std::optional<QByteArray>(const MkLocalHttpRequest &)> hook;
    // Files per listing page.
    int pageSize = 1000;

private:
    MkJson resource(const File &file) const;

    QByteArray item(const File &file) const { return json(200, resource(file)); }

    void touch(File &file);

    void remove(const QString &id);

    QString newId() { return QStringLiteral("f%1").arg(++m_nextId); }

    static QByteArray multipartPart(const QByteArray &body, const QByteArray &boundary, int index);

    QByteArray answer(const MkLocalHttpRequest &request);

    const MkClock &m_clock;
    MkLocalHttpServer m_server;
    QMap<QString, File> m_files;
    QList<ChangeEntry> m_changes;
    int m_nextId = 0;
};
