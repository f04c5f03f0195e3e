/*
 * Talks to Microsoft Graph for one OneDrive client: identity, listings, item reads, writes, copies
 * and downloads. Each operation builds an address under the configured Graph base, sends it with
 * the session's bearer token through the shared transport, turns the reply into a JSON object and
 * converts an unsuccessful status into OneDriveGraphException with Graph's message, code and retry
 * delay. Successful replies become provider items and are checked for the fields the caller relies
 * on. The service keeps no session of its own, but its options, including clock and timers, are
 * used after suspension, so it must outlive running calls.
 */
#include "cloud/providers/onedrive/onedrive_graph_service.h"

#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "foundation/mk_type_exception.h"

#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>

#include <QCoroFuture>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Bytes a download may always read, so that an error reply fits even when the permitted file size
// is tiny.
constexpr qint64 kOneDriveErrorReplyCap = 65'536;

[[noreturn]] void oneDriveFail(const QString &message)
{
    throw OneDriveGraphException(message);
}

QString oneDriveStatusMessage(const QString &prefix, qint64 status)
{
    return prefix + QStringLiteral(" (") + QString::number(status) + QStringLiteral(").");
}

// Every character but the letters, digits and - _ . ! ~ * ' ( ) percent-encoded as UTF-8.
QString oneDriveComponent(const QString &text)
{
    // Keeps an id within one path segment: "a/b#1" becomes "a%2Fb%231", so neither the slash nor
    // the hash can split the address.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// The "retry-after" header: whole seconds (a negative count is none to wait), or an HTTP date
// measured from `now`; anything else is no delay.
std::optional<std::chrono::milliseconds> oneDriveRetryAfter(const QMap<QString, QString> &headers,
                                                            const MkDateTime &now)
{
    const QString text = mkTrim(headers.value(QStringLiteral("retry-after")));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Anchored, so the whole text must be a number. Something like "12 s" does not match and goes
    // on to the date parser.
    static const QRegularExpression integer(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        // Beyond 64 bits of seconds nobody means a literal wait; a negative one is none.
        if (!ok) {
            // The pattern has matched, so a failed conversion can only mean overflow, and the sign
            // decides: a huge negative count is zero wait, a huge positive one is no delay given.
            return text.startsWith(QLatin1Char('-')) ? std::optional(std::chrono::milliseconds(0))
                                                     : std::nullopt;
        }
        // "120" gives 120,000 ms and "-5" gives 0. The upper bound of 2^40 seconds is about 1.1e15
        // ms, which keeps the conversion to milliseconds well inside 64 bits.
        return std::chrono::seconds(std::clamp<qint64>(seconds, 0, qint64(1) << 40));
    }
    if (const std::optional<MkDateTime> date = mkParseHttpDate(text)) {
        // A date already past gives 0, and fractions of a millisecond are cut off: 1,500,900
        // microseconds become 1500 ms.
        const qint64 microseconds = date->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
        return std::chrono::milliseconds(std::max<qint64>(0, microseconds / 1000));
    }
    return std::nullopt;
}

// Never rejects an object: a missing id or name becomes empty text, and the other missing fields
// stay unset. Each caller decides which of them it cannot do without.
MkCloudProviderItem oneDriveItemFromJson(const MkJson &object)
{
    MkCloudProviderItem item;
    item.id = mkCloudJsonText(object, "id").value_or(QString());
    item.name = mkCloudJsonText(object, "name").value_or(QString());
    const auto folder = object.find("folder");
    // The presence of a "folder" object makes it a folder, even an empty one; everything else
    // counts as a file.
    item.isFolder = folder != object.end() && folder->is_object();
    item.eTag = mkCloudJsonText(object, "eTag");
    item.webUrl = mkCloudJsonText(object, "webUrl");
    item.size = mkCloudJsonWholeNumber(object, "size");
    if (const std::optional<QString> modified = mkCloudJsonText(object, "lastModifiedDateTime")) {
        item.modifiedAt = MkDateTime::parseIso8601(*modified);
    }
    const auto file = object.find("file");
    if (file != object.end() && file->is_object()) {
        item.mimeType = mkCloudJsonText(*file, "mimeType");
    }
    return item;
}

// Non-JSON and non-object bodies count as an empty object: error replies of deletes and
// downloads need not carry one.
MkJson oneDriveLenientObject(const QByteArray &utf8)
{
    // The last argument turns parse exceptions off. Bad input then yields a discarded value, which
    // is not an object and so ends as the empty one.
    MkJson value = MkJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    return value.is_object() ? value : MkJson::object();
}

QMap<QString, QString> oneDriveBearer(const MkCloudProviderSession &session)
{
    return {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + session.accessToken}};
}

int oneDriveDefaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https")) {
        return 443;
    }
    if (scheme == QLatin1String("http")) {
        return 80;
    }
    // Other schemes have no default here. Both sides then fall back to -1 and match only if their
    // explicit ports agree.
    return -1;
}

bool oneDriveSameOrigin(const QUrl &base, const QUrl &other)
{
    // Compares scheme, host and effective port, so an address with ":443" equals the same https
    // address without it. The scheme comparison comes first, which lets one default port serve
    // both sides.
    const QString scheme = other.scheme().toLower();
    return scheme == base.scheme().toLower()
        && other.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && other.port(oneDriveDefaultPort(scheme)) == base.port(oneDriveDefaultPort(scheme));
}

const QString &oneDriveUploadContentType()
{
    // Sent by replaceFileContent for every upload, whatever the item is; createFile takes its type
    // from the caller.
    static const QString type = QStringLiteral("text/markdown; charset=utf-8");
    return type;
}

} // namespace

QString OneDriveGraphServiceOptions::defaultGraphBase()
{
    return MkCloudProviderBuildSettings::build().oneDriveGraphBase;
}

QString OneDriveGraphServiceOptions::defaultAuthorityBase()
{
    return MkCloudProviderBuildSettings::build().oneDriveAuthorityBase;
}

OneDriveGraphService::OneDriveGraphService(QString clientId, OneDriveGraphServiceOptions options)
    : m_clientId(std::move(clientId)), m_options(std::move(options))
{
    // One HTTP transport serves both JSON calls and downloads. With a request runner, a
    // coordinated wrapper takes both roles, so that no request bypasses the runner.
    auto plain = std::make_shared<OneDriveIoHttpTransport>(mkNewProviderHttpClient());
    if (m_options.requestRunner) {
        auto coordinated =
            std::make_shared<CoordinatedOneDriveHttpTransport>(plain, plain, *m_options.requestRunner);
        m_httpTransport = coordinated;
        m_downloadTransport = coordinated;
    } else {
        m_httpTransport = plain;
        m_downloadTransport = plain;
    }
}

bool OneDriveGraphService::isConfigured() const
{
    // An id made only of white space counts as not configured.
    return !mkTrim(m_clientId).isEmpty();
}

const QString &OneDriveGraphService::itemSelect()
{
    // Has to name every field oneDriveItemFromJson reads. One that is missing here would simply
    // look absent in each item. The parent is not requested, so items carry none.
    static const QString select =
        QStringLiteral("id,name,folder,file,size,lastModifiedDateTime,webUrl,eTag");
    return select;
}

QUrl OneDriveGraphService::graphUri(const QString &path) const
{
    // Expects the path to be percent-encoded already. fromEncoded keeps "%23" as it is, whereas a
    // raw "#" in the path would start a fragment.
    return QUrl::fromEncoded((m_options.graphBase + path).toUtf8());
}

QUrl OneDriveGraphService::itemUri(const QString &driveId, const QString &itemId,
                                  const QString &rest) const
{
    // The ids are encoded here, but `rest` is appended untouched. Drive "d1", item "a#b" and rest
    // "/children" give "/drives/d1/items/a%23b/children".
    return graphUri(QStringLiteral("/drives/") + oneDriveComponent(driveId) + QStringLiteral("/items/")
                    + oneDriveComponent(itemId) + rest);
}

