#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;

// An SVG picture parsed once from its text, drawn into boxes: scaled to fit inside the box
// with its aspect ratio kept, centred, and clipped to the box. Runs no script.
class MkSvgPicture
{
public:
    virtual ~MkSvgPicture() = default;

    // False when the text was not a picture; such a picture draws nothing.
    virtual bool isValid() const = 0;
    // The picture's own size (its view box), empty when unknown.
    virtual QSizeF intrinsicSize() const = 0;
    virtual void paint(QPainter &painter, const QRectF &box) const = 0;
};

// Makes pictures from SVG text; the composition root hands the application's in. The default
// draws with Qt's SVG renderer.
class MkSvgPictureFactory
{
public:
    virtual ~MkSvgPictureFactory() = default;

    virtual std::shared_ptr<const MkSvgPicture> parse(const QString &svg) const = 0;

    // Qt's SVG renderer.
    static const MkSvgPictureFactory &qtSvg();
};
