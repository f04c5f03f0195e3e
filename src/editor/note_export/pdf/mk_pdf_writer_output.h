#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Mends two things in what Qt's PDF writer produces, leaving the bytes as they are whenever the
// file does not have the simple layout that the writer gives it.

// Qt writes the page box in whole points, which turns A4 (595.28 by 841.89) into 595 by 842;
// this puts the exact size in its place.
void pdfWritePageBoxes(QByteArray &pdf, QSizeF page);

// Qt embeds fonts as subsets and tags their descriptor's name ("QOAAAA+Roboto-Regular"), but
// not the font's base name, so readers take the subsets for whole fonts. This gives the base
// names the same tag and writes the cross-reference table anew.
void pdfTagSubsetFontNames(QByteArray &pdf);

// Where a link leads: a URL, or a named destination inside the file.
struct PdfLinkTarget
{
    QString uri;
    QString destination;

    bool isEmpty() const { return uri.isEmpty() && destination.isEmpty(); }
    bool operator==(const PdfLinkTarget &) const = default;
};

// A link area on a page, in points from the page's top-left corner.
struct PdfPageLink
{
    QRectF rect;
    PdfLinkTarget target;
};

// A name that links lead to: a point on a page, in points from its top-left corner.
struct PdfNamedDestination
{
    QString name;
    int page = 0;
    QPointF point;
};

struct PdfDocumentLinks
{
    // Per page, in page order.
    QList<QList<PdfPageLink>> pages;
    QList<PdfNamedDestination> destinations;

    bool isEmpty() const;
};

// QPainter cannot make links, so they are added afterwards as an incremental update: link
// annotations, the pages that list them, a catalogue with the names and a cross-reference
// section that points back at the writer's own. False, with the bytes as they were, when the
// file does not have the writer's simple layout or a page does not exist.
bool pdfAppendLinks(QByteArray &pdf, const PdfDocumentLinks &links, QSizeF page);
