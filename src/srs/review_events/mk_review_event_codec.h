#pragma once

#include "foundation/mk_json.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QList>
#include <QString>

// The JSON forms of review events: the compact form that every writer produces, and the generic
// and legacy version-1 forms that readers still accept. Also the event identity, the one way in
// which sets of events are merged, and the normalisation of workspace-relative paths.
//
// The text form is mkJsonCompact of these objects: batch and archive ids are digests of it.
class MkReviewEventCodec
{
public:
    MkReviewEventCodec() = delete;

    // {"id","path","at","due","offset","model","state"}: times in UTC with milliseconds, offset
    // null when absent, state values as doubles. Raises MkFormatException for a path that is not
    // workspace-relative.
    static MkJson eventToJson(const SrsReviewEvent &event);
    // The compact form when "id" is present, else the generic form when "next" is, else the
    // legacy form. Raises MkFormatException for the first problem met.
    static SrsReviewEvent eventFromJson(const MkJson &object);
    // "<id length>:<id>:<at in microseconds since the epoch>"; equal identities are one review.
    static QString eventIdentity(const SrsReviewEvent &event);
    // Each event re-read through its JSON form, the last of each identity kept, sorted by time
    // and then id.
    static QList<SrsReviewEvent> canonicalUnion(const QList<SrsReviewEvent> &events);
    // The same for events that have each just been read back from their own eventToJson form,
    // which a reader that already built that form for a digest need not build twice.
    static QList<SrsReviewEvent> unionOfReRead(const QList<SrsReviewEvent> &reRead);
    // "\" becomes "/", empty segments go; absolute paths, drive letters, "." and ".." and the
    // empty path raise MkFormatException.
    static QString normalizeWorkspaceRelativePath(const QString &path);
};
