/*
 * Plays the part of Drive over a loopback HTTP server, with files kept in memory by id and a log
 * of changes. A request goes to the test's hook first and to `answer` when the hook has no reply.
 * Writes through `put`, `touch` and `remove` each append to the log, and a changes page token is a
 * position in that log. Names are not checked for duplicates, so conflicts are left for the caller
 * to detect.
 */
#include "google_drive_fake.h"

GoogleDriveFake::GoogleDriveFake(const MkClock &clock) : m_clock(clock)
{
    // The root has a parent, "my-drive", that is not stored itself, so looking above the root
    // gives a 404.
    put(File {QString::fromLatin1(kRoot), QStringLiteral("Notes"),
              QString::fromLatin1(kGoogleDriveFolderMimeType), {QStringLiteral("my-drive")}});
    // Storing the root went into the log like another change; clearing it lets a test start with
    // an empty feed.
    m_changes.clear();
    m_server.respondWith([this](const MkLocalHttpRequest &request) {
        // The hook comes before the token check and the routing, so it can script replies for
        // paths and ids the fake does not know.
        if (hook) {
            if (std::optional<QByteArray> scripted = hook(request)) {
                return *scripted;
            }
        }
        return answer(request);
    });
}

// Points the API as well as the sign-in endpoints at the loopback port, so a service built from
// these options sends its requests to this fake.
GoogleDriveApiServiceOptions GoogleDriveFake::options() const
{
    GoogleDriveApiServiceOptions options;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
    options.apiBase = base + QStringLiteral("/drive/v3");
    options.uploadBase = base + QStringLiteral("/upload/drive/v3");
    options.authorizationEndpoint = base + QStringLiteral("/o/oauth2/v2/auth");
    options.tokenEndpoint = base + QStringLiteral("/token");
    options.userInfoEndpoint = base + QStringLiteral("/v1/userinfo");
    options.clock = &m_clock;
    return options;
}

std::shared_ptr<const GoogleDriveApiService> GoogleDriveFake::service(const QString &secret) const
{
    return std::make_shared<const GoogleDriveApiService>(QStringLiteral("client-1"), secret,
                                                         options());
}

GoogleDriveSession GoogleDriveFake::session()
{
    // The expiry lies so far ahead that advancing a test clock by hours does not reach it.
    return GoogleDriveSession {QString::fromLatin1(kToken), MkDateTime::utc(2999, 1, 1).value(),
                               std::nullopt};
}

void GoogleDriveFake::put(File file)
{
    // A time given by the caller is kept. One has to be present after this point, because
    // `resource` dereferences it without a check.
    if (!file.modifiedTime) {
        file.modifiedTime = m_clock.now();
    }
    m_changes.append({file.id, false});
    m_files.insert(file.id, std::move(file));
}

QList<MkLocalHttpRequest> GoogleDriveFake::requestsTo(const QByteArray &method, const QByteArray &prefix) const
{
    QList<MkLocalHttpRequest> found;
    for (const MkLocalHttpRequest &request : m_server.requests()) {
        // The prefix is matched against the path with its query, so "/drive/v3/changes?" leaves
        // out "/drive/v3/changes/startPageToken".
        if (request.method == method && request.path.startsWith(prefix)) {
            found.append(request);
        }
    }
    return found;
}

QString GoogleDriveFake::queryValue(const MkLocalHttpRequest &request, const char *key)
{
    return queryOf(request).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

bool GoogleDriveFake::hasQuery(const MkLocalHttpRequest &request, const char *key)
{
    return queryOf(request).hasQueryItem(QString::fromLatin1(key));
}

QUrlQuery GoogleDriveFake::queryOf(const MkLocalHttpRequest &request)
{
    const qsizetype mark = request.path.indexOf('?');
    QByteArray raw = mark < 0 ? QByteArray() : request.path.mid(mark + 1);
    // QUrlQuery does not read "+" as a space, so it is rewritten first: "a+b" is found as "a b". A
    // real plus arrives as "%2B" and is not touched.
    raw.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(raw));
}

QByteArray GoogleDriveFake::json(int status, const MkJson &body, const QByteArray &headers)
{
    return MkLocalHttpServer::response(status, mkJsonCompact(body),
                                       "Content-Type: application/json\r\n" + headers);
}

QByteArray GoogleDriveFake::notFound(const QString &id)
{
    return json(404, MkJson::parse(R"({"error":{"code":404,"message":"File not found: )"
                                   + id.toStdString() + R"(.","errors":[{"reason":"notFound"}]}})"));
}

