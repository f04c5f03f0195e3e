#pragma once

#include "foundation/mk_json.h"

#include <QString>

#include <optional>

// The text of `key` in a registry object: none when the key is missing or null. Any other value
// raises MkTypeException naming the key.
std::optional<QString> mkCloudRegistryText(const MkJson &object, const char *key);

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

    // Each field the empty text when missing or null; MkTypeException for any other value.
    static MkCloudRecentDocument fromJson(const MkJson &object);
    // "itemId", "remotePath", "itemName", in this order.
    MkJson toJson() const;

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
