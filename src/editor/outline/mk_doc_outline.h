#pragma once

#include "editor/outline/mk_note_outline_item.h"
#include "editor/outline/mk_outline_heading.h"

#include <QList>

#include <optional>

class MkNode;
class MkParagraphNode;

// The headings of a note: each document kind decides which paragraphs are headings.
class MkDocOutline
{
public:
    virtual ~MkDocOutline() = default;

    virtual std::optional<MkOutlineHeading> headingOf(const MkParagraphNode &paragraph) const = 0;

    // Every heading paragraph below the root in document order.
    QList<NoteOutlineItem> collect(const MkNode &root) const;
};
