/*
 * Imitates the parts of Microsoft Graph that the OneDrive adapter uses, with a loopback HTTP
 * server that is installed as the application's proxy. Requests for made-up hosts therefore arrive
 * here with their full address, and parse() splits off the host. A request is recorded, offered to
 * the hook and otherwise routed by answer(), which leads through itemRoute() to the single
 * operations. Items live in one flat map and point to their parent by id. Additions, changes and
 * removals append the item's id to m_log, and positions in that log serve as delta tokens.
 * Whatever bypasses put(), touch() and remove() stays invisible to a delta poll.
 */
#include "cloud/providers/onedrive/onedrive_graph_fake.h"

#include <algorithm>

OneDriveGraphFake::OneDriveGraphFake(MkManualClock &clock)
    : m_clock(clock)
{
    Item root;
    root.id = QString::fromLatin1(kRoot);
    root.name = QStringLiteral("root");
    root.folder = true;
    root.modified = clock.now();
    // The root goes straight into the map and not through put(), so the change log starts empty
    // and a baseline taken at once has token 0.
    m_items.insert(root.id, root);
    m_server.respondWith([this](const MkLocalHttpRequest &raw) {
        const Request request = parse(raw);
        // Recorded before the hook runs, so scripted replies count in requests() as well.
        m_requests.append(request);
        if (hook) {
            // A hook that returns nothing lets the request through to the normal routes, so a test
            // can script one address and leave the rest working.
            if (std::optional<QByteArray> scripted = hook(request)) {
                return *scripted;
            }
        }
        return answer(request);
    });
    // The proxy setting is global to the process. The old value is kept for the destructor to put
    // back, so fakes that overlap must be destroyed in reverse order of creation. Otherwise the
    // restored proxy would be the wrong one for the fake still alive.
    m_previousProxy = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server.port()));
}

OneDriveGraphFake::~OneDriveGraphFake()
{
    QNetworkProxy::setApplicationProxy(m_previousProxy);
}

// The clock and timers are passed as pointers without ownership and must outlive a service built
// from these options. Null timers leave the default of the options in place.
OneDriveGraphServiceOptions OneDriveGraphFake::options(const MkTimerFactory *timers) const
{
    OneDriveGraphServiceOptions options;
    options.graphBase = QString::fromLatin1(kGraphBase);
    options.authorityBase = QString::fromLatin1(kAuthorityBase);
    options.clock = &m_clock;
    if (timers) {
        options.timers = timers;
    }
    return options;
}

std::shared_ptr<const OneDriveGraphService> OneDriveGraphFake::service(const MkTimerFactory *timers,
                                                                    const QString &clientId) const
{
    return std::make_shared<const OneDriveGraphService>(clientId, options(timers));
}

MkCloudWorkspaceConfig OneDriveGraphFake::workspace(const QString &rootItemId)
{
    // The drive must be kDrive, because answer() replies 404 to item paths under any other drive.
    return MkCloudWorkspaceConfig(QStringLiteral("w1"), QStringLiteral("onedrive"), QString(),
                                  QString(), QString::fromLatin1(kDrive), rootItemId, QString());
}

// The expiry is fixed when this is called. A test that moves the clock on by more than 3600
// seconds is left with an expired session.
MkCloudProviderSession OneDriveGraphFake::session() const
{
    return {QString::fromLatin1(kToken), m_clock.now().addSeconds(3600), std::nullopt};
}

std::unique_ptr<OneDriveCloudProviderApi> OneDriveGraphFake::adapter(const MkTimerFactory *timers)
{
    auto made = std::make_unique<OneDriveCloudProviderApi>(service(timers), workspace(), m_clock);
    // The session carries the token that answer() demands, so the adapter can be used as soon as
    // it is returned.
    made->attachSession(session());
    return made;
}

// Adds an item, or replaces the one with the same id, and logs the change. The version is taken as
// given, so replacing an item leaves its eTag as it was unless the caller raises the version.
void OneDriveGraphFake::put(Item item)
{
    // resource() reads the time without a check, so an item in the map must have one.
    if (!item.modified) {
        item.modified = m_clock.now();
    }
    m_log.append(item.id);
    m_items.insert(item.id, std::move(item));
}

