#pragma once

class MkRenderObject;

// What a tree of render objects reports to the view that lays it out and paints it: the
// scroll view, or a test's owner.
class MkRenderOwner
{
public:
    virtual ~MkRenderOwner() = default;

    // `object` is a relayout boundary (or a root) that needs layout; the owner lays it out in
    // the next frame.
    virtual void renderObjectNeedsLayout(MkRenderObject &object) = 0;
    // Something in the tree looks different; the owner paints in the next frame.
    virtual void renderObjectNeedsPaint() = 0;
};
