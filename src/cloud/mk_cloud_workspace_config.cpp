/*
 * Holds one workspace's settings as a value, reads and writes its registry object, and builds the
 * root path shown to the user. Loading filters the recent documents and then goes through the
 * constructor, which enforces the two invariants: at most ten recent documents, and metadata that
 * is a JSON object. copyWith bypasses that constructor and so applies the document limit itself.
 * Equality ignores the order of the metadata's keys, while toJson writes them as stored.
 */
#include "cloud/mk_cloud_workspace_config.h"

#include "foundation/mk_text.h"

#include <QStringList>

#include <algorithm>

namespace {

// Cuts from the end: of 12 documents, indexes 0 to 9 stay, which are the newest in a list ordered
// newest first.
QList<MkCloudRecentDocument> firstRecentDocuments(QList<MkCloudRecentDocument> documents)
{
    if (documents.size() > MkCloudWorkspaceConfig::kMaxRecentDocuments) {
        documents.erase(documents.begin() + MkCloudWorkspaceConfig::kMaxRecentDocuments,
                        documents.end());
    }
    return documents;
}

QString cloudProviderLabel(const QString &provider)
{
    if (provider == u"onedrive") {
        return QStringLiteral("OneDrive");
    }
    if (provider == u"dropbox") {
        return QStringLiteral("Dropbox");
    }
    if (provider == u"google_drive") {
        return QStringLiteral("Google Drive");
    }
    if (provider == u"baidu_pan") {
        return QStringLiteral("Baidu Pan");
    }
    if (provider == u"webdav") {
        return QStringLiteral("WebDAV");
    }
    if (provider == u"s3") {
        return QStringLiteral("S3");
    }
    // The comparisons above are exact and case-sensitive, so "Dropbox" with a capital also ends
    // here.
    return QStringLiteral("Cloud");
}

// The stored file keeps its own key order, so two equal settings maps may list their keys
// differently.
bool sameMetadata(const MkJson &a, const MkJson &b)
{
    // With equal sizes, finding each key of `a` in `b` is enough, since `b` then has no room for
    // an extra one. Without this test {"x":1} would equal {"x":1,"y":2}. Nested values are left to
    // MkJson's own comparison.
    if (a.size() != b.size()) {
        return false;
    }
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto found = b.find(it.key());
        if (found == b.cend() || !(*found == it.value())) {
            return false;
        }
    }
    return true;
}