// Runs before the status check in most operations, so its exception also covers error replies
// without JSON. An HTML page with status 502 gives "OneDrive returned an invalid response (502).",
// still with the status and any retry delay.
MkJson OneDriveGraphService::decodeObject(const OneDriveHttpResponse &reply) const
{
    const QByteArray utf8 = reply.bodyText.toUtf8();
    MkJson value = MkJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (!value.is_object()) {
        throw OneDriveGraphException(
            oneDriveStatusMessage(QStringLiteral("OneDrive returned an invalid response"),
                                  reply.statusCode),
            std::nullopt, int(reply.statusCode),
            oneDriveRetryAfter(reply.headers, m_options.clock->now()));
    }
    return value;
}

// Does nothing for statuses 200 to 299; for the rest it never returns.
void OneDriveGraphService::throwForStatus(const MkJson &object, const OneDriveHttpResponse &reply,
                                          const QString &failedPrefix) const
{
    if (reply.statusCode >= 200 && reply.statusCode <= 299) {
        return;
    }
    raiseGraphError(object, reply, failedPrefix);
}

void OneDriveGraphService::raiseGraphError(const MkJson &object, const OneDriveHttpResponse &reply,
                                           const QString &failedPrefix) const
{
    // Points into the caller's object, which stays alive until the exception has been built.
    const MkJson *error = nullptr;
    const auto found = object.find("error");
    if (found != object.end() && found->is_object()) {
        error = &*found;
    }
    // A named object, because `details` may refer to it until the throw; a temporary would not
    // last that long in the conditional.
    const MkJson empty = MkJson::object();
    const MkJson &details = error ? *error : empty;
    // Graph's own message is preferred. Without one the text comes from the prefix and status,
    // such as "OneDrive move failed (412).".
    throw OneDriveGraphException(
        mkCloudJsonText(details, "message")
            .value_or(oneDriveStatusMessage(failedPrefix, reply.statusCode)),
        mkCloudJsonText(details, "code"), int(reply.statusCode),
        oneDriveRetryAfter(reply.headers, m_options.clock->now()));
}

// The common path for requests with a JSON body or none. It returns the raw reply whatever its
// status, leaving decoding and status checks to the caller.
QCoro::Task<OneDriveHttpResponse>
OneDriveGraphService::sendJson(QUrl uri, QByteArray method, MkCloudProviderSession session,
                               std::optional<MkJson> body,
                               QMap<QString, QString> extraHeaders) const
{
    QMap<QString, QString> headers = oneDriveBearer(session);
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    std::optional<QByteArray> bytes;
    if (body) {
        headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
        bytes = mkJsonCompact(*body);
    }
    // Inserted last, so an extra header replaces a default of the same name. QMap compares keys by
    // case, hence all header names here are lower case; "Accept" would become a second entry.
    for (auto header = extraHeaders.cbegin(); header != extraHeaders.cend(); ++header) {
        headers.insert(header.key(), header.value());
    }
    // The local shared pointer keeps the transport alive until the reply has arrived.
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    co_return co_await transport->send(std::move(uri), std::move(method), std::move(headers),
                                       std::move(bytes));
}

// Gives back an object only from a successful reply. An unreadable body is reported by
// decodeObject before the status is looked at.
QCoro::Task<MkJson> OneDriveGraphService::getJson(QUrl uri, MkCloudProviderSession session) const
{
    const QByteArray method("GET");
    const OneDriveHttpResponse reply = co_await sendJson(std::move(uri), method, session, std::nullopt);
    const MkJson object = decodeObject(reply);
    throwForStatus(object, reply, QStringLiteral("OneDrive request failed"));
    co_return object;
}

