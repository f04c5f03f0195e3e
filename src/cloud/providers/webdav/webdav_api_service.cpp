/*
 * Carries out WebDAV operations below one configured root as coroutines over an HTTP transport.
 * Requests pass through send, which refuses a target outside the root and adds the session's Basic
 * authorization; expectStatus then turns an unwanted status into a WebDavApiException. Listings
 * and lookups go through propfind, and a write that returns an item ends with loadItem, so callers
 * get the state the server reports afterwards. The constructors set the root, transport and capped
 * host, and the operations, all const, take the session as an argument.
 */
#include "cloud/providers/webdav/webdav_api_service.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/webdav/webdav_paths.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"

#include <QCryptographicHash>
#include <QSet>

namespace {

// Multistatus and error replies; downloads take the caller's cap.
constexpr qint64 kReplyCap = 16'777'216;
constexpr qsizetype kCappedListingEntries = 750;
constexpr qsizetype kDetailCharacters = 240;

const char *const kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
    "<d:displayname/><d:resourcetype/><d:getetag/><d:getcontentlength/><d:getlastmodified/>"
    "<d:getcontenttype/></d:prop></d:propfind>";

[[noreturn]] void fail(const QString &message, const char *code,
                       std::optional<int> status = std::nullopt)
{
    throw WebDavApiException(message, QString::fromLatin1(code), status);
}

bool isLoopbackHost(const QString &host)
{
    // normalizeServerUri lets plain HTTP through for these hosts only. QUrl gives an IPv6 host
    // without brackets, so "::1" matches as written.
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower == QLatin1String("127.0.0.1")
        || lower == QLatin1String("::1");
}

int webDavDefaultPort(const QString &scheme)
{
    // normalizeServerUri admits only https and http, so whatever is not https means port 80 here.
    return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// The body on one line, cut at 240 characters; none when empty.
std::optional<QString> responseDetail(const WebDavHttpResponse &reply)
{
    const QString text = reply.text();
    QString detail;
    detail.reserve(text.size());
    bool inSpace = false;
    for (const QChar character : text) {
        if (mkIsWhiteSpace(character.unicode())) {
            inSpace = true;
            continue;
        }
        // The space is written only once another character follows, so a run shrinks to one space,
        // and leading and trailing blanks leave nothing behind.
        if (inSpace && !detail.isEmpty()) {
            detail.append(QLatin1Char(' '));
        }
        inSpace = false;
        detail.append(character);
    }
    if (detail.isEmpty()) {
        return std::nullopt;
    }
    // The ellipsis comes on top of the cut, so a shortened detail has 241 characters.
    if (detail.size() > kDetailCharacters) {
        detail = detail.left(kDetailCharacters) + QChar(0x2026);
    }
    return detail;
}

std::optional<std::chrono::milliseconds> retryAfter(const WebDavHttpResponse &reply)
{
    const QString text = mkTrim(reply.headers.value(QStringLiteral("retry-after")));
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    // Only a delay in whole seconds is understood; the date form of Retry-After gives none. The
    // digit test also drops signed numbers such as "-5", which toLongLong accepts.
    if (!ok || text.isEmpty() || !text.at(0).isDigit()) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// How one kind of request judges its reply: the statuses that count as success, the words for the
// error message, and the reading of conflicts.
struct StatusRule
{
    QList<int> accepted;
    const char *label;
    // The code of 405, 409 and 412.
    std::optional<QString> conflictCode {};
    // Requests that create a resource at their target: a 409 there means that a folder above
    // the target is missing (RFC 4918 9.3.1, 9.7.1, 9.8.5, 9.9.4), not a taken name.
    bool conflictMeansMissingParent = false;
};

void expectStatus(const WebDavHttpResponse &reply, const StatusRule &rule)
{
    const int status = int(reply.statusCode);
    // Accepted statuses are tested first, so a request may list one that would otherwise be a
    // conflict, as ensureFolder does with 405.
    if (rule.accepted.contains(status)) {
        return;
    }
    // A status without a branch below, such as 500, leaves the code empty; the exception still
    // carries the number.
    std::optional<QString> code;
    if (status >= 300 && status <= 399) {
        code = QStringLiteral("redirect");
    } else if (status == 401) {
        code = QStringLiteral("invalid_credentials");
    } else if (status == 404) {
        code = QStringLiteral("not_found");
    } else if (status == 409 && rule.conflictMeansMissingParent) {
        // This branch must come before the general conflict branch, which would report a missing
        // parent folder as a taken name.
        code = QStringLiteral("not_found");
    } else if (status == 405 || status == 409 || status == 412) {
        code = rule.conflictCode;
    } else if (status == 423) {
        code = QStringLiteral("locked");
    }
    const QString label = QString::fromLatin1(rule.label);
    QString message;
    if (status >= 300 && status <= 399) {
        message = QStringLiteral("The WebDAV server redirected the ") + label
            + QStringLiteral(" request. Enter its final HTTPS folder URL.");
    } else {
        message = QStringLiteral("The WebDAV ") + label + QStringLiteral(" request failed");
        if (const std::optional<QString> detail = responseDetail(reply)) {
            message += QStringLiteral(": ") + *detail;
        }
        message += QStringLiteral(" (") + QString::number(status) + QStringLiteral(").");
    }
    // The delay is passed on with every failing status, not just with 429 or 503.
    throw WebDavApiException(message, code, status, retryAfter(reply));
}

// Large uploads skip the client's slow hand-over of the body to its HTTP thread; below a
// megabyte that costs less than a new connection's handshake. Moves and copies are sent once
// only: one repeated after its answer was lost finds its source gone, and rclone then deletes
// the note it had just put in place.
MkCloudHttpDeadlinePolicy webDavDeadlines()
{
    MkCloudHttpDeadlinePolicy policy = MkCloudHttpDeadlinePolicy::standard();
    policy.ownConnectionPutBytes = 1024 * 1024;
    policy.ownConnectionMethods = {QByteArrayLiteral("MOVE"), QByteArrayLiteral("COPY")};
    return policy;
}

QUrl parseId(const QString &id)
{
    // Strict mode turns a malformed id into an invalid URL; tolerant parsing could repair it into
    // the address of another resource.
    return QUrl(id, QUrl::StrictMode);
}

} // namespace

std::shared_ptr<WebDavHttpTransport>
coordinateWebDavTransport(std::shared_ptr<WebDavHttpTransport> transport,
                          const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    return mkCoordinateProviderTransport(std::move(transport), requestRunner);
}

// Creates its own HTTP client and sends the transport through coordinateWebDavTransport with the
// optional runner. The capped host is kept in lower case because listChildren compares it with a
// lower-cased host; an empty one turns the listing limit off.
WebDavApiService::WebDavApiService(const QString &serverUrl,
                                   std::optional<MkCloudProviderRequestRunner> requestRunner,
                                   QString cappedHost)
    : m_serverUri(normalizeServerUri(serverUrl)),
      m_transport(coordinateWebDavTransport(
          std::make_shared<WebDavIoHttpTransport>(mkNewProviderHttpClient(), webDavDeadlines()),
          requestRunner)),
      m_cappedHost(cappedHost.toLower())
{
    m_rootSegments = mkWebDavDecodedSegments(m_serverUri);
}

// Uses the given transport as it is, with no coordination added.
WebDavApiService::WebDavApiService(const QString &serverUrl,
                                   std::shared_ptr<WebDavHttpTransport> transport,
                                   QString cappedHost)
    : m_serverUri(normalizeServerUri(serverUrl)), m_transport(std::move(transport)),
      m_cappedHost(cappedHost.toLower())
{
    // When the root path cannot be decoded this stays empty, and requireWithinServerRoot then
    // refuses every request.
    m_rootSegments = mkWebDavDecodedSegments(m_serverUri);
}

QString WebDavApiService::defaultCappedHost()
{
    return mkCloudCappedWebDavHost();
}

QUrl WebDavApiService::normalizeServerUri(const QString &text)
{
    QUrl uri(mkTrim(text), QUrl::StrictMode);
    // A text without a scheme, such as "example.com/dav", is a valid relative URL to QUrl, so
    // validity alone is not enough.
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) {
        fail(QStringLiteral("Enter a complete WebDAV URL, including https://."),
             "invalid_server_url");
    }
    // QUrl accepts all of these parts as valid, so they need a test of their own.
    if (!uri.userInfo().isEmpty() || uri.hasQuery() || uri.hasFragment()) {
        fail(QStringLiteral("The WebDAV URL cannot contain credentials, a query, or a fragment."),
             "invalid_server_url");
    }
    const QString scheme = uri.scheme().toLower();
    // Basic authorization is mere base64, so plain HTTP would show the password to anyone on the
    // way. Loopback traffic does not leave the machine.
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && isLoopbackHost(uri.host()))) {
        fail(QStringLiteral("WebDAV requires HTTPS so the app password is not sent in clear text."),
             "insecure_server_url");
    }
    QString path = uri.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    uri.setPath(path, QUrl::StrictMode);
    return uri;
}

