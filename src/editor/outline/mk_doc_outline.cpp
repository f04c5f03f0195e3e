/*
 * Builds a note's outline by walking its tree once and keeping each paragraph that headingOf(),
 * supplied by the subclass, recognises as a heading.
 */
#include "editor/outline/mk_doc_outline.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

QList<NoteOutlineItem> MkDocOutline::collect(const MkNode &root) const
{
    QList<NoteOutlineItem> items;
    root.forEachInSubtree([this, &root, &items](const MkNode &node) {
        // A root that is itself a heading paragraph stays out of its own outline.
        if (&node == &root) {
            return;
        }
        const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
        if (!paragraph) {
            return;
        }
        if (const std::optional<MkOutlineHeading> heading = headingOf(*paragraph)) {
            items.append(NoteOutlineItem(paragraph->id(), heading->level(), heading->text()));
        }
    });
    return items;
}
