// The sign-in operations of the Graph service: the PKCE authorization request, the code
// exchange and the refresh, on the identity platform's v2.0 endpoints.

#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "foundation/mk_type_exception.h"

#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

// One scope string serves the authorization request, the code exchange and the refresh, so the
// three cannot drift apart. The v2.0 endpoint issues a refresh token because of `offline_access`;
// without that word a session could not be renewed by refreshSession.
const QString &oneDriveSignInScope()
{
    static const QString scope =
        QStringLiteral("openid profile offline_access User.Read Files.ReadWrite");
    return scope;
}

// The lifetime assumed when a token reply has no `expires_in` or holds null there: one hour.
constexpr qint64 kOneDriveDefaultTokenSeconds = 3600;

// Form encoding: the unreserved characters stay, a space becomes "+", the rest is
// percent-encoded.
QString oneDriveFormValue(const QString &text)
{
    // The replacement has to come after the encoding. A literal plus is "%2B" by then and cannot
    // be mistaken for a space: "a b+c" becomes "a+b%2Bc".
    return mkRfc3986Encode(text).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

// Builds both the query of the authorization address and the body of the token requests. Keys and
// values are encoded before joining, so an "&" or "=" inside a value cannot split a pair. List
// order is kept.
QByteArray oneDriveForm(const QList<std::pair<QString, QString>> &fields)
{
    QStringList pairs;
    for (const auto &[key, value] : fields) {
        pairs.append(oneDriveFormValue(key) + QLatin1Char('=') + oneDriveFormValue(value));
    }
    return pairs.join(QLatin1Char('&')).toUtf8();
}

QString oneDrivePathOrRoot(const QUrl &uri)
{
    const QString path = uri.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

} // namespace

// The caller has to keep the returned request until the browser comes back:
// exchangeAuthorizationCallback compares its state with the callback and sends its verifier and
// redirect address to the token endpoint.
OneDriveAuthorizationRequest
OneDriveGraphService::createAuthorizationRequest(const QUrl &redirectUri) const
{
    if (!isConfigured()) {
        throw OneDriveGraphException(
            QStringLiteral("OneDrive sign-in is not configured for this build."));
    }
    OneDriveAuthorizationRequest request;
    request.redirectUri = redirectUri;
    // The verifier itself stays out of the address. Only its S256 challenge is sent now, and the
    // token endpoint later matches the two, which ties the code to this request.
    request.codeVerifier = mkCloudRandomUrlSafeValue(64);
    request.state = mkCloudRandomUrlSafeValue(32);
    const QList<std::pair<QString, QString>> parameters {
        {QStringLiteral("client_id"), m_clientId},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), oneDriveSignInScope()},
        {QStringLiteral("prompt"), QStringLiteral("select_account")},
        {QStringLiteral("state"), request.state},
        {QStringLiteral("code_challenge"), mkCloudPkceChallenge(request.codeVerifier)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    // The form is already percent-encoded, so it is parsed as encoded text. Strict mode refuses a
    // malformed address where tolerant mode would repair it and might alter a value.
    request.authorizationUri = QUrl::fromEncoded(
        m_options.authorityBase.toUtf8() + "/authorize?" + oneDriveForm(parameters),
        QUrl::StrictMode);
    return request;
}

bool OneDriveGraphService::matchesRedirectTarget(const QUrl &expected, const QUrl &actual)
{
    return expected.scheme().compare(actual.scheme(), Qt::CaseInsensitive) == 0
        && expected.host().compare(actual.host(), Qt::CaseInsensitive) == 0
        && expected.port() == actual.port()
        && oneDrivePathOrRoot(expected) == oneDrivePathOrRoot(actual);
}

// Checks run in a fixed order before the token request is sent: address, state, reported error,
// code. The arguments are taken by value because the coroutine still needs them after it suspends,
// when the caller's own objects may be gone.
QCoro::Task<MkCloudProviderSession>
OneDriveGraphService::exchangeAuthorizationCallback(QUrl callbackUri,
                                                    OneDriveAuthorizationRequest request) const
{
    if (!matchesRedirectTarget(request.redirectUri, callbackUri)) {
        throw OneDriveGraphException(
            QStringLiteral("Microsoft sign-in returned to an unexpected address."));
    }
    // The redirect's query is form data: a "+" is a space.
    QString form = callbackUri.query(QUrl::FullyEncoded);
    // QUrlQuery leaves "+" as it is, so the change is made while the text is still encoded.
    // "a+b%2Bc" then decodes to "a b+c"; replacing after decoding would turn the real plus into a
    // space too.
    form.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery query(form);
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    // State is tested before the error and the code, so nothing else in a reply to a different
    // request is used. A missing item reads as an empty string, hence the separate test for its
    // presence.
    if (!query.hasQueryItem(QStringLiteral("state")) || value("state") != request.state) {
        throw OneDriveGraphException(QStringLiteral("Microsoft sign-in returned an invalid state."));
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        const QString description = value("error_description");
        throw OneDriveGraphException(
            query.hasQueryItem(QStringLiteral("error_description"))
                ? description
                : QStringLiteral("Microsoft sign-in failed."),
            value("error"));
    }
    // A missing code and an empty one both read as empty and are refused alike.
    const QString code = value("code");
    if (code.isEmpty()) {
        throw OneDriveGraphException(
            QStringLiteral("Microsoft sign-in did not return an authorization code."));
    }
    QList<std::pair<QString, QString>> fields;
    fields.append({QStringLiteral("grant_type"), QStringLiteral("authorization_code")});
    fields.append({QStringLiteral("client_id"), m_clientId});
    fields.append({QStringLiteral("code"), code});
    // The token endpoint requires the redirect address of the authorization request, so the same
    // URL is written out with the same encoding here.
    fields.append({QStringLiteral("redirect_uri"), request.redirectUri.toString(QUrl::FullyEncoded)});
    fields.append({QStringLiteral("code_verifier"), request.codeVerifier});
    fields.append({QStringLiteral("scope"), oneDriveSignInScope()});
    const QUrl tokenUri(m_options.authorityBase + QStringLiteral("/token"));
    const OneDriveHttpResponse reply = co_await postForm(tokenUri, std::move(fields));
    co_return sessionFromTokenResponse(reply);
}

QCoro::Task<MkCloudProviderSession> OneDriveGraphService::refreshSession(QString refreshToken) const
{
    QList<std::pair<QString, QString>> fields;
    fields.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    fields.append({QStringLiteral("client_id"), m_clientId});
    fields.append({QStringLiteral("refresh_token"), refreshToken});
    fields.append({QStringLiteral("scope"), oneDriveSignInScope()});
    const QUrl tokenUri(m_options.authorityBase + QStringLiteral("/token"));
    const OneDriveHttpResponse reply = co_await postForm(tokenUri, std::move(fields));
    MkCloudProviderSession session = sessionFromTokenResponse(reply);
    // A refresh reply may leave out the refresh token, which means the old one stays in use.
    // Without this step the new session could not be refreshed again. When a new token does arrive
    // it replaces the old one, so callers should keep the returned session.
    if (!session.refreshToken) {
        session.refreshToken = refreshToken;
    }
    co_return session;
}

QCoro::Task<OneDriveHttpResponse>
OneDriveGraphService::postForm(QUrl uri, QList<std::pair<QString, QString>> fields) const
{
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("content-type"),
                   QStringLiteral("application/x-www-form-urlencoded"));
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    // The local copy of the pointer lives in the coroutine frame and keeps the transport alive
    // until the reply is there.
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    const QByteArray method("POST");
    QByteArray body = oneDriveForm(fields);
    co_return co_await transport->send(std::move(uri), method, std::move(headers), std::move(body));
}