OneDriveGraphFake::Item *OneDriveGraphFake::item(const QString &id)
{
    // The check comes first because operator[] on the map would insert an empty item for an
    // unknown id. A change made through the returned pointer neither raises the version nor
    // reaches the log.
    return m_items.contains(id) ? &m_items[id] : nullptr;
}

QString OneDriveGraphFake::eTagOf(const QString &id) const
{
    return eTag(m_items.value(id));
}

void OneDriveGraphFake::expireDeltaLinks()
{
    // Links carry the epoch they were issued under. Raising it makes deltaReply() answer 410 to
    // the older ones, while a request for the token "latest" still works.
    ++m_epoch;
}

const QList<OneDriveGraphFake::Request> &OneDriveGraphFake::requests() const
{
    return m_requests;
}

QList<OneDriveGraphFake::Request> OneDriveGraphFake::requestsTo(const QByteArray &method,
                                                                const QByteArray &pathPrefix) const
{
    QList<Request> found;
    for (const Request &request : m_requests) {
        // The prefix is compared with the path and its query, so ".../items/root-1" also finds the
        // requests for ".../items/root-1/children" and ".../items/root-1/delta".
        if (request.method == method && request.path.startsWith(pathPrefix)) {
            found.append(request);
        }
    }
    return found;
}

QUrlQuery OneDriveGraphFake::queryOf(const QByteArray &path)
{
    const qsizetype mark = path.indexOf('?');
    QByteArray raw = mark < 0 ? QByteArray() : path.mid(mark + 1);
    // QUrlQuery does not treat "+" as a space, so form-encoded text is rewritten first: "a+b"
    // becomes "a%20b" and reads as "a b". A real plus arrives as "%2B" and is not touched.
    raw.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(raw));
}

QByteArray OneDriveGraphFake::json(int status, const MkJson &body, const QByteArray &headers)
{
    // Extra headers are appended as they are, so each needs its own closing line break.
    return MkLocalHttpServer::response(status, mkJsonCompact(body),
                                       "Content-Type: application/json\r\n" + headers);
}

QByteArray OneDriveGraphFake::graphError(int status, const char *code, const char *message)
{
    MkJson error = MkJson::object();
    error["code"] = code;
    error["message"] = message;
    MkJson body = MkJson::object();
    body["error"] = error;
    return json(status, body);
}

QString OneDriveGraphFake::eTag(const Item &item)
{
    // The quotes belong to the value: item f at version 2 has the eTag "{f},2" with its quotation
    // marks. Since the version is part of it, touch() makes an eTag read earlier stale.
    return QStringLiteral("\"{%1},%2\"").arg(item.id).arg(item.version);
}

// Builds the JSON of one item as Graph shows it. The item must have a modification time, which
// put() and touch() see to.
MkJson OneDriveGraphFake::resource(const Item &item) const
{
    MkJson object = MkJson::object();
    object["id"] = item.id.toStdString();
    object["name"] = item.name.toStdString();
    object["eTag"] = eTag(item).toStdString();
    object["webUrl"] = ("https://onedrive.test/" + item.id).toStdString();
    // A reported size wins over the real one, so a test can announce a length that differs from
    // the bytes served.
    object["size"] = item.reportedSize.value_or(item.folder ? 0 : item.bytes.size());
    object["lastModifiedDateTime"] = item.modified->toUtc().toIso8601String().toStdString();
    // The root has no parent and so gets no parentReference.
    if (!item.parentId.isEmpty()) {
        MkJson parent = MkJson::object();
        parent["driveId"] = kDrive;
        parent["id"] = item.parentId.toStdString();
        object["parentReference"] = parent;
    }
    if (item.folder) {
        MkJson folder = MkJson::object();
        folder["childCount"] = children(item.id).size();
        object["folder"] = folder;
    } else {
        MkJson file = MkJson::object();
        file["mimeType"] = item.mimeType.toStdString();
        object["file"] = file;
    }
    return object;
}

