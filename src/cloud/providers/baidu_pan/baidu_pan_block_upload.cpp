/*
 * Cuts file content into blocks of kBlockSize, posts the ones the drive asks for as multipart
 * bodies and has the drive join them into one file. uploadFile runs the sequence: blockDigests
 * describes the content, locateUploadServer picks the host and multipartFileBody wraps each block.
 * A block's index ties the steps together, being its place in the digest list, its partseq and the
 * factor of its byte offset. The upload id from precreate goes into the routing, block and create
 * requests, so their order is fixed. A failed check throws, which ends the upload before create is
 * sent.
 */
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"

#include <QCryptographicHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>

// The block upload of BaiduPanApiService: precreate announces the content by its digests, the
// drive answers with the blocks it still lacks, each goes to a PCS upload server, and create
// commits the block list under the path.

namespace {

// 16 MiB (16 * 1024 * 1024), handed to send as the limit for the routing reply and for each block
// reply.
constexpr qint64 kBaiduUploadReplyCap = 16'777'216;

// Gives 32 lowercase hex digits. The view parameter lets a block be hashed in place, without
// copying it out of the content.
QString baiduUploadMd5(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A form field holds only text, so the list travels as one compact JSON array, such as
// ["0a1b","2c3d"].
QString baiduUploadJsonList(const QStringList &texts)
{
    return QString::fromUtf8(mkJsonCompact(mkJsonFromStringList(texts)));
}

// The upload server: the first entry of "servers", then of "bak_servers", that is an https
// address on one of the token hosts. The token travels in its query, so plain http never counts,
// nor does any other host; `foreign` tells whether an https one elsewhere was named.
std::optional<QUrl> baiduUploadSecureServer(const MkJson &reply,
                                            const std::function<bool(const QUrl &)> &isTokenHost,
                                            bool &foreign)
{
    // Can end up true even when an address is returned, if a foreign entry came before the
    // accepted one. It therefore only means something together with an empty result.
    foreign = false;
    for (const char *key : {"servers", "bak_servers"}) {
        const auto list = reply.find(key);
        // A missing or wrongly typed list is passed over rather than refused, so "bak_servers" can
        // still supply the address.
        if (list == reply.end() || !list->is_array()) {
            continue;
        }
        for (const MkJson &entry : *list) {
            if (!entry.is_object()) {
                continue;
            }
            const auto server = entry.find("server");
            if (server == entry.end() || !server->is_string()) {
                continue;
            }
            const QUrl address(QString::fromStdString(server->get_ref<const std::string &>()),
                               QUrl::StrictMode);
            // Entries dropped here leave `foreign` alone: a reply that names only http servers
            // counts as having no secure server, not a foreign one.
            if (!address.isValid() || address.scheme() != QLatin1String("https")
                || address.host().isEmpty()) {
                continue;
            }
            if (isTokenHost(address)) {
                return address;
            }
            foreign = true;
        }
    }
    return std::nullopt;
}

} // namespace

BaiduPanBlockDigests BaiduPanApiService::blockDigests(const QByteArray &bytes)
{
    BaiduPanBlockDigests digests;
    const QByteArrayView content(bytes);
    qint64 offset = 0;
    // The body runs once even for empty content, so the block list always has at least one digest,
    // and uploadFile relies on that. Content of 2 * kBlockSize + 5 bytes gives lengths kBlockSize,
    // kBlockSize and 5, hence three digests in content order.
    do {
        const qint64 length = std::min<qint64>(kBlockSize, content.size() - offset);
        digests.blockList.append(baiduUploadMd5(content.sliced(offset, length)));
        offset += length;
    } while (offset < content.size());
    digests.contentMd5 = baiduUploadMd5(content);
    // Content no longer than kSliceSize is hashed whole, which makes this digest equal to
    // contentMd5.
    digests.sliceMd5 = baiduUploadMd5(content.first(std::min<qint64>(kSliceSize, content.size())));
    return digests;
}

QByteArray BaiduPanApiService::multipartFileBody(const QString &boundary, QByteArrayView block,
                                                 const QString &fileName)
{
    // A quote would end the filename parameter early and a line break would end the header line,
    // so each becomes "_": a"b.txt is sent as a_b.txt.
    QString safeName = fileName;
    for (const QChar unsafe : {QLatin1Char('"'), QLatin1Char('\r'), QLatin1Char('\n')}) {
        safeName.replace(unsafe, QLatin1Char('_'));
    }
    const QByteArray line = "--" + boundary.toUtf8();
    QByteArray body;
    // Reserves once for the whole body: a UTF-16 unit takes at most three bytes in UTF-8, and 256
    // leaves room for the boundary lines and fixed header text.
    body.reserve(block.size() + 256 + safeName.size() * 3);
    body += line + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + safeName.toUtf8()
        + "\"\r\n";
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += block;
    // The line break before the boundary belongs to the delimiter, not to the block, and the
    // trailing "--" marks the end of the last part.
    body += "\r\n" + line + "--\r\n";
    return body;
}

QCoro::Task<QUrl> BaiduPanApiService::locateUploadServer(BaiduPanSession session, QString path,
                                                         QString uploadId) const
{
    const Fields query = {{QStringLiteral("method"), QStringLiteral("locateupload")},
                          {QStringLiteral("appid"), QStringLiteral("735402")},
                          {QStringLiteral("access_token"), session.accessToken},
                          {QStringLiteral("path"), path},
                          {QStringLiteral("uploadid"), uploadId},
                          {QStringLiteral("upload_version"), QStringLiteral("2.0")}};
    // The query is already encoded form text, so fromEncoded takes it as it stands; strict mode
    // rejects a malformed address instead of repairing it.
    const QUrl uri = QUrl::fromEncoded(m_options.uploadLookupEndpoint.toUtf8() + '?'
                                           + mkBaiduPanFormText(query),
                                       QUrl::StrictMode);
    const QMap<QString, QString> sent = headers(true);
    const BaiduPanHttpResponse reply =
        co_await send(uri, QByteArray("GET"), sent, kBaiduUploadReplyCap);
    const MkJson object = decodeJsonResponse(reply, QStringLiteral("Baidu Pan upload routing failed."));
    // Decoding comes first because the API error is looked for in the decoded object as well as in
    // the HTTP status.
    throwForApiError(object, int(reply.statusCode));
    bool foreign = false;
    const std::optional<QUrl> server = baiduUploadSecureServer(
        object, [this](const QUrl &address) { return isTokenHost(address); }, foreign);
    if (!server) {
        throw BaiduPanApiException(
            foreign ? QStringLiteral("Baidu Pan named an upload server outside its own servers.")
                    : QStringLiteral("Baidu Pan did not return a secure upload server."));
    }
    co_return *server;
}

// Arguments are taken by value so that the coroutine owns them across its suspensions; the block
// views below point into this copy of `bytes`.
QCoro::Task<BaiduPanItem> BaiduPanApiService::uploadFile(BaiduPanSession session, QByteArray bytes,
                                                         bool overwrite, QString path) const
{
    // Runs before any request, so a refused path costs no network call. The returned text, not
    // `path`, is used from here on.
    const QString target = requireAppPath(path);
    const BaiduPanBlockDigests digests = blockDigests(bytes);
    const QString size = QString::number(bytes.size());
    Fields announce = {{QStringLiteral("path"), target},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("isdir"), QStringLiteral("0")},
                       {QStringLiteral("autoinit"), QStringLiteral("1")}};
    // precreate carries an rtype only when overwriting, whereas create below always sends one.
    if (overwrite) {
        announce.append({QStringLiteral("rtype"), QStringLiteral("3")});
    }
    announce.append({QStringLiteral("block_list"), baiduUploadJsonList(digests.blockList)});
    announce.append({QStringLiteral("content-md5"), digests.contentMd5});
    announce.append({QStringLiteral("slice-md5"), digests.sliceMd5});
    // Lists are built outside co_await expressions: GCC 12 cannot keep an initializer list
    // across one.
    Fields precreateQuery = {{QStringLiteral("method"), QStringLiteral("precreate")}};
    const MkJson prepared = co_await postForm(session, announce, std::move(precreateQuery));
    const QString uploadId = mkBaiduText(prepared, "uploadid").value_or(QString());
    if (uploadId.isEmpty()) {
        throw BaiduPanApiException(QStringLiteral("Baidu Pan did not prepare the file upload."));
    }

