/*
 * Maps the mode to its stored code and back, the way back by comparing with what toCode gives.
 */
#include "config/mk_media_storage_mode.h"

QString toCode(MkMediaStorageMode mode)
{
    switch (mode) {
    case MkMediaStorageMode::embedded:
        return QStringLiteral("embedded");
    case MkMediaStorageMode::relativePath:
        return QStringLiteral("relativePath");
    case MkMediaStorageMode::absolutePath:
        return QStringLiteral("absolutePath");
    }
    return {};
}

MkMediaStorageMode fromCode(const QString &code, MkMediaStorageMode fallback)
{
    // A new mode belongs in this list too, or its stored code would read as the fallback.
    for (const MkMediaStorageMode mode :
         {MkMediaStorageMode::embedded, MkMediaStorageMode::relativePath,
          MkMediaStorageMode::absolutePath}) {
        if (toCode(mode) == code) {
            return mode;
        }
    }
    return fallback;
}
