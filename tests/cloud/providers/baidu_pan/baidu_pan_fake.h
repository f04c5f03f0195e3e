#pragma once

#include "cloud/providers/baidu_pan/baidu_pan_cloud_provider_api.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"
#include "support/mk_local_http_server.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QMap>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Baidu Pan on 127.0.0.1 over TLS with the loopback test certificate, written from the published
// xpan and PCS protocol: the OAuth token GET, nas uinfo, file list, multimedia listall and
// filemetas with download links, filemanager copy, move and delete, folder and file create,
// precreate, the PCS upload-server lookup and superfile2 block uploads. The drive compares
// names ignoring case. The fake trusts its certificate for the process while it lives.
class BaiduPanFake
{
public:
    struct Node;
    struct Node
    {
        qint64 fsId = 0;
        QString path {};
        bool isFolder = false;
        QByteArray bytes {};
        qint64 modifiedSeconds = 0;
    };
    struct Upload;
    struct Upload
    {
        QString path;
        qint64 size = 0;
        QStringList blockList;
        // Block index to the bytes that arrived for it.
        QMap<qint64, QByteArray> parts;
    };

    static constexpr const char *kAppFolder = "Mnemark";
    static constexpr const char *kClientId = "app-key-1";
    static constexpr const char *kClientSecret = "secret-key-1";
    static constexpr const char *kCode = "auth-code-1";
    static constexpr const char *kToken = "access-token-1";
    static constexpr const char *kRefreshToken = "refresh-token-1";
    static constexpr qint64 kUk = 9'007'199'254'740'993LL; // 2^53 + 1: no double holds it.

    explicit BaiduPanFake(const MkClock &clock = MkClock::system());

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.port()); }
    QString appRoot() const { return QStringLiteral("/apps/") + QString::fromLatin1(kAppFolder); }

    BaiduPanApiServiceOptions options() const;

    std::shared_ptr<const BaiduPanApiService> service() const;

    static BaiduPanSession session();

    // Adds a folder and the folders above it.
    void addFolder(const QString &path);
    void addFile(const QString &path, const QByteArray &bytes);
    const Node *node(const QString &path) const;
    void touch(const QString &path, qint64 seconds) { m_nodes[path.toLower()].modifiedSeconds = seconds; }

    const QList<MkLocalHttpRequest> &requests() const { return m_server.requests(); }
    // The requests to `path` (without query) whose "method" query value is `method`, if given.
    QList<MkLocalHttpRequest> requestsTo(const QByteArray &path, const char *method = nullptr) const;
    static QByteArray pathOf(const MkLocalHttpRequest &request);
    static QByteArray rawQuery(const MkLocalHttpRequest &request);
    static QUrlQuery formQuery(QByteArray raw);
    static QString queryValue(const MkLocalHttpRequest &request, const char *key);
    static QString formValue(const MkLocalHttpRequest &request, const char *key);
    // The keys of a query or form text in order.
    static QStringList keysOf(const QByteArray &raw);

    static QByteArray json(int status, const MkJson &body, const QByteArray &headers = {});
    static QByteArray json(int status, const char *body);

    // The multipart part of a block upload: its file name and bytes.
    static std::pair<QByteArray, QByteArray> multipartFile(const MkLocalHttpRequest &request);

    // Answers before the fake when it returns a response.
    std::function<std::optional<QByteArray>(const MkLocalHttpRequest &)> hook;
    // Entries per listall page, and whether the pages carry "cursor".
    int listallPageSize = 1000;
    bool listallCursors = true;
    // The "block_list" of precreate replies; every block when none.
    std::optional<MkJson> precreateBlockList;
    // The file names and bytes of block uploads as they arrived.
    QList<std::pair<QByteArray, QByteArray>> uploadedParts;

private:
    void put(Node node);

    MkJson entry(const Node &node) const;

    static QByteArray errnoReply(int number);

    QList<const Node *> childrenOf(const QString &folder) const;

    QList<const Node *> descendantsOf(const QString &folder) const;

    bool isFolder(const QString &path) const;

    // Moves or copies `source` with what it holds into `destinationFolder` as `newName`; the
    // entry's errno.
    int transfer(const QString &source, const QString &destinationFolder, const QString &newName,
                 bool copy);

    QByteArray fileManager(const MkLocalHttpRequest &request);

    QByteArray create(const MkLocalHttpRequest &request);

    QByteArray precreate(const MkLocalHttpRequest &request);

    QByteArray uploadPart(const MkLocalHttpRequest &request);

    QByteArray token(const MkLocalHttpRequest &request);

    QByteArray answer(const MkLocalHttpRequest &request);

    const MkClock &m_clock;
    MkLocalTlsTrust m_trust;
    MkLocalHttpServer m_server;
    // Lower-cased path to node: the drive compares names ignoring case.
    QMap<QString, Node> m_nodes;
    QHash<QString, Upload> m_uploads;
    // Every block that arrived, by its MD5.
    QHash<QString, QByteArray> m_blocks;
    qint64 m_nextFsId = 100000;
    int m_nextUpload = 0;
};

// The exception `call` raised; a test failure when it raised none or another kind.
template <typename Exception>
Exception baiduPanFailureOf(const std::function<void()> &call)
{
    const auto none = [](const QString &what) {
        if constexpr (std::is_same_v<Exception, MkCloudProviderException>) {
            return Exception(what, MkCloudProviderErrorKind::other);
        } else {
            return Exception(what);
        }
    };
    try {
        call();
    } catch (const Exception &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another failure: " << other.what();
        return none(QStringLiteral("another failure"));
    }
    ADD_FAILURE() << "the call did not fail";
    return none(QStringLiteral("no failure"));
}
