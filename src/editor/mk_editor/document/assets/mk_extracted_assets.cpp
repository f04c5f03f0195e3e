/*
 * Adds or updates an entry by linear search, so an updated id is not moved.
 */
#include "editor/mk_editor/document/assets/mk_extracted_assets.h"

void MkExtractedAssets::setAsset(const QString &id, const QString &dataUri)
{
    for (auto &entry : assets) {
        if (entry.first == id) {
            entry.second = dataUri;
            return;
        }
    }
    assets.append({id, dataUri});
}
