/*
 * Turns file operations on a workspace into signed HTTP requests against one bucket and turns the
 * replies back into items or S3ApiException. The constructor normalises the settings, and the
 * later steps rely on the prefix being empty or ending in "/". Public operations map item ids to
 * keys, build a URI, and pass it to send(), which signs it and hands it to the shared transport;
 * expectStatus() then judges the reply. S3 has no real folders, so a folder is a key ending in "/"
 * that may exist as a marker object or only through the keys below it. Copy, move and delete of a
 * folder therefore list its objects and handle them one by one.
 */
#include "cloud/providers/s3/s3_api_service.h"

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "foundation/mk_text.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

// The type given to the empty marker objects that stand for folders, used both by createFolder()
// and by copyTree() when it has nothing to copy.
QString folderContentType()
{
    return QStringLiteral("application/x-directory");
}

S3ApiException invalidValue(const char *message, const char *code)
{
    return S3ApiException(QString::fromUtf8(message), QString::fromLatin1(code));
}

// Surrounding blanks are dropped before the test, and the pattern must match the whole text, so an
// empty region or one with an inner blank is refused. The signer is built from this result.
QString normalizeRegion(const QString &region)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9-]+")));
    const QString trimmed = mkTrim(region);
    if (!pattern.match(trimmed).hasMatch()) {
        throw invalidValue("Enter a valid S3 signing region.", "invalid_region");
    }
    return trimmed;
}

// A "/" is refused because the bucket stands between slashes in the root id and in the copy source
// header, where an extra one would move the boundary between bucket and key.
QString normalizeBucket(const QString &bucket)
{
    const QString trimmed = mkTrim(bucket);
    if (trimmed.isEmpty() || trimmed.contains(u'/')) {
        throw invalidValue("Enter a valid S3 bucket name.", "invalid_bucket");
    }
    return trimmed;
}

// Matches whole segments only: "..." or ".git" are ordinary names.
bool isDotSegment(QStringView segment)
{
    return segment == u"." || segment == u"..";
}

// Brings a typed prefix to the one form the other methods expect: no leading slash, exactly one
// trailing slash. For example "/team\docs/" becomes "team/docs/", while "" and "//" both become
// empty, which means the whole bucket.
QString normalizePrefix(const QString &prefix)
{
    QString text = mkTrim(prefix);
    text.replace(u'\\', u'/');
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u'/') {
        ++start;
    }
    while (end > start && text.at(end - 1) == u'/') {
        --end;
    }
    text = text.mid(start, end - start);
    if (text.isEmpty()) {
        return {};
    }
    // The outer slashes are gone by now, so an empty segment can only come from a doubled slash
    // inside, as in "a//b".
    for (const QStringView segment : QStringView(text).split(u'/')) {
        if (segment.isEmpty() || isDotSegment(segment)) {
            throw invalidValue("The S3 prefix is invalid.", "invalid_prefix");
        }
    }
    return text + u'/';
}

