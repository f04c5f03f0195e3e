/*
 * Signs a user in to Baidu Pan by OAuth and then lists, copies, moves, deletes, creates and
 * downloads items inside one application folder. The file operations check their path with
 * requireAppPath and go out through getJson or postForm, which add the access token, send the
 * request, decode the reply and throw BaiduPanApiException when it reports an error. Sign-in and
 * refresh meet in tokenRequest, which has its own error rules, and a download ends with a direct
 * request to a link that the API names. The coroutines share only the credentials, options and
 * transport fixed by the constructor. The session comes in with each call, so renewing an expired
 * one is up to the caller.
 */
#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QMap>
#include <QUrlQuery>

#include <algorithm>

namespace {

// 16 MiB, the most that the transport is asked to accept for a JSON reply. Downloads use their
// caller's limit instead.
constexpr qint64 kBaiduPanReplyCap = 16'777'216;
// 30 days, when a token reply names no lifetime.
constexpr qint64 kBaiduPanDefaultLifetimeSeconds = 2'592'000;
// Lifetimes beyond this would overflow the time type; no token lives that long.
constexpr qint64 kBaiduPanLongestLifetimeSeconds = 1LL << 40;

using BaiduPanFields = QList<std::pair<QString, QString>>;

// Treats a value that is no object, an absent key and a JSON null alike, so callers test one
// pointer. The pointer aims into `object` and must not outlive it.
const MkJson *baiduPanMember(const MkJson &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

bool baiduPanSucceeded(qint64 status)
{
    return status >= 200 && status <= 299;
}

// Takes codes as decimal text, the form in which BaiduPanApiException carries them. No code at all
// counts as some other failure.
bool baiduPanIsNotFoundCode(const std::optional<QString> &code)
{
    return code
        && (*code == QLatin1String("-3") || *code == QLatin1String("-9")
            || *code == QLatin1String("31066"));
}

// The query text is already percent-encoded, so the bytes are parsed as they stand. `address` must
// not have a query of its own, because a "?" is added here whenever there are fields.
QUrl baiduPanUrl(const QString &address, const BaiduPanFields &query)
{
    QByteArray text = address.toUtf8();
    if (!query.isEmpty()) {
        text += '?' + mkBaiduPanFormText(query);
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// Reads only the form that gives a number of seconds. The date form that HTTP also allows, like
// any other text, yields no delay.
std::optional<std::chrono::milliseconds> baiduPanRetryAfter(const BaiduPanHttpResponse &reply)
{
    const auto found = reply.headers.constFind(QStringLiteral("retry-after"));
    if (found == reply.headers.cend()) {
        return std::nullopt;
    }
    const QString text = mkTrim(found.value());
    // Checking for digits first also turns away signed numbers such as "-5", which toLongLong
    // would accept.
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); })) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok, 10);
    // The bound keeps the conversion to milliseconds in range: 2^40 seconds are about 1.1 * 10^15
    // milliseconds, and 64 bits hold about 9.2 * 10^18.
    if (!ok || seconds > kBaiduPanLongestLifetimeSeconds) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// A server that echoes what it was sent would otherwise put the code, the secret or a token into
// a message that the interface shows and the log keeps.
QString baiduPanWithoutSecrets(QString message, const QStringList &secrets)
{
    for (const QString &secret : secrets) {
        // Replacing an empty string would insert the marker between all characters of the message.
        if (!secret.isEmpty()) {
            message.replace(secret, QStringLiteral("[redacted]"));
        }
    }
    return message;
}

} // namespace

std::shared_ptr<BaiduPanHttpTransport>
coordinateBaiduPanTransport(std::shared_ptr<BaiduPanHttpTransport> transport,
                            const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    return mkCoordinateProviderTransport(std::move(transport), requestRunner);
}

QByteArray BaiduPanApiService::encodeQueryValue(const QString &text)
{
    // The space is kept out of the percent-encoding so that it can become "+" in the next step. A
    // real "+" is "%2B" by then and cannot be confused with it: "a b+c" turns into "a b%2Bc" and
    // then "a+b%2Bc".
    QByteArray encoded = QUrl::toPercentEncoding(text, QByteArray(" "));
    encoded.replace(' ', '+');
    return encoded;
}

