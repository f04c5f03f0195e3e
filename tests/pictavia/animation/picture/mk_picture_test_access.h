#pragma once

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/picture/mk_filter_raster_requests.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <QtTest/QTest>

// Reaches the picture state's image and filter-raster steps from tests.
class AnimatedSvgPictureStateTestAccess
{
public:
    static std::optional<QString> filterId(const SvgNode &node)
    {
        return AnimatedSvgPictureState::extractFilterIdFromNode(node);
    }
    static std::optional<int> pixelLength(const QString &text)
    {
        return AnimatedSvgPictureState::parsePositivePixelLength(text);
    }
    static QList<DisplacementImageRequest> displacementRequests(const AnimatedSvgPictureState &state)
    {
        return state.collectDisplacementRequests();
    }
    static QCoro::Task<void> precomputeLighting(AnimatedSvgPictureState &state, const QString &href,
                                                const QImage &image)
    {
        return state.precomputeLightingVariantsForHref(href, image, state.loadGeneration());
    }
    static QCoro::Task<void> precomputeDisplacement(AnimatedSvgPictureState &state)
    {
        return state.precomputeDisplacementVariants(state.loadGeneration());
    }
    static QSize nestedSize(const SvgNode &root) { return AnimatedSvgPictureState::resolveNestedSvgRasterSize(root); }
    static void startPlayback(AnimatedSvgPictureState &state) { state.startPlayback(); }
};

// A picture of the source with every other setting at its default.
inline AnimatedSvgPicture mkPictureOf(const QString &source)
{
    AnimatedSvgPicture picture;
    picture.source = source;
    return picture;
}

// The state painted at the origin of a transparent premultiplied image of the size.
inline QImage mkPaintPicture(const AnimatedSvgPictureState &state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    state.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// Waits until every image of the current load has been tried and the rasters it started are done.
inline bool mkWaitForPictureImages(const AnimatedSvgPictureState &state, int timeoutMs = 10000)
{
    return QTest::qWaitFor([&] { return state.pendingImageHrefs().isEmpty() && !state.isLoadingImages(); },
                           timeoutMs);
}