// Keys, values: unreserved characters kept, space as "+", every other byte percent-encoded.
QString encodeQueryPart(const QString &text)
{
    // The space is exempted from percent-encoding so that it can become "+" in the next step. A
    // plus sign in the text has by then become "%2B", so the two stay distinct: "a b+c" gives
    // "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, " ");
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

// Reads only the form of Retry-After that counts seconds: "120" gives 120000 ms. An absent header
// or the HTTP date form gives no value. At most nine digits are accepted, so neither the number
// nor its conversion to milliseconds can overflow.
std::optional<std::chrono::milliseconds> retryAfterOf(const S3HttpResponse &reply)
{
    const QString value = mkTrim(reply.headers.value(QStringLiteral("retry-after")));
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
    if (!digits.match(value).hasMatch()) {
        return std::nullopt;
    }
    return std::chrono::seconds(value.toLongLong());
}

// A missing header and a blank one both become nullopt. Callers rely on this: an ETag without a
// value must not turn into an empty if-match condition.
std::optional<QString> trimmedHeader(const S3HttpResponse &reply, const char *name)
{
    const QString value = mkTrim(reply.headers.value(QString::fromLatin1(name)));
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// Builds a folder that is known without a metadata reply, so only key, name and the folder flag
// are set. createFolder() adds the ETag afterwards.
S3Item folderItem(const QString &key, const QString &name)
{
    S3Item item;
    item.key = key;
    item.name = name;
    item.isFolder = true;
    return item;
}

// Named, not braced: GCC 12 miscompiles braced temporaries inside co_await expressions.
QList<std::pair<QString, QString>> noHeaders()
{
    return {};
}

using S3ItemsByKey = MkInsertionOrderedMap<S3Item>;

// Keeps the order in which the map is walked; listDescendants() needs it so that a folder comes
// before what lies in it.
QList<S3Item> itemsOf(const S3ItemsByKey &items)
{
    QList<S3Item> list;
    list.reserve(items.size());
    for (const auto &entry : items) {
        list.append(entry.second);
    }
    return list;
}

} // namespace

std::shared_ptr<S3HttpTransport>
coordinateS3Transport(std::shared_ptr<S3HttpTransport> transport,
                      const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    return mkCoordinateProviderTransport(std::move(transport), requestRunner);
}

// The slash matters for prefix listings, which compare plain text: "docs" would also match
// "docs-old/x", while "docs/" does not. The empty key must stay empty, since it stands for the
// bucket's root.
QString s3FolderKey(const QString &key)
{
    if (key.isEmpty() || key.endsWith(u'/')) {
        return key;
    }
    return key + u'/';
}

// Checks the parsed URL first, then builds a new one from the accepted parts alone, so that
// different spellings of one endpoint end up as the same text.
QUrl S3ApiService::normalizeEndpointUri(const QString &endpoint)
{
    const QUrl uri(mkTrim(endpoint), QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty()) {
        throw invalidValue("Enter a complete S3 endpoint URL, including https://.",
                           "invalid_endpoint");
    }
    if (!uri.userInfo().isEmpty() || uri.hasQuery() || uri.hasFragment()) {
        throw invalidValue("The S3 endpoint cannot contain credentials, a query, or a fragment.",
                           "invalid_endpoint");
    }
    const QString scheme = uri.scheme().toLower();
    const QString host = uri.host().toLower();
    const bool loopback = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1")
        || host == QLatin1String("::1");
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback)) {
        throw invalidValue("S3 requires HTTPS so access credentials are not exposed.",
                           "insecure_endpoint");
    }
    QUrl normalized;
    normalized.setScheme(scheme);
    normalized.setHost(host);
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (uri.port() >= 0 && uri.port() != defaultPort) {
        normalized.setPort(uri.port());
    }
    QString path = uri.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/')) {
        path.chop(1);
    }
    // The path was read in encoded form, and strict mode takes its "%XX" sequences as they are
    // instead of encoding the percent sign again.
    normalized.setPath(path, QUrl::StrictMode);
    return normalized;
}

// The signer is initialised from m_region, so m_region must stay declared before m_signer in the
// class. The clock pointer is dereferenced here and must not be null. Invalid settings raise
// before any transport is created.
S3ApiService::S3ApiService(QString bucket, QString endpointUrl, QString region, QString prefix,
                           S3ApiServiceOptions options)
    : m_bucket(normalizeBucket(bucket)), m_endpoint(normalizeEndpointUri(endpointUrl)),
      m_region(normalizeRegion(region)), m_prefix(normalizePrefix(prefix)),
      m_signer(m_region, *options.clock)
{
    // A supplied transport replaces only the HTTP client. Both kinds pass through the same
    // coordination step, so a request runner applies to either.
    std::shared_ptr<S3HttpTransport> transport = options.transport;
    if (!transport) {
        transport = std::make_shared<S3IoHttpTransport>(mkNewProviderHttpClient());
    }
    m_transport = coordinateS3Transport(std::move(transport), options.requestRunner);
}

// The whole bucket gets an id of its own because its key is the empty string. This is the one case
// in which an item id differs from its key, and keyForItemId() undoes it.
QString S3ApiService::rootItemId() const
{
    return m_prefix.isEmpty() ? QStringLiteral("s3://") + m_bucket + u'/' : m_prefix;
}

// loadIdentity() hashes this text, so a change to its form changes the identity id of existing
// accounts.
QString S3ApiService::endpointText() const
{
    return m_endpoint.toString(QUrl::FullyEncoded);
}

QString S3ApiService::keyForItemId(const QString &itemId) const
{
    return itemId == rootItemId() ? m_prefix : itemId;
}

// The prefix ends in "/", so for "team/" the key "team-old/x" is already refused by the text
// comparison. "team/../x" passes that comparison but would leave the prefix once a URL path is
// resolved, so dot segments are refused as well, even when the workspace is the whole bucket.
// Empty segments are allowed, since S3 keys may contain "//".
void S3ApiService::requireWithinRoot(const QString &key) const
{
    bool inside = m_prefix.isEmpty() || key.startsWith(m_prefix);
    if (inside) {
        for (const QStringView segment : QStringView(key).split(u'/')) {
            if (isDotSegment(segment)) {
                inside = false;
                break;
            }
        }
    }
    if (!inside) {
        throw S3ApiException(
            QStringLiteral("The S3 service returned an item outside the configured prefix."),
            QStringLiteral("outside_root"));
    }
}

