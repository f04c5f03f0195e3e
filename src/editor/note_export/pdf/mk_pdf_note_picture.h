#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <QCoroTask>

#include <memory>
#include <optional>

class MkSvgPicture;
class MkSvgPictureFactory;
class QPainter;
class QRectF;

// A picture of the PDF export at its size in points: a raster image, or an SVG drawing painted
// by the picture engine it was made with, as vectors wherever the engine draws vectors.
class PdfNotePicture
{
public:
    // A raster image decoded from its bytes, `width` wide when given (else its own width in
    // pixels taken as points), kept within `widest` and `highest` with its aspect ratio. None for
    // bytes that do not decode.
    static std::optional<PdfNotePicture> raster(const QByteArray &bytes,
                                                std::optional<double> width, double widest,
                                                double highest);
    // A raster image placed in a box of exactly that size; it is fitted inside and centred.
    static std::optional<PdfNotePicture> rasterInBox(const QByteArray &bytes, QSizeF box);
    // An SVG drawing from its UTF-8 text, made by `pictures`, `width` wide (else `widest`),
    // `height` high when given (else by its aspect ratio), kept within `widest` and `highest`.
    // Waits, at most kSvgLoadLimitMilliseconds, for a picture that loads through the event loop.
    // None for text that is not SVG.
    static QCoro::Task<std::optional<PdfNotePicture>>
    svg(QByteArray text, const MkSvgPictureFactory &pictures, std::optional<double> width,
        std::optional<double> height, double widest, double highest);

    static constexpr int kSvgLoadLimitMilliseconds = 5000;

    QSizeF size() const { return m_size; }
    // The same picture, shrunk with its aspect ratio to be at most `width` wide.
    PdfNotePicture fittedToWidth(double width) const;

    // Draws the picture into a box, fitted inside and centred.
    void paint(QPainter &painter, const QRectF &box) const;

private:
    QImage m_image;
    std::shared_ptr<MkSvgPicture> m_svg;
    QSizeF m_size;
};