bool OneDriveGraphService::isTrustedGraphContinuation(const QString &link) const
{
    // A relative link has no scheme and is refused. Only the origin is compared, not the path,
    // because the point is that the bearer token must not travel to another host.
    const QUrl uri(link, QUrl::StrictMode);
    return uri.isValid() && !uri.scheme().isEmpty()
        && oneDriveSameOrigin(QUrl(m_options.graphBase), uri);
}

// Parses the same text in the same mode as the check, so the address returned is the one that was
// approved.
QUrl OneDriveGraphService::trustedGraphContinuationUri(const QString &link) const
{
    if (!isTrustedGraphContinuation(link)) {
        oneDriveFail(QStringLiteral("OneDrive returned an invalid continuation address."));
    }
    return QUrl(link, QUrl::StrictMode);
}

QCoro::Task<OneDriveIdentity> OneDriveGraphService::loadIdentity(MkCloudProviderSession session) const
{
    // The three reads start together; the first failure, in this order, is the call's.
    const QUrl userUri = graphUri(QStringLiteral("/me?$select=displayName,userPrincipalName"));
    const QUrl driveUri = graphUri(QStringLiteral("/me/drive?$select=id,name"));
    const QUrl rootUri =
        graphUri(QStringLiteral("/me/drive/root?$select=id,name,folder,lastModifiedDateTime,size"));
    QCoro::Task<MkJson> user = getJson(userUri, session);
    QCoro::Task<MkJson> drive = getJson(driveUri, session);
    QCoro::Task<MkJson> root = getJson(rootUri, session);
    const MkJson userObject = co_await std::move(user);
    const MkJson driveObject = co_await std::move(drive);
    const MkJson rootObject = co_await std::move(root);
    OneDriveIdentity identity;
    // The principal name comes first, then the display name. Having neither leaves an empty
    // account name, which is accepted.
    identity.accountName = mkCloudJsonText(userObject, "userPrincipalName")
                               .value_or(mkCloudJsonText(userObject, "displayName").value_or(QString()));
    identity.driveId = mkCloudJsonText(driveObject, "id").value_or(QString());
    identity.driveName =
        mkCloudJsonText(driveObject, "name").value_or(QStringLiteral("OneDrive"));
    identity.root = oneDriveItemFromJson(rootObject);
    // The drive id and root id address all later calls, so a sign-in without either of them is
    // useless; a missing drive name was merely replaced by "OneDrive".
    if (identity.driveId.isEmpty() || identity.root.id.isEmpty()) {
        oneDriveFail(QStringLiteral("Microsoft did not return the OneDrive root."));
    }
    co_return identity;
}

QCoro::Task<MkCloudProviderItem> OneDriveGraphService::loadItem(MkCloudProviderSession session,
                                                                QString driveId,
                                                                QString itemId) const
{
    const QUrl uri = itemUri(driveId, itemId, QStringLiteral("?$select=") + itemSelect());
    const MkJson object = co_await getJson(uri, session);
    MkCloudProviderItem item = oneDriveItemFromJson(object);
    // A successful reply without id or name is treated as a failure, so callers never receive an
    // item they cannot identify.
    if (item.id.isEmpty() || item.name.isEmpty()) {
        oneDriveFail(QStringLiteral("OneDrive did not return the requested item."));
    }
    co_return item;
}