    const qint64 blockCount = digests.blockList.size();
    // A set, so an index the drive names twice is uploaded once. Elements that are not integers
    // are ignored.
    QSet<qint64> requestedSet;
    if (const auto list = prepared.find("block_list"); list != prepared.end() && list->is_array()) {
        for (const MkJson &element : *list) {
            if (const std::optional<qint64> index = mkBaiduInteger(&element)) {
                requestedSet.insert(*index);
            }
        }
    }
    QList<qint64> requested(requestedSet.cbegin(), requestedSet.cend());
    // No usable index in the reply means all blocks are sent: with three blocks the list becomes
    // 0, 1, 2. As there is at least one block, the list is never empty after this.
    if (requested.isEmpty()) {
        for (qint64 index = 0; index < blockCount; ++index) {
            requested.append(index);
        }
    }
    // Sorting puts the extremes at the ends, so two comparisons cover the whole list. With two
    // blocks, a request for 2 and 0 sorts to 0, 2 and is refused because 2 >= 2. The offsets and
    // the finalList index below depend on this check.
    std::sort(requested.begin(), requested.end());
    if (requested.first() < 0 || requested.last() >= blockCount) {
        throw BaiduPanApiException(QStringLiteral("Baidu Pan requested an invalid upload part."));
    }

    const QUrl server = co_await locateUploadServer(session, target, uploadId);
    // Only scheme, host and port come from the routing reply; the path is fixed here, and the
    // server is reused for all blocks of this upload.
    QUrl blockAddress;
    blockAddress.setScheme(server.scheme());
    blockAddress.setHost(server.host());
    blockAddress.setPort(server.port());
    blockAddress.setPath(QStringLiteral("/rest/2.0/pcs/superfile2"));
    const QString blockBase = QString::fromUtf8(blockAddress.toEncoded());
    const QString fileName = mkBaiduPathName(target);
    // Starts from the local digests, so blocks the drive did not request keep theirs, while each
    // uploaded block takes the digest from its reply.
    QStringList finalList = digests.blockList;
    for (const qint64 index : std::as_const(requested)) {
        // Made anew for each block; the content-type header and the body must carry the same
        // value.
        const QString boundary = QStringLiteral("mk-") + mkCloudRandomUrlSafeValue(18);
        const Fields query = {{QStringLiteral("method"), QStringLiteral("upload")},
                              {QStringLiteral("access_token"), session.accessToken},
                              {QStringLiteral("type"), QStringLiteral("tmpfile")},
                              {QStringLiteral("path"), target},
                              {QStringLiteral("uploadid"), uploadId},
                              {QStringLiteral("partseq"), QString::number(index)}};
        const QUrl uri = QUrl::fromEncoded(blockBase.toUtf8() + '?' + mkBaiduPanFormText(query),
                                           QUrl::StrictMode);
        QMap<QString, QString> sent = headers(true);
        sent.insert(QStringLiteral("content-type"),
                    QStringLiteral("multipart/form-data; boundary=") + boundary);
        const qint64 offset = index * kBlockSize;
        // The last block may be short: with 2 * kBlockSize + 5 bytes, index 2 starts at 2 *
        // kBlockSize and has 5 bytes. Empty content sends block 0 with length 0.
        const qint64 length = std::min<qint64>(kBlockSize, bytes.size() - offset);
        QByteArray body =
            multipartFileBody(boundary, QByteArrayView(bytes).sliced(offset, length), fileName);
        const BaiduPanHttpResponse reply =
            co_await send(uri, QByteArray("POST"), sent, kBaiduUploadReplyCap, std::move(body));
        const MkJson object = decodeJsonResponse(reply, QStringLiteral("Baidu Pan part upload failed."));
        throwForApiError(object, int(reply.statusCode));
        const QString md5 = mkBaiduText(object, "md5").value_or(QString());
        // Without a digest the block has no confirmed entry for the final list, so the upload
        // stops here.
        if (md5.isEmpty()) {
            throw BaiduPanApiException(
                QStringLiteral("Baidu Pan did not confirm the uploaded file part."));
        }
        finalList[qsizetype(index)] = md5;
    }

    // `size` is the size of the whole content and the list covers all blocks in file order,
    // including those that were not sent.
    Fields commit = {{QStringLiteral("path"), target},
                     {QStringLiteral("size"), size},
                     {QStringLiteral("isdir"), QStringLiteral("0")},
                     {QStringLiteral("rtype"), overwrite ? QStringLiteral("3") : QStringLiteral("0")},
                     {QStringLiteral("uploadid"), uploadId},
                     {QStringLiteral("block_list"), baiduUploadJsonList(finalList)}};
    Fields createQuery = {{QStringLiteral("method"), QStringLiteral("create")}};
    const MkJson created = co_await postForm(session, std::move(commit), std::move(createQuery));
    co_return BaiduPanItem::fromJson(created);
}
