#pragma once

#include <QString>

#include <optional>

enum class MkRecentDocumentKind
{
    local,
    cloud,
};

// One entry of the recent list shown for the active workspace: a local file path, or a cloud
// document of the active cloud workspace.
class MkRecentDocument
{
public:
    static MkRecentDocument local(QString path);
    static MkRecentDocument cloud(QString provider, QString workspaceId, QString itemId,
                                  QString remotePath, QString itemName);

    MkRecentDocumentKind kind() const { return m_kind; }
    const std::optional<QString> &provider() const { return m_provider; }
    const std::optional<QString> &workspaceId() const { return m_workspaceId; }
    const std::optional<QString> &itemId() const { return m_itemId; }
    // The file path, or the "/"-separated remote path of a cloud entry.
    const QString &path() const { return m_path; }
    const std::optional<QString> &itemName() const { return m_itemName; }

    // The file name; a cloud entry's item name when it has one.
    QString name() const;
    // The folder of the entry: for a local file relative to `rootDirectory` when one is given
    // ("." directly in the root), for a cloud entry its remote folder.
    std::optional<QString> parentLabel(const std::optional<QString> &rootDirectory = {}) const;

    bool operator==(const MkRecentDocument &) const = default;

private:
    MkRecentDocument() = default;

    MkRecentDocumentKind m_kind = MkRecentDocumentKind::local;
    std::optional<QString> m_provider;
    std::optional<QString> m_workspaceId;
    std::optional<QString> m_itemId;
    QString m_path;
    std::optional<QString> m_itemName;
};
