/*
 * Signs in to Dropbox with OAuth and PKCE and carries out its file calls over HTTP. JSON calls go
 * through postJson to the API host, while uploads and downloads go to the content host with their
 * arguments in a header. Each reply passes dropboxThrowForResponse before its body is used, so a
 * refused call surfaces as a DropboxApiException. The session comes in with each call and its
 * expiry is not checked here, so callers must refresh it in time. A change cursor returned by one
 * listing is the starting point of the next.
 */
#include "cloud/providers/dropbox/dropbox_api_service.h"

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QUrlQuery>

#include <algorithm>

namespace {

// 16 MiB, the cap given to the transport for JSON replies, including those to an upload.
constexpr qint64 kDropboxReplyCap = 16'777'216;
// Four hours, used when a token reply does not state its lifetime.
constexpr qint64 kDropboxDefaultTokenSeconds = 14'400;
constexpr qint64 kDropboxErrorReplyCap = 65'536;

// For failures found by the checks here, where there is no HTTP error status or retry delay to
// pass on.
[[noreturn]] void dropboxFail(const QString &message, std::optional<QString> code = std::nullopt)
{
    throw DropboxApiException(message, std::move(code));
}

// Absent text becomes empty, so checks of required fields need only isEmpty.
QString dropboxText(const MkJson &object, const char *key)
{
    return mkCloudJsonText(object, key).value_or(QString());
}

// A reply that is valid JSON but not an object is refused as well, since callers look members up
// by name. The exception is the type that dropboxThrowForResponse catches for unreadable error
// bodies.
MkJson dropboxDecodeObject(const DropboxHttpResponse &reply)
{
    MkJson value = mkJsonParse(reply.text().toUtf8(), QStringLiteral("Dropbox reply"));
    if (!value.is_object()) {
        throw MkFormatException(QStringLiteral("Dropbox returned invalid JSON."));
    }
    return value;
}

// Reads only the form in whole seconds: "120" gives 120,000 ms. The date form of the header, or
// any other text, gives none.
std::optional<std::chrono::milliseconds> dropboxRetryAfter(const DropboxHttpResponse &reply)
{
    const QString text = mkTrim(reply.headers.value(QStringLiteral("retry-after")));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar character : text) {
        // isDigit also accepts the digits of other scripts, so the second test narrows it to
        // ASCII.
        if (!character.isDigit() || character.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    return ok ? std::optional<std::chrono::milliseconds>(std::chrono::seconds(seconds))
              : std::nullopt;
}

// The structured error is more exact than the summary and is tried first. An "error" with tag
// "path" and an inner tag "not_found" gives "not_found", while the summary "path/not_found/.."
// alone would give just "path". With neither there is no code.
std::optional<QString> dropboxErrorCode(const MkJson &object, const std::optional<QString> &summary)
{
    if (const MkJson *error = object.is_object() && object.contains("error")
                                   && object["error"].is_object()
                               ? &object["error"]
                               : nullptr) {
        const QString tag = dropboxText(*error, ".tag");
        if (!tag.isEmpty()) {
            // These tags only say which argument failed; the reason is the tag of the nested
            // object of the same name. When that object or its tag is missing, the outer tag is
            // returned.
            if (tag == QLatin1String("path") || tag == QLatin1String("from_lookup")
                || tag == QLatin1String("to")) {
                const std::string key = tag.toStdString();
                const auto inner = error->find(key);
                if (inner != error->end() && inner->is_object()) {
                    const auto innerTag = inner->find(".tag");
                    if (innerTag != inner->end() && innerTag->is_string()) {
                        return QString::fromStdString(innerTag->get<std::string>());
                    }
                }
            }
            return tag;
        }
    }
    if (!summary) {
        return std::nullopt;
    }
    // A summary without a slash is used whole.
    const qsizetype slash = summary->indexOf(QLatin1Char('/'));
    return slash >= 0 ? summary->left(slash) : *summary;
}

// Returns for a 2xx status and throws for any other. Call it before decoding a reply, because an
// error body need not be JSON and a decoding error would hide the status.
void dropboxThrowForResponse(const DropboxHttpResponse &reply, const QString &fallback)
{
    const qint64 status = reply.statusCode;
    if (status >= 200 && status <= 299) {
        return;
    }
    MkJson object = MkJson::object();
    // An error body that cannot be decoded is treated as an empty object. The message is then
    // built from the fallback, for example "Dropbox upload failed. (502)", and the status still
    // reaches the caller.
    try {
        object = dropboxDecodeObject(reply);
    } catch (const MkFormatException &) {
        object = MkJson::object();
    }
    std::optional<QString> summary = mkCloudJsonText(object, "error_summary");
    // File calls describe a failure in "error_summary", the token endpoint in the OAuth member
    // "error_description".
    if (!summary) {
        summary = mkCloudJsonText(object, "error_description");
    }
    // A structured "error" is read for its tag below; only a text one is a summary.
    if (!summary && object.contains("error") && object["error"].is_string()) {
        summary = QString::fromStdString(object["error"].get<std::string>());
    }
    const QString message = summary ? *summary
                                    : fallback + QStringLiteral(" (") + QString::number(status)
            + QStringLiteral(")");
    throw DropboxApiException(message, dropboxErrorCode(object, summary), int(status),
                              dropboxRetryAfter(reply));
}

// A reply can be well formed and still name no usable item. A deleted entry is refused along with
// one lacking an id or name, so that callers never take a deletion marker for a live item.
DropboxItem dropboxRequiredItem(const MkJson &object, const QString &message)
{
    DropboxItem item = DropboxItem::fromJson(object);
    if (item.id.isEmpty() || item.name.isEmpty() || item.isDeleted) {
        dropboxFail(message);
    }
    return item;
}

QMap<QString, QString> dropboxBearer(const DropboxSession &session)
{
    return {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + session.accessToken}};
}

QUrl dropboxEndpoint(const QString &base, const char *path)
{
    return QUrl(base + QString::fromLatin1(path));
}

} // namespace

