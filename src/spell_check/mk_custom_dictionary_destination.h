#pragma once

#include <QString>

// Which custom dictionary the editor's "add to dictionary" writes into; both are always consulted.
enum class MkCustomDictionaryDestination {
    device,    // the user's profile on this computer, shared by all workspaces
    workspace, // inside the active workspace, shared by everyone who opens it
};

// The stored code: "device" or "workspace".
QString toCode(MkCustomDictionaryDestination destination);
// The destination whose code equals `code` exactly (case-sensitive), else `fallback` (the
// configuration falls back to device). No default: every enumeration has a fromCode overload.
MkCustomDictionaryDestination fromCode(const QString &code,
                                       MkCustomDictionaryDestination fallback);