// Passes only a 2xx status without a non-null "error", so status 200 with
// {"error":"invalid_grant"} still throws. The message is the description, else the error code,
// else the status: 500 with an empty object gives "Microsoft sign-in failed (500)."
void OneDriveGraphService::throwForOAuthError(qint64 status, const MkJson &object)
{
    const bool hasError = object.contains("error") && !object["error"].is_null();
    if (status >= 200 && status <= 299 && !hasError) {
        return;
    }
    const std::optional<QString> error = mkCloudJsonText(object, "error");
    throw OneDriveGraphException(
        mkCloudJsonText(object, "error_description")
            .value_or(error.value_or(QStringLiteral("Microsoft sign-in failed (%1).").arg(status))),
        error, int(status));
}

MkCloudProviderSession
OneDriveGraphService::sessionFromTokenResponse(const OneDriveHttpResponse &reply) const
{
    // The body is decoded before the status is judged, because the text of a refusal is inside it.
    const MkJson object = decodeObject(reply);
    throwForOAuthError(reply.statusCode, object);
    MkCloudProviderSession session;
    session.accessToken = mkCloudJsonText(object, "access_token").value_or(QString());
    if (session.accessToken.isEmpty()) {
        throw OneDriveGraphException(QStringLiteral("Microsoft did not return an access token."));
    }
    qint64 seconds = kOneDriveDefaultTokenSeconds;
    const auto expiresIn = object.find("expires_in");
    // A missing or null member keeps the default. Another type is refused, even a numeric string
    // such as "3600".
    if (expiresIn != object.end() && !expiresIn->is_null()) {
        if (!expiresIn->is_number()) {
            throw MkTypeException(
                QStringLiteral("The provider reply member \"expires_in\" is not a number."));
        }
        // Fractions are dropped and the range is limited while the value is still a double,
        // because casting an out-of-range double to qint64 is undefined. 3599.9 gives 3599, -5
        // gives 0, and 1e12 gives 31,622,400.
        const double value = std::trunc(expiresIn->get<double>());
        // A lifetime beyond a year is no real token's; capping it keeps the instant in range.
        seconds = qint64(std::clamp(value, 0.0, 366.0 * 86'400.0));
    }
    session.expiresAt = m_options.clock->now().addSeconds(seconds);
    // Stays unset when the reply has no refresh token; refreshSession relies on that to put the
    // old one back.
    session.refreshToken = mkCloudJsonText(object, "refresh_token");
    return session;
}
