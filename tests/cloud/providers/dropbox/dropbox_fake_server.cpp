/*
 * Answers the Dropbox HTTP calls from memory so that adapter code can be tested without the
 * service. The present state is a map of nodes keyed by lower-case path; beside it runs a log that
 * gains an entry whenever a node is stored or erased. Listings read the map, while the change feed
 * replays the log from a position packed into the cursor. Requests enter through answer(), where
 * queued replies go first, then the token endpoint, then the bearer check and finally the handler
 * for the path. Handlers change nodes through store() and erase(), which keep map and log in step.
 */
#include "dropbox_fake_server.h"

DropboxFakeServer::DropboxFakeServer()
{
    // The handler captures this, so the object must stay at its address while the server can still
    // call it.
    m_server.respondWith([this](const MkLocalHttpRequest &request) { return answer(request); });
}

// Compares the exact request path and also counts requests that got a scripted or refused reply.
// Calls to the content host carry a prefix, as in "/content/2/files/upload".
int DropboxFakeServer::count(const QByteArray &path) const
{
    int found = 0;
    for (const MkLocalHttpRequest &request : m_server.requests()) {
        found += request.path == path ? 1 : 0;
    }
    return found;
}

// Stays in force for later token requests too, unlike a scripted reply, which is used once and
// takes precedence over this one.
void DropboxFakeServer::setTokenReply(int status, const QByteArray &body)
{
    m_tokenStatus = status;
    m_tokenBody = body;
}

// Neither checks nor creates the parent, and a node already at this path is replaced. The folder
// enters the log, so a cursor taken earlier will report it.
void DropboxFakeServer::addFolder(const QString &path, const QString &id)
{
    Node node;
    node.id = id;
    node.pathDisplay = path;
    node.isFolder = true;
    store(node);
}

QString DropboxFakeServer::addFile(const QString &path, const QByteArray &bytes)
{
    Node node;
    node.id = newId();
    node.pathDisplay = path;
    node.content = bytes;
    // written() has to run before store(), because store() logs a copy of the metadata and that
    // copy must already contain the rev and the time. As with addFolder(), parents are not
    // created.
    store(written(node));
    return node.id;
}

std::optional<QByteArray> DropboxFakeServer::content(const QString &path) const
{
    // Keys are lower-case, so the spelling of the path does not matter. A folder or an unknown
    // path gives nullopt, while an empty file gives an empty array.
    const auto found = m_nodes.constFind(path.toLower());
    return found == m_nodes.constEnd() || found->isFolder ? std::nullopt
                                                          : std::optional(found->content);
}

QStringList DropboxFakeServer::paths() const
{
    QStringList all;
    for (const Node &node : m_nodes) {
        all.append(node.pathDisplay);
    }
    return all;
}

// Extra headers are appended as raw text, so each must bring its own line ending.
QByteArray DropboxFakeServer::json(int status, const MkJson &body, const QByteArray &headers)
{
    return MkLocalHttpServer::response(status, mkJsonCompact(body),
                                       "Content-Type: application/json\r\n" + headers);
}

// Dropbox reports errors of a single endpoint with status 409. The body names the error twice, as
// a summary text and as a tagged object.
QByteArray DropboxFakeServer::error409(const QString &summary, const MkJson &error)
{
    MkJson body = MkJson::object();
    body["error_summary"] = summary.toStdString();
    body["error"] = error;
    return json(409, body);
}

// Builds the tagged form with one inner level: "path" and "not_found" give
// {".tag":"path","path":{".tag":"not_found"}}.
MkJson DropboxFakeServer::nestedError(const char *outer, const char *inner)
{
    MkJson error = MkJson::object();
    error[".tag"] = outer;
    error[outer] = MkJson::object();
    error[outer][".tag"] = inner;
    return error;
}

// A missing key, a value that is not text and a non-object yield a null string alike. For a path
// this reads as the root, which handlers that need a real node refuse by testing for an empty
// result.
QString DropboxFakeServer::textOf(const MkJson &object, const char *key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
        ? QString::fromStdString(object[key].get<std::string>())
        : QString();
}

