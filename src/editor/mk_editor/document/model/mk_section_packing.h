#pragma once

#include "editor/mk_editor/document/model/mk_section_node.h"

// Section sizes in top blocks: documents are built in sections of 100; edits keep each section
// between 30 and 160 blocks.
struct MkSectionSizes
{
    static constexpr qsizetype kPackSize = 100;
    // Sections smaller than this are merged into a neighbour.
    static constexpr qsizetype kSmallSection = 30;
    // A merge may produce at most this many; a section above it is split.
    static constexpr qsizetype kLargestSection = 160;
};

// Groups the top blocks of a new document into unattached sections of 100, a small trailing
// group merged into the section before it. Records nothing.
QList<std::shared_ptr<MkSectionNode>>
packTopBlockNodesIntoSections(const QList<MkNode::Ptr> &topBlocks,
                              const std::shared_ptr<const MkNodeContent> &nodeContent = nullptr);