QUrl S3ApiService::uriForSegments(const QStringList &segments,
                                  const QList<std::pair<QString, QString>> &query) const
{
    QString text = m_endpoint.toString(QUrl::RemovePath | QUrl::FullyEncoded);
    // The endpoint's own path is decoded first, because encoding its escapes again would turn
    // "%20" into "%2520".
    for (const QString &segment :
         m_endpoint.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts)) {
        text += u'/';
        text += s3AwsEncode(segment);
    }
    // Empty segments are kept here, unlike in the endpoint path. The key "a/" splits into "a" and
    // "", and that last empty segment is what preserves the trailing slash of a folder key.
    for (const QString &segment : segments) {
        text += u'/';
        text += s3AwsEncode(segment);
    }
    if (!query.isEmpty()) {
        QChar separator = u'?';
        for (const auto &[name, value] : query) {
            text += separator;
            separator = u'&';
            text += encodeQueryPart(name);
            // A parameter with an empty value is written as its bare name, as happens to "prefix"
            // when the whole bucket is listed.
            if (!value.isEmpty()) {
                text += u'=';
                text += encodeQueryPart(value);
            }
        }
    }
    // Everything is encoded by now, so the text is parsed as it stands and not encoded a second
    // time.
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

QUrl S3ApiService::bucketUri(const QList<std::pair<QString, QString>> &query) const
{
    return uriForSegments({m_bucket}, query);
}

// The root check sits here so that each request for a single object passes it, whichever method
// started it: metadata, upload, copy, delete or download.
QUrl S3ApiService::objectUri(const QString &key,
                             const QList<std::pair<QString, QString>> &query) const
{
    requireWithinRoot(key);
    QStringList segments {m_bucket};
    segments.append(key.split(u'/'));
    return uriForSegments(segments, query);
}

// The id is mapped to a key first and the name is trimmed. In a bucket without a prefix, the root
// id with the folder name " Notes " gives "Notes/". Both kinds of slash are refused in the name,
// so the new item lands directly in the given parent.
QString S3ApiService::destinationKey(const QString &parentItemId, const QString &name,
                                     bool folder) const
{
    const QString parentKey = s3FolderKey(keyForItemId(parentItemId));
    requireWithinRoot(parentKey);
    const QString trimmed = mkTrim(name);
    if (trimmed.isEmpty() || isDotSegment(trimmed) || trimmed.contains(u'/')
        || trimmed.contains(u'\\')) {
        throw S3ApiException(QStringLiteral("The S3 item name is invalid."),
                             QStringLiteral("invalid_name"));
    }
    return parentKey + trimmed + (folder ? QStringLiteral("/") : QString());
}

// Returns quietly for an accepted status and raises otherwise. The branches are ordered: the HTTP
// status for refused credentials wins over any code in the body, and the service's own code is
// used only when no earlier branch applies. A 503 with "SlowDown" thus becomes "rate_limited",
// while a 500 with "InternalError" keeps that code.
void S3ApiService::expectStatus(const S3HttpResponse &reply, const QSet<int> &accepted,
                                const QString &label, const std::optional<QString> &conflictCode)
{
    const int status = int(reply.statusCode);
    if (accepted.contains(status)) {
        return;
    }
    // Either may be absent; the reply to a HEAD request, for one, has no body, so only its status
    // counts.
    const std::optional<QString> code = s3FirstElementText(reply.bodyBytes, QStringLiteral("Code"));
    const std::optional<QString> message =
        s3FirstElementText(reply.bodyBytes, QStringLiteral("Message"));
    std::optional<QString> errorCode;
    if (status == 401 || status == 403) {
        errorCode = QStringLiteral("invalid_credentials");
    } else if (status == 404 || code == QLatin1String("NoSuchKey")) {
        errorCode = QStringLiteral("not_found");
    } else if (status == 409 || status == 412) {
        // What a failed condition means depends on the request, so the caller names it: a taken
        // name for creating writes, a stale revision for guarded ones. Callers that pass nothing
        // get an error without a code here.
        errorCode = conflictCode;
    } else if (status == 429 || code == QLatin1String("SlowDown")) {
        errorCode = QStringLiteral("rate_limited");
    } else if (status >= 300 && status <= 399) {
        errorCode = QStringLiteral("redirect");
    } else {
        errorCode = code;
    }
    QString text = QStringLiteral("The S3 ") + label + QStringLiteral(" request failed");
    if (message) {
        text += QStringLiteral(": ") + *message;
    }
    text += QStringLiteral(" (") + QString::number(status) + QStringLiteral(").");
    throw S3ApiException(text, errorCode, status, retryAfterOf(reply));
}

