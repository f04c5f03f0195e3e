/*
 * Plays the Baidu Pan service for tests: a local HTTPS server backed by an in-memory tree of files
 * and folders. A request goes first to the optional hook and, if that gives no reply, to answer,
 * which picks a handler by path and method. The tree is keyed by lower-cased path, while each node
 * keeps its spelling, so lookups ignore case as the name checks in the handlers need. An upload
 * takes three steps that share state: precreate issues an upload id, uploadPart stores blocks by
 * MD5, and create joins the blocks into a file.
 */
#include "baidu_pan_fake.h"

BaiduPanFake::BaiduPanFake(const MkClock &clock)
    : m_clock(clock), m_server(MkLocalHttpServer::Scheme::https)
{
    // The handler captures this, so the fake has to stay at one address while the server runs. The
    // hook is looked up on each request, which lets a test set or change it at any time.
    m_server.respondWith([this](const MkLocalHttpRequest &request) {
        if (hook) {
            if (std::optional<QByteArray> scripted = hook(request)) {
                return *scripted;
            }
        }
        return answer(request);
    });
}

// Points every endpoint of the service at this server, so that API calls, uploads and sign-in are
// all answered here. The options hold the clock by pointer, so that clock must outlive a service
// made from them.
BaiduPanApiServiceOptions BaiduPanFake::options() const
{
    BaiduPanApiServiceOptions options;
    options.apiBase = base() + QStringLiteral("/rest/2.0/xpan");
    options.uploadBase = base() + QStringLiteral("/rest/2.0/pcs/file");
    options.authorizationEndpoint = base() + QStringLiteral("/oauth/2.0/authorize");
    options.tokenEndpoint = base() + QStringLiteral("/oauth/2.0/token");
    options.uploadLookupEndpoint = base() + QStringLiteral("/rest/2.0/pcs/file");
    options.userAgent = QStringLiteral("pan.baidu.com");
    // The local server's host has to be listed, or the service would not regard it as a host that
    // may receive the token.
    options.tokenHostSuffixes = {QStringLiteral("127.0.0.1")};
    options.clock = &m_clock;
    return options;
}

std::shared_ptr<const BaiduPanApiService> BaiduPanFake::service() const
{
    return std::make_shared<const BaiduPanApiService>(QString::fromLatin1(kAppFolder),
                                                      QString::fromLatin1(kClientId),
                                                      QString::fromLatin1(kClientSecret),
                                                      options());
}

// The far expiry keeps the session valid whatever time a test's clock shows.
BaiduPanSession BaiduPanFake::session()
{
    return BaiduPanSession {QString::fromLatin1(kToken), *MkDateTime::utc(2999, 1, 1),
                            std::nullopt};
}

// Creates missing parents first by calling itself: "/a/b" adds "/a" and then "/a/b". The recursion
// ends at "/" or at an entry that exists already, so repeated calls change nothing.
void BaiduPanFake::addFolder(const QString &path)
{
    const QString normalized = mkNormalizeBaiduPath(path);
    if (normalized == QLatin1String("/") || m_nodes.contains(normalized.toLower())) {
        return;
    }
    addFolder(mkBaiduParentPath(normalized));
    // Id 0 and time 0 mean "not set yet"; put fills in both.
    put(Node {0, normalized, true, {}, 0});
}

// An entry already at this path is replaced and the new one gets a fresh id, so its revision
// changes even when the bytes are the same.
void BaiduPanFake::addFile(const QString &path, const QByteArray &bytes)
{
    const QString normalized = mkNormalizeBaiduPath(path);
    addFolder(mkBaiduParentPath(normalized));
    put(Node {0, normalized, false, bytes, 0});
}

// The pointer leads into m_nodes and null means not found. Don't keep it across a call that adds
// or removes nodes.
const BaiduPanFake::Node *BaiduPanFake::node(const QString &path) const
{
    const auto found = m_nodes.constFind(mkNormalizeBaiduPath(path).toLower());
    return found == m_nodes.cend() ? nullptr : &found.value();
}

