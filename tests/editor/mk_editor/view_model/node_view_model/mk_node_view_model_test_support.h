/*
 * Gives view model tests a document with its view models built and registered, plus short ways to
 * reach them. The constructor reads the Markdown, creates the root view model, registers a subtree
 * for each top block and then turns editing on. Tests pick a block by index, fetch its view model
 * through the node id and place the caret on the root.
 */
#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"

#include <memory>

// The note's top blocks in document order.
inline QList<MkNode::Ptr> mkTopBlocksOf(const MkDocument &document)
{
    QList<MkNode::Ptr> blocks;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        blocks.append(block);
    }
    return blocks;
}

// A note read from Markdown with view models for all its blocks, editable, as an open editor
// holds it once every block is realised.
class MkNodeViewModelTestDocument
{
public:
    explicit MkNodeViewModelTestDocument(const QString &markdown, MkDocumentScope scope = {})
        : document(MkDocument::fromMarkdown(markdown, std::nullopt))
    {
        root = createNodeViewModels(document->root(), document->nodeMaterializer(),
                                    document->resourcePathResolver(), scope);
        for (const auto &block : topBlocks()) {
            createAndRegisterNodeViewModelSubtree(*root, block, document->nodeMaterializer());
        }
        root->setEditable(true);
    }

    QList<MkNode::Ptr> topBlocks() const { return mkTopBlocksOf(*document); }

    // The index must exist. A block of another type gives null, so callers check the result before
    // use.
    template <typename Node>
    std::shared_ptr<Node> block(qsizetype index) const
    {
        return std::dynamic_pointer_cast<Node>(topBlocks().at(index));
    }

    // Null when the node has no registered view model or when that one is of another type.
    template <typename ViewModel>
    std::shared_ptr<ViewModel> viewModelOf(const MkNode &node) const
    {
        return std::dynamic_pointer_cast<ViewModel>(root->getNodeViewModel(node.id()));
    }

    // The offset counts content characters unless another space is given, so 2 in a bold run means
    // after two letters, not after the «**».
    void caretAt(const MkNode::Ptr &node, qsizetype offset,
                 OffsetSpace space = OffsetSpace::content) const
    {
        root->setCaretPosition(DocumentPosition(node, TextNodePosition(offset),
                                                MkPositionAffinity::downstream, space));
    }

    // Declared before root because members are destroyed in reverse order: this holder lets go of
    // the view models before the document they were built from.
    std::unique_ptr<MkDocument> document;
    std::shared_ptr<MkDocumentRootNodeViewModel> root;
};
