#include "pictavia/src/animation/filters/mk_svg_filters.h"

QList<std::shared_ptr<SvgFilter>> SvgFilters::getAllById(const QString &id) const
{
    const QList<std::shared_ptr<SvgFilter>> *primitives = m_primitivesById.find(id);
    return primitives ? *primitives : QList<std::shared_ptr<SvgFilter>>();
}