QByteArray mkBaiduPanFormText(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray joined;
    for (const auto &[key, value] : fields) {
        // Each pair adds at least its "=", so the text is empty only before the first pair. The
        // fields a=1 and b="x y" give "a=1&b=x+y".
        if (!joined.isEmpty()) {
            joined += '&';
        }
        joined += BaiduPanApiService::encodeQueryValue(key) + '='
            + BaiduPanApiService::encodeQueryValue(value);
    }
    return joined;
}

QString BaiduPanApiServiceOptions::defaultApiBase()
{
    return MkCloudProviderBuildSettings::build().baiduPanApiBase;
}

QString BaiduPanApiServiceOptions::defaultUploadBase()
{
    return MkCloudProviderBuildSettings::build().baiduPanUploadBase;
}

QString BaiduPanApiServiceOptions::defaultAuthorizationEndpoint()
{
    return MkCloudProviderBuildSettings::build().baiduPanAuthorizationUrl;
}

QString BaiduPanApiServiceOptions::defaultTokenEndpoint()
{
    return MkCloudProviderBuildSettings::build().baiduPanTokenUrl;
}

QString BaiduPanApiServiceOptions::defaultUploadLookupEndpoint()
{
    return MkCloudProviderBuildSettings::build().baiduPanUploadLookupUrl;
}

QString BaiduPanApiServiceOptions::defaultUserAgent()
{
    return MkCloudProviderBuildSettings::build().baiduPanUserAgent;
}

QStringList BaiduPanApiServiceOptions::defaultTokenHostSuffixes()
{
    QStringList suffixes;
    for (const QString &suffix :
         MkCloudProviderBuildSettings::build().baiduPanTokenHosts.split(QLatin1Char(','))) {
        // Blank pieces are dropped, so "a, ,b" gives two suffixes. An empty suffix would make
        // isTokenHost accept any host that ends in a dot.
        if (!suffix.trimmed().isEmpty()) {
            suffixes.append(suffix.trimmed());
        }
    }
    return suffixes;
}

BaiduPanApiService::BaiduPanApiService(QString appFolderName, QString clientId,
                                       QString clientSecret, BaiduPanApiServiceOptions options)
    : m_appFolderName(std::move(appFolderName)), m_clientId(std::move(clientId)),
      m_clientSecret(std::move(clientSecret)), m_options(std::move(options))
{
    // A transport from the options is used as it is, and the request runner is then not consulted.
    // Only the service's own HTTP client is wrapped to run under it.
    m_transport = m_options.transport
        ? m_options.transport
        : coordinateBaiduPanTransport(
              std::make_shared<BaiduPanIoHttpTransport>(mkNewProviderHttpClient()),
              m_options.requestRunner);
}

// Values made of white space count as missing. createAuthorizationRequest refuses to start a
// sign-in unless this holds.
bool BaiduPanApiService::isConfigured() const
{
    return !mkTrim(m_clientId).isEmpty() && !mkTrim(m_clientSecret).isEmpty()
        && !mkTrim(m_appFolderName).isEmpty();
}

QString BaiduPanApiService::appRootPath() const
{
    // Normalised by the same function as the paths in requireAppPath, since the two are compared
    // as plain text there.
    return mkNormalizeBaiduPath(QStringLiteral("/apps/") + m_appFolderName);
}

bool BaiduPanApiService::isTokenHost(const QUrl &address) const
{
    if (!address.isValid() || address.scheme() != QLatin1String("https")) {
        return false;
    }
    const QString host = address.host().toLower();
    if (host.isEmpty()) {
        return false;
    }
    return std::any_of(m_options.tokenHostSuffixes.cbegin(), m_options.tokenHostSuffixes.cend(),
                       [&host](const QString &suffix) {
                           // The dot in front makes the match end at a label boundary: with the
                           // suffix "b.c", the hosts "b.c" and "a.b.c" pass, while "ab.c" does
                           // not. Both sides are in lower case.
                           const QString own = suffix.toLower();
                           return host == own || host.endsWith(QLatin1Char('.') + own);
                       });
}

