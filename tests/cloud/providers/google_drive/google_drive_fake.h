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
    struct File
    {
        QString id {};
        QString name {};
        QString mimeType {};
        QStringList parents {};
        qint64 version = 1;
        QByteArray bytes {};
        std::optional<MkDateTime> modifiedTime {};
    };
    struct ChangeEntry
    {
        QString fileId;
        bool removed = false;
    };

    static constexpr const char *kToken = "drive-token";
    static constexpr const char *kRoot = "root-folder";

    explicit GoogleDriveFake(const MkClock &clock = MkClock::system()) : m_clock(clock)
    {
        put(File {QString::fromLatin1(kRoot), QStringLiteral("Notes"),
                  QString::fromLatin1(kGoogleDriveFolderMimeType), {QStringLiteral("my-drive")}});
        m_changes.clear();
        m_server.respondWith([this](const MkLocalHttpRequest &request) {
            if (hook) {
                if (std::optional<QByteArray> scripted = hook(request)) {
                    return *scripted;
                }
            }
            return answer(request);
        });
    }

    GoogleDriveApiServiceOptions options() const
    {
        GoogleDriveApiServiceOptions options;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
        options.apiBase = base + QStringLiteral("/drive/v3");
        options.uploadBase = base + QStringLiteral("/upload/drive/v3");
        options.authorizationEndpoint = base + QStringLiteral("/o/oauth2/v2/auth");
        options.tokenEndpoint = base + QStringLiteral("/token");
        options.userInfoEndpoint = base + QStringLiteral("/v1/userinfo");
        options.clock = &m_clock;
        return options;
    }

    std::shared_ptr<const GoogleDriveApiService> service(const QString &secret = QString()) const
    {
        return std::make_shared<const GoogleDriveApiService>(QStringLiteral("client-1"), secret,
                                                             options());
    }

    static GoogleDriveSession session()
    {
        return GoogleDriveSession {QString::fromLatin1(kToken), MkDateTime::utc(2999, 1, 1).value(),
                                   std::nullopt};
    }

    std::unique_ptr<GoogleDriveCloudProviderApi> adapter(const MkClock &clock,
                                                         MkGoogleDriveWorkspaceConfig configuration = {
                                                             QString::fromLatin1(kRoot)})
    {
        auto made = std::make_unique<GoogleDriveCloudProviderApi>(service(), configuration, clock);
        made->attachSession({QString::fromLatin1(kToken), clock.now().addSeconds(3600), std::nullopt});
        return made;
    }

    // Adds or replaces a file and records the change.
    void put(File file)
    {
        if (!file.modifiedTime) {
            file.modifiedTime = m_clock.now();
        }
        m_changes.append({file.id, false});
        m_files.insert(file.id, std::move(file));
    }
    File *file(const QString &id) { return m_files.contains(id) ? &m_files[id] : nullptr; }
    void recordChange(const QString &id, bool removed) { m_changes.append({id, removed}); }
    QString startToken() const { return QString::number(m_changes.size() + 1); }

    const QList<MkLocalHttpRequest> &requests() const { return m_server.requests(); }
    // The requests whose path starts with `prefix`.
    QList<MkLocalHttpRequest> requestsTo(const QByteArray &method, const QByteArray &prefix) const
    {
        QList<MkLocalHttpRequest> found;
        for (const MkLocalHttpRequest &request : m_server.requests()) {
            if (request.method == method && request.path.startsWith(prefix)) {
                found.append(request);
            }
        }
        return found;
    }
    static QString queryValue(const MkLocalHttpRequest &request, const char *key)
    {
        return queryOf(request).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }
    static bool hasQuery(const MkLocalHttpRequest &request, const char *key)
    {
        return queryOf(request).hasQueryItem(QString::fromLatin1(key));
    }
    static QUrlQuery queryOf(const MkLocalHttpRequest &request)
    {
        const qsizetype mark = request.path.indexOf('?');
        QByteArray raw = mark < 0 ? QByteArray() : request.path.mid(mark + 1);
        raw.replace('+', "%20");
        return QUrlQuery(QString::fromLatin1(raw));
    }

    static QByteArray json(int status, const MkJson &body, const QByteArray &headers = {})
    {
        return MkLocalHttpServer::response(status, mkJsonCompact(body),
                                           "Content-Type: application/json\r\n" + headers);
    }
    static QByteArray notFound(const QString &id)
    {
        return json(404, MkJson::parse(R"({"error":{"code":404,"message":"File not found: )"
                                       + id.toStdString() + R"(.","errors":[{"reason":"notFound"}]}})"));
    }

    // Answers before the fake when it returns a response.
    std::function<std::optional<QByteArray>(const MkLocalHttpRequest &)> hook;
    // Files per listing page.
    int pageSize = 1000;

