#pragma once

#include <QString>

// Where pasted or recorded media of a note go.
enum class MkMediaStorageMode {
    embedded,     // into the note's embedded-media block
    relativePath, // into the folder named by the media storage path, beside the note
    absolutePath, // into the folder the media storage path names absolutely
};

QString toCode(MkMediaStorageMode mode);
// Exact match, letter case included; anything else gives the fallback.
MkMediaStorageMode fromCode(const QString &code, MkMediaStorageMode fallback);