QString WebDavApiService::encodeCredential(const QString &username, const QString &password)
{
    MkJson document = MkJson::object();
    // decodeCredential accepts exactly this prefix and version 1, so a change to the layout must
    // keep stored credentials readable there.
    document["v"] = 1;
    document["username"] = mkJsonFromString(username);
    document["password"] = mkJsonFromString(password);
    return QStringLiteral("webdav1:") + mkBase64UrlUnpadded(mkJsonCompact(document));
}

std::pair<QString, QString> WebDavApiService::decodeCredential(const QString &credential)
{
    // Every defect in the stored text ends in the same error. fail() throws, so the lines after a
    // call to invalid() run only on data that passed the test.
    const auto invalid = [] {
        fail(QStringLiteral("The saved WebDAV credential is invalid."), "invalid_grant");
    };
    const QString prefix = QStringLiteral("webdav1:");
    if (!credential.startsWith(prefix)) {
        invalid();
    }
    QByteArray encoded = credential.mid(prefix.size()).toLatin1();
    // The encoder leaves the padding out; it is restored up to a multiple of four, so 22
    // characters get two "=".
    while (encoded.size() % 4 != 0) {
        encoded.append('=');
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        invalid();
    }
    const std::optional<QString> text = mkDecodeUtf8Strict(*decoded);
    if (!text) {
        invalid();
    }
    MkJson document;
    try {
        document = mkJsonParse(*text);
    } catch (const MkFormatException &) {
        invalid();
    }
    // Well-formed JSON may still be an array or a number, so members are read only from an object.
    const std::optional<QString> username =
        document.is_object() ? mkJsonString(document, "username") : std::nullopt;
    const std::optional<QString> password =
        document.is_object() ? mkJsonString(document, "password") : std::nullopt;
    const std::optional<double> version =
        document.is_object() ? mkJsonNumber(document, "v") : std::nullopt;
    // Only presence is tested for the username and password; restoreSession hands both to connect,
    // which refuses empty ones.
    if (!version || *version != 1 || !username || !password) {
        invalid();
    }
    return {*username, *password};
}

