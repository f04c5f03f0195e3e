#pragma once

// The reference WOFF tools (woff2_compress, woff2_decompress, sfnt2woff, ots-sanitize) run on
// real fonts inside a test's temporary folder.

#include <QByteArray>
#include <QString>

#include <optional>

enum class MkReferenceFormat { woff1, woff2 };

struct MkConvertedFont {
    QByteArray compressed; // sfnt2woff's or woff2_compress's output
    QByteArray reference;  // for WOFF2, woff2_decompress's output of it; else the original
};

// The missing tool's name, or empty when all are installed.
QString missingReferenceTool();

// Converts the font at `fontPath` in `workFolder`; none (with the reason in `error`) when a tool
// fails.
std::optional<MkConvertedFont> convertWithReferenceTools(const QString &fontPath,
                                                         MkReferenceFormat format,
                                                         const QString &workFolder,
                                                         QString &error);

// Whether ots-sanitize accepts `font`; its output lands in `message`.
bool otsAccepts(const QByteArray &font, const QString &workFolder, QString &message);
