/*
 * Converts one recent document to and from its registry object, using the same three keys in both
 * directions. Reading goes through mkCloudRegistryText, which keeps absent text apart from a value
 * of the wrong type.
 */
#include "cloud/mk_cloud_recent_document.h"

#include "foundation/mk_type_exception.h"

std::optional<QString> mkCloudRegistryText(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    // A number such as 7 throws here; it is not turned into the text "7".
    if (!found->is_string()) {
        throw MkTypeException(QStringLiteral("Cloud workspace registry field %1 must be text")
                                  .arg(QString::fromUtf8(key)));
    }
    return QString::fromStdString(found->get<std::string>());
}

MkCloudRecentDocument MkCloudRecentDocument::fromJson(const MkJson &object)
{
    // Empty ids and paths pass here; MkCloudWorkspaceConfig::fromJson drops such entries
    // afterwards.
    return MkCloudRecentDocument(mkCloudRegistryText(object, "itemId").value_or(QString()),
                                 mkCloudRegistryText(object, "remotePath").value_or(QString()),
                                 mkCloudRegistryText(object, "itemName").value_or(QString()));
}

MkJson MkCloudRecentDocument::toJson() const
{
    MkJson object = MkJson::object();
    object["itemId"] = m_itemId.toStdString();
    object["remotePath"] = m_remotePath.toStdString();
    object["itemName"] = m_itemName.toStdString();
    return object;
}
