#pragma once

#include <QPointF>

#include <functional>

struct MkNodeBuildContext;

// Shows the document's context menus. The node views receive it unchanged; the document view
// falls back through it to the root node view's menu at a point.
class MkDocumentContextMenuController
{
public:
    using Fallback = std::function<bool(const MkNodeBuildContext &context, QPointF globalPoint)>;

    virtual ~MkDocumentContextMenuController() = default;

    virtual bool showFallback(const MkNodeBuildContext &context, QPointF globalPoint,
                              const Fallback &fallback)
    {
        return fallback ? fallback(context, globalPoint) : false;
    }
};
