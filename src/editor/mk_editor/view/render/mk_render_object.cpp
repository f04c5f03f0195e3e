#include "editor/mk_editor/view/render/mk_render_object.h"

#include "editor/mk_editor/view/render/mk_render_owner.h"
#include "foundation/mk_exceptions.h"

int MkRenderObject::depth() const
{
    int steps = 0;
    for (const MkRenderObject *object = m_parent; object; object = object->m_parent)
        ++steps;
    return steps;
}

QPointF MkRenderObject::localToViewport(QPointF local) const
{
    for (const MkRenderObject *object = this; object; object = object->m_parent)
        local += object->m_offset;
    return local;
}

void MkRenderObject::markNeedsLayout()
{
    // A layout that adds or drops children marks itself; it is being laid out already.
    if (m_inLayout)
        return;
    if (m_parent && !m_relayoutBoundary) {
        // Ancestors of a dirty object are dirty up to its boundary, so the climb stops early.
        if (m_needsLayout)
            return;
        m_needsLayout = true;
        m_parent->markNeedsLayout();
        return;
    }
    m_needsLayout = true;
    // A boundary reports every time: the owner keeps one entry per object, and a layout that
    // failed left the flag set without an entry.
    if (m_owner)
        m_owner->renderObjectNeedsLayout(*this);
}

void MkRenderObject::markNeedsPaint()
{
    if (m_owner)
        m_owner->renderObjectNeedsPaint();
}

void MkRenderObject::visitChildren(const std::function<void(MkRenderObject &)> &) const {}

void MkRenderObject::attachAsRoot(MkRenderOwner &owner)
{
    if (m_parent)
        throw MkStateException(QStringLiteral("A render object with a parent cannot be a root"));
    if (m_owner == &owner)
        return;
    attachTree(&owner);
    markNeedsLayout();
}

void MkRenderObject::detachRoot()
{
    if (!m_parent)
        attachTree(nullptr);
}

void MkRenderObject::handlePointerEvent(const MkPointerEvent &) {}

void MkRenderObject::handleHoverEvent(const MkPointerEvent &) {}

bool MkRenderObject::handleWheelEvent(const MkWheelEvent &)
{
    return false;
}

std::optional<Qt::CursorShape> MkRenderObject::cursorAt(QPointF) const
{
    return std::nullopt;
}

QString MkRenderObject::toolTipAt(QPointF) const
{
    return {};
}

bool MkRenderObject::claimsPointerDown(QPointF) const
{
    return false;
}

bool MkRenderObject::claimsPointerDownFrom(QPointF localPosition, MkPointerDeviceKind) const
{
    return claimsPointerDown(localPosition);
}

void MkRenderObject::runLayout(bool relayoutBoundary)
{
    m_relayoutBoundary = relayoutBoundary || !m_parent;
    struct InLayout
    {
        bool &flag;
        explicit InLayout(bool &flag) : flag(flag) { flag = true; }
        ~InLayout() { flag = false; }
    } inLayout(m_inLayout);
    performLayout();
    m_needsLayout = false;
    markNeedsPaint();
}

void MkRenderObject::adoptChild(MkRenderObject &child)
{
    if (child.m_parent == this)
        throw MkStateException(QStringLiteral("The render object is already a child here"));
    if (child.m_parent)
        throw MkStateException(QStringLiteral("A render object has one parent at a time"));
    child.m_parent = this;
    child.m_relayoutBoundary = false;
    if (m_owner != child.m_owner)
        child.attachTree(m_owner);
}

void MkRenderObject::dropChild(MkRenderObject &child, bool markParent)
{
    child.m_parent = nullptr;
    child.m_offset = {};
    if (child.m_owner)
        child.attachTree(nullptr);
    // A child that comes back later must lay out again under its new parent.
    child.m_needsLayout = true;
    if (markParent)
        markNeedsLayout();
}

void MkRenderObject::attachTree(MkRenderOwner *owner)
{
    m_owner = owner;
    visitChildren([owner](MkRenderObject &child) { child.attachTree(owner); });
}
