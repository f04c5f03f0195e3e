#pragma once

#include "cloud/mk_cloud_recent_document.h"
#include "foundation/mk_json.h"

#include <QList>
#include <QString>

// One registered cloud workspace: the provider's account and root folder, the workspace's recent
// documents and the per-workspace settings that provider modules and actions keep.
class MkCloudWorkspaceConfig
{
public:
    static constexpr qsizetype kMaxRecentDocuments = 10;

    // `recentDocuments` keeps at most its first kMaxRecentDocuments entries; `metadata` is a JSON
    // object (anything else, the default null included, is taken as an empty one).
    MkCloudWorkspaceConfig(QString id, QString provider, QString name, QString accountName,
                           QString providerAccountId, QString rootItemId, QString rootPath,
                           QList<MkCloudRecentDocument> recentDocuments = {},
                           MkJson metadata = nullptr);
    // Out of line, so that the units copying configurations do not each compile the JSON
    // value's copy and destruction.
    MkCloudWorkspaceConfig(const MkCloudWorkspaceConfig &other);
    MkCloudWorkspaceConfig(MkCloudWorkspaceConfig &&other) noexcept;
    MkCloudWorkspaceConfig &operator=(const MkCloudWorkspaceConfig &other);
    MkCloudWorkspaceConfig &operator=(MkCloudWorkspaceConfig &&other) noexcept;
    ~MkCloudWorkspaceConfig();

    // A registry file's workspace object: each text field the empty text when missing or null,
    // "metadata" an empty map unless an object, and the recent documents without entries that
    // lack an item id or a remote path or repeat a kept item id, at most kMaxRecentDocuments.
    // A text field holding another value raises MkTypeException.
    static MkCloudWorkspaceConfig fromJson(const MkJson &object);
    // The fields in declaration order, "metadata" as stored.
    MkJson toJson() const;

    const QString &id() const { return m_id; }
    // "onedrive", "dropbox", "google_drive", "baidu_pan", "webdav" or "s3".
    const QString &provider() const { return m_provider; }
    const QString &name() const { return m_name; }
    const QString &accountName() const { return m_accountName; }
    const QString &providerAccountId() const { return m_providerAccountId; }
    const QString &rootItemId() const { return m_rootItemId; }
    const QString &rootPath() const { return m_rootPath; }
    // Newest first.
    const QList<MkCloudRecentDocument> &recentDocuments() const { return m_recentDocuments; }
    const MkJson &metadata() const { return m_metadata; }

    // Only the recent documents change, cut to their first kMaxRecentDocuments.
    MkCloudWorkspaceConfig copyWith(QList<MkCloudRecentDocument> recentDocuments) const;

    // The provider's label and the root path's segments, joined by " / ": "Dropbox / Notes".
    QString displayRootPath() const;

    // Field by field; the metadata hold the same keys with equal values, in any order.
    bool operator==(const MkCloudWorkspaceConfig &other) const;

private:
    QString m_id;
    QString m_provider;
    QString m_name;
    QString m_accountName;
    QString m_providerAccountId;
    QString m_rootItemId;
    QString m_rootPath;
    QList<MkCloudRecentDocument> m_recentDocuments;
    MkJson m_metadata;
};