// Callers must go on with the returned path and not with their argument, because later comparisons
// and requests rely on the normalised form.
QString BaiduPanApiService::requireAppPath(const QString &path) const
{
    const QString outside = QStringLiteral("The Baidu Pan path is outside this application folder.");
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &piece : slashed.split(QLatin1Char('/'))) {
        const QString trimmed = mkTrim(piece);
        if (trimmed == QLatin1String(".") || trimmed == QLatin1String("..")) {
            throw BaiduPanApiException(outside, QStringLiteral("31064"));
        }
    }
    const QString normalized = mkNormalizeBaiduPath(path);
    const QString root = appRootPath();
    // The slash after the root matters: with the root "/apps/Foo", the path "/apps/Foobar/x" would
    // pass a bare prefix test. The root itself is accepted, which ensureAppRoot needs to list and
    // create it. The comparison is case-sensitive.
    if (normalized != root && !normalized.startsWith(root + QLatin1Char('/'))) {
        throw BaiduPanApiException(outside, QStringLiteral("31064"));
    }
    return normalized;
}

// Put together locally without a request, so it says nothing about whether the folder exists on
// the drive.
BaiduPanItem BaiduPanApiService::appRootItem() const
{
    BaiduPanItem root;
    root.name = m_appFolderName;
    root.path = appRootPath();
    root.isFolder = true;
    return root;
}

QMap<QString, QString> BaiduPanApiService::headers(bool json) const
{
    QMap<QString, QString> sent {{QStringLiteral("user-agent"), m_options.userAgent}};
    if (json) {
        sent.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    }
    return sent;
}

// The arguments are taken by value because the coroutine may resume after the caller's temporaries
// are gone. The same holds for the other coroutines here.
QCoro::Task<BaiduPanHttpResponse> BaiduPanApiService::send(QUrl uri, QByteArray method,
                                                           QMap<QString, QString> headers,
                                                           qint64 maximumResponseBytes,
                                                           std::optional<QByteArray> body) const
{
    // Copied before the first suspension: calls may overlap and outlast nothing but the service.
    const std::shared_ptr<BaiduPanHttpTransport> transport = m_transport;
    co_return co_await transport->send(std::move(uri), std::move(method), std::move(headers),
                                       maximumResponseBytes, std::move(body));
}

// The caller must keep the returned request until the redirect arrives:
// exchangeAuthorizationCallback compares its state and sends its redirect address again.
BaiduPanAuthorizationRequest
BaiduPanApiService::createAuthorizationRequest(const QUrl &redirectUri) const
{
    if (!isConfigured()) {
        throw BaiduPanApiException(
            QStringLiteral("Baidu Pan support is not configured for this build."));
    }
    BaiduPanAuthorizationRequest request;
    request.redirectUri = redirectUri;
    request.state = mkCloudRandomUrlSafeValue(24);
    const BaiduPanFields query = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
        {QStringLiteral("scope"), QStringLiteral("basic,netdisk")},
        {QStringLiteral("display"), QStringLiteral("popup")},
        {QStringLiteral("state"), request.state},
    };
    request.authorizationUri = baiduPanUrl(m_options.authorizationEndpoint, query);
    return request;
}

QCoro::Task<BaiduPanSession>
BaiduPanApiService::exchangeAuthorizationCallback(QUrl callbackUri,
                                                  BaiduPanAuthorizationRequest request) const
{
    // The redirect's query is form-encoded: "+" is a space there.
    QString rawQuery = callbackUri.query(QUrl::FullyEncoded);
    // QUrlQuery leaves "+" alone, hence the replacement before parsing. A plus sign that was meant
    // literally arrives as "%2B" and survives: "a+b%2Bc" reads as "a b+c".
    rawQuery.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QUrlQuery query(rawQuery);
    // Keeps an absent key apart from one with an empty value, so a bare "error=" still counts as
    // an error below.
    const auto value = [&query](const char *key) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        if (!query.hasQueryItem(name)) {
            return std::nullopt;
        }
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    // Comes before the other fields are read, so that neither an error text nor a code from a
    // foreign redirect is used. The test for an empty state is needed because a callback without
    // the field reads as empty and would match it.
    if (request.state.isEmpty() || value("state").value_or(QString()) != request.state) {
        throw BaiduPanApiException(
            QStringLiteral("Baidu Pan sign-in returned an invalid state value."));
    }
    if (const std::optional<QString> error = value("error")) {
        throw BaiduPanApiException(
            value("error_description").value_or(QStringLiteral("Baidu Pan sign-in was cancelled.")),
            *error);
    }
    const QString code = value("code").value_or(QString());
    if (code.isEmpty()) {
        throw BaiduPanApiException(
            QStringLiteral("Baidu Pan sign-in did not return an authorization code."));
    }
    // Lists are built outside co_await expressions: GCC 12 cannot keep an initializer list
    // across one.
    Fields parameters = {
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("client_secret"), m_clientSecret},
        {QStringLiteral("redirect_uri"), request.redirectUri.toString(QUrl::FullyEncoded)},
    };
    co_return co_await tokenRequest(std::move(parameters));
}

