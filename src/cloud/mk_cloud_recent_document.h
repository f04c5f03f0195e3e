#pragma once

#include <QString>

// One entry of a cloud workspace's recent documents.
class MkCloudRecentDocument
{
public:
    MkCloudRecentDocument(QString itemId, QString remotePath, QString itemName)
        : m_itemId(std::move(itemId)),
          m_remotePath(std::move(remotePath)),
          m_itemName(std::move(itemName))
    {
    }

    // The provider's item id of the document.
    const QString &itemId() const { return m_itemId; }
    // The document's "/"-separated path inside the cloud workspace.
    const QString &remotePath() const { return m_remotePath; }
    const QString &itemName() const { return m_itemName; }

    bool operator==(const MkCloudRecentDocument &) const = default;

private:
    QString m_itemId;
    QString m_remotePath;
    QString m_itemName;
};
