/*
 * Talks to the Google Drive REST API: it signs a user in, renews sessions, and lists, copies,
 * moves, creates, uploads, downloads and deletes files. File calls share one path: build a query,
 * send it through authorized, let throwForResponse turn a reply outside 2xx into an exception,
 * then read the body. The service stores no session, so the caller passes one into each call and
 * renews it with refreshSession. createAuthorizationRequest comes before
 * exchangeAuthorizationCallback, which needs the state and code verifier it made.
 */
#include "cloud/providers/google_drive/google_drive_api_service.h"

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QUrlQuery>

#include <cmath>

namespace {

// Byte limit given to the transport for token replies: 16 * 1024 * 1024.
constexpr qint64 kGoogleDriveReplyCap = 16'777'216;

// Drive returns only the members asked for, so requests that yield items share this list. Without
// id or name here, requiredItem would throw and listChildren would skip every file.
const char *const kGoogleDriveFields =
    "id,name,mimeType,parents,trashed,version,headRevisionId,md5Checksum,size,modifiedTime,"
    "webViewLink,driveId,resourceKey,capabilities";

using GoogleDriveQuery = QList<std::pair<QString, QString>>;

QString googleDriveFields()
{
    return QString::fromLatin1(kGoogleDriveFields);
}

// Form encoding: unreserved characters stay, a space becomes "+", every other UTF-8 byte is
// percent-encoded.
QByteArray googleDriveFormEncode(const QString &text)
{
    // The space is first left alone so that it can become "+" afterwards. A real plus has by then
    // turned into "%2B", which keeps the two apart: "a b+c" gives "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArray(" "));
    encoded.replace(' ', '+');
    return encoded;
}

// Keeps the pairs in the order given and allows a key to repeat. The result serves both as a URL
// query and as the body of a token request.
QByteArray googleDriveFormFields(const GoogleDriveQuery &fields)
{
    QByteArray joined;
    for (const auto &[key, value] : fields) {
        if (!joined.isEmpty()) {
            joined += '&';
        }
        joined += googleDriveFormEncode(key) + '=' + googleDriveFormEncode(value);
    }
    return joined;
}

// Only the query is encoded here. The base and path are joined as they are, so the caller must
// encode variable parts of the path first.
QUrl googleDriveUrl(const QString &base, const QString &path, const GoogleDriveQuery &query)
{
    QByteArray text = base.toUtf8() + path.toUtf8();
    if (!query.isEmpty()) {
        text += '?' + googleDriveFormFields(query);
    }
    // The text is already encoded, so it is parsed without a second encoding. In strict mode
    // malformed text gives an invalid QUrl instead of a repaired one.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// File ids enter a path through here because googleDriveUrl does not encode the path it is given.
QString googleDriveIdSegment(const QString &id)
{
    return mkRfc3986Encode(id);
}

// Reads only the form of Retry-After that gives a number of seconds: "120" gives two minutes and
// "0" a zero delay. The date form starts with a weekday and gives no value, as does a fraction
// such as "1.5".
std::optional<std::chrono::milliseconds> googleDriveRetryAfter(const GoogleDriveHttpResponse &reply)
{
    // QMap keys are case-sensitive, so the lookup depends on reply headers being stored under
    // lower-case names.
    const QString text = mkTrim(reply.headers.value(QStringLiteral("retry-after")));
    // The first character is tested because toLongLong would also accept a leading sign.
    if (text.isEmpty() || !text.at(0).isDigit()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// Built outside co_await expressions: GCC 12 cannot keep an initializer list across one.
QMap<QString, QString> googleDriveJsonHeaders()
{
    return {{QStringLiteral("content-type"), QStringLiteral("application/json")}};
}

QMap<QString, QString> googleDriveContentType(const QString &value)
{
    return {{QStringLiteral("content-type"), value}};
}

// Redirect replies that reach this point count as failures too.
bool googleDriveSucceeded(const GoogleDriveHttpResponse &reply)
{
    return reply.statusCode >= 200 && reply.statusCode <= 299;
}

// Builds a JSON object from string members by walking the order list. That list decides what is
// sent: a member not named in it is dropped, and a named one missing from the map is written from
// an empty QString.
MkJson googleDriveJsonBody(const QMap<QString, QString> &members, const QStringList &order,
                           const std::optional<QString> &parent)
{
    MkJson body = MkJson::object();
    for (const QString &key : order) {
        // The key "parents" is special. Its value comes from the parent argument, not from the
        // map, and is wrapped in an array of one element. Callers that must not send a parent
        // leave the key out of the order list.
        if (key == QLatin1String("parents")) {
            MkJson parents = MkJson::array();
            parents.push_back(mkJsonFromString(parent.value_or(QString())));
            body["parents"] = parents;
        } else {
            body[key.toStdString()] = mkJsonFromString(members.value(key));
        }
    }
    return body;
}

} // namespace

std::shared_ptr<GoogleDriveHttpTransport>
coordinateGoogleDriveTransport(std::shared_ptr<GoogleDriveHttpTransport> transport,
                               const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    return mkCoordinateProviderTransport(std::move(transport), requestRunner);
}

QString GoogleDriveApiServiceOptions::defaultApiBase()
{
    return MkCloudProviderBuildSettings::build().googleDriveApiBase;
}

QString GoogleDriveApiServiceOptions::defaultUploadBase()
{
    return MkCloudProviderBuildSettings::build().googleDriveUploadBase;
}

GoogleDriveApiService::GoogleDriveApiService(QString clientId, QString clientSecret,
                                             GoogleDriveApiServiceOptions options)
    : m_clientId(std::move(clientId)), m_clientSecret(std::move(clientSecret)),
      m_options(std::move(options))
{
    // A transport supplied in the options is used as it is, and the request runner is then not
    // applied to it. Only the default transport built here goes through
    // coordinateGoogleDriveTransport.
    m_transport = m_options.transport
        ? m_options.transport
        : coordinateGoogleDriveTransport(
              std::make_shared<GoogleDriveIoHttpTransport>(mkNewProviderHttpClient()),
              m_options.requestRunner);
}

// Looks at the client id alone, since the secret is optional and is left out of token requests
// when empty.
bool GoogleDriveApiService::isConfigured() const
{
    return !mkTrim(m_clientId).isEmpty();
}

QString GoogleDriveApiService::childrenQuery(const QString &parentId)
{
    QString escaped = parentId;
    // The backslash first, so that the quote's own escape is not doubled.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    // The id a'b gives 'a\'b' in parents and trashed = false. Items in the trash are therefore
    // left out of folder listings.
    return QLatin1Char('\'') + escaped + QLatin1String("' in parents and trashed = false");
}

// Joins the JSON metadata and the file content into one body, metadata first as Drive expects.
// Each part starts with "--" and the boundary, and a blank line ends its headers. The boundary
// must not occur in the content, or the receiver would end the part there.
QByteArray GoogleDriveApiService::multipartBody(const QString &boundary, const QByteArray &metadata,
                                                const QString &contentType,
                                                const QByteArray &bytes)
{
    const QByteArray line = "--" + boundary.toUtf8();
    QByteArray body;
    // The extra room is for boundaries and part headers. It is only a reservation, and longer ones
    // still fit because the array grows.
    body.reserve(bytes.size() + metadata.size() + 256);
    body += line + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata;
    // This line break belongs to the boundary that follows, not to the part before it, so the
    // content arrives without added bytes.
    body += "\r\n" + line + "\r\n";
    body += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    body += bytes;
    // The two dashes after the boundary mark the end of the whole body.
    body += "\r\n" + line + "--\r\n";
    return body;
}

// Makes the address to open in the browser, together with the values needed to check and complete
// the callback. The caller must keep the returned request until the callback arrives and pass that
// same one on.
GoogleDriveAuthorizationRequest
GoogleDriveApiService::createAuthorizationRequest(const QUrl &redirectUri) const
{
    if (!isConfigured()) {
        throw GoogleDriveApiException(
            QStringLiteral("Google Drive support is not configured for this build."));
    }
    GoogleDriveAuthorizationRequest request;
    request.redirectUri = redirectUri;
    // The verifier stays in the request object and only its S256 challenge goes into the address.
    // The token exchange sends the verifier itself, which proves that both steps come from the
    // same client.
    request.codeVerifier = mkCloudRandomUrlSafeValue(48);
    request.state = mkCloudRandomUrlSafeValue(24);
    // The openid, email and profile scopes supply the members that loadIdentity reads: sub, email
    // and name. The last scope gives access to Drive itself.
    const QString scope = QStringLiteral("openid email profile https://") + m_options.scopeHost
        + QStringLiteral("/auth/drive");
    // Offline access asks Google for a refresh token. Forcing the consent prompt makes it issue
    // one again for an account that has already agreed, where it would otherwise return only an
    // access token.
    const GoogleDriveQuery query = {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("code_challenge"), mkCloudPkceChallenge(request.codeVerifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), request.state},
    };
    // The endpoint is a complete address, so the path is empty. It must not carry a query of its
    // own, because googleDriveUrl adds "?".
    request.authorizationUri = googleDriveUrl(m_options.authorizationEndpoint, QString(), query);
    return request;
}

QCoro::Task<GoogleDriveSignIn>
GoogleDriveApiService::exchangeAuthorizationCallback(QUrl callbackUri,
                                                     GoogleDriveAuthorizationRequest request) const
{
    // The redirect's query is form-encoded: "+" is a space there.
    QString rawQuery = callbackUri.query(QUrl::FullyEncoded);
    // A real plus arrives as "%2B" and is not touched, so "a+b%2Bc" is read as "a b+c". QUrlQuery
    // does not treat "+" as a space by itself.
    rawQuery.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QUrlQuery query(rawQuery);
    // Keeps a missing key apart from one with an empty value: the first gives nullopt, the second
    // an empty string.
    const auto value = [&query](const char *key) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        if (!query.hasQueryItem(name)) {
            return std::nullopt;
        }
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    // The state is checked before an error or code is used, so a redirect that belongs to another
    // sign-in has no effect. An empty expected state is refused as well, since it would equal the
    // empty string that stands for a missing one.
    if (value("state").value_or(QString()) != request.state || request.state.isEmpty()) {
        throw GoogleDriveApiException(QStringLiteral("Google sign-in returned an invalid state value."));
    }
    // The presence of the key decides, so even an empty error ends the sign-in. The description
    // becomes the message, and the short code, such as access_denied, is passed along as the
    // reason.
    if (const std::optional<QString> error = value("error")) {
        throw GoogleDriveApiException(
            value("error_description").value_or(QStringLiteral("Google sign-in was cancelled.")),
            *error);
    }
    const QString code = value("code").value_or(QString());
    if (code.isEmpty()) {
        throw GoogleDriveApiException(
            QStringLiteral("Google sign-in did not return an authorization code."));
    }
    GoogleDriveQuery fields = {{QStringLiteral("code"), code},
                               {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                               {QStringLiteral("client_id"), m_clientId}};
    // A client without a secret omits the field instead of sending it empty.
    if (!m_clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), m_clientSecret});
    }
    // OAuth requires the same redirect address as in the authorization step, so it comes from the
    // saved request and not from the callback, which has a query attached.
    fields.append({QStringLiteral("redirect_uri"), request.redirectUri.toString(QUrl::FullyEncoded)});
    fields.append({QStringLiteral("code_verifier"), request.codeVerifier});
    GoogleDriveSignIn signIn;
    // Blank pieces are dropped: "a, b,," gives a and b, and a missing value gives an empty list.
    for (const QString &piece :
         value("picked_file_ids").value_or(QString()).split(QLatin1Char(','))) {
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            signIn.pickedFileIds.append(trimmed);
        }
    }
    signIn.session = co_await tokenRequest(std::move(fields));
    co_return signIn;
}