// Method, URI, headers and body must reach the transport exactly as they were signed, or the
// server rejects the signature; header changes therefore belong before this call. Parameters are
// taken by value because the coroutine may resume after the caller's own variables are gone.
QCoro::Task<S3HttpResponse> S3ApiService::send(S3Session session, QByteArray method, QUrl uri,
                                               QList<std::pair<QString, QString>> headers,
                                               std::optional<QByteArray> body,
                                               qint64 maximumResponseBytes)
{
    const S3Credential credential = s3DecodeCredential(session.accessToken);
    S3SignedRequest request = m_signer.sign(method, uri, headers, body, credential);
    // The local copy keeps the transport alive while the request is pending.
    const std::shared_ptr<S3HttpTransport> transport = m_transport;
    co_return co_await transport->send(std::move(uri), std::move(method),
                                       std::move(request.headers), maximumResponseBytes,
                                       std::move(body));
}

// Proves a credential by using it: the session is returned only after the workspace root could be
// listed. The access key ID is trimmed, but the secret is taken exactly as given, since altering
// it would break every signature.
QCoro::Task<S3Session> S3ApiService::connect(QString accessKeyId, QString secretAccessKey,
                                             std::optional<QString> sessionToken)
{
    S3Credential credential;
    credential.accessKeyId = mkTrim(accessKeyId);
    credential.secretAccessKey = secretAccessKey;
    if (credential.accessKeyId.isEmpty() || credential.secretAccessKey.isEmpty()) {
        throw S3ApiException(
            QStringLiteral("Enter the S3 access key ID and secret access key."),
            QStringLiteral("invalid_credentials"));
    }
    if (sessionToken) {
        const QString token = mkTrim(*sessionToken);
        // A blank token counts as none, so a form field left empty does not send an invalid
        // session token.
        if (!token.isEmpty()) {
            credential.sessionToken = token;
        }
    }
    const S3Session session = S3Session::forCredential(s3EncodeCredential(credential));
    const QString root = rootItemId();
    // The children are not needed; the call is there for the exception it raises when the
    // credential, bucket or region does not work.
    co_await listChildren(session, root);
    co_return session;
}

// Takes the stored text through connect() again, so a restored session passes the same checks and
// the same root listing as a new one.
QCoro::Task<S3Session> S3ApiService::restoreSession(QString credentialText)
{
    const S3Credential credential = s3DecodeCredential(credentialText);
    co_return co_await connect(credential.accessKeyId, credential.secretAccessKey,
                               credential.sessionToken);
}

// Lists the root first, so no identity is returned for a credential that cannot read the
// workspace.
QCoro::Task<S3Identity> S3ApiService::loadIdentity(S3Session session)
{
    const QString root = rootItemId();
    co_await listChildren(session, root);
    const S3Credential credential = s3DecodeCredential(session.accessToken);
    // Neither the secret nor the prefix is part of the seed. The id survives a new secret for the
    // same access key, and two prefixes of one bucket share it.
    const QString seed = endpointText() + u'|' + m_region + u'|' + m_bucket + u'|'
        + credential.accessKeyId;
    S3Identity identity;
    identity.id = mkBase64UrlUnpadded(
        QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256));
    identity.displayName = credential.accessKeyId;
    co_return identity;
}

QCoro::Task<S3Item> S3ApiService::loadRoot(S3Session session)
{
    const QString root = rootItemId();
    co_await listChildren(session, root);
    co_return folderItem(root, m_prefix.isEmpty() ? m_bucket : s3KeyName(m_prefix));
}

