#pragma once

#include "platform/input/mk_mobile_pointer_claim.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>

class QWidget;

// The claim side of the touch coordinator that the compact workspace shell places around its
// views: views claim the pointers they might take over, release them, and try to commit a
// pointer's gesture to themselves. An owner is any stable address (usually `this`).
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

// Decides which of several views may act on a touch pointer. Views claim a pointer first and ask
// to commit before they act; the commit goes to one owner per pointer, for good. Of the claims of
// the highest rank, the one made first wins. Interface thread only.
class MkMobileTouchCoordinator : public MkMobilePointerClaimScope,
                                 public MkMobileContextMenuGestureScope
{
public:
    // Records or replaces the owner's claim; a replaced claim keeps its place among the claims.
    void claimPointer(int pointer, const void *owner,
                      MkMobilePointerDomain domain = MkMobilePointerDomain::local,
                      MkMobilePointerIntent intent =
                          MkMobilePointerIntent::directManipulation) override;
    void releasePointer(int pointer, const void *owner) override;
    bool isPointerClaimed(int pointer) const override;
    bool tryCommit(int pointer, const void *owner, MkMobilePointerDomain domain,
                   MkMobilePointerIntent intent) override;
    bool hasStationaryPointerOtherThan(int pointer) const override;
    // Drops the owner's commit of the pointer when it holds one: an owner whose gesture ended
    // hands the pointer id back (the mouse's id comes back with every press).
    void releaseCommit(int pointer, const void *owner);
    // Forgets every pointer, claim and commit (a workspace switch).
    void clear();

    // What a touch platform reports of each pointer: where it went down, that it moved, that it
    // ended. Without these reports no pointer ever counts as resting.
    void pointerDown(int pointer, QPointF position);
    void pointerMoved(int pointer);
    void pointerEnded(int pointer);

private:
    struct Claim
    {
        const void *owner = nullptr;
        MkMobilePointerDomain domain = MkMobilePointerDomain::local;
        MkMobilePointerIntent intent = MkMobilePointerIntent::directManipulation;
    };
    using Commit = Claim;

    static int rankOf(MkMobilePointerDomain domain) { return static_cast<int>(domain); }

    QHash<int, QPointF> m_downPositions;
    QSet<int> m_movedPointers;
    // Per pointer in the order claimed, so that the first of equal rank can win.
    QHash<int, QList<Claim>> m_claims;
    QHash<int, Commit> m_commits;
};