// Finds direct children by scanning the whole map. The pointers lead into m_items and must not be
// used after that map has changed.
QList<const OneDriveGraphFake::Item *> OneDriveGraphFake::children(const QString &parentId) const
{
    QList<const Item *> found;
    for (const Item &candidate : m_items) {
        if (candidate.parentId == parentId) {
            found.append(&candidate);
        }
    }
    // Page offsets are positions in this list, so the order must be the same for every request. It
    // is text order, which puts "i10" before "i2".
    std::sort(found.begin(), found.end(),
              [](const Item *a, const Item *b) { return a->id < b->id; });
    return found;
}

bool OneDriveGraphFake::nameTaken(const QString &parentId, const QString &name,
                                  const QString &except) const
{
    for (const Item *child : children(parentId)) {
        // Names clash without regard to case, so "A.md" is taken when "a.md" exists. The excepted
        // id lets an item keep its own name or change just its case.
        if (child->id != except && child->name.toLower() == name.toLower()) {
            return true;
        }
    }
    return false;
}

// Version, time and log entry change together. Without the new version an old eTag would still
// match, and without the log entry a delta poll would miss the change.
void OneDriveGraphFake::touch(Item &item)
{
    ++item.version;
    item.modified = m_clock.now();
    m_log.append(item.id);
}

void OneDriveGraphFake::remove(const QString &id)
{
    // The ids are copied first, because the recursive calls remove the very items that the
    // pointers from children() refer to.
    QStringList held;
    for (const Item *child : children(id)) {
        held.append(child->id);
    }
    for (const QString &child : held) {
        remove(child);
    }
    // Must come before the removal, since the parent is read from the item. deltaReply() needs it
    // later to describe an item that no longer exists. Children are logged before their folder.
    m_deletedParents.insert(id, m_items.value(id).parentId);
    m_items.remove(id);
    m_log.append(id);
}

QString OneDriveGraphFake::newId()
{
    // Gives i1, i2 and so on. A test that picks such an id for its own item risks having it
    // replaced by a later upload, folder or copy.
    return QStringLiteral("i%1").arg(++m_nextId);
}

OneDriveGraphFake::Request OneDriveGraphFake::parse(const MkLocalHttpRequest &raw)
{
    Request request {raw.method, {}, raw.path, raw};
    // A proxy receives the absolute form: "http://host[:port]/path?query".
    if (raw.path.startsWith("http://")) {
        const qsizetype slash = raw.path.indexOf('/', 7);
        request.host = QString::fromLatin1(raw.path.mid(7, slash < 0 ? -1 : slash - 7));
        request.path = slash < 0 ? QByteArray("/") : raw.path.mid(slash);
    }
    return request;
}

QByteArray OneDriveGraphFake::itemReply(const QString &id) const
{
    // Looks the item up anew, so a reply after a change carries the new eTag. The id must exist,
    // as an empty item has no modification time to print.
    return json(200, resource(m_items.value(id)));
}

// Fails only when If-Match is present and differs from the current eTag. A write without the
// header is accepted, so refusing those is left to the adapter.
bool OneDriveGraphFake::preconditionFails(const Request &request, const Item &item) const
{
    return request.hasHeader("if-match")
        && QString::fromUtf8(request.header("if-match")) != eTag(item);
}