// Version and size are written as strings, as Drive does with 64-bit numbers. Folders get neither
// size nor checksum.
MkJson GoogleDriveFake::resource(const File &file) const
{
    MkJson object = MkJson::object();
    object["id"] = file.id.toStdString();
    object["name"] = file.name.toStdString();
    object["mimeType"] = file.mimeType.toStdString();
    object["parents"] = mkJsonFromStringList(file.parents);
    object["version"] = std::to_string(file.version);
    object["modifiedTime"] = file.modifiedTime->toIso8601String().toStdString();
    object["webViewLink"] = ("https://drive.example/" + file.id).toStdString();
    object["trashed"] = file.trashed;
    if (file.mimeType != QLatin1String(kGoogleDriveFolderMimeType)) {
        object["size"] = std::to_string(file.bytes.size());
        object["md5Checksum"] =
            QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex().toStdString();
    }
    return object;
}

// To be called after changing a stored file in place: it raises the version, from 1 to 2 for
// instance, which clients use as the revision, and makes the change visible in the feed.
void GoogleDriveFake::touch(File &file)
{
    ++file.version;
    file.modifiedTime = m_clock.now();
    m_changes.append({file.id, false});
}

// Deletes a whole subtree from the leaves up, so the log lists the children before their folder.
void GoogleDriveFake::remove(const QString &id)
{
    // The ids are collected first because the recursive calls change the map that this loop walks
    // over.
    QStringList children;
    for (const File &candidate : std::as_const(m_files)) {
        if (candidate.parents.contains(id)) {
            children.append(candidate.id);
        }
    }
    for (const QString &child : children) {
        remove(child);
    }
    m_files.remove(id);
    m_changes.append({id, true});
}

// Finds the part with the given index, counted from 0, by stepping over index + 1 boundary lines.
// Its content starts behind the blank line that ends the part's headers and stops before the next
// boundary, which may be the closing one. Too few parts give an empty result.
QByteArray GoogleDriveFake::multipartPart(const QByteArray &body, const QByteArray &boundary, int index)
{
    const QByteArray line = "--" + boundary + "\r\n";
    qsizetype start = 0;
    for (int skipped = 0; skipped <= index; ++skipped) {
        start = body.indexOf(line, start);
        if (start < 0) {
            return {};
        }
        start += line.size();
    }
    const qsizetype content = body.indexOf("\r\n\r\n", start) + 4;
    const qsizetype end = body.indexOf("\r\n--" + boundary, content);
    return body.mid(content, end - content);
}