QString WebDavApiService::basicAuthorization(const QString &username, const QString &password)
{
    return QStringLiteral("Basic ")
        + QString::fromLatin1((username + QLatin1Char(':') + password).toUtf8().toBase64());
}

std::pair<QString, QString> WebDavApiService::decodeAuthorization(const QString &authorization)
{
    const auto invalid = [] {
        fail(QStringLiteral("The WebDAV session is invalid."), "invalid_credentials");
    };
    const QString prefix = QStringLiteral("Basic ");
    if (!authorization.startsWith(prefix)) {
        invalid();
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        authorization.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        invalid();
    }
    const std::optional<QString> text = mkDecodeUtf8Strict(*decoded);
    // The first colon splits the pair, so a password may contain colons but a username cannot:
    // "ann:x:y" gives "ann" and "x:y". A position below 1 covers undecodable text, a missing colon
    // and an empty username.
    const qsizetype colon = text ? text->indexOf(QLatin1Char(':')) : -1;
    if (colon < 1) {
        invalid();
    }
    return {text->left(colon), text->mid(colon + 1)};
}

QString WebDavApiService::resourceKey(const QUrl &uri)
{
    return mkWebDavResourceKey(uri);
}

bool WebDavApiService::sameResource(const QUrl &a, const QUrl &b)
{
    return resourceKey(a) == resourceKey(b);
}

