#pragma once

#include <QString>

#include <optional>

// A document that the Android platform handed over as a content URI.
struct MkAndroidDocumentRequest
{
    QString uri;
    QString displayName;
    std::optional<QString> mimeType;
    bool writable = false;

    bool operator==(const MkAndroidDocumentRequest &) const = default;
};
