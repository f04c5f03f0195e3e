#pragma once

#include "cloud/workspace/mk_cloud_document_reference.h"

#include <QString>

#include <optional>

// A cloud note acquired through the cloud runtime's cache: where the cached copy lies and which
// item and revision of which workspace and account it is.
struct MkCloudCachedFile
{
    QString cachePath;
    QString workspaceId;
    std::optional<QString> providerAccountId;
    QString itemId;
    // With its extension.
    QString itemName;
    // The note's "/"-separated path inside the cloud workspace.
    QString remotePath;
    std::optional<QString> eTag;
    // None when the file was built from a snapshot of the runtime.
    std::optional<QString> mimeType;

    MkCloudDocumentReference documentReference() const
    {
        return {workspaceId, providerAccountId, itemId, itemName, remotePath, eTag, cachePath, mimeType};
    }

    bool operator==(const MkCloudCachedFile &) const = default;
};