// Collects all pages before sorting, because the order has to hold over the whole folder and not
// just within a page.
QCoro::Task<QList<MkCloudProviderItem>>
OneDriveGraphService::listChildren(MkCloudProviderSession session, QString driveId,
                                   QString parentItemId) const
{
    QList<MkCloudProviderItem> items;
    MkCloudListingPages pages(QStringLiteral("OneDrive"));
    // Asks for up to 200 entries per page. Later pages use Graph's link unchanged, so the
    // selection and page size are set only here.
    QUrl next = itemUri(driveId, parentItemId,
                        QStringLiteral("/children?$select=") + itemSelect() + QStringLiteral("&$top=200"));
    for (;;) {
        const MkJson page = co_await getJson(next, session);
        const auto values = page.find("value");
        if (values != page.end() && values->is_array()) {
            for (const MkJson &value : *values) {
                if (!value.is_object()) {
                    continue;
                }
                MkCloudProviderItem item = oneDriveItemFromJson(value);
                // Entries without an id or name are left out, unlike in loadItem, where the same
                // lack is an error: one odd entry does not spoil the listing.
                if (!item.id.isEmpty() && !item.name.isEmpty()) {
                    items.append(std::move(item));
                }
            }
        }
        const auto link = page.find("@odata.nextLink");
        if (link == page.end() || !link->is_string() || link->get_ref<const std::string &>().empty()) {
            break;
        }
        const QString text = QString::fromStdString(link->get<std::string>());
        if (!QUrl(text, QUrl::StrictMode).isValid()) {
            break;
        }
        // Checked before the next round, since getJson sends the bearer token along. The listing
        // helper is then given the link before its page is requested.
        next = trustedGraphContinuationUri(text);
        pages.follow<OneDriveGraphException>(text);
    }
    // Folders come first, then names without regard to case. Names equal in that sense, such as
    // "a.md" and "A.md", keep the order Graph sent, because the sort is stable.
    std::stable_sort(items.begin(), items.end(),
                     [](const MkCloudProviderItem &left, const MkCloudProviderItem &right) {
                         if (left.isFolder != right.isFolder) {
                             return left.isFolder;
                         }
                         return left.name.toLower() < right.name.toLower();
                     });
    co_return items;
}

// Takes the address from the reply to a started copy. The header map is searched by lower-case
// name, so the transport has to deliver "location" in that form.
QUrl OneDriveGraphService::copyMonitorUri(const OneDriveHttpResponse &reply) const
{
    const QString location = reply.headers.value(QStringLiteral("location"));
    const QUrl monitor(location, QUrl::StrictMode);
    const QString scheme = monitor.scheme().toLower();
    // A relative address lacks scheme and host and is refused, as is one with a user name or
    // password in it.
    const bool wellFormed = !location.isEmpty() && monitor.isValid() && !scheme.isEmpty()
        && !monitor.host().isEmpty() && monitor.userInfo().isEmpty();
    // The monitor is polled without the bearer token; plain http only where the Graph base is.
    const bool trusted = scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && oneDriveSameOrigin(QUrl(m_options.graphBase), monitor));
    if (!wellFormed || !trusted) {
        oneDriveFail(QStringLiteral("OneDrive did not return a valid copy monitor."));
    }
    return monitor;
}

// Suspends the copy loop for one poll interval without blocking the thread, using the configured
// timers.
QCoro::Task<void> OneDriveGraphService::waitBeforeNextPoll() const
{
    // Shared between this frame and the timer callback. The promise is started and its future
    // taken before the timer runs, so finishing it can resume the wait.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // A local that lives across the co_await; releasing the timer earlier could mean that it never
    // fires.
    const std::unique_ptr<MkSingleShotTimer> timer =
        m_options.timers->createSingleShotTimer([promise] { promise->finish(); });
    timer->start(std::chrono::milliseconds(kCopyPollMilliseconds));
    co_await future;
}

