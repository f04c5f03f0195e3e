#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>

// The box on screen that shows a text layout: whether it is laid out and how its local
// coordinates (origin at the top-left of the text) map to the document viewport's. The view's
// text box implements it; a layout holds it from its creation.
class MkTextBoxHandle
{
public:
    virtual ~MkTextBoxHandle() = default;

    // The box's size once it is mounted and laid out; none before that and after unmounting.
    virtual std::optional<QSizeF> laidOutSize() const = 0;
    virtual QPointF localToGlobal(const QPointF &local) const = 0;
    virtual QPointF globalToLocal(const QPointF &global) const = 0;
};