QString DropboxApiServiceOptions::defaultApiBase()
{
    return MkCloudProviderBuildSettings::build().dropboxApiBase;
}

QString DropboxApiServiceOptions::defaultContentBase()
{
    return MkCloudProviderBuildSettings::build().dropboxContentBase;
}

QString DropboxApiServiceOptions::defaultAuthorizationUrl()
{
    return MkCloudProviderBuildSettings::build().dropboxAuthorizationUrl;
}

QString DropboxApiServiceOptions::defaultTokenUrl()
{
    return MkCloudProviderBuildSettings::build().dropboxTokenUrl;
}

// The transport is built from m_options, not from the parameter, which has been moved from by
// then. Members are initialised in declaration order, so m_options must stay declared before
// m_transport. A transport given in the options replaces the real HTTP one, and either is wrapped
// with the request runner.
DropboxApiService::DropboxApiService(QString clientId, DropboxApiServiceOptions options)
    : m_clientId(std::move(clientId)), m_options(std::move(options)),
      m_transport(coordinateDropboxTransport(
          m_options.transport ? m_options.transport
                              : std::make_shared<DropboxIoHttpTransport>(mkNewProviderHttpClient()),
          m_options.requestRunner))
{
}

// A client id of spaces alone counts as not configured.
bool DropboxApiService::isConfigured() const
{
    return !mkTrim(m_clientId).isEmpty();
}

QByteArray DropboxApiService::apiArgument(const MkJson &value)
{
    const QString text = QString::fromUtf8(mkJsonCompact(value));
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar unit : text) {
        // The limit is 0x7E rather than 0x7F so that the DEL control character is escaped too.
        if (unit.unicode() > 0x7E) {
            ascii += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
        } else {
            ascii += char(unit.unicode());
        }
    }
    return ascii;
}