QCoro::Task<WebDavSession> WebDavApiService::connect(QString username, QString password) const
{
    // Only the username is trimmed; blanks at the ends of a password are kept, as they may belong
    // to it.
    const QString user = mkTrim(username);
    if (user.isEmpty() || password.isEmpty()) {
        fail(QStringLiteral("Enter the WebDAV username and app password."), "invalid_credentials");
    }
    WebDavSession session;
    session.authorization = basicAuthorization(user, password);
    // Basic authorization has no expiry of its own, so the session gets a date that is never
    // reached in practice.
    session.expiresAt = *MkDateTime::utc(9999, 12, 31);
    session.credential = encodeCredential(user, password);
    // This request is the login check: a refused password, a wrong address or a root that is no
    // folder throws before a session is returned.
    co_await loadRoot(session);
    co_return session;
}

QCoro::Task<WebDavSession> WebDavApiService::restoreSession(QString credential) const
{
    // Restoring goes through connect with its network request, so a password changed on the server
    // is noticed here. It also needs the server to be reachable.
    const auto [username, password] = decodeCredential(credential);
    co_return co_await connect(username, password);
}

QCoro::Task<WebDavItem> WebDavApiService::loadRoot(WebDavSession session) const
{
    WebDavItem root = co_await loadItem(std::move(session), m_serverUri.toString(QUrl::FullyEncoded));
    // PROPFIND succeeds on a plain file as well, so the type needs its own test.
    if (!root.isCollection) {
        fail(QStringLiteral("The WebDAV URL must identify a folder."), "root_not_folder");
    }
    co_return root;
}

QCoro::Task<WebDavIdentity> WebDavApiService::loadIdentity(WebDavSession session) const
{
    // The root is loaded first so that an identity is given only for credentials the server has
    // accepted.
    co_await loadRoot(session);
    const QString username = decodeAuthorization(session.authorization).first;
    const int port = m_serverUri.port(-1);
    const QString portText = port >= 0 && port != webDavDefaultPort(m_serverUri.scheme())
        ? QString::number(port)
        : QString();
    // The order of the parts and the "|" between them go into the digest; changing either would
    // give every account a new id.
    const QStringList parts = {m_serverUri.scheme(), m_serverUri.host().toLower(), portText,
                               m_serverUri.path(QUrl::FullyEncoded), username};
    const QByteArray digest =
        QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha256);
    co_return WebDavIdentity {mkBase64UrlUnpadded(digest), username};
}

void WebDavApiService::requireWithinServerRoot(const QUrl &uri) const
{
    // send applies this to the target of each request. A Destination header is not seen by send,
    // so copies and moves must call it for that URI themselves.
    if (!m_rootSegments || !mkWebDavWithinRoot(m_serverUri, *m_rootSegments, uri)) {
        fail(QStringLiteral("The WebDAV server returned an item outside the configured root."),
             "outside_root");
    }
}

QUrl WebDavApiService::destinationUri(const QString &parentId, const QString &name) const
{
    const QString trimmed = mkTrim(name);
    // The name must be exactly one path segment; a slash or ".." would lead out of the parent
    // folder. The trimmed text is what gets used, so " a.md " is created as "a.md".
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..")
        || trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))) {
        fail(QStringLiteral("The WebDAV item name is invalid."), "invalid_name");
    }
    QUrl uri = mkWebDavCollectionUri(parseId(parentId));
    // The name is joined straight to the parent's path, which must therefore end in a slash:
    // "/dav/notes/" and "a b.md" give "/dav/notes/a%20b.md". Encoding keeps characters such as "#"
    // and "?" inside the path.
    uri.setPath(uri.path(QUrl::FullyEncoded) + mkRfc3986Encode(trimmed), QUrl::StrictMode);
    return uri;
}