private:
    MkJson resource(const File &file) const
    {
        MkJson object = MkJson::object();
        object["id"] = file.id.toStdString();
        object["name"] = file.name.toStdString();
        object["mimeType"] = file.mimeType.toStdString();
        object["parents"] = mkJsonFromStringList(file.parents);
        object["version"] = std::to_string(file.version);
        object["modifiedTime"] = file.modifiedTime->toIso8601String().toStdString();
        object["webViewLink"] = ("https://drive.example/" + file.id).toStdString();
        if (file.mimeType != QLatin1String(kGoogleDriveFolderMimeType)) {
            object["size"] = std::to_string(file.bytes.size());
            object["md5Checksum"] =
                QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex().toStdString();
        }
        return object;
    }

    QByteArray item(const File &file) const { return json(200, resource(file)); }

    void touch(File &file)
    {
        ++file.version;
        file.modifiedTime = m_clock.now();
        m_changes.append({file.id, false});
    }

    void remove(const QString &id)
    {
        QStringList children;
        for (const File &candidate : std::as_const(m_files)) {
            if (candidate.parents.contains(id)) {
                children.append(candidate.id);
            }
        }
        for (const QString &child : children) {
            remove(child);
        }
        m_files.remove(id);
        m_changes.append({id, true});
    }

    QString newId() { return QStringLiteral("f%1").arg(++m_nextId); }

    static QByteArray multipartPart(const QByteArray &body, const QByteArray &boundary, int index)
    {
        const QByteArray line = "--" + boundary + "\r\n";
        qsizetype start = 0;
        for (int skipped = 0; skipped <= index; ++skipped) {
            start = body.indexOf(line, start);
            if (start < 0) {
                return {};
            }
            start += line.size();
        }
        const qsizetype content = body.indexOf("\r\n\r\n", start) + 4;
        const qsizetype end = body.indexOf("\r\n--" + boundary, content);
        return body.mid(content, end - content);
    }

    QByteArray answer(const MkLocalHttpRequest &request)
    {
        const QByteArray fullPath = request.path;
        const QByteArray path = fullPath.left(fullPath.indexOf('?') < 0 ? fullPath.size()
                                                                         : fullPath.indexOf('?'));
        const QUrlQuery query = queryOf(request);
        const auto value = [&query](const char *key) {
            return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
        };
        if (path == "/token") {
            return json(200, MkJson::parse(R"({"access_token":"drive-token","expires_in":3599})"));
        }
        if (request.header("authorization") != QByteArray("Bearer ") + kToken) {
            return json(401, MkJson::parse(
                                 R"({"error":{"code":401,"message":"Invalid Credentials","errors":[{"reason":"authError"}]}})"));
        }
        if (path == "/v1/userinfo") {
            return json(200, MkJson::parse(R"({"sub":"1234","name":"Ada","email":"ada@example.com"})"));
        }
        if (path == "/drive/v3/changes/startPageToken") {
            MkJson body = MkJson::object();
            body["startPageToken"] = startToken().toStdString();
            return json(200, body);
        }
        if (path == "/drive/v3/changes") {
            bool ok = false;
            const qsizetype token = value("pageToken").toLongLong(&ok);
            if (!ok || token < 1 || token > m_changes.size() + 1) {
                return json(410, MkJson::parse(R"({"error":{"code":410,"message":"Invalid page token.","errors":[{"reason":"invalid"}]}})"));
            }
            MkJson changes = MkJson::array();
            for (qsizetype index = token - 1; index < m_changes.size(); ++index) {
                MkJson change = MkJson::object();
                change["fileId"] = m_changes[index].fileId.toStdString();
                const File *found = m_files.contains(m_changes[index].fileId)
                    ? &m_files[m_changes[index].fileId]
                    : nullptr;
                change["removed"] = m_changes[index].removed || !found;
                if (found && !m_changes[index].removed) {
                    change["file"] = resource(*found);
                }
                changes.push_back(change);
            }
            MkJson body = MkJson::object();
            body["changes"] = changes;
            body["newStartPageToken"] = startToken().toStdString();
            return json(200, body);
        }
        const QByteArray filesPrefix = "/drive/v3/files";
        const QByteArray uploadPrefix = "/upload/drive/v3/files";
        if (path == filesPrefix && request.method == "GET") {
            QString parent = value("q");
            parent = parent.mid(1, parent.indexOf(QLatin1String("' in parents")) - 1);
            parent.replace(QLatin1String("\\'"), QLatin1String("'"));
            parent.replace(QLatin1String("\\\\"), QLatin1String("\\"));
            if (!m_files.contains(parent)) {
                return notFound(parent);
            }
            QList<const File *> children;
            for (const File &candidate : std::as_const(m_files)) {
                if (candidate.parents.contains(parent)) {
                    children.append(&candidate);
                }
            }
            const qsizetype offset = value("pageToken").toLongLong();
            MkJson files = MkJson::array();
            for (qsizetype index = offset; index < children.size() && index < offset + pageSize;
                 ++index) {
                files.push_back(resource(*children[index]));
            }
            MkJson body = MkJson::object();
            body["files"] = files;
            if (offset + pageSize < children.size()) {
                body["nextPageToken"] = std::to_string(offset + pageSize);
            }
            return json(200, body);
        }
        if ((path == filesPrefix || path == uploadPrefix) && request.method == "POST") {
            File created;
            created.id = newId();
            MkJson metadata;
            if (path == uploadPrefix) {
                const QByteArray type = request.header("content-type");
                const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
                metadata = mkJsonParse(multipartPart(request.body, boundary, 0));
                created.bytes = multipartPart(request.body, boundary, 1);
            } else {
                metadata = mkJsonParse(request.body);
            }
            created.name = QString::fromStdString(metadata["name"].get<std::string>());
            created.mimeType = QString::fromStdString(metadata.value("mimeType", std::string()));
            created.parents.append(QString::fromStdString(metadata["parents"][0].get<std::string>()));
            if (!m_files.contains(created.parents.first())) {
                return notFound(created.parents.first());
            }
            put(created);
            return item(m_files[created.id]);
        }
        const QByteArray prefix = path.startsWith(uploadPrefix) ? uploadPrefix + "/" : filesPrefix + "/";
        if (!path.startsWith(prefix)) {
            return MkLocalHttpServer::response(400, "unknown path");
        }
        QByteArray idText = path.mid(prefix.size());
        const bool copy = idText.endsWith("/copy");
        if (copy) {
            idText.chop(5);
        }
        const QString id = QUrl::fromPercentEncoding(idText);
        if (!m_files.contains(id)) {
            return notFound(id);
        }
        File &target = m_files[id];
        if (copy) {
            const MkJson metadata = mkJsonParse(request.body);
            File made = target;
            made.id = newId();
            made.version = 1;
            made.modifiedTime = m_clock.now();
            made.name = QString::fromStdString(metadata["name"].get<std::string>());
            made.parents = {QString::fromStdString(metadata["parents"][0].get<std::string>())};
            put(made);
            return item(m_files[made.id]);
        }
        if (request.method == "GET") {
            if (value("alt") == QLatin1String("media")) {
                return MkLocalHttpServer::response(200, target.bytes);
            }
            return item(target);
        }
        if (request.method == "DELETE") {
            remove(id);
            return MkLocalHttpServer::response(204, {});
        }
        if (request.method == "PATCH" && prefix == uploadPrefix + "/") {
            target.bytes = request.body;
            touch(target);
            return item(target);
        }
        if (request.method == "PATCH") {
            const MkJson metadata = mkJsonParse(request.body);
            target.name = QString::fromStdString(metadata["name"].get<std::string>());
            for (const QString &removed : value("removeParents").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                target.parents.removeAll(removed);
            }
            if (!value("addParents").isEmpty()) {
                target.parents.append(value("addParents"));
            }
            touch(target);
            return item(target);
        }
        return MkLocalHttpServer::response(405, {});
    }

    const MkClock &m_clock;
    MkLocalHttpServer m_server;
    QMap<QString, File> m_files;
    QList<ChangeEntry> m_changes;
    int m_nextId = 0;
};