// Routes by host first and by path second, and the order matters. Sign-in, file downloads and copy
// monitors come before the authorization check, so they are answered without a bearer token. All
// other requests need it.
QByteArray OneDriveGraphFake::answer(const Request &request)
{
    const QByteArray path =
        request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                        : request.path.indexOf('?'));
    if (request.host == QLatin1String("login.test")) {
        // A test can replace the token reply, for example to imitate a refused sign-in.
        if (tokenReply) {
            return tokenReply(request);
        }
        return json(200, MkJson::parse(
                             R"({"token_type":"Bearer","access_token":"graph-token","expires_in":3600,"refresh_token":"refresh-2"})"));
    }
    if (request.host == QLatin1String("files.test")) {
        const QString id = QString::fromLatin1(path.mid(QByteArray("/content/").size()));
        if (!m_items.contains(id)) {
            return graphError(404, "itemNotFound", "The resource could not be found.");
        }
        return MkLocalHttpServer::response(200, m_items.value(id).bytes,
                                           "Content-Type: application/octet-stream\r\n");
    }
    if (path.startsWith("/monitor/")) {
        return monitorReply(path.mid(QByteArray("/monitor/").size()).toInt());
    }
    if (request.header("authorization") != QByteArray("Bearer ") + kToken) {
        return graphError(401, "InvalidAuthenticationToken", "Access token is empty.");
    }
    if (!path.startsWith("/v1.0/")) {
        return graphError(400, "BadRequest", "Unsupported segment.");
    }
    // Cuts the 5 characters of "/v1.0" and keeps the slash, so "/v1.0/me" becomes "/me".
    const QByteArray graphPath = path.mid(5);
    if (graphPath == "/me") {
        return json(200, MkJson::parse(R"({"displayName":"Ada","userPrincipalName":"ada@example.test"})"));
    }
    if (graphPath == "/me/drive") {
        return json(200, MkJson::parse(R"({"id":"drive-1","name":"OneDrive"})"));
    }
    if (graphPath == "/me/drive/root") {
        return itemReply(QString::fromLatin1(kRoot));
    }
    const QByteArray itemsPrefix = QByteArray("/drives/") + kDrive + "/items/";
    if (!graphPath.startsWith(itemsPrefix)) {
        return graphError(404, "itemNotFound", "The resource could not be found.");
    }
    QStringList segments;
    // Split before decoding, so an encoded slash inside a name does not start a new segment.
    // "root-1:/a%20b.md:/content" gives "root-1:", "a b.md:" and "content".
    for (const QByteArray &segment : graphPath.mid(itemsPrefix.size()).split('/')) {
        segments.append(QUrl::fromPercentEncoding(segment));
    }
    return itemRoute(request, segments);
}

// The copy itself is already in the map when its monitor is first asked, and only the report of it
// is held back. Operation numbers start at 1, so a path that is no number reads as 0 and gets the
// 404.
QByteArray OneDriveGraphFake::monitorReply(int copy)
{
    if (!m_copies.contains(copy)) {
        return graphError(404, "itemNotFound", "No such operation.");
    }
    // The count is compared before it is raised. With copyPollsInProgress at 2, the first two
    // polls answer 202 and the third reports completion.
    if (m_copyPolls[copy]++ < copyPollsInProgress) {
        return json(202, MkJson::parse(R"({"status":"inProgress","percentageComplete":50})"));
    }
    MkJson body = MkJson::object();
    body["status"] = "completed";
    body["resourceId"] = m_copies.value(copy).toStdString();
    return json(200, body);
}

