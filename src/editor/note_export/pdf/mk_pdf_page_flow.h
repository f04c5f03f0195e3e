#pragma once

#include "editor/note_export/pdf/mk_pdf_writer_output.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// The flowing page layout of the PDF export, in two passes: blocks are measured into a list of
// pieces that cannot be split (a line, a table row, a picture, a gap), which are then placed on
// pages; painting comes last, once the page count is known. A box, quote bar or other decoration
// spans a range of pieces and is drawn in parts, once on every page that the range reaches.
class PdfPageFlow
{
public:
    enum class Kind
    {
        spacer,
        line,
        picture,
        tableRow,
        rule,
    };

    struct Fragment
    {
        Kind kind = Kind::spacer;
        // From the left edge of the content area.
        double x = 0;
        double width = 0;
        double height = 0;
        // A margin: dropped at the top of a page and cut short at its foot.
        bool collapsible = false;
        // Moves to the next page with the piece after it (a heading, a box's top padding).
        bool keepWithNext = false;
        // The plain text of a line or row, for reading the layout back.
        QString text;
        // Link areas, relative to the piece's top-left corner.
        QList<PdfPageLink> links;
        // The name of a destination at the piece's top (a heading's first line).
        QString destination;
        // Paints the piece with its top-left corner at the point; none for a gap.
        std::function<void(QPainter &, QPointF)> paint;
    };

    struct Decoration
    {
        enum class Kind
        {
            box,
            bar,
        };
        Kind kind = Kind::box;
        // The pieces it spans, [first, end).
        qsizetype first = 0;
        qsizetype end = 0;
        double x = 0;
        double width = 0;
        // Behind the pieces (backgrounds) or over them (bars).
        bool behind = true;
        std::function<void(QPainter &, const QRectF &)> paint;
    };

    struct Placement
    {
        int page = -1;
        double y = 0;
        double height = 0;
    };

    explicit PdfPageFlow(double width) : m_width(width) {}

    double width() const { return m_width; }

    qsizetype add(Fragment fragment);
    // A margin or padding of `height` (nothing when it is not positive).
    void addSpace(double height, bool collapsible = true, bool keepWithNext = false);
    void addDecoration(Decoration decoration);
    qsizetype size() const { return m_fragments.size(); }
    const QList<Fragment> &fragments() const { return m_fragments; }
    Fragment &fragment(qsizetype index) { return m_fragments[index]; }
    const QList<Decoration> &decorations() const { return m_decorations; }

    // Places every piece on pages of the given content height. Fails with a state error when a
    // piece is taller than a whole page.
    void paginate(double contentHeight);
    int pageCount() const { return m_pageCount; }
    const QList<Placement> &placements() const { return m_placements; }
    // The fragments placed on a page, in order.
    QList<qsizetype> fragmentsOnPage(int page) const;
    // The rectangle of a decoration on a page (relative to the content area), or an empty one
    // when its range does not reach that page.
    QRectF decorationRect(const Decoration &decoration, int page) const;

    // The links and named destinations of every page, with the content area's top-left corner
    // at `origin` on each.
    PdfDocumentLinks links(QPointF origin) const;

    // Paints one page with the content area's top-left corner at `origin`.
    void paintPage(QPainter &painter, int page, QPointF origin) const;

private:
    double m_width;
    QList<Fragment> m_fragments;
    QList<Decoration> m_decorations;
    QList<Placement> m_placements;
    QList<qsizetype> m_pageStarts;
    int m_pageCount = 0;
};