// Fetches one page of a ListObjectsV2 listing. With the delimiter S3 groups everything below the
// next "/" into one folder entry; without it every object at any depth is returned.
QCoro::Task<S3ListPage> S3ApiService::listPage(S3Session session, QString prefix, bool delimited,
                                               std::optional<int> maximumKeys,
                                               std::optional<QString> continuationToken)
{
    QList<std::pair<QString, QString>> query;
    query.append({QStringLiteral("list-type"), QStringLiteral("2")});
    if (delimited) {
        query.append({QStringLiteral("delimiter"), QStringLiteral("/")});
    }
    // Object keys may hold characters that XML cannot carry, so the server is asked to send them
    // URL-encoded.
    query.append({QStringLiteral("encoding-type"), QStringLiteral("url")});
    if (maximumKeys) {
        query.append({QStringLiteral("max-keys"), QString::number(*maximumKeys)});
    }
    query.append({QStringLiteral("prefix"), prefix});
    if (continuationToken) {
        query.append({QStringLiteral("continuation-token"), *continuationToken});
    }
    const QUrl uri = bucketUri(query);
    // Arguments are named variables here and in the methods below, for the reason given at
    // noHeaders().
    const QByteArray method("GET");
    const S3HttpResponse reply = co_await send(session, method, uri, noHeaders(), std::nullopt);
    expectStatus(reply, {200}, QStringLiteral("list"));
    S3ListPage page = s3ParseListPage(reply.bodyBytes);
    // The reply is the server's word: a key that leaves the prefix never becomes an item.
    for (const S3Item &item : page.items) {
        // One stray key fails the whole listing rather than being left out, so callers never work
        // on a silently shortened result.
        requireWithinRoot(item.key);
    }
    co_return page;
}

// Lists one level and follows the continuation tokens to the end. Items are collected by key, so
// one that turns up on two pages is returned once, with the later data.
QCoro::Task<QList<S3Item>> S3ApiService::listChildren(S3Session session, QString folderItemId)
{
    const QString key = s3FolderKey(keyForItemId(folderItemId));
    requireWithinRoot(key);
    S3ItemsByKey kept;
    MkCloudListingPages pages(QStringLiteral("S3"));
    std::optional<QString> token;
    do {
        const S3ListPage page = co_await listPage(session, key, true, std::nullopt, token);
        for (const S3Item &item : page.items) {
            if (item.key != key) {
                kept.insertOrAssign(item.key, item);
            }
        }
        token = page.continuationToken;
        if (token) {
            pages.follow<S3ApiException>(*token);
        }
    } while (token);
    co_return itemsOf(kept);
}

// The prefix is compared as text, so for a folder it must end in "/". The loop ends when no token
// is left, not when a page is empty.
QCoro::Task<QList<S3Item>> S3ApiService::listObjects(S3Session session, QString prefix,
                                                     std::optional<int> maximumKeys)
{
    requireWithinRoot(prefix);
    QList<S3Item> objects;
    MkCloudListingPages pages(QStringLiteral("S3"));
    std::optional<QString> token;
    do {
        const S3ListPage page = co_await listPage(session, prefix, false, maximumKeys, token);
        objects.append(page.items);
        // With a limit the first page is the whole answer, even if more follow. loadItem() uses
        // this with 1 to ask whether anything exists at all.
        if (maximumKeys) {
            break;
        }
        token = page.continuationToken;
        if (token) {
            pages.follow<S3ApiException>(*token);
        }
    } while (token);
    co_return objects;
}

// Derives the folder tree from flat keys. With the prefix "ws/", the object "ws/a/b/c.txt" first
// adds the folders "ws/a/" and "ws/a/b/" and then itself, so a parent always precedes its content.
QCoro::Task<QList<S3Item>> S3ApiService::listDescendants(S3Session session)
{
    const QString prefix = m_prefix;
    const QList<S3Item> objects = co_await listObjects(session, prefix);
    S3ItemsByKey result;
    for (const S3Item &object : objects) {
        if (object.key == prefix) {
            continue;
        }
        const QStringList segments = object.key.mid(prefix.size()).split(u'/');
        QString folder = prefix;
        for (qsizetype index = 0; index + 1 < segments.size(); ++index) {
            // A doubled slash yields no folder of its own: "ws/a//x" adds only "ws/a/", while the
            // object keeps its full key.
            if (segments.at(index).isEmpty()) {
                continue;
            }
            folder += segments.at(index) + u'/';
            if (!result.contains(folder)) {
                result.insertOrAssign(folder, folderItem(folder, segments.at(index)));
            }
        }
        // For a marker such as "ws/a/" the loop above has just added a synthetic folder under the
        // same key. Assigning replaces it with the real object, including its ETag if it has one.
        result.insertOrAssign(object.key, object);
    }
    co_return itemsOf(result);
}