// Trades a refresh token for a new session. Google often leaves the refresh token out of this
// reply, so when the new session has none the caller must go on using the old one.
QCoro::Task<GoogleDriveSession> GoogleDriveApiService::refreshSession(QString refreshToken) const
{
    GoogleDriveQuery fields = {{QStringLiteral("refresh_token"), refreshToken},
                               {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                               {QStringLiteral("client_id"), m_clientId}};
    if (!m_clientSecret.isEmpty()) {
        fields.append({QStringLiteral("client_secret"), m_clientSecret});
    }
    co_return co_await tokenRequest(std::move(fields));
}

// Both grants end here. The request does not go through authorized, because there is no access
// token to send yet and the body is a form, not JSON.
QCoro::Task<GoogleDriveSession>
GoogleDriveApiService::tokenRequest(QList<std::pair<QString, QString>> fields) const
{
    const QMap<QString, QString> headers {
        {QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded")},
        {QStringLiteral("accept"), QStringLiteral("application/json")}};
    // The local pointer keeps the transport alive while the coroutine is suspended.
    const std::shared_ptr<GoogleDriveHttpTransport> transport = m_transport;
    const GoogleDriveHttpResponse reply =
        co_await transport->send(QUrl(m_options.tokenEndpoint), QByteArray(QByteArray("POST")), headers,
                                 kGoogleDriveReplyCap, googleDriveFormFields(fields));
    throwForResponse(reply, QStringLiteral("Google token exchange failed."));
    const MkJson object = decodeObject(reply);
    GoogleDriveSession session;
    session.accessToken = mkCloudJsonText(object, "access_token").value_or(QString());
    // A success status is not enough: without a token the session would be useless, so this counts
    // as a failed exchange.
    if (session.accessToken.isEmpty()) {
        throw GoogleDriveApiException(QStringLiteral("Google did not return an access token."));
    }
    // One hour, in seconds, applies when expires_in is missing or null.
    qint64 expiresIn = 3600;
    const auto expires = object.find("expires_in");
    if (expires != object.end() && !expires->is_null()) {
        if (!expires->is_number()) {
            mkCloudJsonInteger(object, "expires_in");
        }
        // Reading a double accepts whole and fractional numbers alike, and the fraction is cut
        // off: 3599.9 gives 3599.
        expiresIn = qint64(std::trunc(expires->get<double>()));
    }
    // The lifetime is counted from the arrival of the reply. The clock is read after the
    // suspension, so the service must still exist by then.
    session.expiresAt = m_options.clock->now().addSeconds(expiresIn);
    session.refreshToken = mkCloudJsonText(object, "refresh_token");
    co_return session;
}

// Asks for the signed-in account. In OpenID Connect sub is the stable identifier of an account, so
// it is required, while the name is only for display.
QCoro::Task<GoogleDriveIdentity> GoogleDriveApiService::loadIdentity(GoogleDriveSession session) const
{
    const GoogleDriveHttpResponse reply =
        co_await authorized(std::move(session), QUrl(m_options.userInfoEndpoint), QByteArray("GET"));
    const QString missing = QStringLiteral("Google did not return the signed-in account.");
    throwForResponse(reply, missing);
    const MkJson object = decodeObject(reply);
    GoogleDriveIdentity identity;
    identity.sub = mkCloudJsonText(object, "sub").value_or(QString());
    if (identity.sub.isEmpty()) {
        throw GoogleDriveApiException(missing);
    }
    // The e-mail address stands in only when the name is missing, and an empty string when both
    // are.
    identity.displayName = mkCloudJsonText(object, "name")
                               .value_or(mkCloudJsonText(object, "email").value_or(QString()));
    co_return identity;
}

// Adds the bearer token and sends the request. It checks neither the expiry time of the session
// nor the status of the reply, so callers must renew the session in time and call throwForResponse
// before they read the body.
QCoro::Task<GoogleDriveHttpResponse>
GoogleDriveApiService::authorized(GoogleDriveSession session, QUrl uri, QByteArray method,
                                  std::optional<QByteArray> body, QMap<QString, QString> headers,
                                  qint64 maximumResponseBytes) const
{
    QMap<QString, QString> sent {
        {QStringLiteral("authorization"), QStringLiteral("Bearer ") + session.accessToken},
        {QStringLiteral("accept"), QStringLiteral("application/json")}};
    // Caller headers go in last and replace a default of the same name. Lower-casing makes that
    // work: "Accept" would otherwise sit beside "accept" as a second entry.
    for (auto header = headers.cbegin(); header != headers.cend(); ++header) {
        sent.insert(header.key().toLower(), header.value());
    }
    // Copied before the first suspension: calls may overlap and outlast nothing but the service.
    const std::shared_ptr<GoogleDriveHttpTransport> transport = m_transport;
    co_return co_await transport->send(std::move(uri), std::move(method), std::move(sent),
                                       maximumResponseBytes, std::move(body));
}

// An empty body counts as an empty object, so callers find their members missing instead of
// meeting a parse error. Valid JSON of another kind, such as an array, raises MkFormatException.
MkJson GoogleDriveApiService::decodeObject(const GoogleDriveHttpResponse &reply)
{
    if (reply.bodyBytes.isEmpty()) {
        return MkJson::object();
    }
    MkJson value = mkJsonParse(reply.text());
    if (!value.is_object()) {
        throw MkFormatException(QStringLiteral("Google Drive returned invalid JSON."));
    }
    return value;
}

// Returns at once for a 2xx reply without reading the body, which lets downloads use it too.
// Otherwise it always throws, with what it can find in the two error shapes in use: Drive nests an
// object under "error", while the token endpoint puts a string there and the text in
// "error_description".
void GoogleDriveApiService::throwForResponse(const GoogleDriveHttpResponse &reply,
                                             const QString &fallback)
{
    if (googleDriveSucceeded(reply)) {
        return;
    }
    MkJson body = MkJson::object();
    // An error reply whose body raises MkFormatException must still be reported with its HTTP
    // status, so an empty object takes its place and the fallback message is used.
    try {
        body = decodeObject(reply);
    } catch (const MkFormatException &) {
        body = MkJson::object();
    }
    const MkJson *errorObject = nullptr;
    const auto errorMember = body.find("error");
    if (errorMember != body.end() && errorMember->is_object()) {
        // Points into body, which must therefore stay unchanged until the exception is built.
        errorObject = &*errorMember;
    }
    const MkJson empty = MkJson::object();
    const MkJson &error = errorObject ? *errorObject : empty;
    // The most specific reason wins: first that of the first entry in "errors", then a string
    // under "error", then the "status" of the error object. A body of {"error":"invalid_grant"}
    // gives invalid_grant.
    std::optional<QString> reason;
    if (const MkJson *errors = mkCloudJsonArray(error, "errors");
        errors && !errors->empty() && errors->front().is_object()) {
        reason = mkCloudJsonText(errors->front(), "reason");
    }
    if (!reason) {
        if (errorMember != body.end() && errorMember->is_string()) {
            reason = QString::fromStdString(errorMember->get_ref<const std::string &>());
        } else {
            reason = mkCloudJsonText(error, "status");
        }
    }
    std::optional<QString> message = mkCloudJsonText(error, "message");
    if (!message) {
        message = mkCloudJsonText(body, "error_description");
    }
    const int status = int(reply.statusCode);
    // Without a message from the server, a failed delete with status 404 reads "Google Drive
    // delete failed. (404)". The retry delay is passed along for the caller to act on, as nothing
    // is retried here.
    throw GoogleDriveApiException(
        message.value_or(fallback + QStringLiteral(" (") + QString::number(status)
                         + QStringLiteral(")")),
        reason, status, googleDriveRetryAfter(reply));
}

// Reads a reply that must describe exactly one file. The entity tag comes from the reply header,
// which is why items from listings, parsed without one, do not get it this way.
GoogleDriveItem GoogleDriveApiService::requiredItem(const GoogleDriveHttpResponse &reply)
{
    const auto eTag = reply.headers.constFind(QStringLiteral("etag"));
    GoogleDriveItem item = GoogleDriveItem::fromJson(
        decodeObject(reply),
        eTag == reply.headers.cend() ? std::nullopt : std::optional<QString>(eTag.value()));
    // The caller asked for one certain file, so incomplete metadata is an error here, whereas
    // listChildren skips such an entry.
    if (item.id.isEmpty() || item.name.isEmpty()) {
        throw GoogleDriveApiException(QStringLiteral("Google Drive returned invalid file metadata."));
    }
    return item;
}

QUrl GoogleDriveApiService::apiUrl(const QString &path, const GoogleDriveQuery &query) const
{
    return googleDriveUrl(m_options.apiBase, path, query);
}

// Drive takes file content at a separate base address. createFile and replaceFileContent use this
// one, and the other file calls use apiUrl.
QUrl GoogleDriveApiService::uploadUrl(const QString &path, const GoogleDriveQuery &query) const
{
    return googleDriveUrl(m_options.uploadBase, path, query);
}

// Collects every page of a folder before returning. A failure on any page raises and discards the
// pages already read, so the caller never takes a partial listing for a whole one.
QCoro::Task<QList<GoogleDriveItem>>
GoogleDriveApiService::listChildren(GoogleDriveSession session, QString parentId,
                                    std::optional<QString> driveId) const
{
    GoogleDriveQuery query = {
        {QStringLiteral("q"), childrenQuery(parentId)},
        {QStringLiteral("fields"),
         QStringLiteral("nextPageToken,files(") + googleDriveFields() + QLatin1Char(')')},
        {QStringLiteral("pageSize"), QStringLiteral("1000")},
        {QStringLiteral("spaces"), QStringLiteral("drive")},
        {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
        {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")},
    };
    // Searching one shared drive needs both parameters together. An empty drive id is treated like
    // none.
    if (driveId && !driveId->isEmpty()) {
        query.append({QStringLiteral("corpora"), QStringLiteral("drive")});
        query.append({QStringLiteral("driveId"), *driveId});
    }
    MkCloudListingPages pages(QStringLiteral("Google Drive"));
    QList<GoogleDriveItem> items;
    std::optional<QString> pageToken;
    while (true) {
        // Each page starts from a copy of the base query. Appending to the shared one would leave
        // the token of page two in the request for page three.
        GoogleDriveQuery pageQuery = query;
        if (pageToken) {
            pageQuery.append({QStringLiteral("pageToken"), *pageToken});
        }
        // The session is copied here and not moved, because the next page needs it again.
        const GoogleDriveHttpResponse reply =
            co_await authorized(session, apiUrl(QStringLiteral("/files"), pageQuery), QByteArray("GET"));
        throwForResponse(reply, QStringLiteral("Google Drive folder listing failed."));
        const MkJson page = decodeObject(reply);
        const auto files = page.find("files");
        // A page without a file array adds nothing, but its next-page token is still followed.
        if (files != page.end() && files->is_array()) {
            for (const MkJson &file : *files) {
                if (!file.is_object()) {
                    continue;
                }
                GoogleDriveItem item = GoogleDriveItem::fromJson(file);
                if (!item.id.isEmpty() && !item.name.isEmpty()) {
                    items.append(std::move(item));
                }
            }
        }
        const QString next = mkCloudJsonText(page, "nextPageToken").value_or(QString());
        if (next.isEmpty()) {
            break;
        }
        // Each token goes to pages before it is used for a request, with the exception type to
        // raise.
        pages.follow<GoogleDriveApiException>(next);
        pageToken = next;
    }
    co_return items;
}

QCoro::Task<GoogleDriveItem> GoogleDriveApiService::loadItem(GoogleDriveSession session,
                                                             QString fileId,
                                                             std::optional<QString> resourceKey) const
{
    GoogleDriveQuery query = {{QStringLiteral("fields"), googleDriveFields()},
                              {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    // Only nullopt leaves the key out, so an empty string would still be sent.
    if (resourceKey) {
        query.append({QStringLiteral("resourceKey"), *resourceKey});
    }
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), apiUrl(QStringLiteral("/files/") + googleDriveIdSegment(fileId), query),
        QByteArray("GET"));
    throwForResponse(reply, QStringLiteral("Google Drive file lookup failed."));
    co_return requiredItem(reply);
}

// The new name and the target folder travel in the body, so the copy appears in its final place
// with no move or rename afterwards.
QCoro::Task<GoogleDriveItem> GoogleDriveApiService::copyItem(GoogleDriveSession session,
                                                             QString destinationParentId,
                                                             QString fileId, QString name) const
{
    const GoogleDriveQuery query = {{QStringLiteral("fields"), googleDriveFields()},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const MkJson body = googleDriveJsonBody({{QStringLiteral("name"), name}},
                                            {QStringLiteral("name"), QStringLiteral("parents")},
                                            destinationParentId);
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session),
        apiUrl(QStringLiteral("/files/") + googleDriveIdSegment(fileId) + QStringLiteral("/copy"),
               query),
        QByteArray("POST"), mkJsonCompact(body),
        googleDriveJsonHeaders());
    throwForResponse(reply, QStringLiteral("Google Drive copy failed."));
    co_return requiredItem(reply);
}

// Moves and renames in one request. Drive does not accept parents in the body of an update, so the
// folders go into the query and only the name goes into the body.
QCoro::Task<GoogleDriveItem> GoogleDriveApiService::moveItem(GoogleDriveSession session,
                                                             GoogleDriveItem item,
                                                             QString destinationParentId,
                                                             QString name) const
{
    GoogleDriveQuery query = {{QStringLiteral("addParents"), destinationParentId}};
    // Relies on the item holding its current parents, with p1 and p2 sent as "p1,p2" before
    // encoding. If the item lists none, the target is only added and nothing is removed.
    if (!item.parents.isEmpty()) {
        query.append({QStringLiteral("removeParents"), item.parents.join(QLatin1Char(','))});
    }
    query.append({QStringLiteral("fields"), googleDriveFields()});
    query.append({QStringLiteral("supportsAllDrives"), QStringLiteral("true")});
    // The order list does not name "parents", so the empty parent argument is never read.
    const MkJson body =
        googleDriveJsonBody({{QStringLiteral("name"), name}}, {QStringLiteral("name")}, {});
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), apiUrl(QStringLiteral("/files/") + googleDriveIdSegment(item.id), query),
        QByteArray("PATCH"), mkJsonCompact(body),
        googleDriveJsonHeaders());
    throwForResponse(reply, QStringLiteral("Google Drive move failed."));
    co_return requiredItem(reply);
}

// Drive removes the file for good with this call and does not put it in the trash. There is no
// result to decode, and a file that is already gone raises through its 404 like any other failure.
QCoro::Task<void> GoogleDriveApiService::deleteItem(GoogleDriveSession session, QString fileId) const
{
    const GoogleDriveQuery query = {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const QUrl uri = apiUrl(QStringLiteral("/files/") + googleDriveIdSegment(fileId), query);
    const GoogleDriveHttpResponse reply =
        co_await authorized(std::move(session), uri, QByteArray("DELETE"));
    throwForResponse(reply, QStringLiteral("Google Drive delete failed."));
}

// A folder in Drive is a file with a special MIME type and no content. Names need not be unique
// within a parent, so repeating the call makes a second folder with the same name.
QCoro::Task<GoogleDriveItem> GoogleDriveApiService::createFolder(GoogleDriveSession session,
                                                                 QString name,
                                                                 QString parentId) const
{
    const GoogleDriveQuery query = {{QStringLiteral("fields"), googleDriveFields()},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const MkJson body = googleDriveJsonBody(
        {{QStringLiteral("name"), name},
         {QStringLiteral("mimeType"), QString::fromLatin1(kGoogleDriveFolderMimeType)}},
        {QStringLiteral("name"), QStringLiteral("parents"), QStringLiteral("mimeType")}, parentId);
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), apiUrl(QStringLiteral("/files"), query), QByteArray("POST"), mkJsonCompact(body),
        googleDriveJsonHeaders());
    throwForResponse(reply, QStringLiteral("Google Drive folder creation failed."));
    co_return requiredItem(reply);
}

// Sends metadata and content in one multipart request, so the file does not exist for a time
// without its name or folder. As with folders, a repeated call creates another file.
QCoro::Task<GoogleDriveItem> GoogleDriveApiService::createFile(GoogleDriveSession session,
                                                               QByteArray bytes,
                                                               QString contentType, QString name,
                                                               QString parentId) const
{
    // A fresh random boundary for each upload makes a match inside the content very unlikely.
    const QString boundary = QStringLiteral("mnemark_") + mkCloudRandomUrlSafeValue(18);
    // Parameters are cut from the type in the metadata but kept in the header of the content part:
    // "text/plain; charset=utf-8" is stored as "text/plain".
    const qsizetype semicolon = contentType.indexOf(QLatin1Char(';'));
    const MkJson metadata = googleDriveJsonBody(
        {{QStringLiteral("name"), name},
         {QStringLiteral("mimeType"), semicolon < 0 ? contentType : contentType.left(semicolon)}},
        {QStringLiteral("name"), QStringLiteral("parents"), QStringLiteral("mimeType")}, parentId);
    const GoogleDriveQuery query = {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                    {QStringLiteral("fields"), googleDriveFields()},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    // The header must name the same boundary that multipartBody wrote, or the parts cannot be told
    // apart.
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), uploadUrl(QStringLiteral("/files"), query), QByteArray("POST"),
        multipartBody(boundary, mkJsonCompact(metadata), contentType, bytes),
        googleDriveContentType(QStringLiteral("multipart/related; boundary=") + boundary));
    throwForResponse(reply, QStringLiteral("Google Drive file creation failed."));
    co_return requiredItem(reply);
}

