#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"
#include "pictavia/src/animation/picture/mk_svg_picture_gesture_recognizer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>

#include <cmath>

AnimatedSvgPictureState::AnimatedSvgPictureState(AnimatedSvgPicture widget, QObject *parent)
    : QObject(parent), m_widget(std::move(widget))
{
}

AnimatedSvgPictureState::~AnimatedSvgPictureState()
{
    if (m_mounted) {
        dispose();
    }
    m_mounted = false;
    // A load still waiting on its reply ends now, while its guard can still tell it is stale.
    if (m_network) {
        for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
            reply->abort();
        }
    }
}

std::optional<QSizeF> AnimatedSvgPictureState::intrinsicCanvasSize() const
{
    if (!m_document) {
        return std::nullopt;
    }
    if (const std::optional<QRectF> &viewBox = m_document->viewBox();
        viewBox && viewBox->width() > 0 && viewBox->height() > 0) {
        return viewBox->size();
    }
    const std::optional<double> width = m_document->width();
    const std::optional<double> height = m_document->height();
    if (width && height && *width > 0 && *height > 0) {
        return QSizeF(*width, *height);
    }
    return std::nullopt;
}

QSizeF AnimatedSvgPictureState::layoutSize(const QSizeF &maximum) const
{
    const double width = std::isfinite(maximum.width()) ? std::max(0.0, maximum.width()) : 0.0;
    if (!m_document) {
        return QSizeF(width, 0);
    }
    if (const std::optional<QSizeF> size = intrinsicCanvasSize()) {
        return QSizeF(width, std::min(size->height(), std::max(0.0, maximum.height())));
    }
    const double height = std::isfinite(maximum.height()) ? std::max(0.0, maximum.height()) : 0.0;
    return QSizeF(width, height);
}

void AnimatedSvgPictureState::paint(QPainter &painter, const QRectF &rect) const
{
    m_renderBoxSize = rect.size();
    if (!m_document || rect.isEmpty()) {
        return;
    }
    // The painter reads the maps only while it paints; its caches live for this paint.
    const std::optional<double> seconds =
        m_timeline ? std::optional<double>(double(m_timeline->currentTime()) / 1e6) : std::nullopt;
    AnimatedSvgPainter svgPainter(m_document, m_resolvedImages, m_convolveImages, m_lightingImages,
                                  m_displacementImages, seconds, m_hasAnimations,
                                  m_widget.clipToViewBox);
    painter.save();
    painter.translate(rect.topLeft());
    MkQPainterSvgCanvas canvas(painter);
    svgPainter.paint(canvas, rect.size());
    painter.restore();
}

std::optional<SvgPictureSemantics> AnimatedSvgPictureState::semantics() const
{
    if (!m_document || !m_document->root()) {
        return std::nullopt;
    }
    const SvgNode &root = *m_document->root();
    SvgPictureSemantics semantics;
    semantics.label = root.ariaLabel() ? root.ariaLabel() : root.title();
    semantics.hint = root.ariaDescribedBy() ? root.ariaDescribedBy() : root.desc();
    semantics.role = root.role().value_or(QStringLiteral("img"));
    if (!semantics.label && !semantics.hint) {
        return std::nullopt;
    }
    return semantics;
}