// Builds the item from reply headers alone. nullopt is returned only for a 404 that the caller
// allowed; with allowNotFound false a missing object raises, which is why those callers
// dereference the result without a test.
QCoro::Task<std::optional<S3Item>> S3ApiService::head(S3Session session, QString key,
                                                      bool allowNotFound)
{
    const QUrl uri = objectUri(key);
    const QByteArray method("HEAD");
    const S3HttpResponse reply = co_await send(session, method, uri, noHeaders(), std::nullopt);
    if (reply.statusCode == 404 && allowNotFound) {
        co_return std::nullopt;
    }
    expectStatus(reply, {200}, QStringLiteral("metadata"));
    S3Item item;
    item.key = key;
    item.name = s3KeyName(key);
    item.isFolder = key.endsWith(u'/');
    item.eTag = trimmedHeader(reply, "etag");
    bool sized = false;
    const qint64 size = reply.headers.value(QStringLiteral("content-length")).toLongLong(&sized);
    // A missing or unreadable length leaves the size unset instead of reporting zero.
    if (sized) {
        item.size = size;
    }
    const QString modified = reply.headers.value(QStringLiteral("last-modified"));
    if (!modified.isEmpty()) {
        item.modifiedAt = mkParseHttpDate(modified);
    }
    item.contentType = trimmedHeader(reply, "content-type");
    co_return item;
}

QCoro::Task<S3Item> S3ApiService::loadItem(S3Session session, QString itemId)
{
    if (itemId == rootItemId()) {
        co_return co_await loadRoot(session);
    }
    requireWithinRoot(itemId);
    if (!itemId.endsWith(u'/')) {
        const std::optional<S3Item> item = co_await head(session, itemId, false);
        co_return *item;
    }
    if (std::optional<S3Item> marker = co_await head(session, itemId, true)) {
        co_return std::move(*marker);
    }
    const QList<S3Item> below = co_await listObjects(session, itemId, 1);
    if (below.isEmpty()) {
        throw S3ApiException(QStringLiteral("The S3 folder was not found."),
                             QStringLiteral("not_found"), 404);
    }
    co_return folderItem(itemId, s3KeyName(itemId));
}

// Common path of all uploads. The content type joins the headers before send(), so it is covered
// by the signing step. The reply is returned because createFolder() needs the ETag in it.
QCoro::Task<S3HttpResponse> S3ApiService::putObject(S3Session session, QString key,
                                                    QByteArray bytes, QString contentType,
                                                    QList<std::pair<QString, QString>> headers,
                                                    std::optional<QString> conflictCode)
{
    const QUrl uri = objectUri(key);
    headers.append({QStringLiteral("content-type"), contentType});
    const QByteArray method("PUT");
    const S3HttpResponse reply =
        co_await send(session, method, uri, std::move(headers), std::move(bytes));
    expectStatus(reply, {200}, QStringLiteral("upload"), conflictCode);
    co_return reply;
}

// The "if-none-match: *" condition lets the server write only if the key is free, which closes the
// gap a separate existence check would leave. It looks at the marker's key alone, so a folder
// known only through its content receives its marker here.
QCoro::Task<S3Item> S3ApiService::createFolder(S3Session session, QString name,
                                               QString parentItemId)
{
    const QString key = destinationKey(parentItemId, name, true);
    QList<std::pair<QString, QString>> headers;
    headers.append({QStringLiteral("if-none-match"), QStringLiteral("*")});
    const QString conflict = QStringLiteral("name_conflict");
    const S3HttpResponse reply =
        co_await putObject(session, key, QByteArray(), folderContentType(), headers, conflict);
    S3Item folder = folderItem(key, mkTrim(name));
    // The marker's own ETag, so that the next guarded write of this folder matches what a
    // later read of it returns.
    folder.eTag = trimmedHeader(reply, "etag");
    co_return folder;
}

// Writes only if the key is free, then reads the metadata back, because size, date and ETag are to
// come from the server.
QCoro::Task<S3Item> S3ApiService::createFile(S3Session session, QByteArray bytes,
                                             QString contentType, QString name,
                                             QString parentItemId)
{
    const QString key = destinationKey(parentItemId, name, false);
    QList<std::pair<QString, QString>> headers;
    headers.append({QStringLiteral("if-none-match"), QStringLiteral("*")});
    const QString conflict = QStringLiteral("name_conflict");
    co_await putObject(session, key, std::move(bytes), contentType, headers, conflict);
    const std::optional<S3Item> item = co_await head(session, key, false);
    co_return *item;
}

