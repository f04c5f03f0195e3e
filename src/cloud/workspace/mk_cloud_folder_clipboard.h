#pragma once

#include "cloud/runtime/protocol/mk_cloud_source_records.h"

#include <QString>

enum class MkCloudFolderClipboardOperation { cut, copy };

// The cloud item a window cut or copied, with the workspace it was taken in.
struct MkCloudFolderClipboard
{
    QString provider;
    QString workspaceId;
    MkCloudFolderClipboardOperation operation = MkCloudFolderClipboardOperation::copy;
    MkCloudDirectoryEntry entry;

    bool operator==(const MkCloudFolderClipboard &) const = default;
};
