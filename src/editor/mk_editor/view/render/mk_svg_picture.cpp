/*
 * Draws SVG text with Qt's renderer behind the picture interface: the factory's parse builds a
 * picture that loads its text in the constructor, and each paint then scales that one loaded
 * document into the box it is given.
 */
#include "editor/mk_editor/view/render/mk_svg_picture.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

class QtSvgPicture : public MkSvgPicture
{
public:
    explicit QtSvgPicture(const QString &svg) : m_renderer(svg.toUtf8())
    {
        m_renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    }

    bool isValid() const override { return m_renderer.isValid(); }

    QSizeF intrinsicSize() const override
    {
        const QRectF viewBox = m_renderer.viewBoxF();
        // An empty view box gives no proportions, so the renderer's default size stands in for it.
        return viewBox.isEmpty() ? QSizeF(m_renderer.defaultSize()) : viewBox.size();
    }

    void paint(QPainter &painter, const QRectF &box) const override
    {
        const QSizeF size = intrinsicSize();
        if (!isValid() || box.isEmpty() || size.isEmpty()) {
            return;
        }
        // A 200 by 100 picture in a 100 by 100 box becomes 100 by 50, and centring starts it 25
        // below the box's top.
        const QSizeF fitted = size.scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2,
                            box.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        // The renderer keeps no state between paints, but its const interface is not marked so.
        const_cast<QSvgRenderer &>(m_renderer).render(&painter, target);
        painter.restore();
    }

private:
    QSvgRenderer m_renderer;
};

class QtSvgPictureFactory : public MkSvgPictureFactory
{
public:
    using MkSvgPictureFactory::parse;
    // Qt's renderer is given the text alone, so it has no folder to read from.
    std::shared_ptr<MkSvgPicture> parse(const QString &svg, const QString &) const override
    {
        return std::make_shared<QtSvgPicture>(svg);
    }
};

} // namespace

const MkSvgPictureFactory &MkSvgPictureFactory::qtSvg()
{
    // Built on first use and shared by all callers; it has no fields of its own.
    static const QtSvgPictureFactory factory;
    return factory;
}