QByteArray OneDriveGraphFake::itemRoute(const Request &request, const QStringList &segments)
{
    const QByteArray &method = request.method;
    const QUrlQuery query = queryOf(request.path);
    // "<parent>:/<name>:/content": an upload by path.
    if (segments.size() == 3 && segments[0].endsWith(QLatin1Char(':'))
        && segments[1].endsWith(QLatin1Char(':')) && segments[2] == QLatin1String("content")
        && method == "PUT") {
        const QString parent = segments[0].chopped(1);
        const QString name = segments[1].chopped(1);
        if (!m_items.contains(parent)) {
            return graphError(404, "itemNotFound", "The parent could not be found.");
        }
        if (nameTaken(parent, name)) {
            return graphError(409, "nameAlreadyExists", "The specified item name already exists.");
        }
        Item file;
        file.id = newId();
        file.name = name;
        file.parentId = parent;
        file.bytes = request.raw.body;
        file.mimeType = QString::fromUtf8(request.header("content-type"));
        put(file);
        // Read back from the map, since put() filled in the modification time on its own copy and
        // not on the local item.
        return json(201, resource(m_items.value(file.id)));
    }
    const QString id = segments.value(0);
    if (!m_items.contains(id)) {
        return graphError(404, "itemNotFound", "The resource could not be found.");
    }
    // The id is known to exist, so operator[] adds nothing. The reference leads into the map, and
    // the branches below that add or remove items do not use it afterwards.
    Item &item = m_items[id];
    if (segments.size() == 1) {
        if (method == "GET") {
            return itemReply(id);
        }
        // Stands after the GET, so reading ignores If-Match while delete and patch respect it.
        if (preconditionFails(request, item)) {
            return graphError(412, "preconditionFailed", "ETag does not match.");
        }
        if (method == "DELETE") {
            // From here on `item` refers to a removed entry, so the branch returns at once.
            remove(id);
            return MkLocalHttpServer::response(204, {});
        }
        if (method == "PATCH") {
            const MkJson body = MkJson::parse(request.raw.body.toStdString());
            const QString name = QString::fromStdString(body.value("name", std::string()));
            // A parentReference without an id keeps the present parent. Renaming and moving are
            // one step, with the name checked in the target folder.
            const QString parent = QString::fromStdString(
                body["parentReference"].value("id", item.parentId.toStdString()));
            if (!m_items.contains(parent)) {
                return graphError(404, "itemNotFound", "The parent could not be found.");
            }
            // The item's own id is excepted, as it would otherwise clash with itself when it stays
            // in its folder.
            if (nameTaken(parent, name, id)) {
                return graphError(409, "nameAlreadyExists", "The specified item name already exists.");
            }
            item.name = name;
            item.parentId = parent;
            touch(item);
            return itemReply(id);
        }
    }
    const QString action = segments.value(1);
    if (action == QLatin1String("children") && method == "GET") {
        if (!item.folder) {
            return graphError(404, "itemNotFound", "The item is no folder.");
        }
        const QList<const Item *> found = children(id);
        // A missing $skiptoken converts to 0, which is the first page.
        const qsizetype offset = query.queryItemValue(QStringLiteral("$skiptoken")).toLongLong();
        MkJson values = MkJson::array();
        for (qsizetype index = offset; index < found.size() && index < offset + pageSize; ++index) {
            values.push_back(resource(*found[index]));
        }
        MkJson body = MkJson::object();
        body["value"] = values;
        // Five children at page size 2 give pages from offsets 0, 2 and 4. At 4 the sum is 6,
        // which is not below 5, so the last page has no next link.
        if (offset + pageSize < found.size()) {
            body["@odata.nextLink"] = (QString::fromLatin1(kGraphBase) + QStringLiteral("/drives/")
                                       + QString::fromLatin1(kDrive) + QStringLiteral("/items/") + id
                                       + QStringLiteral("/children?$skiptoken=")
                                       + QString::number(offset + pageSize))
                                          .toStdString();
        }
        return json(200, body);
    }
    if (action == QLatin1String("children") && method == "POST") {
        if (!item.folder) {
            return graphError(404, "itemNotFound", "The item is no folder.");
        }
        const MkJson body = MkJson::parse(request.raw.body.toStdString());
        const QString name = QString::fromStdString(body.value("name", std::string()));
        if (nameTaken(id, name)) {
            return graphError(409, "nameAlreadyExists", "The specified item name already exists.");
        }
        Item folder;
        folder.id = newId();
        folder.name = name;
        folder.parentId = id;
        folder.folder = true;
        put(folder);
        return json(201, resource(m_items.value(folder.id)));
    }
    if (action == QLatin1String("copy") && method == "POST") {
        const MkJson body = MkJson::parse(request.raw.body.toStdString());
        const QString name = QString::fromStdString(body.value("name", std::string()));
        const QString parent =
            QString::fromStdString(body["parentReference"].value("id", std::string()));
        if (!m_items.contains(parent)) {
            return graphError(404, "itemNotFound", "The parent could not be found.");
        }
        if (nameTaken(parent, name)) {
            return graphError(409, "nameAlreadyExists", "The specified item name already exists.");
        }
        // Takes over the content and type but nothing below it, so a copied folder starts out
        // empty. Version and time are reset because the copy is a new item, and put() then stamps
        // it with the present time.
        Item copy = item;
        copy.id = newId();
        copy.name = name;
        copy.parentId = parent;
        copy.version = 1;
        copy.modified = std::nullopt;
        put(copy);
        const int operation = ++m_nextCopy;
        m_copies.insert(operation, copy.id);
        // As with Graph, the copy is answered with 202 and an address to poll. The number at its
        // end is what monitorReply() looks up.
        return MkLocalHttpServer::response(
            202, {}, "Location: http://graph.test/monitor/" + QByteArray::number(operation) + "\r\n");
    }
    if (action == QLatin1String("content") && method == "GET") {
        // Content is served from another host by redirect, and answer() asks for no token there.
        return MkLocalHttpServer::response(
            302, {}, "Location: http://files.test/content/" + id.toUtf8() + "\r\n");
    }
    if (action == QLatin1String("content") && method == "PUT") {
        if (preconditionFails(request, item)) {
            return graphError(412, "preconditionFailed", "ETag does not match.");
        }
        item.bytes = request.raw.body;
        item.mimeType = QString::fromUtf8(request.header("content-type"));
        // Raises the version after the bytes are replaced, so the reply holds the eTag that the
        // next conditional write needs.
        touch(item);
        return itemReply(id);
    }
    if (action == QLatin1String("delta") && method == "GET") {
        return deltaReply(id, query);
    }
    return graphError(400, "invalidRequest", "Unsupported request.");
}