// A plus sign in the text has already become "%2B" when spaces are turned into "+", so the two
// stay distinct: "a b+c" gives "a+b%2Bc".
QString DropboxApiService::formEncode(const QString &text)
{
    return mkRfc3986Encode(text).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

DropboxAuthorizationRequest
DropboxApiService::createAuthorizationRequest(const QUrl &redirectUri) const
{
    if (!isConfigured()) {
        dropboxFail(QStringLiteral("Dropbox support is not configured for this build."));
    }
    DropboxAuthorizationRequest request;
    request.redirectUri = redirectUri;
    // The verifier and the state go back to the caller, who must keep the request until the
    // callback arrives: the exchange compares the state and sends the verifier. The URL carries
    // only the challenge derived from the verifier.
    request.codeVerifier = mkCloudRandomUrlSafeValue(48);
    request.state = mkCloudRandomUrlSafeValue(24);
    const QList<std::pair<QString, QString>> parameters {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
        {QStringLiteral("token_access_type"), QStringLiteral("offline")},
        {QStringLiteral("code_challenge"), mkCloudPkceChallenge(request.codeVerifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), request.state}};
    QStringList pairs;
    for (const auto &[key, value] : parameters) {
        pairs.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    }
    // The pairs are already percent-encoded, so the URL is read as encoded text; treating it as
    // plain text could change the escapes.
    request.authorizationUri = QUrl::fromEncoded(
        (m_options.authorizationUrl + QLatin1Char('?') + pairs.join(QLatin1Char('&'))).toUtf8(),
        QUrl::StrictMode);
    return request;
}

// Second step of the sign-in, given the request made by createAuthorizationRequest. Arguments are
// taken by value here and in the other coroutines because they must survive each suspension. The
// task does not keep the service alive, so the service must outlast it.
QCoro::Task<DropboxSession>
DropboxApiService::exchangeAuthorizationCallback(QUrl callbackUri,
                                                 DropboxAuthorizationRequest request) const
{
    const QUrlQuery query(callbackUri);
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    // The state is checked before anything else, so neither an error text nor a code is taken from
    // a callback that belongs to another request. A callback without a state fails even if the
    // expected one were empty.
    if (!query.hasQueryItem(QStringLiteral("state")) || value("state") != request.state) {
        dropboxFail(QStringLiteral("Dropbox sign-in returned an invalid state value."));
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString message = query.hasQueryItem(QStringLiteral("error_description"))
            ? value("error_description")
            : QStringLiteral("Dropbox sign-in was cancelled.");
        dropboxFail(message, value("error"));
    }
    // A missing and an empty code both read as empty text and end in the same error.
    const QString code = value("code");
    if (code.isEmpty()) {
        dropboxFail(QStringLiteral("Dropbox sign-in did not return an authorization code."));
    }
    QList<std::pair<QString, QString>> fields;
    fields.append({QStringLiteral("code"), code});
    fields.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    fields.append({QStringLiteral("client_id"), m_clientId});
    // OAuth requires the same redirect address as in the authorization request, so it is encoded
    // in the same way as there.
    fields.append({QStringLiteral("redirect_uri"), request.redirectUri.toString(QUrl::FullyEncoded)});
    fields.append({QStringLiteral("code_verifier"), request.codeVerifier});
    co_return co_await tokenRequest(std::move(fields));
}

// A refresh reply may carry no new refresh token. The returned session then has none, and the
// caller must go on using the one passed in here.
QCoro::Task<DropboxSession> DropboxApiService::refreshSession(QString refreshToken) const
{
    QList<std::pair<QString, QString>> fields;
    fields.append({QStringLiteral("refresh_token"), refreshToken});
    fields.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    fields.append({QStringLiteral("client_id"), m_clientId});
    co_return co_await tokenRequest(std::move(fields));
}

// Common end of sign-in and refresh, which differ only in their form fields. No client secret is
// sent; the sign-in is tied to its request by the PKCE verifier instead.
QCoro::Task<DropboxSession>
DropboxApiService::tokenRequest(QList<std::pair<QString, QString>> fields) const
{
    QStringList pairs;
    for (const auto &[key, value] : fields) {
        pairs.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    }
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("content-type"),
                   QStringLiteral("application/x-www-form-urlencoded"));
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    const DropboxHttpResponse reply = co_await m_transport->send(
        QUrl(m_options.tokenUrl), headers, kDropboxReplyCap, pairs.join(QLatin1Char('&')).toUtf8());
    dropboxThrowForResponse(reply, QStringLiteral("Dropbox token exchange failed."));
    const MkJson object = dropboxDecodeObject(reply);
    DropboxSession session;
    session.accessToken = dropboxText(object, "access_token");
    if (session.accessToken.isEmpty()) {
        dropboxFail(QStringLiteral("Dropbox did not return an access token."));
    }
    const qint64 seconds =
        mkCloudJsonWholeNumber(object, "expires_in").value_or(kDropboxDefaultTokenSeconds);
    // The lifetime counts from the arrival of the reply. Without "expires_in", a reply at 12:00
    // gives an expiry at 16:00.
    session.expiresAt = m_options.clock->now().addSeconds(seconds);
    session.refreshToken = mkCloudJsonText(object, "refresh_token");
    co_return session;
}

