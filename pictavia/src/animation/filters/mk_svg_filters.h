#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

class SvgNode;

// One filter primitive of a filter element. The primitive kinds join as the filter parser grows.
class SvgFilter
{
public:
    explicit SvgFilter(QString filterId) : m_filterId(std::move(filterId)) {}
    virtual ~SvgFilter() = default;

    const QString &filterId() const { return m_filterId; }
    // The document node of the primitive's element, tied after the node tree is built.
    const std::shared_ptr<SvgNode> &node() const { return m_node; }
    void setNode(std::shared_ptr<SvgNode> node) { m_node = std::move(node); }

private:
    QString m_filterId;
    std::shared_ptr<SvgNode> m_node;
};

// The region of a filter element; the default grows the element's bounding box by 10 % per side.
struct SvgFilterRegion
{
    double x = -0.1;
    double y = -0.1;
    double width = 1.2;
    double height = 1.2;
    bool isObjectBoundingBox = true;

    // The region for an element with these bounds: fractions of the bounds in objectBoundingBox
    // units, else the user-space rectangle itself.
    QRectF computeRect(const QRectF &bounds) const;
};

// The filter registry of one document: primitives and regions by filter id.
class SvgFilters
{
public:
    // A copy of the primitive list of the filter id; empty when no filter has it.
    QList<std::shared_ptr<SvgFilter>> getAllById(const QString &id) const;

    const SvgOrderedMap<QList<std::shared_ptr<SvgFilter>>> &primitivesById() const
    {
        return m_primitivesById;
    }
    const SvgOrderedMap<SvgFilterRegion> &regionsById() const { return m_regionsById; }
    // Whether a filter element of this id was read.
    bool contains(const QString &id) const { return m_primitivesById.find(id) != nullptr; }
    // The filter's own region, else the default one.
    SvgFilterRegion getFilterRegion(const QString &filterId) const;

    // The BackgroundImage contexts of nested "enable-background: new" groups. They hold nothing
    // yet: the passes that would read them come with the filter painters.
    void pushBackgroundContext() { ++m_backgroundContextDepth; }
    void popBackgroundContext()
    {
        if (m_backgroundContextDepth > 0) {
            --m_backgroundContextDepth;
        }
    }
    int backgroundContextDepth() const { return m_backgroundContextDepth; }

private:
    SvgOrderedMap<QList<std::shared_ptr<SvgFilter>>> m_primitivesById;
    SvgOrderedMap<SvgFilterRegion> m_regionsById;
    int m_backgroundContextDepth = 0;
};