QCoro::Task<BaiduPanSession> BaiduPanApiService::refreshSession(QString refreshToken) const
{
    Fields parameters = {
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("client_secret"), m_clientSecret},
    };
    co_return co_await tokenRequest(std::move(parameters));
}

// Serves both the first exchange and the refresh. The parameters travel in the query of a GET, and
// a reply counts as a success only when the status is 2xx and it has no "error" field.
QCoro::Task<BaiduPanSession> BaiduPanApiService::tokenRequest(Fields parameters) const
{
    // The secret values are gathered from the parameters so that the failure branch at the end can
    // blank them out of the server's message.
    QStringList secrets;
    for (const auto &[key, value] : parameters) {
        if (key == QLatin1String("code") || key == QLatin1String("client_secret")
            || key == QLatin1String("refresh_token")) {
            secrets.append(value);
        }
    }
    const QMap<QString, QString> sent = headers(false);
    const QUrl uri = baiduPanUrl(m_options.tokenEndpoint, parameters);
    const BaiduPanHttpResponse reply =
        co_await send(uri, QByteArray("GET"), sent, kBaiduPanReplyCap);
    const QString fallback = QStringLiteral("Baidu Pan token exchange failed.");
    // Throws by itself when the body is no JSON object, so the fields below can be looked up
    // freely, on a failed status too.
    const MkJson object = decodeJsonResponse(reply, fallback);
    const std::optional<QString> error = mkBaiduText(object, "error");
    if (baiduPanSucceeded(reply.statusCode) && !error) {
        BaiduPanSession session;
        session.accessToken = mkBaiduText(object, "access_token").value_or(QString());
        if (session.accessToken.isEmpty()) {
            throw BaiduPanApiException(QStringLiteral("Baidu Pan did not return an access token."));
        }
        // A missing or unreadable lifetime becomes 30 days. One of 5 * 10^12 seconds is cut to
        // 2^40, about 1.1 * 10^12, before it is added to the clock. A negative lifetime is kept
        // and gives a session that has already expired.
        const qint64 lifetime = std::clamp(
            mkBaiduInteger(baiduPanMember(object, "expires_in")).value_or(kBaiduPanDefaultLifetimeSeconds),
            -kBaiduPanLongestLifetimeSeconds, kBaiduPanLongestLifetimeSeconds);
        session.expiresAt = m_options.clock->now().addSeconds(lifetime);
        // Null when the reply names none. The token passed to refreshSession is not carried over,
        // so a caller that wants to keep it must do so itself.
        session.refreshToken = mkBaiduText(object, "refresh_token");
        co_return session;
    }
    // Prefers the longer description, then "error_msg", then the fixed text.
    const QString message = mkBaiduText(object, "error_description")
                                .value_or(mkBaiduText(object, "error_msg").value_or(fallback));
    const std::optional<QString> code = error ? error : mkBaiduText(object, "error_code");
    throw BaiduPanApiException(baiduPanWithoutSecrets(message, secrets), code,
                               int(reply.statusCode));
}

// Returns a JSON object whatever the HTTP status, so that the caller can read the API's own error
// from it. For any other body it throws, and the caller never sees a value that is not an object.
MkJson BaiduPanApiService::decodeJsonResponse(const BaiduPanHttpResponse &reply,
                                              const QString &fallback)
{
    try {
        MkJson value = mkJsonParse(reply.text());
        if (value.is_object()) {
            return value;
        }
    } catch (const MkFormatException &) {
        // Not JSON: the status decides below.
    }
    // Returns on a 2xx status, so the throw after it covers a successful reply with an unusable
    // body, such as an HTML page or a JSON array.
    throwForHttp(reply, fallback);
    throw BaiduPanApiException(fallback, std::nullopt, int(reply.statusCode));
}

// Judges by the status alone and passes on the delay the server asked for. This suits downloads,
// whose body is file content and not JSON.
void BaiduPanApiService::throwForHttp(const BaiduPanHttpResponse &reply, const QString &message)
{
    if (baiduPanSucceeded(reply.statusCode)) {
        return;
    }
    throw BaiduPanApiException(message, std::nullopt, int(reply.statusCode),
                               baiduPanRetryAfter(reply));
}

