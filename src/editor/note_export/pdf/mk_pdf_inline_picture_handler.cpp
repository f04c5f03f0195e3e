/*
 * Keeps the pictures of a text document in a list and looks them up by the index in a character
 * format, both when the layout asks for a size and when it paints.
 */
#include "editor/note_export/pdf/mk_pdf_inline_picture_handler.h"

#include <QPainter>

int PdfInlinePictureHandler::add(PdfNotePicture picture)
{
    m_pictures.append(std::move(picture));
    return int(m_pictures.size() - 1);
}

// Null for a missing or out-of-range index, which then takes no size and draws nothing. The
// pointer leads into the list, so don't hold it across add().
const PdfNotePicture *PdfInlinePictureHandler::pictureOf(const QTextFormat &format) const
{
    bool ok = false;
    const int index = format.property(pictureProperty).toInt(&ok);
    if (!ok || index < 0 || index >= m_pictures.size()) {
        return nullptr;
    }
    return &m_pictures.at(index);
}

QSizeF PdfInlinePictureHandler::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const PdfNotePicture *picture = pictureOf(format);
    return picture ? picture->size() : QSizeF();
}

void PdfInlinePictureHandler::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *,
                                         int, const QTextFormat &format)
{
    if (const PdfNotePicture *picture = pictureOf(format); picture && painter) {
        painter->save();
        picture->paint(*painter, rect);
        painter->restore();
    }
}
