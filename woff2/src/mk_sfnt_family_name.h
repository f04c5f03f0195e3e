#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A web font is loaded under a private family name, so that a document's fonts can neither
// stand in for the application's own nor meet another document's. The name table's family
// records are rewritten before the toolkit (and the platform's font parser) ever sees the font.

struct MkSfntRenameResult
{
    // The renamed font; none when it was refused.
    std::optional<QByteArray> font;
    // Why it was refused: "table record outside the font", "overlapping table records" or
    // "the font data could not be read".
    QString error;
};

// The reason the sfnt's table directory is unsafe to hand on, or empty when every record lies
// inside the font and no two overlap.
QString checkSfntTableDirectory(QByteArrayView font);

// The font with every record of its name table that names the family, the full name, the
// unique id or the PostScript name replaced by ones made from `family`; style names stay, so
// the toolkit still tells the weights and styles of one family apart. The other tables are
// copied unchanged, and the checksums are recomputed.
MkSfntRenameResult renameSfntFamily(QByteArrayView font, const QString &family);