void BaiduPanApiService::throwForApiError(const MkJson &object, int status)
{
    // "error_code" is looked at only when "errno" is absent or null.
    const MkJson *errnoValue = baiduPanMember(object, "errno");
    const std::optional<qint64> number =
        mkBaiduInteger(errnoValue ? errnoValue : baiduPanMember(object, "error_code"));
    // Both signs must be good: a 2xx status with a non-zero number fails, and so does a failed
    // status without any number.
    if ((!number || *number == 0) && baiduPanSucceeded(status)) {
        return;
    }
    // Without a number, the text in "error" serves as the code, which may then be missing
    // altogether.
    const std::optional<QString> code =
        number ? std::optional<QString>(QString::number(*number)) : mkBaiduText(object, "error");
    std::optional<QString> message = mkBaiduText(object, "errmsg");
    if (!message) {
        message = mkBaiduText(object, "error_msg");
    }
    if (!message) {
        message = mkBaiduText(object, "error_description");
    }
    if (!message) {
        message = number
            ? QStringLiteral("Baidu Pan request failed (%1).").arg(*number)
            : QStringLiteral("Baidu Pan request failed (%1).").arg(status);
    }
    // The API can report a missing item under a successful HTTP status, so the status is rewritten
    // for those codes. A 200 reply with errno -9 is thrown with code "-9" and status 404, while
    // one with errno 2 keeps its 200.
    throw BaiduPanApiException(*message, code, baiduPanIsNotFoundCode(code) ? 404 : status);
}

// Anything but an array gives an empty list, and entries that are not objects are skipped. The
// result can therefore be shorter than the array, so its size must not be used to judge whether a
// page was full.
QList<BaiduPanItem> BaiduPanApiService::items(const MkJson *value)
{
    QList<BaiduPanItem> found;
    if (!value || !value->is_array()) {
        return found;
    }
    for (const MkJson &entry : *value) {
        if (entry.is_object()) {
            found.append(BaiduPanItem::fromJson(entry));
        }
    }
    return found;
}

QCoro::Task<MkJson> BaiduPanApiService::getJson(BaiduPanSession session, QString endpointPath,
                                                 Fields query) const
{
    // The query is this coroutine's own copy, so the token never reaches the caller's list.
    query.append({QStringLiteral("access_token"), session.accessToken});
    const QUrl uri = baiduPanUrl(m_options.apiBase + endpointPath, query);
    const QMap<QString, QString> sent = headers(true);
    const BaiduPanHttpResponse reply = co_await send(uri, QByteArray("GET"), sent, kBaiduPanReplyCap);
    MkJson object = decodeJsonResponse(reply, QStringLiteral("Baidu Pan request failed."));
    // Must follow the decoding, since it needs the object. What getJson returns has passed this
    // check, so callers go straight to the fields they want.
    throwForApiError(object, int(reply.statusCode));
    co_return object;
}