QCoro::Task<WebDavHttpResponse>
WebDavApiService::send(WebDavSession session, QUrl uri, QByteArray method,
                       QMap<QString, QString> headers, std::optional<QByteArray> body,
                       qint64 maximumResponseBytes) const
{
    // The check comes before the authorization is attached, so the password does not go out with a
    // request that fails it.
    requireWithinServerRoot(uri);
    headers.insert(QStringLiteral("Authorization"), session.authorization);
    // Copied before the first suspension: the service may be called from several tasks.
    const std::shared_ptr<WebDavHttpTransport> transport = m_transport;
    co_return co_await transport->send(std::move(uri), std::move(method), std::move(headers),
                                       maximumResponseBytes, std::move(body));
}

QCoro::Task<QList<WebDavItem>> WebDavApiService::propfind(WebDavSession session, QUrl uri,
                                                           QByteArray depth) const
{
    // Depth "0" asks for the resource alone, "1" for the resource and its direct children.
    QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), QStringLiteral("application/xml; charset=utf-8")},
        {QStringLiteral("Depth"), QString::fromLatin1(depth)},
    };
    const QByteArray method("PROPFIND");
    const QByteArray body(kPropfindBody);
    const WebDavHttpResponse reply =
        co_await send(std::move(session), uri, method, std::move(headers), body, kReplyCap);
    // Only 207 carries a multistatus body; even a 200 is an error here, since a login or info page
    // must not be parsed as a listing.
    expectStatus(reply, StatusRule {{207}, "list"});
    co_return parseMultiStatus(uri, reply.bodyBytes);
}

QCoro::Task<WebDavItem> WebDavApiService::loadItem(WebDavSession session, QString itemId) const
{
    const QUrl uri = parseId(itemId);
    const QByteArray depth("0");
    const QList<WebDavItem> items = co_await propfind(std::move(session), uri, depth);
    const QString key = resourceKey(uri);
    for (const WebDavItem &item : items) {
        // Resources are compared by key because the server may spell the same address differently
        // from the id that was asked for.
        if (resourceKey(item.uri) == key) {
            co_return item;
        }
    }
    // A depth "0" reply describes only the resource requested, so a sole entry is taken even when
    // its key differs.
    if (items.size() == 1) {
        co_return items.first();
    }
    // The status is set to 404 so that this reads like a 404 sent by the server.
    fail(QStringLiteral("The WebDAV item was not found."), "not_found", 404);
}

QCoro::Task<QList<WebDavItem>> WebDavApiService::listChildren(WebDavSession session,
                                                               QString folderId) const
{
    const QUrl folder = mkWebDavCollectionUri(parseId(folderId));
    const QByteArray depth("1");
    const QList<WebDavItem> items = co_await propfind(std::move(session), folder, depth);
    const QString folderKey = resourceKey(folder);
    QList<WebDavItem> children;
    children.reserve(items.size());
    for (const WebDavItem &item : items) {
        // A depth "1" reply also contains the folder itself, which is not one of its children.
        if (resourceKey(item.uri) != folderKey) {
            children.append(item);
        }
    }
    // A listing that ends exactly at the limit cannot be told from one that was cut, so 749
    // children pass and 750 are refused. The folder's own entry is already gone and does not
    // count.
    if (!m_cappedHost.isEmpty() && m_serverUri.host().toLower() == m_cappedHost
        && children.size() >= kCappedListingEntries) {
        fail(QStringLiteral("This Jianguoyun folder reached its 750-entry WebDAV response limit. "
                            "Choose a workspace folder with fewer direct children so Mnemark can "
                            "verify that its listing is complete."),
             "listing_truncated");
    }
    co_return children;
}

QCoro::Task<QList<WebDavItem>> WebDavApiService::listDescendants(WebDavSession session,
                                                                  QString rootId) const
{
    QList<WebDavItem> result;
    // Walks the tree with a stack instead of recursion, one request per folder. The root itself is
    // not in the result, and a listing that fails ends the walk with its exception, so a partial
    // tree is not returned.
    QList<QUrl> stack {parseId(rootId)};
    QSet<QString> visited;
    while (!stack.isEmpty()) {
        const QUrl folder = stack.takeLast();
        const QString key = resourceKey(folder);
        // Stops a folder that is reported twice, or one that leads back to an ancestor, from being
        // listed again without end.
        if (visited.contains(key)) {
            continue;
        }
        visited.insert(key);
        const QList<WebDavItem> children =
            co_await listChildren(session, folder.toString(QUrl::FullyEncoded));
        for (const WebDavItem &child : children) {
            result.append(child);
            if (child.isCollection) {
                stack.append(child.uri);
            }
        }
    }
    co_return result;
}

