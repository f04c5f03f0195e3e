#pragma once

#include "editor/mk_editor/view/render/mk_pointer_event.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkRenderOwner;
template <typename T>
class MkRenderChild;
template <typename T>
class MkRenderChildList;

// A node of the retained tree that the scroll view lays out, paints and hit-tests: plain C++
// objects with qreal geometry, never a widget per block. Objects are held by std::shared_ptr;
// a parent keeps its children (through MkRenderChild and MkRenderChildList) until it replaces
// them, and a child's link back to its parent is cleared when it is dropped, so an object that
// someone else still holds never points at a dead parent.
//
// Layout is lazy: an object lays out again only when it was marked or its constraints changed.
// markNeedsLayout climbs to the nearest relayout boundary (an object whose size its parent does
// not depend on), which its owner lays out alone in the next frame.
class MkRenderObject : public std::enable_shared_from_this<MkRenderObject>
{
public:
    MkRenderObject() = default;
    virtual ~MkRenderObject() = default;
    MkRenderObject(const MkRenderObject &) = delete;
    MkRenderObject &operator=(const MkRenderObject &) = delete;

    MkRenderObject *parent() const { return m_parent; }
    MkRenderOwner *owner() const { return m_owner; }
    bool attached() const { return m_owner != nullptr; }
    // Steps from the root; a root is at depth 0.
    int depth() const;

    // Where this object's origin lies in its parent's coordinates (for a root, in the scroll
    // view's); the parent sets it during its layout.
    QPointF offset() const { return m_offset; }
    void setOffset(QPointF offset) { m_offset = offset; }
    QPointF localToViewport(QPointF local) const;
    QPointF viewportToLocal(QPointF viewportPoint) const { return viewportPoint - localToViewport({}); }

    bool needsLayout() const { return m_needsLayout; }
    bool isRelayoutBoundary() const { return m_relayoutBoundary; }
    void markNeedsLayout();
    void markNeedsPaint();
    // For the owner: lays a dirty relayout boundary out again with its last constraints. Does
    // nothing for an object that was never laid out or is clean.
    virtual void layoutAgain() = 0;

    virtual void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const;

    // For the owner: makes this root part of `owner`'s tree, or takes it out again.
    void attachAsRoot(MkRenderOwner &owner);
    void detachRoot();

    // Receives each event of a press that hit this object (see MkHitTestResult).
    virtual void handlePointerEvent(const MkPointerEvent &event);
    // While no button is held: moves over this object (QEvent::HoverMove, in its coordinates)
    // and one QEvent::HoverLeave when the pointer is no longer over it.
    virtual void handleHoverEvent(const MkPointerEvent &event);
    // A wheel turn over this object; true when it scrolled something, so outer ones do not.
    virtual bool handleWheelEvent(const MkWheelEvent &event);
    // What the pointer looks like over a point of this object; none leaves it to outer ones.
    virtual std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const;
    // The tooltip of a point of this object; empty leaves it to outer ones.
    virtual QString toolTipAt(QPointF localPosition) const;
    // A control (a drag handle, a concealed cell) takes a press here: the editor's own gestures
    // must not place the caret with it.
    virtual bool claimsPointerDown(QPointF localPosition) const;
    // The same for a press of the given kind of device (a finger may claim what a mouse
    // leaves to the editor); by default as claimsPointerDown.
    virtual bool claimsPointerDownFrom(QPointF localPosition, MkPointerDeviceKind device) const;

protected:
    virtual void performLayout() = 0;
    // Runs performLayout and leaves the object clean; a failure leaves it marked.
    void runLayout(bool relayoutBoundary);
    // Children link themselves through MkRenderChild and MkRenderChildList.
    void adoptChild(MkRenderObject &child);
    void dropChild(MkRenderObject &child, bool markParent);

private:
    template <typename T>
    friend class MkRenderChild;
    template <typename T>
    friend class MkRenderChildList;

    void attachTree(MkRenderOwner *owner);

    MkRenderObject *m_parent = nullptr;
    MkRenderOwner *m_owner = nullptr;
    QPointF m_offset;
    bool m_needsLayout = true;
    bool m_relayoutBoundary = false;
    bool m_inLayout = false;
};

// One owned child of a render object.
template <typename T>
class MkRenderChild
{
public:
    explicit MkRenderChild(MkRenderObject &parent) : m_parent(parent) {}
    ~MkRenderChild()
    {
        if (m_child)
            m_parent.dropChild(*m_child, false);
    }
    MkRenderChild(const MkRenderChild &) = delete;
    MkRenderChild &operator=(const MkRenderChild &) = delete;

    void set(std::shared_ptr<T> child)
    {
        if (child == m_child)
            return;
        if (child)
            m_parent.adoptChild(*child);
        if (m_child)
            m_parent.dropChild(*m_child, true);
        m_child = std::move(child);
        m_parent.markNeedsLayout();
    }
    T *get() const { return m_child.get(); }
    const std::shared_ptr<T> &shared() const { return m_child; }
    T *operator->() const { return m_child.get(); }
    explicit operator bool() const { return static_cast<bool>(m_child); }

private:
    MkRenderObject &m_parent;
    std::shared_ptr<T> m_child;
};

// The owned children of a render object, in order.
template <typename T>
class MkRenderChildList
{
public:
    explicit MkRenderChildList(MkRenderObject &parent) : m_parent(parent) {}
    ~MkRenderChildList()
    {
        for (const std::shared_ptr<T> &child : m_children)
            m_parent.dropChild(*child, false);
    }
    MkRenderChildList(const MkRenderChildList &) = delete;
    MkRenderChildList &operator=(const MkRenderChildList &) = delete;

    qsizetype size() const { return qsizetype(m_children.size()); }
    bool isEmpty() const { return m_children.empty(); }
    T &at(qsizetype index) const { return *m_children.at(std::size_t(index)); }
    const std::shared_ptr<T> &sharedAt(qsizetype index) const
    {
        return m_children.at(std::size_t(index));
    }
    auto begin() const { return m_children.begin(); }
    auto end() const { return m_children.end(); }

    void insert(qsizetype index, std::shared_ptr<T> child)
    {
        m_parent.adoptChild(*child);
        m_children.insert(m_children.begin() + index, std::move(child));
        m_parent.markNeedsLayout();
    }
    void append(std::shared_ptr<T> child) { insert(size(), std::move(child)); }
    // Gives the child back to the caller, who may keep it or let it go.
    std::shared_ptr<T> removeAt(qsizetype index)
    {
        std::shared_ptr<T> child = std::move(m_children.at(std::size_t(index)));
        m_children.erase(m_children.begin() + index);
        m_parent.dropChild(*child, true);
        return child;
    }
    void clear()
    {
        while (!m_children.empty())
            removeAt(size() - 1);
    }

private:
    MkRenderObject &m_parent;
    std::vector<std::shared_ptr<T>> m_children;
};
