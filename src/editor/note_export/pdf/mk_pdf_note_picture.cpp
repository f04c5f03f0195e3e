/*
 * Turns image bytes or SVG text into a picture with a fixed layout size, then paints it centred in
 * a box with its proportions kept. The factories decode, reject what cannot be shown by returning
 * nothing, and settle the size; fittedToWidth() may shrink that later without touching the pixels
 * or the drawing. The SVG path is a coroutine, because a drawing may need the event loop before it
 * knows its size.
 */
#include "editor/note_export/pdf/mk_pdf_note_picture.h"

#include "editor/mk_editor/view/render/mk_svg_picture.h"

#include <QFuture>
#include <QPainter>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>

namespace {

// Shrinks a size into the limits, keeping its aspect ratio.
QSizeF pictureWithinLimits(QSizeF size, double widest, double highest)
{
    // The width is limited first, then the height, which can only narrow the result further, so
    // both limits hold. With limits of 500 by 200, 2000 by 1000 becomes 500 by 250 and then 400 by
    // 200.
    if (size.width() > widest) {
        size = QSizeF(widest, size.height() * widest / size.width());
    }
    if (size.height() > highest) {
        size = QSizeF(size.width() * highest / size.height(), highest);
    }
    return size;
}

// Resolves at the picture's next repaint call or after `milliseconds`, whichever comes first.
QFuture<void> pdfNextRepaintOrTimeout(MkSvgPicture &picture, int milliseconds)
{
    // Shared by the repaint callback and the timer, so it lives until both have let go of it. The
    // flag lets the first of them finish the promise and turns later calls into no-ops.
    struct Wait
    {
        QPromise<void> promise;
        bool done = false;
        void finish()
        {
            if (!done) {
                done = true;
                promise.finish();
            }
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    picture.setRepaintCallback([wait] { wait->finish(); });
    QTimer::singleShot(milliseconds, [wait] { wait->finish(); });
    return wait->promise.future();
}

// Whether the picture has loaded: it knows its size, or it knows it is no picture.
bool pdfSvgSettled(const MkSvgPicture &picture)
{
    // An invalid picture counts as settled, since waiting would bring nothing; svg() rejects it
    // afterwards.
    return !picture.isValid() || !picture.intrinsicSize().isEmpty();
}

} // namespace

std::optional<PdfNotePicture> PdfNotePicture::raster(const QByteArray &bytes,
                                                     std::optional<double> width, double widest,
                                                     double highest)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    const double aspect = double(image.height()) / double(image.width());
    // Without a requested width, one pixel counts as one unit of layout. An 800 by 400 image with
    // a requested width of 300 becomes 300 by 150 before the limits apply.
    const double shownWidth = width.value_or(double(image.width()));
    PdfNotePicture picture;
    picture.m_image = std::move(image);
    picture.m_size = pictureWithinLimits(QSizeF(shownWidth, shownWidth * aspect), widest, highest);
    return picture;
}

std::optional<PdfNotePicture> PdfNotePicture::rasterInBox(const QByteArray &bytes, QSizeF box)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull() || box.isEmpty()) {
        return std::nullopt;
    }
    PdfNotePicture picture;
    picture.m_image = std::move(image);
    // The size is the box itself, whatever the image's proportions; paint() fits the image inside
    // it and leaves the rest of the box empty.
    picture.m_size = box;
    return picture;
}

QCoro::Task<std::optional<PdfNotePicture>>
PdfNotePicture::svg(QByteArray text, const MkSvgPictureFactory &pictures,
                    std::optional<double> width, std::optional<double> height, double widest,
                    double highest)
{
    std::shared_ptr<MkSvgPicture> drawing = pictures.parse(QString::fromUtf8(text));
    if (!drawing) {
        co_return std::nullopt;
    }
    // A picture that loads through the event loop calls for its repaint once it has.
    if (!pdfSvgSettled(*drawing)) {
        co_await pdfNextRepaintOrTimeout(*drawing, kSvgLoadLimitMilliseconds);
    }
    // The wait is over, by repaint or by timeout, so later repaints of the kept drawing must not
    // call into it. A timeout alone is no failure: a drawing that is still valid goes on without a
    // known size.
    drawing->setRepaintCallback({});
    if (!drawing->isValid()) {
        co_return std::nullopt;
    }
    const QSizeF natural = drawing->intrinsicSize();
    // Without a requested width the drawing fills the widest allowed one, even if its own size is
    // smaller.
    const double shownWidth = std::min(width.value_or(widest), widest);
    double shownHeight = 0;
    // A requested height wins over the drawing's proportions, which paint() restores inside the
    // box. Otherwise a 200 by 100 drawing shown 400 wide gets a height of 200, and one of unknown
    // size gets a square.
    if (height) {
        shownHeight = *height;
    } else if (!natural.isEmpty()) {
        shownHeight = shownWidth * natural.height() / natural.width();
    } else {
        shownHeight = shownWidth;
    }
    PdfNotePicture picture;
    picture.m_svg = std::move(drawing);
    picture.m_size = pictureWithinLimits(QSizeF(shownWidth, shownHeight), widest, highest);
    // A width or height of zero or less, for example from a requested height of 0, leaves nothing
    // to draw.
    if (picture.m_size.isEmpty()) {
        co_return std::nullopt;
    }
    co_return picture;
}

PdfNotePicture PdfNotePicture::fittedToWidth(double width) const
{
    PdfNotePicture picture = *this;
    // Only shrinks: 600 by 300 fitted to 400 becomes 400 by 200, while a narrower picture or a
    // width of zero or less leaves the size as it is.
    if (width > 0 && m_size.width() > width) {
        picture.m_size = QSizeF(width, m_size.height() * width / m_size.width());
    }
    return picture;
}

void PdfNotePicture::paint(QPainter &painter, const QRectF &box) const
{
    QSizeF natural;
    if (m_svg) {
        natural = m_svg->intrinsicSize();
    } else {
        natural = m_image.size();
    }
    // A drawing that never learned its size is treated as being as large as the box, which also
    // keeps the scale factors below from dividing by zero.
    if (natural.isEmpty()) {
        natural = box.size();
    }
    // The largest size with the natural proportions that fits the box, centred below. A 100 by 50
    // picture in a 200 by 200 box becomes 200 by 100, starting 50 below the top.
    const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - fitted.width()) / 2,
                        box.y() + (box.height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    if (m_svg) {
        // Drawn at its own size and scaled onto the target: an engine may keep a picture at its
        // own size inside a larger box, and the page reserved exactly the target for it.
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(target.width() / natural.width(), target.height() / natural.height());
        m_svg->paint(painter, QRectF(QPointF(), natural));
        painter.restore();
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
}
