#pragma once

#include "foundation/mk_time.h"

#include <QString>

// What a generated media name says it holds; the word appears inside the name.
enum class GeneratedMediaType {
    audio,
    image,
};

QString toString(GeneratedMediaType type);

// A name from the local clock for media that arrive without one:
// "20260305_090703.045_image.png". The extension is trimmed, stripped of leading dots and
// lower-cased; an extension left empty is an argument error ("Must not be empty").
QString generatedMediaFileName(const QString &extension, GeneratedMediaType type,
                               const MkClock &clock = MkClock::system());