// False for an empty list, which lets callers remove the first segment without a check of their
// own.
bool isFirstSegment(const QStringList &segments, QStringView name)
{
    return !segments.isEmpty() && segments.first().compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

// Replacing metadata that is not an object matters beyond storage: sameMetadata walks it by key.
MkCloudWorkspaceConfig::MkCloudWorkspaceConfig(QString id, QString provider, QString name,
                                               QString accountName, QString providerAccountId,
                                               QString rootItemId, QString rootPath,
                                               QList<MkCloudRecentDocument> recentDocuments,
                                               MkJson metadata)
    : m_id(std::move(id)),
      m_provider(std::move(provider)),
      m_name(std::move(name)),
      m_accountName(std::move(accountName)),
      m_providerAccountId(std::move(providerAccountId)),
      m_rootItemId(std::move(rootItemId)),
      m_rootPath(std::move(rootPath)),
      m_recentDocuments(firstRecentDocuments(std::move(recentDocuments))),
      m_metadata(metadata.is_object() ? std::move(metadata) : MkJson::object())
{
}

MkCloudWorkspaceConfig::MkCloudWorkspaceConfig(const MkCloudWorkspaceConfig &other) = default;
MkCloudWorkspaceConfig::MkCloudWorkspaceConfig(MkCloudWorkspaceConfig &&other) noexcept = default;
MkCloudWorkspaceConfig &MkCloudWorkspaceConfig::operator=(const MkCloudWorkspaceConfig &other) = default;
MkCloudWorkspaceConfig &MkCloudWorkspaceConfig::operator=(MkCloudWorkspaceConfig &&other) noexcept = default;
MkCloudWorkspaceConfig::~MkCloudWorkspaceConfig() = default;

// The recent documents compare in order, so the same entries in another order make two
// configurations unequal.
bool MkCloudWorkspaceConfig::operator==(const MkCloudWorkspaceConfig &other) const
{
    return m_id == other.m_id && m_provider == other.m_provider && m_name == other.m_name
        && m_accountName == other.m_accountName
        && m_providerAccountId == other.m_providerAccountId && m_rootItemId == other.m_rootItemId
        && m_rootPath == other.m_rootPath && m_recentDocuments == other.m_recentDocuments
        && sameMetadata(m_metadata, other.m_metadata);
}

MkCloudWorkspaceConfig MkCloudWorkspaceConfig::copyWith(
    QList<MkCloudRecentDocument> recentDocuments) const
{
    // Copying the whole object first carries over the other fields, including ones added later.
    MkCloudWorkspaceConfig copy = *this;
    copy.m_recentDocuments = firstRecentDocuments(std::move(recentDocuments));
    return copy;
}

MkCloudWorkspaceConfig MkCloudWorkspaceConfig::fromJson(const MkJson &object)
{
    const auto text = [&object](const char *key) {
        return mkCloudRegistryText(object, key).value_or(QString());
    };
    QList<MkCloudRecentDocument> documents;
    if (const MkJson *entries = mkJsonArray(object, "recentDocuments")) {
        for (const MkJson &entry : *entries) {
            // Counts kept entries, so a skipped one uses up no place. Of 12 entries whose second
            // lacks an item id, the first and the third to eleventh are kept; the twelfth is never
            // parsed, so a malformed field in it raises nothing.
            if (documents.size() == kMaxRecentDocuments) {
                break;
            }
            // An entry that is not an object is skipped, but an object with a field of the wrong
            // type throws in MkCloudRecentDocument::fromJson and ends the whole read.
            if (!entry.is_object()) {
                continue;
            }
            MkCloudRecentDocument document = MkCloudRecentDocument::fromJson(entry);
            // The first entry with an item id wins, which is the newest in a list ordered newest
            // first. The list is so short that a linear scan will do.
            const bool repeated =
                std::any_of(documents.cbegin(), documents.cend(), [&](const auto &kept) {
                    return kept.itemId() == document.itemId();
                });
            if (document.itemId().isEmpty() || document.remotePath().isEmpty() || repeated) {
                continue;
            }
            documents.append(std::move(document));
        }
    }
    const MkJson *metadata = mkJsonObject(object, "metadata");
    return MkCloudWorkspaceConfig(text("id"), text("provider"), text("name"), text("accountName"),
                                  text("providerAccountId"), text("rootItemId"), text("rootPath"),
                                  std::move(documents), metadata ? *metadata : MkJson::object());
}

MkJson MkCloudWorkspaceConfig::toJson() const
{
    // MkCloudWorkspaceRegistryObserver::fingerprint is built from this object, so a key added or a
    // value written differently here also changes the fingerprint.
    MkJson object = MkJson::object();
    object["id"] = m_id.toStdString();
    object["provider"] = m_provider.toStdString();
    object["name"] = m_name.toStdString();
    object["accountName"] = m_accountName.toStdString();
    object["providerAccountId"] = m_providerAccountId.toStdString();
    object["rootItemId"] = m_rootItemId.toStdString();
    object["rootPath"] = m_rootPath.toStdString();
    MkJson documents = MkJson::array();
    for (const MkCloudRecentDocument &document : m_recentDocuments) {
        documents.push_back(document.toJson());
    }
    object["recentDocuments"] = std::move(documents);
    object["metadata"] = m_metadata;
    return object;
}

QString MkCloudWorkspaceConfig::displayRootPath() const
{
    QStringList segments;
    // Works on a copy, leaving m_rootPath as stored. Backslashes count as separators, and blank
    // pieces from leading, doubled or trailing ones are dropped: for "baidu_pan", "/Apps//Notes/"
    // leaves "Apps" and "Notes", and the result is "Baidu Pan / Notes".
    for (const QString &piece : QString(m_rootPath).replace(u'\\', u'/').split(u'/')) {
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            segments.append(trimmed);
        }
    }
    if (m_provider == u"baidu_pan" && isFirstSegment(segments, u"apps")) {
        segments.removeFirst();
    }
    // The provider's own name for its root would repeat the label, so "My Drive/Notes" shows as
    // "Google Drive / Notes". Only one segment goes: "OneDrive/OneDrive/Notes" keeps its second
    // "OneDrive" as a real folder.
    if ((m_provider == u"onedrive" && isFirstSegment(segments, u"onedrive"))
        || (m_provider == u"google_drive"
            && (isFirstSegment(segments, u"google drive") || isFirstSegment(segments, u"my drive")))) {
        segments.removeFirst();
    }
    // Prepended last, so the tests above see the path's own first segment. An empty root path
    // gives the label alone.
    segments.prepend(cloudProviderLabel(m_provider));
    return segments.join(QStringLiteral(" / "));
}