// The ETag is sent as it was received and must not be reformatted, quotes included. If the object
// has changed since, the server refuses the write and the caller gets "stale_revision".
QCoro::Task<S3Item> S3ApiService::replaceFileContent(S3Session session, QByteArray bytes,
                                                     QString contentType, QString expectedETag,
                                                     QString itemId)
{
    QList<std::pair<QString, QString>> headers;
    headers.append({QStringLiteral("if-match"), expectedETag});
    const QString conflict = QStringLiteral("stale_revision");
    co_await putObject(session, itemId, std::move(bytes), contentType, headers, conflict);
    const std::optional<S3Item> item = co_await head(session, itemId, false);
    co_return *item;
}

// The server copies within the bucket, so no content passes through the client. The source ETag,
// when known, ties the copy to the version that was listed or loaded, and the target key must
// still be free.
QCoro::Task<void> S3ApiService::copyObject(S3Session session, QString targetKey, S3Item source)
{
    const QUrl uri = objectUri(targetKey);
    QList<std::pair<QString, QString>> headers;
    headers.append({QStringLiteral("x-amz-copy-source"),
                    u'/' + m_bucket + u'/' + s3AwsPath(source.key)});
    if (source.eTag) {
        headers.append({QStringLiteral("x-amz-copy-source-if-match"), *source.eTag});
    }
    headers.append({QStringLiteral("if-none-match"), QStringLiteral("*")});
    const QByteArray method("PUT");
    const S3HttpResponse reply =
        co_await send(session, method, uri, std::move(headers), QByteArray());
    expectStatus(reply, {200}, QStringLiteral("copy"), QStringLiteral("name_conflict"));
    // S3 may fail a copy after it answered 200: the error then stands in the body.
    if (const std::optional<QString> code =
            s3FirstElementText(reply.bodyBytes, QStringLiteral("Code"))) {
        const std::optional<QString> message =
            s3FirstElementText(reply.bodyBytes, QStringLiteral("Message"));
        QString text = QStringLiteral("The S3 copy request failed");
        if (message) {
            text += QStringLiteral(": ") + *message;
        }
        text += u'.';
        // expectStatus() has already let the 200 pass, so the mapping of "SlowDown" is repeated
        // here; other codes are passed on as they came.
        throw S3ApiException(text,
                             *code == QLatin1String("SlowDown") ? QStringLiteral("rate_limited")
                                                                : *code,
                             int(reply.statusCode));
    }
}

// Returns the source objects that were copied, which is the list moveItem() deletes afterwards.
// Copies run one after another, and the first failure ends the run with the earlier copies left in
// place.
QCoro::Task<QList<S3Item>> S3ApiService::copyTree(S3Session session, S3Item source,
                                                  QString targetKey)
{
    // Checked before any request, since copying into itself would add keys under the prefix being
    // copied. "a/" to "a/b/" or to "a/" itself is refused; "a/" to "a-b/" is not.
    if (source.isFolder && targetKey.startsWith(source.key)) {
        throw S3ApiException(
            QStringLiteral("An S3 folder cannot be copied or moved inside itself."),
            QStringLiteral("name_conflict"));
    }
    QList<S3Item> objects;
    if (source.isFolder) {
        objects = co_await listObjects(session, source.key);
    } else {
        objects.append(source);
    }
    // Only a folder can get here, as a file always puts itself in the list. A new marker makes the
    // empty folder exist at the target.
    if (objects.isEmpty()) {
        QList<std::pair<QString, QString>> headers;
        headers.append({QStringLiteral("if-none-match"), QStringLiteral("*")});
        const QString conflict = QStringLiteral("name_conflict");
        co_await putObject(session, targetKey, QByteArray(), folderContentType(), headers,
                           conflict);
        co_return QList<S3Item>();
    }
    for (const S3Item &object : objects) {
        // Only the leading source key is exchanged: from "a/" to "b/", "a/x/y" becomes "b/x/y" and
        // the marker "a/" becomes "b/".
        const QString objectTarget =
            source.isFolder ? targetKey + object.key.mid(source.key.size()) : targetKey;
        co_await copyObject(session, objectTarget, object);
    }
    co_return objects;
}

// The source is loaded first because its kind decides whether the target key ends in "/". The last
// load returns the item as the server now holds it.
QCoro::Task<S3Item> S3ApiService::copyItem(S3Session session, QString destinationParentItemId,
                                           QString itemId, QString name)
{
    const S3Item source = co_await loadItem(session, itemId);
    const QString target = destinationKey(destinationParentItemId, name, source.isFolder);
    co_await copyTree(session, source, target);
    co_return co_await loadItem(session, target);
}