// path_lower equals the node's key in the map. Folders get no rev, size or times, so a client
// cannot take an eTag for a folder from here.
MkJson DropboxFakeServer::metadata(const Node &node) const
{
    MkJson entry = MkJson::object();
    entry[".tag"] = node.isFolder ? "folder" : "file";
    entry["name"] = nameOf(node.pathDisplay).toStdString();
    entry["path_lower"] = node.pathDisplay.toLower().toStdString();
    entry["path_display"] = node.pathDisplay.toStdString();
    entry["id"] = node.id.toStdString();
    if (!node.isFolder) {
        entry["client_modified"] = node.modified.toStdString();
        entry["server_modified"] = node.modified.toStdString();
        entry["rev"] = node.rev.toStdString();
        entry["size"] = node.content.size();
    }
    return entry;
}

void DropboxFakeServer::store(const Node &node)
{
    m_nodes.insert(node.pathDisplay.toLower(), node);
    // The log keeps the metadata as it is now. Replacing a file later adds a second entry and
    // leaves this one unchanged.
    m_log.append({node.pathDisplay.toLower(), metadata(node)});
}

// Expects a key that is present: for an unknown one take() returns a blank node, and the logged
// name and display path would be empty. The entry holds no id, so a reader of the feed can
// identify a deletion by path alone.
void DropboxFakeServer::erase(const QString &pathLower)
{
    const Node node = m_nodes.take(pathLower);
    MkJson deleted = MkJson::object();
    deleted[".tag"] = "deleted";
    deleted["name"] = nameOf(node.pathDisplay).toStdString();
    deleted["path_lower"] = pathLower.toStdString();
    deleted["path_display"] = node.pathDisplay.toStdString();
    m_log.append({pathLower, deleted});
}

// Stamps a copy of the node from a running count, so two writes never share a rev and times
// advance by a second. A count of 61 gives the rev "a00000003d" and 10:01:01; 3661 gives
// "a000000e4d" and 11:01:01. The caller still has to store the result.
DropboxFakeServer::Node DropboxFakeServer::written(Node node)
{
    ++m_writes;
    node.rev = QStringLiteral("%1").arg(m_writes, 9, 16, QLatin1Char('0')).prepend(QLatin1Char('a'));
    node.modified = QStringLiteral("2025-03-01T%1:%2:%3Z")
                        .arg(10 + m_writes / 3600, 2, 10, QLatin1Char('0'))
                        .arg(m_writes / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(m_writes % 60, 2, 10, QLatin1Char('0'));
    return node;
}

// Returns the map key for a path or an id, an empty string for the root, or nullopt if nothing is
// there. The root has no node, so callers must handle the empty result before they read m_nodes.
// Paths are found in any spelling, ids only in their exact one.
std::optional<QString> DropboxFakeServer::resolve(const QString &pathOrId) const
{
    if (pathOrId.isEmpty()) {
        return QString();
    }
    if (pathOrId.startsWith(QLatin1String("id:"))) {
        for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it) {
            if (it->id == pathOrId) {
                return it.key();
            }
        }
        return std::nullopt;
    }
    const QString lower = pathOrId.toLower();
    return m_nodes.contains(lower) ? std::optional(lower) : std::nullopt;
}

bool DropboxFakeServer::isFolderPath(const QString &lower) const
{
    // The root counts as a folder although it is not stored, which lets items be created directly
    // below it.
    return lower.isEmpty() || (m_nodes.contains(lower) && m_nodes.value(lower).isFolder);
}

QList<QString> DropboxFakeServer::below(const QString &lower) const
{
    QList<QString> found;
    for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it) {
        // The added slash keeps "/workshop" out of the results for "/work" and also leaves out the
        // folder itself. The keys are copied to a list so that callers can erase nodes while they
        // walk it.
        if (it.key().startsWith(lower + QLatin1Char('/'))) {
            found.append(it.key());
        }
    }
    return found;
}

// Packs what a later poll needs into the cursor: folder, flags, log position and the current
// epoch. The server keeps nothing for it, so the same cursor can be used repeatedly, unlike the
// page tokens of page().
QString DropboxFakeServer::encodeCursor(const QString &path, bool recursive, bool includeDeleted, qsizetype position) const
{
    MkJson state = MkJson::object();
    state["e"] = m_epoch;
    state["p"] = position;
    state["path"] = path.toStdString();
    state["r"] = recursive;
    state["d"] = includeDeleted;
    return QString::fromLatin1(mkJsonCompact(state).toBase64(QByteArray::Base64UrlEncoding));
}

