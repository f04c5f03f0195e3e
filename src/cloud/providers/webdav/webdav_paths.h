#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// URL rules that the WebDAV service and its adapter share.

// The percent-decoded segments of the path, empty ones left out; none when a segment decodes to
// "." or ".." or holds "/" or "\": such a path can name something outside the folder it starts in.
std::optional<QStringList> mkWebDavDecodedSegments(const QUrl &uri);
// Same scheme, host (ignoring case) and port as `root`, and the root's segments a prefix of the
// item's, segment by segment after decoding.
bool mkWebDavWithinRoot(const QUrl &root, const QUrl &uri);
// The same with the root's segments decoded once beforehand.
bool mkWebDavWithinRoot(const QUrl &root, const QStringList &rootSegments, const QUrl &uri);
// "scheme://host:port" in lower case with the decoded path, one final "/" removed (not from "/").
QString mkWebDavResourceKey(const QUrl &uri);
// The URI with "/" appended to its path when missing.
QUrl mkWebDavCollectionUri(const QUrl &uri);
// The last non-empty decoded path segment, else the host.
QString mkWebDavNameFromUri(const QUrl &uri);
