#pragma once

#include "editor/mk_editor/document/history/mk_ordered_id_set.h"
#include "search/cards/mk_srs_card_id_plan.h"

#include <QList>
#include <QString>

struct SrsCardIdMarkdownUpdateResult
{
    QString text;
    // The new ids actually written into the text.
    MkOrderedIdSet appliedIds;
};

// Writes planned id changes into a note's Markdown. A change applies only while the card on its
// line still holds the planned old id and front; only the link's id is replaced. Never fails:
// changes that no longer match are skipped.
class SrsCardIdMarkdownUpdater
{
public:
    // When something was written, the lines are joined with the text's line ending: "\r\n" when
    // it holds one anywhere, else "\r" when it holds one, else "\n" (mixed endings come out as
    // one kind). Otherwise the text is returned unchanged.
    SrsCardIdMarkdownUpdateResult apply(const QList<SrsCardIdChange> &changes,
                                        const QString &text, const QString &path) const;
};