// Graph copies in the background. The call starts the copy, polls the monitor address until it
// reports an end state, and then loads the new item by its id.
QCoro::Task<MkCloudProviderItem>
OneDriveGraphService::copyItem(MkCloudProviderSession session, QString destinationParentItemId,
                               QString driveId, QString itemId, QString name) const
{
    MkJson body = MkJson::object();
    body["name"] = name.toStdString();
    MkJson parent = MkJson::object();
    // The destination is named with the source's drive id, so this copies only within one drive.
    parent["driveId"] = driveId.toStdString();
    parent["id"] = destinationParentItemId.toStdString();
    body["parentReference"] = std::move(parent);
    const QString failed = QStringLiteral("OneDrive copy failed");
    const QUrl copyUri = itemUri(driveId, itemId, QStringLiteral("/copy"));
    const QByteArray post("POST");
    const OneDriveHttpResponse started = co_await sendJson(copyUri, post, session, std::move(body));
    // Status 202 means that the copy was accepted and not yet finished.
    if (started.statusCode != 202) {
        const MkJson object = decodeObject(started);
        // Any other success names no monitor to wait on either.
        raiseGraphError(object, started, failed);
    }
    const QUrl monitor = copyMonitorUri(started);
    // Counted from the accepted copy, not from the call. The check stands at the top of each
    // round, so no poll begins after the deadline, but a request already in flight is not cut
    // short.
    const MkDateTime deadline = m_options.clock->now().addSeconds(kCopyTimeoutSeconds);
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    for (;;) {
        if (m_options.clock->now() >= deadline) {
            oneDriveFail(QStringLiteral("OneDrive copy timed out."));
        }
        // Holds no authorization header: the monitor may be on a different host from Graph, which
        // must not receive the token.
        QMap<QString, QString> headers;
        headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
        const QByteArray get("GET");
        const OneDriveHttpResponse polled = co_await transport->send(monitor, get, headers, std::nullopt);
        const MkJson status = decodeObject(polled);
        throwForStatus(status, polled, failed);
        // Only "completed" and "failed" end the loop. A missing or different status reads as still
        // running and leads to another poll.
        const QString state = mkCloudJsonText(status, "status").value_or(QString());
        if (state == QLatin1String("completed")) {
            const QString resourceId = mkCloudJsonText(status, "resourceId").value_or(QString());
            if (resourceId.isEmpty()) {
                oneDriveFail(QStringLiteral("OneDrive did not identify the copied item."));
            }
            // The monitor supplies just an id, so the name, eTag and other fields need a separate
            // read.
            co_return co_await loadItem(session, driveId, resourceId);
        }
        if (state == QLatin1String("failed")) {
            const MkJson *error = mkCloudJsonObject(status, "error");
            const MkJson empty = MkJson::object();
            // Carries no HTTP status, since the poll itself succeeded and only the copy behind it
            // failed.
            throw OneDriveGraphException(
                mkCloudJsonText(error ? *error : empty, "message")
                    .value_or(QStringLiteral("OneDrive copy failed.")),
                mkCloudJsonText(error ? *error : empty, "code"));
        }
        co_await waitBeforeNextPoll();
    }
}

// Moves and renames in one PATCH. The name is sent every time, so a plain move has to pass the
// current one.
QCoro::Task<MkCloudProviderItem>
OneDriveGraphService::moveItem(MkCloudProviderSession session, QString destinationParentItemId,
                               QString driveId, QString eTag, QString itemId, QString name) const
{
    MkJson body = MkJson::object();
    body["name"] = name.toStdString();
    MkJson parent = MkJson::object();
    parent["id"] = destinationParentItemId.toStdString();
    body["parentReference"] = std::move(parent);
    const QUrl uri = itemUri(driveId, itemId, QString());
    const QByteArray patch("PATCH");
    QMap<QString, QString> precondition;
    // Makes the request conditional: if the item has changed since this eTag was read, the server
    // refuses it instead of applying it.
    precondition.insert(QStringLiteral("if-match"), eTag);
    const OneDriveHttpResponse reply =
        co_await sendJson(uri, patch, session, std::move(body), std::move(precondition));
    const MkJson object = decodeObject(reply);
    throwForStatus(object, reply, QStringLiteral("OneDrive move failed"));
    MkCloudProviderItem item = oneDriveItemFromJson(object);
    // A move keeps the item's id, so a reply about another item is an error. The exception does
    // not prove that nothing happened, as Graph has already answered with success.
    if (item.id.isEmpty() || item.id != itemId) {
        oneDriveFail(QStringLiteral("OneDrive did not return the moved item."));
    }
    co_return item;
}

