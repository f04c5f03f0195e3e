#pragma once

#include "editor/note_export/pdf/mk_pdf_note_picture.h"

#include <QList>
#include <QObject>
#include <QTextObjectInterface>

// Draws the pictures that stand inside a line of the PDF export (inline math, small images) as
// objects of a text document; a character format names its picture by index.
class PdfInlinePictureHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int objectType = QTextFormat::UserObject + 27;
    static constexpr int pictureProperty = QTextFormat::UserProperty + 27;

    explicit PdfInlinePictureHandler(QObject *parent = nullptr) : QObject(parent) {}

    // The index to store in the format.
    int add(PdfNotePicture picture);

    QSizeF intrinsicSize(QTextDocument *document, int position,
                         const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    const PdfNotePicture *pictureOf(const QTextFormat &format) const;

    QList<PdfNotePicture> m_pictures;
};