// Sends the raw bytes as the whole body, with no metadata part, so the name and folder stay as
// they are. It replaces whatever content the file has when the request arrives.
QCoro::Task<GoogleDriveItem> GoogleDriveApiService::replaceFileContent(GoogleDriveSession session,
                                                                       QByteArray bytes,
                                                                       QString contentType,
                                                                       QString fileId) const
{
    const GoogleDriveQuery query = {{QStringLiteral("uploadType"), QStringLiteral("media")},
                                    {QStringLiteral("fields"), googleDriveFields()},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), uploadUrl(QStringLiteral("/files/") + googleDriveIdSegment(fileId), query),
        QByteArray("PATCH"), std::move(bytes), googleDriveContentType(contentType));
    throwForResponse(reply, QStringLiteral("Google Drive upload failed."));
    co_return requiredItem(reply);
}

// With alt=media Drive answers with the content instead of the metadata. The bytes are returned
// undecoded, and an empty file gives an empty array. The caller's limit replaces the usual one,
// since files may be of a different size than JSON replies.
QCoro::Task<QByteArray> GoogleDriveApiService::downloadFile(GoogleDriveSession session,
                                                            QString fileId,
                                                            qint64 maximumBytes) const
{
    const GoogleDriveQuery query = {{QStringLiteral("alt"), QStringLiteral("media")},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    const QUrl uri = apiUrl(QStringLiteral("/files/") + googleDriveIdSegment(fileId), query);
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), uri, QByteArray("GET"), std::nullopt, QMap<QString, QString>(),
        maximumBytes);
    // Must come before the body is returned, or the JSON of an error reply would pass for file
    // content.
    throwForResponse(reply, QStringLiteral("Google Drive download failed."));
    co_return reply.bodyBytes;
}