// The endpoint is appended to the base as it stands, so it needs its leading slash. The result is
// a JSON object, never another kind of value, so callers can look members up directly.
QCoro::Task<MkJson> DropboxApiService::postJson(DropboxSession session, QString endpoint,
                                                MkJson body) const
{
    QMap<QString, QString> headers = dropboxBearer(session);
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
    const DropboxHttpResponse reply = co_await m_transport->send(
        QUrl(m_options.apiBase + endpoint), headers, kDropboxReplyCap, mkJsonCompact(body));
    dropboxThrowForResponse(reply, QStringLiteral("Dropbox request failed."));
    co_return dropboxDecodeObject(reply);
}

QCoro::Task<DropboxIdentity> DropboxApiService::loadIdentity(DropboxSession session) const
{
    const MkJson object =
        co_await postJson(session, QStringLiteral("/users/get_current_account"), MkJson::object());
    DropboxIdentity identity;
    identity.accountId = dropboxText(object, "account_id");
    const MkJson *rootInfo = mkCloudJsonObject(object, "root_info");
    // An account without "root_info" is refused, because the root namespace is read from it below.
    if (identity.accountId.isEmpty() || !rootInfo) {
        dropboxFail(QStringLiteral("Dropbox did not return the signed-in account."));
    }
    if (object.contains("name") && object["name"].is_object()) {
        identity.displayName = dropboxText(object["name"], "display_name");
    } else {
        identity.displayName = dropboxText(object, "email");
    }
    identity.rootNamespaceId = dropboxText(*rootInfo, "root_namespace_id");
    co_return identity;
}

// Returns the whole listing, not one page: the first reply is handed to collectListFolder, which
// fetches the rest.
QCoro::Task<DropboxListResult> DropboxApiService::listFolder(DropboxSession session,
                                                             bool includeDeleted, QString path,
                                                             bool recursive) const
{
    MkJson body = MkJson::object();
    body["path"] = path.toStdString();
    body["recursive"] = recursive;
    body["include_deleted"] = includeDeleted;
    body["include_non_downloadable_files"] = false;
    // This bounds one page, not the listing as a whole.
    body["limit"] = 2000;
    MkJson first = co_await postJson(session, QStringLiteral("/files/list_folder"), body);
    co_return co_await collectListFolder(session, std::move(first));
}

QCoro::Task<DropboxListResult> DropboxApiService::continueListFolder(DropboxSession session,
                                                                     QString cursor) const
{
    MkJson body = MkJson::object();
    body["cursor"] = cursor.toStdString();
    MkJson first = co_await postJson(session, QStringLiteral("/files/list_folder/continue"), body);
    // The starting cursor is passed along so that the page tracker knows it has already been
    // followed.
    co_return co_await collectListFolder(session, std::move(first), cursor);
}

// Appends the entries of the first page and requests further ones until "has_more" is no longer
// true. A null followed means the listing did not start from a cursor.
QCoro::Task<DropboxListResult> DropboxApiService::collectListFolder(DropboxSession session,
                                                                    MkJson first,
                                                                    QString followed) const
{
    DropboxListResult result;
    MkCloudListingPages pages(QStringLiteral("Dropbox"));
    if (!followed.isNull()) {
        pages.follow<DropboxApiException>(followed);
    }
    MkJson page = std::move(first);
    for (;;) {
        if (const MkJson *entries = page.is_object() && page.contains("entries")
                    && page["entries"].is_array()
                ? &page["entries"]
                : nullptr) {
            for (const MkJson &entry : *entries) {
                // Array elements that are not objects are skipped rather than failing the listing.
                if (entry.is_object()) {
                    result.entries.append(DropboxItem::fromJson(entry));
                }
            }
        }
        // Each page's cursor replaces the one before, so the caller ends up with the last, from
        // which later changes can be read. A page without one leaves the previous cursor in place.
        if (const std::optional<QString> cursor = mkCloudJsonText(page, "cursor")) {
            result.cursor = *cursor;
        }
        const auto hasMore = page.find("has_more");
        // A missing or non-boolean "has_more" counts as the end of the listing, so an odd reply
        // cannot keep the loop going.
        if (hasMore == page.end() || !hasMore->is_boolean() || !hasMore->get<bool>()) {
            co_return result;
        }
        // The tracker is told of the cursor before the request is sent, so it sees them in the
        // order in which they are followed.
        pages.follow<DropboxApiException>(result.cursor);
        MkJson body = MkJson::object();
        body["cursor"] = result.cursor.toStdString();
        page = co_await postJson(session, QStringLiteral("/files/list_folder/continue"), body);
    }
}