// S3 offers no rename here, so a move is a copy followed by a delete. Deleting starts only after
// every copy has succeeded, so a failed copy leaves the source complete.
QCoro::Task<S3Item> S3ApiService::moveItem(S3Session session, QString destinationParentItemId,
                                           std::optional<QString> expectedRevision,
                                           QString itemId, QString name)
{
    const S3Item source = co_await loadItem(session, itemId);
    // Without an expected revision the check is skipped. The error carries 412 to match what a
    // failed condition on the server would report.
    if (expectedRevision && *expectedRevision != source.revisionToken()) {
        throw S3ApiException(QStringLiteral("The S3 item changed before it could be moved."),
                             QStringLiteral("stale_revision"), 412);
    }
    const QString target = destinationKey(destinationParentItemId, name, source.isFolder);
    const QList<S3Item> copied = co_await copyTree(session, source, target);
    // Deletes exactly what was copied rather than listing again, so an object added to the source
    // in the meantime is not lost.
    co_await deleteObjects(session, copied);
    co_return co_await loadItem(session, target);
}

// A folder is expanded into all objects below it, its marker included. The revision check covers
// the item itself; each object is then guarded by its own ETag in deleteObject().
QCoro::Task<void> S3ApiService::deleteItem(S3Session session,
                                           std::optional<QString> expectedRevision,
                                           QString itemId)
{
    const S3Item item = co_await loadItem(session, itemId);
    if (expectedRevision && *expectedRevision != item.revisionToken()) {
        throw S3ApiException(QStringLiteral("The S3 item changed before it could be deleted."),
                             QStringLiteral("stale_revision"), 412);
    }
    QList<S3Item> objects;
    if (item.isFolder) {
        objects = co_await listObjects(session, item.key);
    } else {
        objects.append(item);
    }
    co_await deleteObjects(session, objects);
}

// Relies on S3 listing keys in ascending order, where "a/" precedes "a/x". If a delete fails
// halfway, the folder's marker is still there and the folder can be found and deleted again.
QCoro::Task<void> S3ApiService::deleteObjects(S3Session session, QList<S3Item> objects)
{
    // Last first: every marker goes after the keys below it, the folder's own marker last.
    for (qsizetype index = objects.size() - 1; index >= 0; --index) {
        const S3Item &object = objects.at(index);
        co_await deleteObject(session, object.eTag, object.key);
    }
}

// Deletes only the known version when an ETag is given; a changed object then surfaces as
// "stale_revision". Without an ETag the delete is unconditional.
QCoro::Task<void> S3ApiService::deleteObject(S3Session session, std::optional<QString> eTag,
                                             QString key)
{
    const QUrl uri = objectUri(key);
    QList<std::pair<QString, QString>> headers;
    if (eTag) {
        headers.append({QStringLiteral("if-match"), *eTag});
    }
    const QByteArray method("DELETE");
    const S3HttpResponse reply =
        co_await send(session, method, uri, std::move(headers), std::nullopt);
    expectStatus(reply, {204}, QStringLiteral("delete"), QStringLiteral("stale_revision"));
}

// Two limits are at work. With a maximum of 1000 bytes the transport may read up to 65536, so a
// 200 reply of 5000 bytes arrives and is refused only by the size check at the end. From 64 KiB
// upwards both limits are the same.
QCoro::Task<QByteArray> S3ApiService::downloadFile(S3Session session, QString itemId,
                                                   qint64 maximumBytes)
{
    requireWithinRoot(itemId);
    const QUrl uri = objectUri(itemId);
    const QByteArray method("GET");
    // An error reply is read up to a small allowance beyond the caller's limit, so that a missing
    // object reads as missing rather than as too large.
    const qint64 readLimit =
        maximumBytes < 0 ? maximumBytes : std::max(maximumBytes, kErrorReplyAllowance);
    S3HttpResponse reply = co_await send(session, method, uri, noHeaders(), std::nullopt, readLimit);
    expectStatus(reply, {200}, QStringLiteral("download"));
    // Must come after expectStatus(), so that a long error reply is reported as its own error and
    // not as an oversized file.
    if (reply.bodyBytes.size() > maximumBytes) {
        throw mkCloudResponseTooLarge(maximumBytes);
    }
    co_return std::move(reply.bodyBytes);
}

// Asks for the bucket's headers only, which is cheaper than the root listing in connect(). It says
// nothing about the prefix.
QCoro::Task<void> S3ApiService::checkReachability(S3Session session)
{
    const QUrl uri = bucketUri();
    const QByteArray method("HEAD");
    const S3HttpResponse reply = co_await send(session, method, uri, noHeaders(), std::nullopt);
    expectStatus(reply, {200}, QStringLiteral("bucket metadata"));
}