// Keeps the order of arrival. The path is compared without its query, and a null method matches
// requests of every method.
QList<MkLocalHttpRequest> BaiduPanFake::requestsTo(const QByteArray &path, const char *method) const
{
    QList<MkLocalHttpRequest> found;
    for (const MkLocalHttpRequest &request : m_server.requests()) {
        if (pathOf(request) == path
            && (!method || queryValue(request, "method") == QLatin1String(method))) {
            found.append(request);
        }
    }
    return found;
}

QByteArray BaiduPanFake::pathOf(const MkLocalHttpRequest &request)
{
    // The request target holds path and query together: "/a?b=1" gives "/a" here and "b=1" in
    // rawQuery. Without a question mark the path is the whole target and the query is empty.
    const qsizetype mark = request.path.indexOf('?');
    return mark < 0 ? request.path : request.path.left(mark);
}

QByteArray BaiduPanFake::rawQuery(const MkLocalHttpRequest &request)
{
    const qsizetype mark = request.path.indexOf('?');
    return mark < 0 ? QByteArray() : request.path.mid(mark + 1);
}

QUrlQuery BaiduPanFake::formQuery(QByteArray raw)
{
    // Form encoding writes a space as "+", which QUrlQuery leaves alone, so it is turned into %20
    // first. A real plus sign arrives as %2B and isn't touched by this.
    raw.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(raw));
}

