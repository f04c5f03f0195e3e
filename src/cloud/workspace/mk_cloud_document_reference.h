#pragma once

#include <QString>

// The cloud note a pane shows: which registered cloud workspace it belongs to and which item.
struct MkCloudDocumentReference
{
    QString workspaceId;
    QString itemId;
    QString remotePath;

    bool operator==(const MkCloudDocumentReference &) const = default;
};