QCoro::Task<DropboxListResult> DropboxApiService::listChildren(DropboxSession session,
                                                               QString path) const
{
    DropboxListResult listed = co_await listFolder(session, false, path, false);
    // Deleted entries were not asked for; filtering again makes their absence hold whatever the
    // reply contains.
    listed.entries.removeIf([](const DropboxItem &item) { return item.isDeleted; });
    co_return listed;
}

QCoro::Task<DropboxItem> DropboxApiService::loadItem(DropboxSession session, QString path) const
{
    MkJson body = MkJson::object();
    body["path"] = path.toStdString();
    body["include_deleted"] = false;
    const MkJson reply = co_await postJson(session, QStringLiteral("/files/get_metadata"), body);
    co_return dropboxRequiredItem(reply, QStringLiteral("Dropbox did not return the requested item."));
}

// Shared by copy and move, which differ only in the endpoint. With "autorename" off, an occupied
// target is reported as a conflict instead of the item landing under another name.
QCoro::Task<DropboxItem> DropboxApiService::relocate(DropboxSession session, QString endpoint,
                                                     QString fromPath, QString toPath) const
{
    MkJson body = MkJson::object();
    body["from_path"] = fromPath.toStdString();
    body["to_path"] = toPath.toStdString();
    body["allow_shared_folder"] = true;
    body["autorename"] = false;
    body["allow_ownership_transfer"] = false;
    const MkJson reply = co_await postJson(session, endpoint, body);
    const MkJson *metadata = mkCloudJsonObject(reply, "metadata");
    // Without metadata there is no finished item to return. The code "async_job" lets callers tell
    // this case from a refusal, which carries the code from Dropbox's error reply.
    if (!metadata) {
        dropboxFail(QStringLiteral("Dropbox did not complete the file operation."),
                    QStringLiteral("async_job"));
    }
    co_return dropboxRequiredItem(*metadata,
                                  QStringLiteral("Dropbox did not return the transferred item."));
}

QCoro::Task<DropboxItem> DropboxApiService::copyItem(DropboxSession session, QString fromPath,
                                                     QString toPath) const
{
    co_return co_await relocate(session, QStringLiteral("/files/copy_v2"), fromPath, toPath);
}

QCoro::Task<DropboxItem> DropboxApiService::moveItem(DropboxSession session, QString fromPath,
                                                     QString toPath) const
{
    co_return co_await relocate(session, QStringLiteral("/files/move_v2"), fromPath, toPath);
}

QCoro::Task<void> DropboxApiService::deleteItem(DropboxSession session,
                                                std::optional<QString> expectedRevision,
                                                QString path) const
{
    MkJson body = MkJson::object();
    body["path"] = path.toStdString();
    // With a revision, Dropbox deletes the file only if that is still its latest one, so a newer
    // edit is not lost. Without it, whatever is at the path is deleted.
    if (expectedRevision) {
        body["parent_rev"] = expectedRevision->toStdString();
    }
    co_await postJson(session, QStringLiteral("/files/delete_v2"), body);
}

QCoro::Task<DropboxItem> DropboxApiService::createFolder(DropboxSession session,
                                                         QString path) const
{
    MkJson body = MkJson::object();
    body["path"] = path.toStdString();
    // An existing entry at the path is to give an error, not a second folder under a changed name.
    body["autorename"] = false;
    const MkJson reply = co_await postJson(session, QStringLiteral("/files/create_folder_v2"), body);
    const QString message = QStringLiteral("Dropbox did not return the created folder.");
    const MkJson *metadata = mkCloudJsonObject(reply, "metadata");
    if (!metadata) {
        dropboxFail(message);
    }
    co_return dropboxRequiredItem(*metadata, message);
}