QCoro::Task<WebDavItem> WebDavApiService::copyItem(WebDavSession session,
                                                   QString destinationFolderId, bool sourceIsFolder,
                                                   QString sourceId, QString name) const
{
    QUrl destination = destinationUri(destinationFolderId, name);
    if (sourceIsFolder) {
        destination = mkWebDavCollectionUri(destination);
    }
    // Overwrite "F" makes the server answer 412 when the destination exists instead of replacing
    // it. Depth "infinity" copies a folder with all its contents.
    QMap<QString, QString> headers {
        {QStringLiteral("Destination"), destination.toString(QUrl::FullyEncoded)},
        {QStringLiteral("Overwrite"), QStringLiteral("F")},
        {QStringLiteral("Depth"), QStringLiteral("infinity")},
    };
    const QByteArray method("COPY");
    // The destination travels as a header, so the check in send covers only the source.
    requireWithinServerRoot(destination);
    const WebDavHttpResponse reply = co_await send(session, parseId(sourceId), method,
                                                   std::move(headers), std::nullopt, kReplyCap);
    // A 412 or 405 reads as name_conflict, but a 409 as not_found, because the destination's
    // parent is then missing.
    expectStatus(reply, StatusRule {{200, 201, 204}, "copy", QStringLiteral("name_conflict"), true});
    co_return co_await loadItem(session, destination.toString(QUrl::FullyEncoded));
}

QCoro::Task<WebDavItem> WebDavApiService::moveItem(WebDavSession session,
                                                   QString destinationFolderId,
                                                   std::optional<QString> expectedETag,
                                                   bool sourceIsFolder, QString sourceId,
                                                   QString name) const
{
    QUrl destination = destinationUri(destinationFolderId, name);
    if (sourceIsFolder) {
        destination = mkWebDavCollectionUri(destination);
    }
    QMap<QString, QString> headers {
        {QStringLiteral("Destination"), destination.toString(QUrl::FullyEncoded)},
        {QStringLiteral("Overwrite"), QStringLiteral("F")},
    };
    // With an ETag the move goes through only while the source is still in the version the caller
    // knows.
    if (expectedETag) {
        headers.insert(QStringLiteral("If-Match"), *expectedETag);
    }
    const QByteArray method("MOVE");
    requireWithinServerRoot(destination);
    const WebDavHttpResponse reply = co_await send(session, parseId(sourceId), method,
                                                   std::move(headers), std::nullopt, kReplyCap);
    // A 412 can come from If-Match or from Overwrite "F". When an ETag was sent it reads as
    // stale_revision, otherwise as name_conflict.
    expectStatus(reply, StatusRule {{200, 201, 204}, "move",
                                    expectedETag ? QStringLiteral("stale_revision")
                                                 : QStringLiteral("name_conflict"),
                                    true});
    co_return co_await loadItem(session, destination.toString(QUrl::FullyEncoded));
}

QCoro::Task<void> WebDavApiService::deleteItem(WebDavSession session,
                                               std::optional<QString> expectedETag,
                                               QString itemId) const
{
    QMap<QString, QString> headers;
    // Without an ETag the item is deleted in whatever version it has.
    if (expectedETag) {
        headers.insert(QStringLiteral("If-Match"), *expectedETag);
    }
    const QByteArray method("DELETE");
    const WebDavHttpResponse reply = co_await send(std::move(session), parseId(itemId), method,
                                                   std::move(headers), std::nullopt, kReplyCap);
    // Deleting something already gone throws not_found and does not count as success. A 202 means
    // the server has accepted the deletion but may not have finished it.
    expectStatus(reply, StatusRule {{200, 202, 204}, "delete", QStringLiteral("stale_revision")});
}

