#pragma once

#include "editor/mk_editor/document/content/mk_offset_space.h"

#include <QString>

// Which side of a shared offset a bookmarked place belongs to.
enum class MkSourceBookmarkAffinity
{
    upstream,
    downstream,
};

// "MkSourceBookmarkAffinity.upstream", "MkSourceBookmarkAffinity.downstream".
QString toString(MkSourceBookmarkAffinity affinity);
MkSourceBookmarkAffinity mkSourceBookmarkAffinityOf(MkPositionAffinity affinity);
MkPositionAffinity mkPositionAffinityOf(MkSourceBookmarkAffinity affinity);

// One place in a note's source, with the text around it, so it can be found again after the
// text was read anew.
struct MkSourcePositionBookmark
{
    static constexpr qsizetype contextLength = 32;

    qsizetype offset = 0;
    MkSourceBookmarkAffinity affinity = MkSourceBookmarkAffinity::downstream;
    QString before;
    QString after;

    // The bookmark of `offset` (clamped) in `source`.
    static MkSourcePositionBookmark at(const QString &source, qsizetype offset,
                                       MkSourceBookmarkAffinity affinity);
    friend bool operator==(const MkSourcePositionBookmark &,
                           const MkSourcePositionBookmark &) = default;
};

struct MkSourceSelectionBookmark
{
    MkSourcePositionBookmark base;
    MkSourcePositionBookmark extent;
    bool isCollapsed = true;
    friend bool operator==(const MkSourceSelectionBookmark &,
                           const MkSourceSelectionBookmark &) = default;
};

// The place at the top of the viewport and how far below the viewport's top it stood.
struct MkSourceViewpointBookmark
{
    MkSourcePositionBookmark position;
    double viewportOffset = 0;
    friend bool operator==(const MkSourceViewpointBookmark &,
                           const MkSourceViewpointBookmark &) = default;
};

// The window of the source that bookmarks may land in: the whole text, or a scoped editor's
// editable window.
struct MkSourceBookmarkBounds
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// Where a bookmark's place is in `source` now: the old offset when its context still matches
// there, else where its context is found once, else the old offset clamped into the bounds.
qsizetype mkRelocatedSourceOffset(const MkSourcePositionBookmark &bookmark, const QString &source,
                                  MkSourceBookmarkBounds bounds);