// The caller supplies the write mode as ready JSON and so decides between adding a file,
// overwriting it and updating a known revision. The bytes are sent in a single request.
QCoro::Task<DropboxItem> DropboxApiService::uploadFile(DropboxSession session, QByteArray bytes,
                                                       MkJson mode, QString path) const
{
    MkJson argument = MkJson::object();
    argument["path"] = path.toStdString();
    argument["mode"] = std::move(mode);
    // No renaming together with strict conflicts makes Dropbox refuse a write that does not fit
    // the mode, even when the content is the same. "mute" keeps users' clients from showing a
    // notification for the change.
    argument["autorename"] = false;
    argument["mute"] = true;
    argument["strict_conflict"] = true;
    QMap<QString, QString> headers = dropboxBearer(session);
    headers.insert(QStringLiteral("content-type"), QStringLiteral("application/octet-stream"));
    headers.insert(QStringLiteral("Dropbox-API-Arg"), QString::fromLatin1(apiArgument(argument)));
    const DropboxHttpResponse reply =
        co_await m_transport->send(dropboxEndpoint(m_options.contentBase, "/files/upload"), headers,
                                   kDropboxReplyCap, std::move(bytes));
    dropboxThrowForResponse(reply, QStringLiteral("Dropbox upload failed."));
    co_return dropboxRequiredItem(dropboxDecodeObject(reply),
                                  QStringLiteral("Dropbox did not return the uploaded file."));
}

// The status is checked before the size. With maximumBytes at 1,000 the transport may read 65,536
// bytes, so an error reply of 2,000 bytes is still decoded, while a successful body of 2,000 bytes
// is refused as too large.
QCoro::Task<QByteArray> DropboxApiService::downloadFile(DropboxSession session, QString path,
                                                        qint64 maximumBytes) const
{
    MkJson argument = MkJson::object();
    argument["path"] = path.toStdString();
    QMap<QString, QString> headers = dropboxBearer(session);
    headers.insert(QStringLiteral("Dropbox-API-Arg"), QString::fromLatin1(apiArgument(argument)));
    // The error reply of a missing file is larger than a small file may be, and must still be
    // read as the error it is, so the file's own cap is applied to a successful body only.
    const DropboxHttpResponse reply = co_await m_transport->send(
        dropboxEndpoint(m_options.contentBase, "/files/download"), headers,
        std::max(maximumBytes, kDropboxErrorReplyCap), std::nullopt);
    dropboxThrowForResponse(reply, QStringLiteral("Dropbox download failed."));
    if (reply.bodyBytes.size() > maximumBytes) {
        throw mkCloudResponseTooLarge(maximumBytes);
    }
    co_return reply.bodyBytes;
}

// Has three modes. latest gives only a cursor for the present state, with no entries, and wins
// over a given cursor. A non-empty cursor gives the changes since it was issued; rootPath is then
// unused, because the cursor stands for the listing it came from. Otherwise the full tree is
// listed, deletions included.
QCoro::Task<DropboxListResult> DropboxApiService::loadChanges(DropboxSession session,
                                                              std::optional<QString> cursor,
                                                              bool latest, QString rootPath) const
{
    if (latest) {
        // These options match the full listing at the end of this method. A cursor keeps the
        // options it was made with, so changing one side alone would make later changes differ by
        // how the cursor was obtained.
        MkJson body = MkJson::object();
        body["path"] = rootPath.toStdString();
        body["recursive"] = true;
        body["include_deleted"] = true;
        body["include_non_downloadable_files"] = false;
        const MkJson reply = co_await postJson(
            session, QStringLiteral("/files/list_folder/get_latest_cursor"), body);
        DropboxListResult result;
        result.cursor = dropboxText(reply, "cursor");
        // An empty cursor must not be handed out: the next call would take it for none and list
        // the whole tree again.
        if (result.cursor.isEmpty()) {
            dropboxFail(QStringLiteral("Dropbox did not return a change cursor."));
        }
        co_return result;
    }
    if (cursor && !cursor->isEmpty()) {
        co_return co_await continueListFolder(session, *cursor);
    }
    co_return co_await listFolder(session, true, rootPath, true);
}