// Does not use decodeObject, because the reply to a delete need not have a JSON body in either
// outcome.
QCoro::Task<void> OneDriveGraphService::deleteItem(MkCloudProviderSession session, QString driveId,
                                                   QString eTag, QString itemId) const
{
    QMap<QString, QString> headers = oneDriveBearer(session);
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("if-match"), eTag);
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    const QUrl uri = itemUri(driveId, itemId, QString());
    const QByteArray method("DELETE");
    const OneDriveHttpResponse reply = co_await transport->send(uri, method, headers, std::nullopt);
    // Returns before the body is touched; a successful delete is normally answered with an empty
    // one.
    if (reply.statusCode >= 200 && reply.statusCode <= 299) {
        co_return;
    }
    // Always throws here, as the successful statuses have already returned.
    throwForStatus(oneDriveLenientObject(reply.bodyText.toUtf8()), reply,
                   QStringLiteral("OneDrive delete failed"));
}

QCoro::Task<MkCloudProviderItem>
OneDriveGraphService::createFolder(MkCloudProviderSession session, QString driveId, QString name,
                                   QString parentItemId) const
{
    MkJson body = MkJson::object();
    body["name"] = name.toStdString();
    body["folder"] = MkJson::object();
    // A folder of the same name makes the request fail instead of being reused or given a numbered
    // twin.
    body["@microsoft.graph.conflictBehavior"] = "fail";
    const QUrl uri = itemUri(driveId, parentItemId, QStringLiteral("/children"));
    const QByteArray post("POST");
    const OneDriveHttpResponse reply = co_await sendJson(uri, post, session, std::move(body));
    const MkJson object = decodeObject(reply);
    throwForStatus(object, reply, QStringLiteral("OneDrive folder creation failed"));
    MkCloudProviderItem item = oneDriveItemFromJson(object);
    // The reply must describe a folder; an id alone is not enough, since the caller will create
    // children under it.
    if (item.id.isEmpty() || !item.isFolder) {
        oneDriveFail(QStringLiteral("OneDrive did not return the created folder."));
    }
    co_return item;
}

QCoro::Task<MkCloudProviderItem>
OneDriveGraphService::createFile(MkCloudProviderSession session, QByteArray bytes,
                                 QString contentType, QString driveId, QString name,
                                 QString parentItemId) const
{
    // Built segment by segment, so that a name holding "#", "?" or "%" stays one segment.
    const QUrl base(m_options.graphBase);
    QStringList segments;
    // Works on the decoded path, so a base that already holds escapes is not encoded twice.
    for (const QString &segment : base.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments.append(mkRfc3986Encode(segment));
    }
    // The colons enclose a path relative to the parent and are added after encoding, so they stay
    // literal. Parent "p1" and name "a#b.md" under "/v1.0" and drive "d1" give
    // "/v1.0/drives/d1/items/p1:/a%23b.md:/content".
    segments << QStringLiteral("drives") << mkRfc3986Encode(driveId) << QStringLiteral("items")
             << mkRfc3986Encode(parentItemId) + QLatin1Char(':')
             << mkRfc3986Encode(name) + QLatin1Char(':') << QStringLiteral("content");
    QUrl uri = base;
    // StrictMode reads "%23" as an escape that is already encoded; DecodedMode would take the
    // percent sign literally and encode it again.
    uri.setPath(QLatin1Char('/') + segments.join(QLatin1Char('/')), QUrl::StrictMode);
    // An existing file of that name makes the upload fail, so creating can never overwrite;
    // replacing is left to replaceFileContent and its eTag.
    uri.setQuery(QStringLiteral("@microsoft.graph.conflictBehavior=fail"), QUrl::StrictMode);
    uri.setFragment(QString());

    QMap<QString, QString> headers = oneDriveBearer(session);
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("content-type"), contentType);
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    const QByteArray put("PUT");
    const OneDriveHttpResponse reply = co_await transport->send(uri, put, headers, std::move(bytes));
    const MkJson object = decodeObject(reply);
    throwForStatus(object, reply, QStringLiteral("OneDrive file creation failed"));
    MkCloudProviderItem item = oneDriveItemFromJson(object);
    if (item.id.isEmpty() || item.isFolder) {
        oneDriveFail(QStringLiteral("OneDrive did not return the created file."));
    }
    co_return item;
}

