#pragma once

#include <QByteArray>
#include <QSizeF>

// Mends two things in what Qt's PDF writer produces, leaving the bytes as they are whenever the
// file does not have the simple layout that the writer gives it.

// Qt writes the page box in whole points, which turns A4 (595.28 by 841.89) into 595 by 842;
// this puts the exact size in its place.
void pdfWritePageBoxes(QByteArray &pdf, QSizeF page);

// Qt embeds fonts as subsets and tags their descriptor's name ("QOAAAA+Roboto-Regular"), but
// not the font's base name, so readers take the subsets for whole fonts. This gives the base
// names the same tag and writes the cross-reference table anew.
void pdfTagSubsetFontNames(QByteArray &pdf);
