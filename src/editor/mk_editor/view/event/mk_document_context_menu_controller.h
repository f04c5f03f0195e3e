#pragma once

#include <QPointF>

#include <functional>

struct MkNodeBuildContext;

// The one place through which the document opens context menus. The node views receive it
// unchanged; the document view falls back through it to the root node view's menu at a point,
// and embedded content opens its own menus through it.
class MkDocumentContextMenuController
{
public:
    using Fallback = std::function<bool(const MkNodeBuildContext &context, QPointF globalPoint)>;

    virtual ~MkDocumentContextMenuController() = default;

    // Runs `open`, which shows a menu; true.
    virtual bool showDirect(const std::function<void()> &open)
    {
        if (open) {
            open();
        }
        return true;
    }

    // The fallback's answer: the root node view's menu at the point.
    virtual bool showFallback(const MkNodeBuildContext &context, QPointF globalPoint,
                              const Fallback &fallback)
    {
        return fallback ? fallback(context, globalPoint) : false;
    }
};