QCoro::Task<void> WebDavApiService::requireFreeName(WebDavSession session, QUrl target,
                                                    QString name) const
{
    const QByteArray depth("0");
    // Success of this lookup is the bad case, as it means the name is taken. Only a 404 proves the
    // name free; a refused login or a server error is passed on, so it cannot be mistaken for a
    // free name.
    try {
        co_await propfind(std::move(session), target, depth);
    } catch (const WebDavApiException &error) {
        if (error.statusCode() == 404) {
            co_return;
        }
        throw;
    }
    throw WebDavApiException(QStringLiteral("WebDAV already contains an item named \"") + mkTrim(name)
                                 + QStringLiteral("\"."),
                             QStringLiteral("name_conflict"));
}

QCoro::Task<WebDavItem> WebDavApiService::createFolder(WebDavSession session, QString name,
                                                       QString parentId) const
{
    const QUrl target = mkWebDavCollectionUri(destinationUri(parentId, name));
    co_await requireFreeName(session, target, name);
    // Another client may take the name after requireFreeName has looked. The "*" matches any
    // existing version, so the server can still refuse with 412.
    QMap<QString, QString> headers {{QStringLiteral("If-None-Match"), QStringLiteral("*")}};
    const QByteArray method("MKCOL");
    const WebDavHttpResponse reply =
        co_await send(session, target, method, std::move(headers), std::nullopt, kReplyCap);
    // MKCOL answers 405 when something already exists at the target, which reads as name_conflict
    // here; a 409 means the parent is missing.
    expectStatus(reply, StatusRule {{201, 204}, "create folder", QStringLiteral("name_conflict"),
                                    true});
    co_return co_await loadItem(session, target.toString(QUrl::FullyEncoded));
}

QCoro::Task<WebDavItem> WebDavApiService::createFile(WebDavSession session, QByteArray bytes,
                                                     QString contentType, QString name,
                                                     QString parentId) const
{
    const QUrl target = destinationUri(parentId, name);
    co_await requireFreeName(session, target, name);
    // PUT would normally overwrite, so If-None-Match "*" restricts it to creating a new file, even
    // if the name was taken after the check above.
    QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), contentType},
        {QStringLiteral("If-None-Match"), QStringLiteral("*")},
    };
    const QByteArray method("PUT");
    const WebDavHttpResponse reply = co_await send(session, target, method, std::move(headers),
                                                   std::move(bytes), kReplyCap);
    expectStatus(reply, StatusRule {{200, 201, 204}, "create file", QStringLiteral("name_conflict"),
                                    true});
    co_return co_await loadItem(session, target.toString(QUrl::FullyEncoded));
}

QCoro::Task<WebDavItem> WebDavApiService::replaceFileContent(WebDavSession session,
                                                             QByteArray bytes, QString contentType,
                                                             QString expectedETag,
                                                             QString itemId) const
{
    const QUrl target = parseId(itemId);
    // The server writes only while the file still has the expected ETag; after a change by someone
    // else it answers 412, which becomes stale_revision.
    QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), contentType},
        {QStringLiteral("If-Match"), expectedETag},
    };
    const QByteArray method("PUT");
    const WebDavHttpResponse reply = co_await send(session, target, method, std::move(headers),
                                                   std::move(bytes), kReplyCap);
    expectStatus(reply, StatusRule {{200, 201, 204}, "replace", QStringLiteral("stale_revision"),
                                    true});
    // Reading the item back gives the caller the ETag of the new version, which the next
    // replacement has to send.
    co_return co_await loadItem(session, itemId);
}