// Sends to "/file" only. The operation's name and the token go in the query, the operation's data
// in the form-encoded body.
QCoro::Task<MkJson> BaiduPanApiService::postForm(BaiduPanSession session, Fields form,
                                                  Fields query) const
{
    query.append({QStringLiteral("access_token"), session.accessToken});
    const QUrl uri = baiduPanUrl(m_options.apiBase + QStringLiteral("/file"), query);
    QMap<QString, QString> sent = headers(true);
    sent.insert(QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded"));
    const BaiduPanHttpResponse reply = co_await send(uri, QByteArray("POST"), sent,
                                                     kBaiduPanReplyCap, mkBaiduPanFormText(form));
    MkJson object = decodeJsonResponse(reply, QStringLiteral("Baidu Pan request failed."));
    throwForApiError(object, int(reply.statusCode));
    co_return object;
}

QCoro::Task<BaiduPanIdentity> BaiduPanApiService::loadIdentity(BaiduPanSession session) const
{
    Fields query = {{QStringLiteral("method"), QStringLiteral("uinfo")}};
    const MkJson object = co_await getJson(std::move(session), QStringLiteral("/nas"), std::move(query));
    BaiduPanIdentity identity;
    identity.uk = mkBaiduText(object, "uk").value_or(QString());
    // The account cannot be told apart without this value, so its absence is an error, whereas a
    // missing display name falls back to "baidu_name" and then to the value itself.
    if (identity.uk.isEmpty()) {
        throw BaiduPanApiException(QStringLiteral("Baidu Pan did not return the signed-in account."));
    }
    identity.displayName = mkBaiduText(object, "netdisk_name")
                               .value_or(mkBaiduText(object, "baidu_name").value_or(identity.uk));
    co_return identity;
}

QCoro::Task<BaiduPanItem> BaiduPanApiService::ensureAppRoot(BaiduPanSession session) const
{
    // The flag carries the outcome out of the handler, because C++ does not allow co_await inside
    // a catch block.
    bool missing = false;
    try {
        // The listing serves as a test of existence and its items are dropped. Failures other than
        // a missing folder, such as a refused token, go on to the caller.
        co_await listChildren(session, appRootPath());
    } catch (const BaiduPanApiException &error) {
        if (!baiduPanIsNotFoundCode(error.code())) {
            throw;
        }
        missing = true;
    }
    if (missing) {
        co_await createFolder(session, appRootPath());
    }
    co_return appRootItem();
}

QCoro::Task<QList<BaiduPanItem>> BaiduPanApiService::listChildren(BaiduPanSession session,
                                                                  QString path) const
{
    const QString folder = requireAppPath(path);
    // Must equal the "limit" sent below, because a page shorter than this ends the loop. With 2300
    // children the starts are 0, 1000 and 2000, and the last page holds 300. With exactly 2000, a
    // third, empty page ends it.
    constexpr qsizetype pageSize = 1000;
    QList<BaiduPanItem> found;
    qint64 start = 0;
    while (true) {
        Fields query = {{QStringLiteral("method"), QStringLiteral("list")},
                        {QStringLiteral("dir"), folder},
                        {QStringLiteral("order"), QStringLiteral("name")},
                        {QStringLiteral("start"), QString::number(start)},
                        {QStringLiteral("limit"), QStringLiteral("1000")},
                        {QStringLiteral("folder"), QStringLiteral("0")},
                        {QStringLiteral("desc"), QStringLiteral("0")}};
        const MkJson page = co_await getJson(session, QStringLiteral("/file"), std::move(query));
        const MkJson *list = baiduPanMember(page, "list");
        // Counts the raw entries and not the converted items: one skipped entry would otherwise
        // make a full page look like the last and shift the next start.
        const qsizetype length = list && list->is_array() ? qsizetype(list->size()) : 0;
        found.append(items(list));
        if (length < pageSize) {
            break;
        }
        start += length;
    }
    co_return found;
}

QCoro::Task<QList<BaiduPanItem>> BaiduPanApiService::listDescendants(BaiduPanSession session,
                                                                     QString path) const
{
    const QString folder = requireAppPath(path);
    MkCloudListingPages pages(QStringLiteral("Baidu Pan"));
    QList<BaiduPanItem> found;
    qint64 start = 0;
    // The first position is registered as well, so that a cursor leading back to 0 is noticed.
    pages.follow<BaiduPanApiException>(QString::number(start));
    while (true) {
        Fields query = {{QStringLiteral("method"), QStringLiteral("listall")},
                        {QStringLiteral("path"), folder},
                        {QStringLiteral("recursion"), QStringLiteral("1")},
                        {QStringLiteral("order"), QStringLiteral("name")},
                        {QStringLiteral("start"), QString::number(start)},
                        {QStringLiteral("limit"), QStringLiteral("1000")},
                        {QStringLiteral("desc"), QStringLiteral("0")}};
        const MkJson page = co_await getJson(session, QStringLiteral("/multimedia"), std::move(query));
        found.append(items(baiduPanMember(page, "list")));
        // A missing or unreadable "has_more" is not equal to 1 and ends the listing.
        if (mkBaiduInteger(baiduPanMember(page, "has_more")) != 1) {
            break;
        }
        // Without a cursor the next page starts after the items collected so far, for instance at
        // 1000 after a first page of 1000.
        start = mkBaiduInteger(baiduPanMember(page, "cursor")).value_or(found.size());
        // A cursor that does not move on would list the same page for ever.
        pages.follow<BaiduPanApiException>(QString::number(start));
    }
    co_return found;
}

// Finds the item by listing its parent and comparing whole paths, so the cost grows with the
// number of siblings.
QCoro::Task<BaiduPanItem> BaiduPanApiService::loadItem(BaiduPanSession session, QString path) const
{
    const QString target = requireAppPath(path);
    // The root needs its own answer: its parent "/apps" lies outside the application folder, and
    // listChildren would refuse it.
    if (target == appRootPath()) {
        co_return appRootItem();
    }
    const QList<BaiduPanItem> siblings =
        co_await listChildren(std::move(session), mkBaiduParentPath(target));
    for (const BaiduPanItem &item : siblings) {
        if (item.path == target) {
            co_return item;
        }
    }
    // Uses the same code and status that throwForApiError gives for a missing item, so callers can
    // handle both alike.
    throw BaiduPanApiException(QStringLiteral("Baidu Pan item not found: ") + target,
                               QStringLiteral("-9"), 404);
}

// Runs one operation on the entries of `fileList`, whose shape depends on it: objects for copy and
// move, bare paths for delete. copyItem and moveItem read the destination right afterwards, so
// they rely on the work being finished when the reply arrives, hence "async" 0.
QCoro::Task<void> BaiduPanApiService::fileManager(BaiduPanSession session, MkJson fileList,
                                                  QString operation) const
{
    Fields form = {{QStringLiteral("async"), QStringLiteral("0")},
                   {QStringLiteral("ondup"), QStringLiteral("fail")},
                   {QStringLiteral("filelist"), QString::fromUtf8(mkJsonCompact(fileList))}};
    Fields query = {{QStringLiteral("method"), QStringLiteral("filemanager")},
                    {QStringLiteral("opera"), operation}};
    const MkJson reply = co_await postForm(std::move(session), std::move(form), std::move(query));
    // postForm has already checked the reply as a whole. The entries carry results of their own,
    // which can fail separately. A reply without this array counts as done.
    const MkJson *info = baiduPanMember(reply, "info");
    if (!info || !info->is_array()) {
        co_return;
    }
    for (const MkJson &entry : *info) {
        if (!entry.is_object()) {
            continue;
        }
        const std::optional<qint64> number = mkBaiduInteger(baiduPanMember(entry, "errno"));
        // Only an explicit 0 passes. An entry whose number is missing or unreadable is a failure
        // without a code, and the first failing entry ends the check.
        if (number == 0) {
            continue;
        }
        throw BaiduPanApiException(
            mkBaiduText(entry, "errmsg").value_or(QStringLiteral("Baidu Pan file operation failed.")),
            number ? std::optional<QString>(QString::number(*number)) : std::nullopt);
    }
}

// The destination comes before the source. Both are plain strings, so the compiler will not notice
// if a caller swaps them.
QCoro::Task<BaiduPanItem> BaiduPanApiService::copyItem(BaiduPanSession session,
                                                       QString destinationPath,
                                                       QString sourcePath) const
{
    const QString destination = requireAppPath(destinationPath);
    const QString source = requireAppPath(sourcePath);
    MkJson entry = MkJson::object();
    entry["path"] = mkJsonFromString(source);
    // The target is sent in two parts: "/apps/Foo/a/b.txt" becomes the folder "/apps/Foo/a" and
    // the new name "b.txt".
    entry["dest"] = mkJsonFromString(mkBaiduParentPath(destination));
    entry["newname"] = mkJsonFromString(mkBaiduPathName(destination));
    entry["ondup"] = "fail";
    MkJson list = MkJson::array();
    list.push_back(entry);
    co_await fileManager(session, list, QStringLiteral("copy"));
    // fileManager returns no item, so the copy is read back from the drive. If it cannot be found
    // there, this throws although the copy itself was accepted.
    co_return co_await loadItem(session, destination);
}

// Works like copyItem, with the destination first as well, but the source path is gone after
// success and must not be used again.
QCoro::Task<BaiduPanItem> BaiduPanApiService::moveItem(BaiduPanSession session,
                                                       QString destinationPath,
                                                       QString sourcePath) const
{
    const QString destination = requireAppPath(destinationPath);
    const QString source = requireAppPath(sourcePath);
    MkJson entry = MkJson::object();
    entry["path"] = mkJsonFromString(source);
    entry["dest"] = mkJsonFromString(mkBaiduParentPath(destination));
    entry["newname"] = mkJsonFromString(mkBaiduPathName(destination));
    entry["ondup"] = "fail";
    MkJson list = MkJson::array();
    list.push_back(entry);
    co_await fileManager(session, list, QStringLiteral("move"));
    co_return co_await loadItem(session, destination);
}

QCoro::Task<void> BaiduPanApiService::deleteItem(BaiduPanSession session, QString path) const
{
    const QString target = requireAppPath(path);
    MkJson list = MkJson::array();
    list.push_back(mkJsonFromString(target));
    co_await fileManager(std::move(session), list, QStringLiteral("delete"));
}

// Builds the item from the reply to the request, without the second lookup that copyItem and
// moveItem make.
QCoro::Task<BaiduPanItem> BaiduPanApiService::createFolder(BaiduPanSession session,
                                                           QString path) const
{
    const QString target = requireAppPath(path);
    Fields form = {{QStringLiteral("path"), target},
                   {QStringLiteral("isdir"), QStringLiteral("1")},
                   {QStringLiteral("rtype"), QStringLiteral("0")}};
    Fields query = {{QStringLiteral("method"), QStringLiteral("create")}};
    const MkJson reply = co_await postForm(std::move(session), std::move(form), std::move(query));
    co_return BaiduPanItem::fromJson(reply);
}

// Takes three steps: look up the item for its id, ask for a download link by that id, then fetch
// the link with the token added. loadItem checks the path, so it is not checked again here.
QCoro::Task<QByteArray> BaiduPanApiService::downloadFile(BaiduPanSession session, QString path,
                                                         qint64 maximumBytes) const
{
    const BaiduPanItem item = co_await loadItem(session, path);
    if (item.isFolder || item.fsId.isEmpty()) {
        throw BaiduPanApiException(
            QStringLiteral("A Baidu Pan folder cannot be downloaded as a file."));
    }
    MkJson ids = MkJson::array();
    const MkJson idText = mkJsonFromString(item.fsId);
    // An id that reads as an integer goes out as a JSON number, giving [123] for "123". Any other
    // id stays a string.
    if (const std::optional<qint64> number = mkBaiduInteger(&idText)) {
        ids.push_back(*number);
    } else {
        ids.push_back(mkJsonFromString(item.fsId));
    }
    Fields metaQuery = {{QStringLiteral("method"), QStringLiteral("filemetas")},
                        {QStringLiteral("fsids"), QString::fromUtf8(mkJsonCompact(ids))},
                        {QStringLiteral("dlink"), QStringLiteral("1")}};
    const MkJson metas =
        co_await getJson(session, QStringLiteral("/multimedia"), std::move(metaQuery));
    QString link;
    // One id was asked for, so only the first entry matters. Any unexpected shape leaves the link
    // empty and is refused below.
    if (const MkJson *list = baiduPanMember(metas, "list");
        list && list->is_array() && !list->empty() && list->front().is_object()) {
        link = mkBaiduText(list->front(), "dlink").value_or(QString());
    }
    const QUrl address(link, QUrl::StrictMode);
    // The token rides in the link's query, so only an https link with a host may carry it.
    if (link.isEmpty() || !address.isValid() || address.scheme() != QLatin1String("https")
        || address.host().isEmpty()) {
        throw BaiduPanApiException(QStringLiteral("Baidu Pan did not return a download address."));
    }
    if (!isTokenHost(address)) {
        throw BaiduPanApiException(
            QStringLiteral("Baidu Pan named a download address outside its own servers."));
    }
    Fields query;
    bool tokenSet = false;
    const QUrlQuery given(address.query(QUrl::FullyEncoded));
    // The values are decoded here because baiduPanUrl encodes them again. Otherwise "%2F" would go
    // out as "%252F".
    for (const auto &[key, value] : given.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("access_token")) {
            // The session's token replaces the first one in the link, in place, and further ones
            // are dropped: "a=1&access_token=x&access_token=y" keeps a=1 and carries the session's
            // token once.
            if (!tokenSet) {
                query.append({key, session.accessToken});
                tokenSet = true;
            }
            continue;
        }
        query.append({key, value});
    }
    if (!tokenSet) {
        query.append({QStringLiteral("access_token"), session.accessToken});
    }
    // The old query is cut off because baiduPanUrl appends the rebuilt one after its own "?".
    const QUrl uri = baiduPanUrl(
        QString::fromUtf8(address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded()),
        query);
    const QMap<QString, QString> sent = headers(false);
    const BaiduPanHttpResponse reply = co_await send(uri, QByteArray("GET"), sent, maximumBytes);
    throwForHttp(reply, QStringLiteral("Baidu Pan download failed."));
    co_return reply.bodyBytes;
}