// The token is a position in m_log, and the epoch tells whether the link is still honoured. A
// negative skip leaves the parameter out, which marks the start of a round and not a later page.
QString OneDriveGraphFake::deltaLink(const QString &root, qsizetype token, qsizetype skip) const
{
    QString link = QString::fromLatin1(kGraphBase) + QStringLiteral("/drives/")
        + QString::fromLatin1(kDrive) + QStringLiteral("/items/") + root
        + QStringLiteral("/delta?token=") + QString::number(token) + QStringLiteral("&epoch=")
        + QString::number(m_epoch);
    if (skip >= 0) {
        link += QStringLiteral("&skip=") + QString::number(skip);
    }
    return link;
}

QByteArray OneDriveGraphFake::deltaReply(const QString &root, const QUrlQuery &query)
{
    const QString token = query.queryItemValue(QStringLiteral("token"));
    MkJson body = MkJson::object();
    // Hands out the present end of the log without listing anything. No epoch is checked, so this
    // is the way back after links have expired.
    if (token == QLatin1String("latest")) {
        body["value"] = MkJson::array();
        body["@odata.deltaLink"] = deltaLink(root, m_log.size()).toStdString();
        return json(200, body);
    }
    QStringList changed;
    qsizetype from = 0;
    if (!token.isEmpty()) {
        bool ok = false;
        from = token.toLongLong(&ok);
        // A token that is no number, comes from an older epoch or lies beyond the end of the log
        // cannot be resumed, and 410 tells the client to start over.
        if (!ok || query.queryItemValue(QStringLiteral("epoch")) != QString::number(m_epoch)
            || from > m_log.size()) {
            return graphError(410, "resyncRequired", "Resync required.");
        }
        for (qsizetype index = from; index < m_log.size(); ++index) {
            // Removing earlier mentions keeps one entry per item at the place of its last change:
            // the log a, b, a gives b, a.
            changed.removeAll(m_log[index]);
            changed.append(m_log[index]);
        }
    } else {
        // Without a token the reply lists the items as they are now, not the history in the log.
        for (const Item &candidate : m_items) {
            changed.append(candidate.id);
        }
    }
    // The root itself is not reported as a change.
    changed.removeAll(root);
    const qsizetype skip = query.queryItemValue(QStringLiteral("skip")).toLongLong();
    MkJson values = MkJson::array();
    for (qsizetype index = skip; index < changed.size() && index < skip + pageSize; ++index) {
        const QString &id = changed[index];
        // Entries show the present state and not the state at the time of the change. An item that
        // was put and later removed appears once, as deleted.
        if (m_items.contains(id)) {
            values.push_back(resource(m_items.value(id)));
        } else {
            MkJson gone = MkJson::object();
            gone["id"] = id.toStdString();
            gone["deleted"] = MkJson::parse(R"({"state":"deleted"})");
            MkJson parent = MkJson::object();
            // The parent remembered by remove() is all that is left of the item, so a deletion has
            // no name.
            parent["id"] = m_deletedParents.value(id).toStdString();
            gone["parentReference"] = parent;
            values.push_back(gone);
        }
    }
    body["value"] = values;
    if (skip + pageSize < changed.size()) {
        // Later pages repeat the starting token and move only the skip. Five changes from token 0
        // at page size 2 lead to skip=2, then skip=4, and the last page ends with a delta link at
        // token 5.
        body["@odata.nextLink"] = deltaLink(root, from, skip + pageSize).toStdString();
    } else {
        body["@odata.deltaLink"] = deltaLink(root, m_log.size()).toStdString();
    }
    return json(200, body);
}