QByteArray GoogleDriveFake::answer(const MkLocalHttpRequest &request)
{
    const QByteArray fullPath = request.path;
    const QByteArray path = fullPath.left(fullPath.indexOf('?') < 0 ? fullPath.size()
                                                                     : fullPath.indexOf('?'));
    const QUrlQuery query = queryOf(request);
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    // The token endpoint has to come before the bearer check, since a client asking for a token
    // has none to show yet.
    if (path == "/token") {
        return json(200, MkJson::parse(R"({"access_token":"drive-token","expires_in":3599})"));
    }
    if (request.header("authorization") != QByteArray("Bearer ") + kToken) {
        return json(401, MkJson::parse(
                             R"({"error":{"code":401,"message":"Invalid Credentials","errors":[{"reason":"authError"}]}})"));
    }
    if (path == "/v1/userinfo") {
        return json(200, MkJson::parse(R"({"sub":"1234","name":"Ada","email":"ada@example.com"})"));
    }
    if (path == "/drive/v3/changes/startPageToken") {
        MkJson body = MkJson::object();
        body["startPageToken"] = startToken().toStdString();
        return json(200, body);
    }
    if (path == "/drive/v3/changes") {
        bool ok = false;
        const qsizetype token = value("pageToken").toLongLong(&ok);
        // Tokens count from 1. With three logged changes 1 to 4 are valid: 2 gives the second and
        // third change, and 4 gives an empty page. Other values are answered with 410.
        if (!ok || token < 1 || token > m_changes.size() + 1) {
            return json(410, MkJson::parse(R"({"error":{"code":410,"message":"Invalid page token.","errors":[{"reason":"invalid"}]}})"));
        }
        MkJson changes = MkJson::array();
        for (qsizetype index = token - 1; index < m_changes.size(); ++index) {
            MkJson change = MkJson::object();
            change["fileId"] = m_changes[index].fileId.toStdString();
            // The `contains` test comes first because operator[] would insert an empty file for an
            // unknown id. A file deleted since its change was logged has no entry here and is
            // reported as removed. Otherwise its current state is sent, not the state at the time.
            const File *found = m_files.contains(m_changes[index].fileId)
                ? &m_files[m_changes[index].fileId]
                : nullptr;
            change["removed"] = m_changes[index].removed || !found;
            if (found && !m_changes[index].removed) {
                change["file"] = resource(*found);
            }
            changes.push_back(change);
        }
        MkJson body = MkJson::object();
        body["changes"] = changes;
        // The rest of the log goes out in one page, so this feed has no nextPageToken; tests
        // script several pages through the hook.
        body["newStartPageToken"] = startToken().toStdString();
        return json(200, body);
    }
    const QByteArray filesPrefix = "/drive/v3/files";
    const QByteArray uploadPrefix = "/upload/drive/v3/files";
    if (path == filesPrefix && request.method == "GET") {
        QString parent = value("q");
        // Cuts the id out of the query's first condition: in "'abc' in parents" the closing quote
        // is at 4, so three characters from 1 are taken. The rest of the query is ignored, so
        // trashed children are listed too. The next two replacements undo the escaping of quotes
        // and backslashes.
        parent = parent.mid(1, parent.indexOf(QLatin1String("' in parents")) - 1);
        parent.replace(QLatin1String("\\'"), QLatin1String("'"));
        parent.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        if (!m_files.contains(parent)) {
            return notFound(parent);
        }
        QList<const File *> children;
        for (const File &candidate : std::as_const(m_files)) {
            if (candidate.parents.contains(parent)) {
                children.append(&candidate);
            }
        }
        // Here the token is a plain offset, and a missing one reads as 0. With a page size of 2
        // and five children the tokens are "2" and "4", and the third page has none.
        const qsizetype offset = value("pageToken").toLongLong();
        MkJson files = MkJson::array();
        for (qsizetype index = offset; index < children.size() && index < offset + pageSize;
             ++index) {
            files.push_back(resource(*children[index]));
        }
        MkJson body = MkJson::object();
        body["files"] = files;
        if (offset + pageSize < children.size()) {
            body["nextPageToken"] = std::to_string(offset + pageSize);
        }
        return json(200, body);
    }
    if ((path == filesPrefix || path == uploadPrefix) && request.method == "POST") {
        File created;
        created.id = newId();
        MkJson metadata;
        if (path == uploadPrefix) {
            const QByteArray type = request.header("content-type");
            // 9 is the length of "boundary=". The rest of the header is taken as it stands, so the
            // boundary has to be the last parameter and unquoted.
            const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
            metadata = mkJsonParse(multipartPart(request.body, boundary, 0));
            created.bytes = multipartPart(request.body, boundary, 1);
        } else {
            metadata = mkJsonParse(request.body);
        }
        created.name = QString::fromStdString(metadata["name"].get<std::string>());
        created.mimeType = QString::fromStdString(metadata.value("mimeType", std::string()));
        created.parents.append(QString::fromStdString(metadata["parents"][0].get<std::string>()));
        // Checked before `put`, so a create below an unknown parent leaves neither a file nor a
        // change behind.
        if (!m_files.contains(created.parents.first())) {
            return notFound(created.parents.first());
        }
        put(created);
        // Answers from the stored copy, because `put` filled in the modification time there and
        // not in `created`.
        return item(m_files[created.id]);
    }
    const QByteArray prefix = path.startsWith(uploadPrefix) ? uploadPrefix + "/" : filesPrefix + "/";
    if (!path.startsWith(prefix)) {
        return MkLocalHttpServer::response(400, "unknown path");
    }
    QByteArray idText = path.mid(prefix.size());
    const bool copy = idText.endsWith("/copy");
    if (copy) {
        idText.chop(5);
    }
    // Decoded after "/copy" has been cut off, so "a%20b/copy" leads to the id "a b".
    const QString id = QUrl::fromPercentEncoding(idText);
    if (!m_files.contains(id)) {
        return notFound(id);
    }
    File &target = m_files[id];
    if (copy) {
        const MkJson metadata = mkJsonParse(request.body);
        // The copy takes over type and content, and then gets its own id, version 1, time, name
        // and parent.
        File made = target;
        made.id = newId();
        made.version = 1;
        made.modifiedTime = m_clock.now();
        made.name = QString::fromStdString(metadata["name"].get<std::string>());
        made.parents = {QString::fromStdString(metadata["parents"][0].get<std::string>())};
        put(made);
        return item(m_files[made.id]);
    }
    if (request.method == "GET") {
        if (value("alt") == QLatin1String("media")) {
            return MkLocalHttpServer::response(200, target.bytes);
        }
        return item(target);
    }
    if (request.method == "DELETE") {
        // `target` refers into the map and is invalid once the file is removed, so the reply must
        // not use it.
        remove(id);
        return MkLocalHttpServer::response(204, {});
    }
    // Has to stand before the general PATCH below, which would read the uploaded bytes as JSON
    // metadata. The body is the bare content, and name and type stay as they are.
    if (request.method == "PATCH" && prefix == uploadPrefix + "/") {
        target.bytes = request.body;
        touch(target);
        return item(target);
    }
    if (request.method == "PATCH") {
        const MkJson metadata = mkJsonParse(request.body);
        target.name = QString::fromStdString(metadata["name"].get<std::string>());
        // Removing comes before adding, so a request that names the same parent in both keeps it
        // once; the other way round would take it away again. Without removeParents nothing is
        // removed.
        for (const QString &removed : value("removeParents").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            target.parents.removeAll(removed);
        }
        if (!value("addParents").isEmpty()) {
            target.parents.append(value("addParents"));
        }
        touch(target);
        return item(target);
    }
    return MkLocalHttpServer::response(405, {});
}
