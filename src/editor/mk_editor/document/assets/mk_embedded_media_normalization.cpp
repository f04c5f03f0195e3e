/*
 * Replaces image nodes by media nodes where the document's asset store says that the source is
 * audio or video. Both entry points walk the subtree from the bottom up and ask
 * embeddedMediaKindForSource for the kind; sources without one stay images. They differ in how
 * they write: the silent form swaps a parent's whole child list at once, the edit form replaces
 * one child at a time.
 */
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"

namespace {

// The subtree's nodes with every node after all of its descendants, so children are normalised
// before their parent, without recursion.
QList<MkNode *> childrenFirstOrder(MkNode &node)
{
    // The nodes are gathered before anything is replaced, so the changes do not disturb the walk.
    // The pointers do not own their nodes: an image may be freed once its parent swaps it out,
    // which is why it must have had its own turn as a parent before that.
    QList<MkNode *> preOrder;
    node.forEachInSubtree([&preOrder](MkNode &each) { preOrder.append(&each); });
    std::reverse(preOrder.begin(), preOrder.end());
    return preOrder;
}

bool isPlainImage(const MkNode &node)
{
    return node.nodeKind() == MkNodeKind::InlineImage;
}

} // namespace

void normalizeEmbeddedMediaNodes(MkNode &node)
{
    MkDocumentRootNode *root = node.root();
    // Only a stored asset makes an image media, so a note without any needs no walk.
    if (!root || root->assetStore().size() == 0) {
        return;
    }
    const MkAssetStore &store = root->assetStore();
    for (MkNode *parent : childrenFirstOrder(node)) {
        // Most nodes of a note just opened are unparsed blocks and leaves.
        if (!parent->hasChildren()) {
            continue;
        }
        bool replaced = false;
        // Changes are made to a copy of the list, which goes back to the parent only if an image
        // was really replaced.
        QList<MkNode::Ptr> children = parent->children();
        for (MkNode::Ptr &child : children) {
            if (!isPlainImage(*child)) {
                continue;
            }
            // The node kind tested above is what makes this static cast valid.
            const auto &image = static_cast<const MkInlineImageNode &>(*child);
            const auto kind = embeddedMediaKindForSource(image.source(), store);
            if (!kind) {
                continue;
            }
            // The children handed over are already normalised, because this image came earlier in
            // the order than its parent.
            child = std::make_shared<MkInlineMediaNode>(image.id(), image.source(), image.alt(),
                                                        image.width(), image.height(), *kind,
                                                        image.children());
            replaced = true;
        }
        if (replaced) {
            parent->replaceChildrenSilently(children);
        }
    }
}

void normalizeEmbeddedMediaNodesForEdit(MkNode &node, const QSet<QString> &sources)
{
    MkDocumentRootNode *root = node.root();
    if (!root || sources.isEmpty()) {
        return;
    }
    const MkAssetStore &store = root->assetStore();
    for (MkNode *parent : childrenFirstOrder(node)) {
        // This copy stays in step with the parent during the loop, since each replacement puts one
        // node in the place of one and moves no index.
        const QList<MkNode::Ptr> children = parent->children();
        for (qsizetype index = 0; index < children.size(); ++index) {
            if (!isPlainImage(*children.at(index))) {
                continue;
            }
            const auto &image = static_cast<const MkInlineImageNode &>(*children.at(index));
            // Sources are compared as whole strings, so images that the edit did not name stay as
            // they are even if their asset is audio or video.
            if (!sources.contains(image.source())) {
                continue;
            }
            const auto kind = embeddedMediaKindForSource(image.source(), store);
            if (!kind) {
                continue;
            }
            parent->replaceChildAt(index, std::make_shared<MkInlineMediaNode>(
                                              createNodeId(), image.source(), image.alt(),
                                              image.width(), image.height(), *kind));
        }
    }
}