// Gives nullopt for text that is no cursor and for one from another epoch; the caller answers both
// with a reset error.
std::optional<MkJson> DropboxFakeServer::decodeCursor(const QString &cursor) const
{
    try {
        // By default Qt skips characters that are not Base64. The abort flag makes damaged text
        // fail instead of decoding to something else.
        const MkJson state = mkJsonParse(QByteArray::fromBase64(
            cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors));
        if (state.is_object() && state.value("e", -1) == m_epoch) {
            return state;
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Without recursion just direct children pass: below "/work", "/work/a.md" does, but
// "/work/sub/a.md" does not, because "sub/a.md" still contains a slash. The folder itself is
// outside in both modes.
bool DropboxFakeServer::within(const QString &entry, const QString &folder, bool recursive)
{
    if (!entry.startsWith(folder + QLatin1Char('/'))) {
        return false;
    }
    return recursive || !entry.mid(folder.size() + 1).contains(QLatin1Char('/'));
}

// Sends the first entries up to the limit and parks the rest under a new token. Five entries with
// a limit of 2 go out as two with page-1, two with page-2, and one with the real cursor and
// has_more false.
QByteArray DropboxFakeServer::page(QList<MkJson> entries, const MkJson &next, int limit)
{
    MkJson body = MkJson::object();
    body["entries"] = MkJson::array();
    const qsizetype taken = std::min<qsizetype>(limit, entries.size());
    for (qsizetype index = 0; index < taken; ++index) {
        body["entries"].push_back(entries.at(index));
    }
    entries.remove(0, taken);
    // This cursor was fixed when the listing began. A change made while the client is still paging
    // lies behind it in the log and is reported by the next poll.
    const QString nextCursor = QString::fromStdString(next["cursor"].get<std::string>());
    if (entries.isEmpty()) {
        body["cursor"] = nextCursor.toStdString();
        body["has_more"] = false;
    } else {
        const QString token = QStringLiteral("page-%1").arg(++m_pages);
        m_pending.insert(token, Pending {entries, next, limit});
        body["cursor"] = token.toStdString();
        body["has_more"] = true;
    }
    return json(200, body);
}

QByteArray DropboxFakeServer::listFolder(const MkJson &arguments)
{
    const std::optional<QString> folder = resolve(textOf(arguments, "path"));
    if (!folder || !isFolderPath(*folder)) {
        return error409(QStringLiteral("path/not_found/.."), nestedError("path", "not_found"));
    }
    const bool recursive = arguments.value("recursive", false);
    const bool includeDeleted = arguments.value("include_deleted", false);
    QList<MkJson> entries;
    // A recursive listing starts with the listed folder itself, so a client has to expect its own
    // root among the entries. The account root has no node and is left out.
    if (recursive && !folder->isEmpty()) {
        entries.append(metadata(m_nodes.value(*folder)));
    }
    // Reads the present nodes, so deletions cannot appear here even if they were asked for. That
    // flag is merely carried on in the cursor and takes effect in the feed.
    for (auto it = m_nodes.constBegin(); it != m_nodes.constEnd(); ++it) {
        if (within(it.key(), *folder, recursive)) {
            entries.append(metadata(*it));
        }
    }
    MkJson next = MkJson::object();
    next["cursor"] = encodeCursor(*folder, recursive, includeDeleted, m_log.size()).toStdString();
    // The limit is forced into 1 to 2000: a 0 becomes 1, and 5000 becomes 2000. Without the lower
    // bound a page could be empty and paging would never end.
    return page(entries, next, std::clamp(arguments.value("limit", 2000), 1, 2000));
}

QByteArray DropboxFakeServer::continueListFolder(const MkJson &arguments)
{
    const QString cursor = textOf(arguments, "cursor");
    if (m_pending.contains(cursor)) {
        // Taking the entry out makes a page token good for one use. Asked for again, it fails to
        // decode as a cursor and ends in the reset error.
        const Pending pending = m_pending.take(cursor);
        return page(pending.entries, pending.next, pending.limit);
    }
    const std::optional<MkJson> state = decodeCursor(cursor);
    if (!state) {
        MkJson reset = MkJson::object();
        reset[".tag"] = "reset";
        return error409(QStringLiteral("reset/.."), reset);
    }
    const QString folder = QString::fromStdString((*state)["path"].get<std::string>());
    const bool recursive = (*state)["r"].get<bool>();
    const bool includeDeleted = (*state)["d"].get<bool>();
    const qsizetype position = (*state)["p"].get<qsizetype>();
    QList<MkJson> entries;
    // Replays the log and not the present state, so a file written twice since the cursor appears
    // twice, in the order of the writes. The folder itself is not reported, unlike in a recursive
    // listing.
    for (qsizetype index = position; index < m_log.size(); ++index) {
        const LogEntry &entry = m_log.at(index);
        const bool deleted = entry.metadata[".tag"] == "deleted";
        if (within(entry.pathLower, folder, recursive) && (includeDeleted || !deleted)) {
            entries.append(entry.metadata);
        }
    }
    MkJson next = MkJson::object();
    // If nothing matched, the client gets its own cursor back with has_more false. Entries outside
    // the folder are then scanned again next time, which changes nothing in the result.
    next["cursor"] = (entries.isEmpty() ? cursor
                                        : encodeCursor(folder, recursive, includeDeleted,
                                                       m_log.size()))
                         .toStdString();
    return page(entries, next, 2000);
}

QByteArray DropboxFakeServer::latestCursor(const MkJson &arguments)
{
    const std::optional<QString> folder = resolve(textOf(arguments, "path"));
    if (!folder || !isFolderPath(*folder)) {
        return error409(QStringLiteral("path/not_found/"), nestedError("path", "not_found"));
    }
    MkJson body = MkJson::object();
    // The position is the end of the log, so whatever happened before is skipped and a poll from
    // this cursor starts with the next change.
    body["cursor"] = encodeCursor(*folder, arguments.value("recursive", false),
                                  arguments.value("include_deleted", false), m_log.size())
                         .toStdString();
    return json(200, body);
}

QByteArray DropboxFakeServer::getMetadata(const MkJson &arguments)
{
    const std::optional<QString> found = resolve(textOf(arguments, "path"));
    // The root resolves to an empty string but has no metadata to return, so it is refused like an
    // unknown path.
    if (!found || found->isEmpty()) {
        return error409(QStringLiteral("path/not_found/."), nestedError("path", "not_found"));
    }
    return json(200, metadata(m_nodes.value(*found)));
}

// Returns the error reply to send, or nullopt if the path may be written. The parent is checked
// first and must be an existing folder. The tag names the request field at fault, "path" or "to".
std::optional<QByteArray> DropboxFakeServer::refuseTarget(const QString &path, const char *tag, const QString &allowedSelf) const
{
    const QString lower = path.toLower();
    if (!isFolderPath(parentOf(lower))) {
        return error409(QStringLiteral("%1/not_found/").arg(QLatin1String(tag)),
                        nestedError(tag, "not_found"));
    }
    // allowedSelf is the lower-case key of the item being moved. It permits a rename in case
    // alone: "/Work/a.md" and "/Work/A.md" share one key, which would otherwise count as taken.
    if (m_nodes.contains(lower) && lower != allowedSelf) {
        MkJson error = nestedError(tag, "conflict");
        // Adds a third level that says what is in the way, for example
        // {".tag":"to","to":{".tag":"conflict","conflict":{".tag":"file"}}}.
        error[tag]["conflict"] = MkJson::object();
        error[tag]["conflict"][".tag"] = m_nodes.value(lower).isFolder ? "folder" : "file";
        return error409(QStringLiteral("%1/conflict/..").arg(QLatin1String(tag)), error);
    }
    return std::nullopt;
}

QByteArray DropboxFakeServer::relocate(const MkJson &arguments, bool move)
{
    const std::optional<QString> from = resolve(textOf(arguments, "from_path"));
    if (!from || from->isEmpty()) {
        return error409(QStringLiteral("from_lookup/not_found/"),
                        nestedError("from_lookup", "not_found"));
    }
    const QString to = textOf(arguments, "to_path");
    if (const std::optional<QByteArray> refused = refuseTarget(to, "to", move ? *from : QString())) {
        return *refused;
    }
    const Node source = m_nodes.value(*from);
    // The paths are collected before anything changes, since the loop below alters the map. The
    // top item goes first so that a folder is stored and logged ahead of its contents.
    QList<QString> moving = below(*from);
    moving.prepend(*from);
    Node top;
    for (const QString &path : moving) {
        Node node = m_nodes.value(path);
        // Swaps the leading part of the display path. Moving "/Work/Sub" to "/Work/New" cuts nine
        // characters, so "/Work/Sub/a.md" becomes "/Work/New/a.md"; for the top item nothing is
        // left over and the result is the target itself.
        const QString newPath = to + node.pathDisplay.mid(source.pathDisplay.size());
        if (move) {
            // Must come before store(): in a rename by case old and new key are equal, and erasing
            // afterwards would remove the new node. A moved item keeps its id, while a copy gets a
            // new one.
            erase(path);
        } else {
            node.id = newId();
        }
        node.pathDisplay = newPath;
        // Files get a fresh rev and time, so an eTag from before the move no longer matches.
        // Folders have neither.
        if (!node.isFolder) {
            node = written(node);
        }
        store(node);
        if (path == *from) {
            top = node;
        }
    }
    MkJson body = MkJson::object();
    body["metadata"] = metadata(top);
    return json(200, body);
}

QByteArray DropboxFakeServer::remove(const MkJson &arguments)
{
    const std::optional<QString> found = resolve(textOf(arguments, "path"));
    if (!found || found->isEmpty()) {
        return error409(QStringLiteral("path_lookup/not_found/"),
                        nestedError("path_lookup", "not_found"));
    }
    // Copied before the erase because the reply still describes the deleted item.
    const Node node = m_nodes.value(*found);
    // The rev is compared only if the request sends one; without it the delete goes ahead whatever
    // the file's state.
    if (arguments.contains("parent_rev")
        && textOf(arguments, "parent_rev") != node.rev) {
        MkJson error = MkJson::object();
        error[".tag"] = "path_write";
        error["path_write"] = MkJson::object();
        error["path_write"][".tag"] = "conflict";
        return error409(QStringLiteral("path_write/conflict/file/"), error);
    }
    // Contents go before their folder, so each of them gets a deletion entry of its own in the
    // log.
    for (const QString &path : below(*found)) {
        erase(path);
    }
    erase(*found);
    MkJson body = MkJson::object();
    body["metadata"] = metadata(node);
    return json(200, body);
}

QByteArray DropboxFakeServer::createFolder(const MkJson &arguments)
{
    const QString path = textOf(arguments, "path");
    // An existing folder is a conflict too, so creating the same one twice fails the second time,
    // and a missing parent is not made up as it is for uploads.
    if (const std::optional<QByteArray> refused = refuseTarget(path, "path")) {
        return *refused;
    }
    Node node;
    node.id = newId();
    node.pathDisplay = path;
    node.isFolder = true;
    store(node);
    MkJson body = MkJson::object();
    body["metadata"] = metadata(node);
    return json(200, body);
}

QByteArray DropboxFakeServer::upload(const MkLocalHttpRequest &request)
{
    // The body is the raw file, so the arguments arrive as JSON in a header.
    const MkJson arguments = mkJsonParse(request.header("Dropbox-API-Arg"));
    const QString path = textOf(arguments, "path");
    const QString lower = path.toLower();
    const MkJson &mode = arguments["mode"];
    Node node;
    // A plain "add" is a string and takes the other branch. An update needs an existing file whose
    // rev equals the one sent; otherwise it is a conflict and nothing is written.
    if (mode.is_object() && mode.value(".tag", "") == "update") {
        if (!m_nodes.contains(lower) || m_nodes.value(lower).isFolder
            || m_nodes.value(lower).rev != textOf(mode, "update")) {
            return error409(QStringLiteral("path/conflict/file/"), nestedError("path", "conflict"));
        }
        // Starts from the stored node, so id and spelling survive and just content, rev and time
        // change.
        node = m_nodes.value(lower);
    } else {
        // Uploads make the folders above them, as the service does.
        QString parent = parentOf(path);
        QStringList missing;
        // Climbs until it meets a stored node or the root. For "/Work/.mnemark/review-events/v2/x"
        // with just "/Work" present it collects three folders, the outermost first, so each is
        // added after its parent.
        while (!parent.isEmpty() && !m_nodes.contains(parent.toLower())) {
            missing.prepend(parent);
            parent = parentOf(parent);
        }
        // The climb may have ended at a file, which cannot hold children.
        if (!isFolderPath(parent.toLower())) {
            return error409(QStringLiteral("path/malformed_path/"), nestedError("path", "malformed_path"));
        }
        // refuseTarget() also objects to a missing parent, but those folders are made just below.
        // Its answer therefore counts only if the target path itself is taken.
        if (const std::optional<QByteArray> refused = refuseTarget(path, "path");
            refused && m_nodes.contains(lower)) {
            return *refused;
        }
        for (const QString &folder : missing) {
            addFolder(folder, newId());
        }
        node.id = newId();
        node.pathDisplay = path;
    }
    node.content = request.body;
    node = written(node);
    store(node);
    return json(200, metadata(node));
}

QByteArray DropboxFakeServer::download(const MkLocalHttpRequest &request)
{
    const MkJson arguments = mkJsonParse(request.header("Dropbox-API-Arg"));
    const std::optional<QString> found = resolve(textOf(arguments, "path"));
    if (!found || found->isEmpty()) {
        return error409(QStringLiteral("path/not_found/"), nestedError("path", "not_found"));
    }
    const Node node = m_nodes.value(*found);
    if (node.isFolder) {
        return error409(QStringLiteral("path/not_file/"), nestedError("path", "not_file"));
    }
    // The body is the file itself, so its metadata goes into a response header.
    return MkLocalHttpServer::response(200, node.content,
                                       "Content-Type: application/octet-stream\r\nDropbox-API-Result: "
                                           + mkJsonCompact(metadata(node)) + "\r\n");
}

QByteArray DropboxFakeServer::account() const
{
    return json(200, mkJsonParse(QByteArrayLiteral(
                         R"({"account_id":"dbid:fake","name":{"display_name":"Fake User"},)"
                         R"("email":"fake@example.com","root_info":{".tag":"user",)"
                         R"("root_namespace_id":"1234","home_namespace_id":"1234"}})")));
}

QByteArray DropboxFakeServer::answer(const MkLocalHttpRequest &request)
{
    auto scripted = m_scripted.find(request.path);
    if (scripted != m_scripted.end() && !scripted->isEmpty()) {
        // A scripted reply is used once and comes before the token and bearer checks, so it works
        // without a session. When the queue is empty the normal handlers answer again.
        return scripted->takeFirst();
    }
    // Stands ahead of the bearer check because a client asking for a token has none yet.
    if (request.path == "/oauth2/token") {
        return MkLocalHttpServer::response(m_tokenStatus, m_tokenBody,
                                           "Content-Type: application/json\r\n");
    }
    // "Bearer " has seven characters, so a header of that length or less holds no token. Beyond
    // that the token is not examined.
    if (!request.header("authorization").startsWith("Bearer ")
        || request.header("authorization").size() <= 7) {
        // Reuses the 409 builder and rewrites the status line, which ties this to the exact text
        // "HTTP/1.1 409" at the start of the response.
        return error409(QStringLiteral("invalid_access_token/"), MkJson::object())
            .replace("HTTP/1.1 409", "HTTP/1.1 401");
    }
    try {
        // Upload and download are handled before the body is parsed, since theirs is not JSON.
        if (request.path == "/content/2/files/upload") {
            return upload(request);
        }
        if (request.path == "/content/2/files/download") {
            return download(request);
        }
        const MkJson arguments = mkJsonParse(request.body);
        const QByteArray &path = request.path;
        if (path == "/2/users/get_current_account") {
            return account();
        }
        if (path == "/2/files/list_folder") {
            return listFolder(arguments);
        }
        if (path == "/2/files/list_folder/continue") {
            return continueListFolder(arguments);
        }
        if (path == "/2/files/list_folder/get_latest_cursor") {
            return latestCursor(arguments);
        }
        if (path == "/2/files/get_metadata") {
            return getMetadata(arguments);
        }
        if (path == "/2/files/copy_v2" || path == "/2/files/move_v2") {
            // Copy and move share one handler; the end of the path decides whether the source is
            // removed.
            return relocate(arguments, path.endsWith("move_v2"));
        }
        if (path == "/2/files/delete_v2") {
            return remove(arguments);
        }
        if (path == "/2/files/create_folder_v2") {
            return createFolder(arguments);
        }
    } catch (const std::exception &) {
        return MkLocalHttpServer::response(400, "Error in call: the request could not be read");
    }
    return MkLocalHttpServer::response(404, "Unknown API function");
}