// Overwrites the content of an existing item, addressed by id, so its name and place do not
// matter. The upload goes out in a single PUT.
QCoro::Task<MkCloudProviderItem>
OneDriveGraphService::replaceFileContent(MkCloudProviderSession session, QByteArray bytes,
                                         QString driveId, QString eTag, QString itemId) const
{
    QMap<QString, QString> headers = oneDriveBearer(session);
    headers.insert(QStringLiteral("accept"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("content-type"), oneDriveUploadContentType());
    // Guards against lost updates: a remote edit made after this eTag was read causes a refusal.
    headers.insert(QStringLiteral("if-match"), eTag);
    const std::shared_ptr<OneDriveHttpTransport> transport = m_httpTransport;
    const QUrl uri = itemUri(driveId, itemId, QStringLiteral("/content"));
    const QByteArray put("PUT");
    const OneDriveHttpResponse reply = co_await transport->send(uri, put, headers, std::move(bytes));
    const MkJson object = decodeObject(reply);
    throwForStatus(object, reply, QStringLiteral("OneDrive upload failed"));
    MkCloudProviderItem item = oneDriveItemFromJson(object);
    // Only the id is required. The caller gets the item as the reply describes it, including the
    // eTag that a further write would need.
    if (item.id.isEmpty()) {
        oneDriveFail(QStringLiteral("OneDrive did not return the updated file."));
    }
    co_return item;
}

// Uses the binary transport, so the bytes come back without passing through text decoding.
QCoro::Task<QByteArray> OneDriveGraphService::downloadFile(MkCloudProviderSession session,
                                                           QString driveId, QString itemId,
                                                           qint64 maximumBytes) const
{
    const std::shared_ptr<OneDriveBinaryHttpTransport> transport = m_downloadTransport;
    const QUrl uri = itemUri(driveId, itemId, QStringLiteral("/content"));
    const QMap<QString, QString> headers = oneDriveBearer(session);
    // The error reply of a missing file is larger than a small file may be, and must still be
    // read as the error it is, so the file's own cap is applied to a successful body only.
    const OneDriveBinaryHttpResponse reply = co_await transport->get(
        uri, headers,
        maximumBytes < 0 ? maximumBytes : std::max(maximumBytes, kOneDriveErrorReplyCap));
    if (reply.statusCode >= 200 && reply.statusCode <= 299) {
        // With a limit of 1,000 bytes the transport may read up to 65,536. A successful body of
        // 5,000 is then refused here, while an error body of that size is still read as an error
        // below.
        if (reply.bodyBytes.size() > maximumBytes) {
            throw mkCloudResponseTooLarge(maximumBytes);
        }
        co_return reply.bodyBytes;
    }
    // The error body is read leniently: a download failure reports its status whatever came.
    const MkJson object = oneDriveLenientObject(reply.bodyBytes);
    const MkJson *error = nullptr;
    const auto found = object.find("error");
    if (found != object.end() && found->is_object()) {
        error = &*found;
    }
    // Yields nothing when there is no error object, or when the member is missing or not text, so
    // the status message can take its place.
    const auto text = [error](const char *key) -> std::optional<QString> {
        if (!error) {
            return std::nullopt;
        }
        const auto member = error->find(key);
        if (member == error->end() || !member->is_string()) {
            return std::nullopt;
        }
        return QString::fromStdString(member->get<std::string>());
    };
    // A 404 with an HTML body becomes "OneDrive download failed (404).", without a code but with
    // the status and any retry delay.
    throw OneDriveGraphException(
        text("message").value_or(
            oneDriveStatusMessage(QStringLiteral("OneDrive download failed"), reply.statusCode)),
        text("code"), int(reply.statusCode),
        oneDriveRetryAfter(reply.headers, m_options.clock->now()));
}