QCoro::Task<QByteArray> WebDavApiService::downloadFile(WebDavSession session, QString itemId,
                                                       qint64 maximumBytes) const
{
    const QByteArray method("GET");
    // C++ allows no co_await inside a catch handler, so the exception is kept here and dealt with
    // after the try block.
    std::exception_ptr tooLarge;
    QMap<QString, QString> noHeaders;
    std::optional<WebDavHttpResponse> reply;
    try {
        reply = co_await send(session, parseId(itemId), method, std::move(noHeaders), std::nullopt,
                              maximumBytes);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::responseTooLarge) {
            throw;
        }
        // The cap also cut off an error page, so a missing file must not read as a large one.
        tooLarge = std::current_exception();
    }
    if (tooLarge) {
        // If the file is missing, this lookup throws not_found in place of the size error. If it
        // exists, the original exception goes on to the caller.
        co_await loadItem(session, itemId);
        std::rethrow_exception(tooLarge);
    }
    // The reply is set at this point, because each path without one has thrown. Only 200 is
    // accepted, so a partial 206 body is not returned as the whole file.
    expectStatus(*reply, StatusRule {{200}, "download"});
    // A member of a local object is not moved implicitly on return; the explicit move saves
    // copying the whole download.
    co_return std::move(reply->bodyBytes);
}

QCoro::Task<WebDavItem> WebDavApiService::putFile(WebDavSession session, QByteArray bytes,
                                                  QString contentType, QString itemId) const
{
    // No precondition is sent, so this creates the file or overwrites whatever version is there.
    // Callers that must not lose a change need replaceFileContent or createFile.
    QMap<QString, QString> headers {{QStringLiteral("Content-Type"), contentType}};
    const QByteArray method("PUT");
    const WebDavHttpResponse reply = co_await send(session, parseId(itemId), method,
                                                   std::move(headers), std::move(bytes), kReplyCap);
    expectStatus(reply, StatusRule {{200, 201, 204}, "upload", QStringLiteral("name_conflict"), true});
    co_return co_await loadItem(session, itemId);
}

QCoro::Task<WebDavItem> WebDavApiService::moveFileOver(WebDavSession session, QString sourceId,
                                                       QString destinationId) const
{
    const QUrl destination = parseId(destinationId);
    requireWithinServerRoot(destination);
    // Overwrite "T" lets the server replace an existing destination in the same request, the
    // opposite of moveItem.
    QMap<QString, QString> headers {
        {QStringLiteral("Destination"), destination.toString(QUrl::FullyEncoded)},
        {QStringLiteral("Overwrite"), QStringLiteral("T")},
    };
    const QByteArray method("MOVE");
    const WebDavHttpResponse reply = co_await send(session, parseId(sourceId), method,
                                                   std::move(headers), std::nullopt, kReplyCap);
    // A server that refuses the method (405, 501) reads as unsupported: no retry helps.
    expectStatus(reply, StatusRule {{200, 201, 204}, "move", std::nullopt, true});
    co_return co_await loadItem(session, destinationId);
}

QCoro::Task<void> WebDavApiService::ensureFolder(WebDavSession session, QString folderId) const
{
    // MKCOL creates one level only, and a missing parent is reported as not_found, so nested
    // folders must be ensured from the top down.
    const QByteArray method("MKCOL");
    QMap<QString, QString> noHeaders;
    const WebDavHttpResponse reply =
        co_await send(std::move(session), mkWebDavCollectionUri(parseId(folderId)), method,
                      std::move(noHeaders), std::nullopt, kReplyCap);
    // 405: the folder is there already.
    expectStatus(reply, StatusRule {{201, 204, 405}, "create folder", QStringLiteral("name_conflict"), true});
}

QCoro::Task<bool> WebDavApiService::enforcesWritePreconditions(WebDavSession session,
                                                               QString probeId) const
{
    // Tests the server with an ETag that the probe is not expected to have: a server that honours
    // If-Match must answer 412 and write nothing.
    QMap<QString, QString> headers {
        {QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("If-Match"), QStringLiteral("\"mnemark-no-such-version\"")},
    };
    const QByteArray method("PUT");
    const WebDavHttpResponse reply = co_await send(session, parseId(probeId), method,
                                                   std::move(headers), QByteArray(), kReplyCap);
    // Tested before expectStatus, which would turn this hoped-for 412 into a name_conflict error.
    if (reply.statusCode == 412) {
        co_return true;
    }
    expectStatus(reply, StatusRule {{200, 201, 204}, "upload", QStringLiteral("name_conflict"), true});
    // Success means the server ignored If-Match and stored an empty body at probeId, so the probe
    // is removed again. The id must therefore never name a file whose content matters.
    co_await deleteItem(session, std::nullopt, probeId);
    co_return false;
}
