#include "ui/mermaid/mk_pictavia_svg_picture_factory.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/svg/mk_f_svg_picture.h"
#include "pictavia/svg/mk_static_svg_view.h"

#include <QObject>
#include <QPainter>
#include <QTimer>

#include <chrono>

namespace {

// A picture not painted for this long is taken to be off screen: its animations stop asking
// for frames until it is painted again.
constexpr std::chrono::milliseconds kOffScreenAfter {250};

class PictaviaSvgPicture : public MkSvgPicture
{
public:
    PictaviaSvgPicture(const QString &svg, const QString &imageFolder) : m_picture(svg, imageFolder)
    {
        QObject::connect(&m_picture, &FSvgPicture::repaintNeeded, &m_picture, [this] {
            if (m_repaint) {
                m_repaint();
            }
        });
        // Nothing plays before the picture is first shown.
        m_picture.setTickerMuted(true);
        m_offScreen.setSingleShot(true);
        m_offScreen.setInterval(kOffScreenAfter);
        QObject::connect(&m_offScreen, &QTimer::timeout, &m_picture, [this] { m_picture.setTickerMuted(true); });
    }

    void setRepaintCallback(std::function<void()> repaint) override { m_repaint = std::move(repaint); }

    // A text still being checked counts as a picture: its box stays empty until then.
    bool isValid() const override
    {
        if (const StaticSvgView *still = m_picture.staticView()) {
            return !still->resolution() || !still->resolution()->hasError();
        }
        const AnimatedSvgPictureState *animated = m_picture.animatedPicture();
        return animated && animated->document();
    }

    QSizeF intrinsicSize() const override
    {
        const AnimatedSvgPictureState *shown = m_picture.shownPicture();
        const std::optional<QSizeF> size = shown ? shown->intrinsicCanvasSize() : std::nullopt;
        return size.value_or(QSizeF());
    }

    bool isTooComplex() const override
    {
        const AnimatedSvgPictureState *shown = m_picture.shownPicture();
        return shown && shown->isTooComplex();
    }

    void paint(QPainter &painter, const QRectF &box) const override
    {
        if (m_picture.isTickerMuted()) {
            m_picture.setTickerMuted(false);
        }
        m_offScreen.start();
        const QSizeF size = m_picture.layoutSize(box.size());
        if (size.isEmpty()) {
            return;
        }
        const QRectF rect(box.left() + (box.width() - size.width()) / 2,
                          box.top() + (box.height() - size.height()) / 2, size.width(),
                          size.height());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(box, Qt::IntersectClip);
        m_picture.paint(painter, rect);
        painter.restore();
    }

private:
    // Painting is what tells a shown picture from one off screen, so it mutes and unmutes.
    mutable FSvgPicture m_picture;
    mutable QTimer m_offScreen;
    std::function<void()> m_repaint;
};

} // namespace

std::shared_ptr<MkSvgPicture> MkPictaviaSvgPictureFactory::parse(const QString &svg,
                                                                  const QString &imageFolder) const
{
    return std::make_shared<PictaviaSvgPicture>(svg, imageFolder);
}

const MkPictaviaSvgPictureFactory &MkPictaviaSvgPictureFactory::instance()
{
    static const MkPictaviaSvgPictureFactory factory;
    return factory;
}
