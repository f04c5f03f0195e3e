#include "pictavia/src/animation/filters/mk_svg_filters.h"

QList<std::shared_ptr<SvgFilter>> SvgFilters::getAllById(const QString &id) const
{
    const QList<std::shared_ptr<SvgFilter>> *primitives = m_primitivesById.find(id);
    return primitives ? *primitives : QList<std::shared_ptr<SvgFilter>>();
}

SvgFilterRegion SvgFilters::getFilterRegion(const QString &filterId) const
{
    const SvgFilterRegion *region = m_regionsById.find(filterId);
    return region ? *region : SvgFilterRegion();
}

QRectF SvgFilterRegion::computeRect(const QRectF &bounds) const
{
    if (isObjectBoundingBox) {
        return QRectF(bounds.left() + x * bounds.width(), bounds.top() + y * bounds.height(),
                      width * bounds.width(), height * bounds.height());
    }
    return QRectF(x, y, width, height);
}
