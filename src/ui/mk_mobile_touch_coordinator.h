#pragma once

class QWidget;

// How a view claims a touch pointer. Domains rank by their order: a local claim beats one of
// an enclosing scroll or pager.
enum class MkMobilePointerDomain { local, enclosing, outer };

enum class MkMobilePointerIntent { directManipulation, contextMenu };

// The claim side of the touch coordinator that the compact workspace shell places around its
// document area: views claim the pointers they might take over, release them, and try to
// commit a pointer's gesture to themselves. An owner is any stable address (usually `this`).
class MkMobilePointerClaimScope
{
public:
    virtual ~MkMobilePointerClaimScope() = default;

    virtual void claimPointer(int pointer, const void *owner, MkMobilePointerDomain domain,
                              MkMobilePointerIntent intent) = 0;
    virtual void releasePointer(int pointer, const void *owner) = 0;
    virtual bool isPointerClaimed(int pointer) const = 0;
    virtual bool tryCommit(int pointer, const void *owner, MkMobilePointerDomain domain,
                           MkMobilePointerIntent intent) = 0;

    // The claim scope of the widget's view context; null when there is none.
    static MkMobilePointerClaimScope *maybeOf(const QWidget *widget);
};

// The gesture side of the same coordinator: whether another finger rests on the screen.
class MkMobileContextMenuGestureScope
{
public:
    virtual ~MkMobileContextMenuGestureScope() = default;

    virtual bool hasStationaryPointerOtherThan(int pointer) const = 0;

    // The gesture scope of the widget's view context; null when there is none.
    static MkMobileContextMenuGestureScope *maybeOf(const QWidget *widget);
};

// The coordinator of one touch surface serves both scopes.
class MkMobileTouchCoordinator : public MkMobilePointerClaimScope,
                                 public MkMobileContextMenuGestureScope
{
};
