#pragma once

#include "foundation/mk_exceptions.h"

#include <QString>

#include <optional>

// The cloud note a pane shows: which item of which workspace and account, and the cached copy
// the pane opened. Replaced, never changed, when the item is renamed or gets a new revision.
struct MkCloudDocumentReference
{
    QString workspaceId;
    std::optional<QString> providerAccountId;
    QString itemId;
    QString itemName;
    // The note's "/"-separated path below the workspace root.
    QString remotePath;
    std::optional<QString> eTag;
    QString cachePath;
    std::optional<QString> mimeType;

    // The same document, whatever its name, path or revision.
    bool identifies(const MkCloudDocumentReference &other) const
    {
        return workspaceId == other.workspaceId && providerAccountId == other.providerAccountId
            && itemId == other.itemId;
    }

    bool operator==(const MkCloudDocumentReference &) const = default;
};

// What the cloud document operations report to the user; the message is shown unchanged.
class MkCloudFileCacheException : public MkException
{
public:
    using MkException::MkException;
};

enum class MkCloudTrackedDocumentState { notOpen, clean, dirty };