QString BaiduPanFake::queryValue(const MkLocalHttpRequest &request, const char *key)
{
    return formQuery(rawQuery(request)).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

QString BaiduPanFake::formValue(const MkLocalHttpRequest &request, const char *key)
{
    return formQuery(request.body).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Returns the names in the order they were sent, repeats included, so a test can compare the exact
// layout of a query.
QStringList BaiduPanFake::keysOf(const QByteArray &raw)
{
    QStringList keys;
    for (const auto &[key, value] : formQuery(raw).queryItems(QUrl::FullyDecoded)) {
        keys.append(key);
    }
    return keys;
}

// Extra headers are appended as raw text after the content type, so each one must bring its own
// line ending.
QByteArray BaiduPanFake::json(int status, const MkJson &body, const QByteArray &headers)
{
    return MkLocalHttpServer::response(status, mkJsonCompact(body),
                                       "Content-Type: application/json\r\n" + headers);
}

// Sends the text as it stands, without parsing it, so a test controls the exact bytes of the
// reply.
QByteArray BaiduPanFake::json(int status, const char *body)
{
    return MkLocalHttpServer::response(status, body, "Content-Type: application/json\r\n");
}

// Takes a body with a single part apart and returns its file name and content. A body without the
// expected opening and closing boundary lines gives an empty pair.
std::pair<QByteArray, QByteArray> BaiduPanFake::multipartFile(const MkLocalHttpRequest &request)
{
    const QByteArray type = request.header("content-type");
    // The 9 is the length of "boundary=". All that follows is taken as the boundary, so it must be
    // unquoted and the header's last parameter.
    const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    const QByteArray &body = request.body;
    const QByteArray opening = "--" + boundary + "\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    if (!body.startsWith(opening) || !body.endsWith(closing)) {
        return {};
    }
    // The first blank line ends the part's headers. Searching from the front matters because the
    // file content may contain blank lines too.
    const qsizetype headEnd = body.indexOf("\r\n\r\n");
    const QByteArray head = body.mid(opening.size(), headEnd - opening.size());
    // The 10 is the length of the searched text, filename, equals sign and quote, so the name
    // starts right after the opening quote.
    const qsizetype nameAt = head.indexOf("filename=\"") + 10;
    const QByteArray name = head.mid(nameAt, head.indexOf('"', nameAt) - nameAt);
    const qsizetype content = headEnd + 4;
    // The content runs from behind the blank line to the closing boundary. Its length is worked
    // out from the body size and not by searching, so bytes that resemble a boundary can't cut it
    // short.
    return {name, body.mid(content, body.size() - closing.size() - content)};
}

// Stores the node under its lower-cased path and replaces what was there. Zero in fsId or
// modifiedSeconds asks for the next id or the current second; other values are kept, which lets a
// moved item hold on to its identity.
void BaiduPanFake::put(Node node)
{
    node.fsId = node.fsId ? node.fsId : ++m_nextFsId;
    if (!node.modifiedSeconds) {
        node.modifiedSeconds = m_clock.now().microsecondsSinceEpoch() / 1'000'000;
    }
    m_nodes.insert(node.path.toLower(), std::move(node));
}

// Builds the listing form of a node. Folders report size 0 and have no checksum, so a client has
// to cope without "md5" for them.
MkJson BaiduPanFake::entry(const Node &node) const
{
    MkJson object = MkJson::object();
    object["fs_id"] = node.fsId;
    object["path"] = node.path.toStdString();
    object["server_filename"] = mkBaiduPathName(node.path).toStdString();
    object["isdir"] = node.isFolder ? 1 : 0;
    object["size"] = node.isFolder ? 0 : node.bytes.size();
    if (!node.isFolder) {
        object["md5"] =
            QCryptographicHash::hash(node.bytes, QCryptographicHash::Md5).toHex().toStdString();
    }
    object["server_mtime"] = node.modifiedSeconds;
    object["server_ctime"] = node.modifiedSeconds;
    object["local_mtime"] = node.modifiedSeconds;
    object["category"] = node.isFolder ? 6 : 4;
    return object;
}

// These failures travel with HTTP status 200, so a client has to look at errno and can't go by the
// status.
QByteArray BaiduPanFake::errnoReply(int number)
{
    MkJson body = MkJson::object();
    body["errno"] = number;
    body["request_id"] = 1;
    return json(200, body);
}

QList<const BaiduPanFake::Node *> BaiduPanFake::childrenOf(const QString &folder) const
{
    QList<const Node *> children;
    // The slash at the end of the prefix keeps "/a" from matching "/ab/x". What follows the prefix
    // must hold no further slash: below "/a", "/a/x" is a child and "/a/x/y" isn't.
    const QString prefix = folder.toLower() + QLatin1Char('/');
    for (const Node &candidate : m_nodes) {
        const QString key = candidate.path.toLower();
        if (key.startsWith(prefix) && !key.mid(prefix.size()).contains(QLatin1Char('/'))) {
            children.append(&candidate);
        }
    }
    return children;
}

// Finds entries at every depth below the folder but leaves out the folder itself, which transfer
// and delete therefore handle separately.
QList<const BaiduPanFake::Node *> BaiduPanFake::descendantsOf(const QString &folder) const
{
    QList<const Node *> found;
    const QString prefix = folder.toLower() + QLatin1Char('/');
    for (const Node &candidate : m_nodes) {
        if (candidate.path.toLower().startsWith(prefix)) {
            found.append(&candidate);
        }
    }
    return found;
}

bool BaiduPanFake::isFolder(const QString &path) const
{
    const Node *found = node(path);
    return found && found->isFolder;
}

// Moves, renames or copies an entry with everything below it. It returns 0 on success, -9 when the
// source or the destination folder is missing and -8 when the target name is taken; the tree is
// untouched in the failing cases.
int BaiduPanFake::transfer(const QString &source, const QString &destinationFolder, const QString &newName, bool copy)
{
    const Node *from = node(source);
    if (!from) {
        return -9;
    }
    if (!isFolder(destinationFolder)) {
        return -9;
    }
    const QString target = mkNormalizeBaiduPath(destinationFolder + QLatin1Char('/') + newName);
    const Node *clash = node(target);
    // A move may land on its own source, which is how a change of letter case works, as both
    // spellings share a key. A copy has no such exception.
    if (clash && (copy || clash->fsId != from->fsId)) {
        return -8;
    }
    // The path and the nodes are copied out first because from points into m_nodes and the removal
    // below would leave it dangling.
    const QString oldPath = from->path;
    QList<Node> moved;
    moved.append(*from);
    for (const Node *below : descendantsOf(oldPath)) {
        moved.append(*below);
    }
    // The old keys must go before the new ones are stored. In a rename from "a.md" to "A.md" both
    // keys are "a.md", so removing afterwards would delete the result.
    if (!copy) {
        for (const Node &gone : moved) {
            m_nodes.remove(gone.path.toLower());
        }
    }
    for (Node &item : moved) {
        // Swaps the front of the path and keeps the rest: moving "/a/b" to "/c/b" turns
        // "/a/b/x.md" into "/c/b" plus "/x.md". For the moved entry itself the rest is empty.
        item.path = target + item.path.mid(oldPath.size());
        // A copy gets its own id and time from put, while a move keeps both and with them the
        // file's revision.
        if (copy) {
            item.fsId = 0;
            item.modifiedSeconds = 0;
        }
        put(item);
    }
    return 0;
}

// Handles a batch of deletes, moves, renames or copies. A delete list holds plain paths; the other
// operations hold objects with path, dest and newname. Entries are carried out one after another,
// and a failure neither stops the later ones nor undoes the earlier ones.
QByteArray BaiduPanFake::fileManager(const MkLocalHttpRequest &request)
{
    const QString operation = queryValue(request, "opera");
    const MkJson list = mkJsonParse(formValue(request, "filelist"));
    MkJson info = MkJson::array();
    bool failed = false;
    for (const MkJson &element : list) {
        int result = 0;
        QString path;
        if (operation == QLatin1String("delete")) {
            path = QString::fromStdString(element.get<std::string>());
            const Node *found = node(path);
            if (!found) {
                result = -9;
            } else {
                for (const Node *below : descendantsOf(found->path)) {
                    m_nodes.remove(below->path.toLower());
                }
                m_nodes.remove(found->path.toLower());
            }
        } else {
            path = QString::fromStdString(element["path"].get<std::string>());
            result = transfer(path, QString::fromStdString(element["dest"].get<std::string>()),
                              QString::fromStdString(element["newname"].get<std::string>()),
                              operation == QLatin1String("copy"));
        }
        MkJson outcome = MkJson::object();
        outcome["errno"] = result;
        outcome["path"] = path.toStdString();
        info.push_back(outcome);
        failed = failed || result != 0;
    }
    MkJson body = MkJson::object();
    // A batch with a failed entry reports errno 12 beside the entries.
    body["errno"] = failed ? 12 : 0;
    body["info"] = info;
    body["request_id"] = 1;
    return json(200, body);
}

// Makes a folder at once, or finishes a file upload by joining its blocks. Checks come before the
// first change to the tree, so a refused request leaves it as it was.
QByteArray BaiduPanFake::create(const MkLocalHttpRequest &request)
{
    const QString path = mkNormalizeBaiduPath(formValue(request, "path"));
    const bool folder = formValue(request, "isdir") == QLatin1String("1");
    const bool overwrite = formValue(request, "rtype") == QLatin1String("3");
    const Node *existing = node(path);
    // A taken path is accepted in one case: rtype 3 with a file on both sides. A folder is never
    // overwritten, nor does a folder replace a file.
    if (existing && !(overwrite && !existing->isFolder && !folder)) {
        return errnoReply(-8);
    }
    Node made {0, path, folder, {}, 0};
    if (!folder) {
        const QString uploadId = formValue(request, "uploadid");
        const auto upload = m_uploads.constFind(uploadId);
        // The upload id is tied to the path given to precreate, so it can't be used to create a
        // different file.
        if (upload == m_uploads.cend() || upload->path != path) {
            return errnoReply(31299);
        }
        // The order of the file comes from this list, not from the order in which the parts
        // arrived. A checksum listed twice adds the same block twice.
        for (const std::string &md5 : mkJsonParse(formValue(request, "block_list"))
                                          .get<std::vector<std::string>>()) {
            const auto block = m_blocks.constFind(QString::fromStdString(md5));
            if (block == m_blocks.cend()) {
                return errnoReply(31363);
            }
            made.bytes += block.value();
        }
        // The declared size has to equal the joined length, which catches a block list that is too
        // short or too long.
        if (made.bytes.size() != formValue(request, "size").toLongLong()) {
            return errnoReply(31355);
        }
        // The id is used up on success only; after one of the refusals above the same upload can
        // be tried again.
        m_uploads.remove(uploadId);
    }
    addFolder(mkBaiduParentPath(path));
    put(made);
    // put works on its own copy, so made still has id 0 and time 0. The stored node is read back
    // to get the real values.
    MkJson body = entry(*node(path));
    // This reply names things differently from a listing: the times lose their "server_" prefix
    // and "name" holds the full path, so a client can't read both in the same way.
    body["ctime"] = body["server_ctime"];
    body["mtime"] = body["server_mtime"];
    body.erase("server_ctime");
    body.erase("server_mtime");
    body.erase("local_mtime");
    body["name"] = path.toStdString();
    body["errno"] = 0;
    return json(200, body);
}

// Registers an upload and says which blocks it wants. Nothing enters the tree yet; the path is
// remembered so that create can compare it.
QByteArray BaiduPanFake::precreate(const MkLocalHttpRequest &request)
{
    Upload upload;
    upload.path = mkNormalizeBaiduPath(formValue(request, "path"));
    upload.size = formValue(request, "size").toLongLong();
    for (const std::string &md5 :
         mkJsonParse(formValue(request, "block_list")).get<std::vector<std::string>>()) {
        upload.blockList.append(QString::fromStdString(md5));
    }
    const QString uploadId = QStringLiteral("N1-upload-%1").arg(++m_nextUpload);
    MkJson body = MkJson::object();
    body["errno"] = 0;
    body["path"] = upload.path.toStdString();
    body["uploadid"] = uploadId.toStdString();
    body["return_type"] = 1;
    // A test can set the wanted blocks itself. Otherwise every index is asked for, so three
    // announced blocks give [0, 1, 2].
    if (precreateBlockList) {
        body["block_list"] = *precreateBlockList;
    } else {
        MkJson all = MkJson::array();
        for (qsizetype index = 0; index < upload.blockList.size(); ++index) {
            all.push_back(index);
        }
        body["block_list"] = all;
    }
    m_uploads.insert(uploadId, upload);
    return json(200, body);
}

// Receives one block of an announced upload. Refusals here use HTTP 400 with "error_code", unlike
// the file calls, which answer 200 with "errno".
QByteArray BaiduPanFake::uploadPart(const MkLocalHttpRequest &request)
{
    if (queryValue(request, "access_token") != QLatin1String(kToken)) {
        return json(400, R"({"error_code":31045,"error_msg":"user not exists"})");
    }
    const auto upload = m_uploads.find(queryValue(request, "uploadid"));
    if (upload == m_uploads.end()) {
        return json(400, R"({"error_code":31299,"error_msg":"upload id not found"})");
    }
    const auto [name, bytes] = multipartFile(request);
    // Kept in order of arrival for tests that look at what was sent.
    uploadedParts.append({name, bytes});
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    upload->parts.insert(queryValue(request, "partseq").toLongLong(), bytes);
    // create finds blocks by checksum, so they are stored that way as well as by part number.
    // Equal blocks share one entry, which does no harm because their bytes are the same.
    m_blocks.insert(md5, bytes);
    MkJson body = MkJson::object();
    body["md5"] = md5.toStdString();
    body["partseq"] = queryValue(request, "partseq").toStdString();
    body["uploadid"] = upload.key().toStdString();
    body["request_id"] = 1;
    return json(200, body);
}

// Answers the sign-in exchange from values in the URL's query. The client's id and secret are
// checked first; then either the known code or the known refresh token must come with its matching
// grant type.
QByteArray BaiduPanFake::token(const MkLocalHttpRequest &request)
{
    const auto value = [&request](const char *key) { return queryValue(request, key); };
    if (value("client_id") != QLatin1String(kClientId)
        || value("client_secret") != QLatin1String(kClientSecret)) {
        return json(401, R"({"error":"invalid_client","error_description":"unknown client id"})");
    }
    const QString grant = value("grant_type");
    const bool codeGood = grant == QLatin1String("authorization_code")
        && value("code") == QLatin1String(kCode);
    const bool refreshGood = grant == QLatin1String("refresh_token")
        && value("refresh_token") == QLatin1String(kRefreshToken);
    if (!codeGood && !refreshGood) {
        // The service echoes what it refused.
        MkJson body = MkJson::object();
        body["error"] = "invalid_grant";
        body["error_description"] = (QStringLiteral("Invalid Authorization Code: ")
                                     + value("code") + value("refresh_token"))
                                        .toStdString();
        return json(400, body);
    }
    MkJson body = MkJson::object();
    body["access_token"] = kToken;
    // In seconds, which makes 30 days: 30 times 86400 is 2592000.
    body["expires_in"] = 2592000;
    // The same refresh token is handed out each time, so a client can refresh again and again.
    body["refresh_token"] = kRefreshToken;
    body["scope"] = "basic netdisk";
    return json(200, body);
}

// Routes by path and method. The order matters: sign-in, block upload and download come before the
// common token check because each does its own checking and refuses in its own form.
QByteArray BaiduPanFake::answer(const MkLocalHttpRequest &request)
{
    const QByteArray path = pathOf(request);
    const auto value = [&request](const char *key) { return queryValue(request, key); };
    if (path == "/oauth/2.0/token") {
        return token(request);
    }
    if (path == "/rest/2.0/pcs/superfile2") {
        return uploadPart(request);
    }
    if (path.startsWith("/file/")) {
        if (value("access_token") != QLatin1String(kToken)) {
            return MkLocalHttpServer::response(403, "forbidden");
        }
        for (const Node &candidate : std::as_const(m_nodes)) {
            // The 6 skips "/file/", which leaves the decimal file id; "/file/7" asks for the node
            // with id 7.
            if (QByteArray::number(candidate.fsId) == path.mid(6)) {
                return MkLocalHttpServer::response(200, candidate.bytes);
            }
        }
        return MkLocalHttpServer::response(404, "gone");
    }
    // From here on a wrong or missing token is refused alike for every call, with errno -6 under
    // HTTP 200.
    if (value("access_token") != QLatin1String(kToken)) {
        return json(200, R"({"errno":-6,"request_id":1})");
    }
    const QString method = value("method");
    if (path == "/rest/2.0/pcs/file" && method == QLatin1String("locateupload")) {
        MkJson body = MkJson::object();
        body["error_code"] = 0;
        MkJson servers = MkJson::array();
        MkJson server = MkJson::object();
        // Names this same server as the upload host, so the blocks that follow arrive at
        // uploadPart.
        server["server"] = base().toStdString();
        servers.push_back(server);
        body["servers"] = servers;
        body["bak_servers"] = MkJson::array();
        body["request_id"] = 1;
        return json(200, body);
    }
    if (path == "/rest/2.0/xpan/nas" && method == QLatin1String("uinfo")) {
        MkJson body = MkJson::object();
        body["errno"] = 0;
        body["uk"] = kUk;
        body["netdisk_name"] = "ada";
        body["baidu_name"] = "ada_b";
        return json(200, body);
    }
    if (path == "/rest/2.0/xpan/file" && method == QLatin1String("list")) {
        const QString folder = mkNormalizeBaiduPath(value("dir"));
        if (!isFolder(folder)) {
            return errnoReply(-9);
        }
        QList<const Node *> children = childrenOf(folder);
        // Pages are cut by position, so the order must be the same for each request. Sorting by
        // the spelled path gives that, and upper-case letters come before lower-case ones.
        std::sort(children.begin(), children.end(),
                  [](const Node *a, const Node *b) { return a->path < b->path; });
        const qsizetype start = value("start").toLongLong();
        const qsizetype limit = value("limit").toLongLong();
        MkJson list = MkJson::array();
        for (qsizetype index = start; index < children.size() && index < start + limit; ++index) {
            list.push_back(entry(*children[index]));
        }
        MkJson body = MkJson::object();
        body["errno"] = 0;
        body["list"] = list;
        return json(200, body);
    }
    if (path == "/rest/2.0/xpan/multimedia" && method == QLatin1String("listall")) {
        const QString folder = mkNormalizeBaiduPath(value("path"));
        if (!isFolder(folder)) {
            return errnoReply(-9);
        }
        QList<const Node *> found = descendantsOf(folder);
        std::sort(found.begin(), found.end(),
                  [](const Node *a, const Node *b) { return a->path < b->path; });
        const qsizetype start = value("start").toLongLong();
        // The page size is capped by the fake's own setting, so a test can force several pages
        // however much the client asks for.
        const qsizetype limit = std::min<qsizetype>(value("limit").toLongLong(), listallPageSize);
        MkJson list = MkJson::array();
        for (qsizetype index = start; index < found.size() && index < start + limit; ++index) {
            list.push_back(entry(*found[index]));
        }
        MkJson body = MkJson::object();
        body["errno"] = 0;
        // With five entries and pages of two, start 2 gives 4 < 5, so there is more; start 4 gives
        // 6 < 5, which is false and ends the paging.
        body["has_more"] = start + limit < found.size() ? 1 : 0;
        // The cursor is the position after the last entry sent. Leaving it out makes the client
        // count the entries for itself.
        if (listallCursors) {
            body["cursor"] = start + qsizetype(list.size());
        }
        body["list"] = list;
        return json(200, body);
    }
    if (path == "/rest/2.0/xpan/multimedia" && method == QLatin1String("filemetas")) {
        MkJson list = MkJson::array();
        // Ids that match no node are left out of the list without an error, and so are ids not
        // sent as whole numbers. The caller has to compare the result with what it asked for.
        for (const MkJson &id : mkJsonParse(value("fsids"))) {
            for (const Node &candidate : std::as_const(m_nodes)) {
                if (id.is_number_integer() && id.get<qint64>() == candidate.fsId) {
                    MkJson meta = entry(candidate);
                    // A single arg() call fills the lowest marker, %1, so "%2B" survives as the
                    // escape for a plus sign. The link already has a query and an escape in it, so
                    // a client must add its token with "&" and leave the encoding alone.
                    meta["dlink"] = (base() + QStringLiteral("/file/%1?sign=s%2Bg&expires=8h")
                                                  .arg(candidate.fsId))
                                        .toStdString();
                    list.push_back(meta);
                }
            }
        }
        MkJson body = MkJson::object();
        body["errno"] = 0;
        body["list"] = list;
        return json(200, body);
    }
    // These calls change the tree and are accepted as POST alone; with another HTTP method they
    // end in the 404 below.
    if (path == "/rest/2.0/xpan/file" && request.method == "POST") {
        if (method == QLatin1String("filemanager")) {
            return fileManager(request);
        }
        if (method == QLatin1String("precreate")) {
            return precreate(request);
        }
        if (method == QLatin1String("create")) {
            return create(request);
        }
    }
    return json(404, R"({"errno":2,"errmsg":"unknown request"})");
}
