#pragma once

#include "editor/note_export/pdf/mk_pdf_note_picture.h"
#include "editor/note_export/pdf/mk_pdf_writer_output.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PdfNoteFonts;
class PdfPageFlow;
class QPaintDevice;
class QPainter;

// The style a span adds to the text around it.
struct PdfSpanStyle
{
    bool bold = false;
    bool italic = false;
    bool lineThrough = false;
    bool underline = false;
    // In the code face.
    bool monospace = false;
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<double> size;
    // Where the span leads when it is clicked.
    PdfLinkTarget link;
};

// One run of a rich text: text in a style, or a picture standing in the line.
struct PdfInlineSpan
{
    QString text;
    PdfSpanStyle style;
    std::optional<PdfNotePicture> picture;
};

// The style of a whole text block.
struct PdfTextStyle
{
    double size = 12;
    bool bold = false;
    QColor color = Qt::black;
    // In the code face, as a code block is.
    bool monospace = false;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Extra points between words.
    double wordSpacing = 1;
};

// What the text layout of the export measures with: the fonts and the device whose resolution
// gives points.
struct PdfTextLayoutContext
{
    std::shared_ptr<const PdfNoteFonts> fonts;
    QPaintDevice *device = nullptr;
};

// Lays out a rich text `width` wide and adds one piece per line to the flow at `x`.
void pdfAddRichText(PdfPageFlow &flow, double x, double width, const QList<PdfInlineSpan> &spans,
                    const PdfTextStyle &style, const PdfTextLayoutContext &context);

// The width that a text takes on one line, and the width of its widest word, in a style.
struct PdfTextExtent
{
    double natural = 0;
    double widestWord = 0;
};
PdfTextExtent pdfMeasureText(const QString &text, const PdfTextStyle &style,
                             const PdfTextLayoutContext &context);

// A plain text laid out `width` wide: its height, and a painter for it at a top-left point.
struct PdfLaidOutText
{
    double height = 0;
    std::function<void(QPainter &, QPointF)> paint;
};
PdfLaidOutText pdfLayOutPlainText(const QString &text, double width, const PdfTextStyle &style,
                                  const PdfTextLayoutContext &context);
