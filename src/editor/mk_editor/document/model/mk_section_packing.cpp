/*
 * Cuts a flat list of top blocks into consecutive sections, keeping their order, then folds a
 * small last section into the one before it. An empty input gives no sections.
 */
#include "editor/mk_editor/document/model/mk_section_packing.h"

#include "editor/mk_editor/document/model/mk_node_id.h"

QList<std::shared_ptr<MkSectionNode>>
packTopBlockNodesIntoSections(const QList<MkNode::Ptr> &topBlocks,
                              const std::shared_ptr<const MkNodeContent> &nodeContent)
{
    QList<std::shared_ptr<MkSectionNode>> sections;
    QList<MkNode::Ptr> group;
    for (const MkNode::Ptr &block : topBlocks) {
        // The full group is closed only when another block arrives, so 200 blocks give two
        // sections and no empty third.
        if (group.size() >= MkSectionSizes::kPackSize) {
            sections.append(std::make_shared<MkSectionNode>(createNodeId(), group, nodeContent));
            group.clear();
        }
        group.append(block);
    }
    if (!group.isEmpty()) {
        sections.append(std::make_shared<MkSectionNode>(createNodeId(), group, nodeContent));
    }
    // For 220 blocks the groups are 100, 100 and 20; the last is below 30 and 120 fits within 160,
    // so two sections remain. With 250, the trailing 50 stays separate.
    if (sections.size() >= 2) {
        const auto &last = sections.last();
        const auto &previous = sections.at(sections.size() - 2);
        if (last->childCount() < MkSectionSizes::kSmallSection
            && last->childCount() + previous->childCount() <= MkSectionSizes::kLargestSection) {
            // Nothing here is under a root, so the moves record nothing.
            const QList<MkNode::Ptr> moved = last->children();
            for (const MkNode::Ptr &block : moved) {
                previous->addChild(block);
            }
            sections.removeLast();
        }
    }
    return sections;
}
