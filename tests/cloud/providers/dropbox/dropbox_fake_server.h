#pragma once

#include "foundation/mk_json.h"
#include "support/mk_local_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

// A Dropbox account on 127.0.0.1, written from the published API v2: JSON endpoints under "/2",
// upload and download under "/content/2", the token endpoint at "/oauth2/token". Names are
// matched ignoring case, ids are "id:…", every write gets a new rev, and list-folder cursors
// encode the position in a change log, so an unchanged feed hands back the cursor it was given.
class DropboxFakeServer
{
public:
    DropboxFakeServer();

    QString apiBase() const { return m_server.url(QStringLiteral("/2")).toString(); }
    QString contentBase() const { return m_server.url(QStringLiteral("/content/2")).toString(); }
    QString tokenUrl() const { return m_server.url(QStringLiteral("/oauth2/token")).toString(); }
    const QList<MkLocalHttpRequest> &requests() const { return m_server.requests(); }
    // Requests to one endpoint path ("/2/files/get_metadata").
    int count(const QByteArray &path) const;

    // Answers the next request to `path` with `raw` instead of the account; queued in order.
    void script(const QByteArray &path, const QByteArray &raw) { m_scripted[path].append(raw); }
    // The body of the token endpoint's next replies.
    void setTokenReply(int status, const QByteArray &body);
    // Every cursor handed out so far answers "reset".
    void expireCursors() { ++m_epoch; }

    // A folder with a fixed id, for a workspace root.
    void addFolder(const QString &path, const QString &id);
    // A file written directly, as another device would; its id.
    QString addFile(const QString &path, const QByteArray &bytes);
    // The stored content of a file, or none.
    std::optional<QByteArray> content(const QString &path) const;
    // Display paths below `path`, the folder itself excluded.
    QStringList paths() const;

    static QByteArray json(int status, const MkJson &body, const QByteArray &headers = {});
    static QByteArray error409(const QString &summary, const MkJson &error);
    // {".tag": outer, outer: {".tag": inner}}.
    static MkJson nestedError(const char *outer, const char *inner);

private:
    struct Node;
    struct Node
    {
        QString id;
        QString pathDisplay;
        bool isFolder = false;
        QString rev;
        QByteArray content;
        QString modified;
    };
    struct LogEntry;
    struct LogEntry
    {
        QString pathLower;
        MkJson metadata;
    };
    struct Pending;
    struct Pending
    {
        QList<MkJson> entries;
        MkJson next;
        int limit = 2000;
    };

    static QString nameOf(const QString &path) { return path.section(QLatin1Char('/'), -1); }
    static QString parentOf(const QString &path) { return path.section(QLatin1Char('/'), 0, -2); }
    static QString textOf(const MkJson &object, const char *key);

    MkJson metadata(const Node &node) const;

    void store(const Node &node);
    void erase(const QString &pathLower);
    Node written(Node node);
    QString newId() { return QStringLiteral("id:fake%1").arg(++m_ids); }

    // The lower-case path of an id or path; none when nothing is there ("" is the root).
    std::optional<QString> resolve(const QString &pathOrId) const;
    bool isFolderPath(const QString &lower) const;
    QList<QString> below(const QString &lower) const;

    QString encodeCursor(const QString &path, bool recursive, bool includeDeleted, qsizetype position) const;
    std::optional<MkJson> decodeCursor(const QString &cursor) const;
    static bool within(const QString &entry, const QString &folder, bool recursive);

    QByteArray page(QList<MkJson> entries, const MkJson &next, int limit);

    QByteArray listFolder(const MkJson &arguments);

    QByteArray continueListFolder(const MkJson &arguments);

    QByteArray latestCursor(const MkJson &arguments);

    QByteArray getMetadata(const MkJson &arguments);

    // The target of a new item: its parent must be a folder and its name free.
    std::optional<QByteArray> refuseTarget(const QString &path, const char *tag,
                                           const QString &allowedSelf = {}) const;

    QByteArray relocate(const MkJson &arguments, bool move);

    QByteArray remove(const MkJson &arguments);

    QByteArray createFolder(const MkJson &arguments);

    QByteArray upload(const MkLocalHttpRequest &request);

    QByteArray download(const MkLocalHttpRequest &request);

    QByteArray account() const;

    QByteArray answer(const MkLocalHttpRequest &request);

    MkLocalHttpServer m_server;
    QMap<QString, Node> m_nodes;
    QList<LogEntry> m_log;
    QHash<QString, Pending> m_pending;
    QHash<QByteArray, QList<QByteArray>> m_scripted;
    int m_epoch = 0;
    int m_writes = 0;
    int m_ids = 0;
    int m_pages = 0;
    int m_tokenStatus = 200;
    QByteArray m_tokenBody =
        R"({"access_token":"token-1","expires_in":14400,"token_type":"bearer","refresh_token":"refresh-1"})";
};