// Fetches the token from which later changes are counted. Take it before a full listing: changes
// made while the listing runs are then reported by loadChanges, whereas a token taken afterwards
// would miss them.
QCoro::Task<QString> GoogleDriveApiService::latestChangeCursor(GoogleDriveSession session,
                                                               std::optional<QString> driveId) const
{
    GoogleDriveQuery query = {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")}};
    if (driveId && !driveId->isEmpty()) {
        query.append({QStringLiteral("driveId"), *driveId});
    }
    const GoogleDriveHttpResponse reply = co_await authorized(
        std::move(session), apiUrl(QStringLiteral("/changes/startPageToken"), query), QByteArray("GET"));
    throwForResponse(reply, QStringLiteral("Google Drive change cursor lookup failed."));
    const QString token =
        mkCloudJsonText(decodeObject(reply), "startPageToken").value_or(QString());
    if (token.isEmpty()) {
        throw GoogleDriveApiException(QStringLiteral("Google Drive did not return a change cursor."));
    }
    co_return token;
}

// Reads all changes since a token and returns them with the cursor for the next call. If a page
// fails, nothing is returned, so the caller still has its old token and can start again from
// there.
QCoro::Task<GoogleDriveChangeResult>
GoogleDriveApiService::loadChanges(GoogleDriveSession session, QString pageToken,
                                   std::optional<QString> driveId) const
{
    const QString fields =
        QStringLiteral("nextPageToken,newStartPageToken,changes(fileId,removed,file(")
        + googleDriveFields() + QStringLiteral("))");
    MkCloudListingPages pages(QStringLiteral("Google Drive"));
    // The first token comes from the caller, so it is given to pages as well. listChildren has no
    // such step because its first request carries no token.
    pages.follow<GoogleDriveApiException>(pageToken);
    GoogleDriveChangeResult result;
    QString token = pageToken;
    while (true) {
        GoogleDriveQuery query = {{QStringLiteral("pageToken"), token},
                                  {QStringLiteral("pageSize"), QStringLiteral("1000")},
                                  {QStringLiteral("spaces"), QStringLiteral("drive")},
                                  {QStringLiteral("includeRemoved"), QStringLiteral("true")},
                                  {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
                                  {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")},
                                  {QStringLiteral("fields"), fields}};
        if (driveId && !driveId->isEmpty()) {
            query.append({QStringLiteral("driveId"), *driveId});
        }
        const GoogleDriveHttpResponse reply =
            co_await authorized(session, apiUrl(QStringLiteral("/changes"), query), QByteArray("GET"));
        throwForResponse(reply, QStringLiteral("Google Drive change listing failed."));
        const MkJson page = decodeObject(reply);
        if (const MkJson *changes = mkCloudJsonArray(page, "changes")) {
            for (const MkJson &entry : *changes) {
                if (!entry.is_object()) {
                    continue;
                }
                GoogleDriveChange change;
                // An entry without a file id is kept with an empty one, so callers must check
                // before they use it.
                change.fileId = mkCloudJsonText(entry, "fileId").value_or(QString());
                const auto removed = entry.find("removed");
                // Only a JSON true counts. A missing member, null or another type reads as not
                // removed.
                change.removed = removed != entry.end() && removed->is_boolean()
                    && removed->get<bool>();
                // A change without a file object leaves the file member unset, as is usual for
                // removed files.
                if (const MkJson *file = mkCloudJsonObject(entry, "file")) {
                    change.file = GoogleDriveItem::fromJson(*file);
                }
                result.changes.append(std::move(change));
            }
        }
        const QString next = mkCloudJsonText(page, "nextPageToken").value_or(QString());
        if (next.isEmpty()) {
            // Only the last page carries the new start token. If T1 leads to T2 and that page
            // gives T9, the cursor is T9. Should it be missing, T2 is kept, so the next call reads
            // that page again instead of losing changes.
            result.cursor = mkCloudJsonText(page, "newStartPageToken").value_or(token);
            break;
        }
        pages.follow<GoogleDriveApiException>(next);
        token = next;
    }
    co_return result;
}
