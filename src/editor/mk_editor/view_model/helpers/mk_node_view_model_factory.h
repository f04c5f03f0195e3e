#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

// Making and registering node view models. The class is picked from the node's exact class;
// sections, raw Markdown blocks and anything unknown get the plain base behaviour.

// Creates the view model without registering it.
MkNodeViewModel::Ptr createNodeViewModel(const MkNode::Ptr &node);
// Creates and registers the node's view model unless it has one; an image or media view model
// resolves its source at once, and a plain image starts loading its size.
void createAndRegisterNodeViewModel(MkDocumentRootNodeViewModel &root, const MkNode::Ptr &node);
// The node and its whole subtree, each node materialised before its view model is made; nodes
// that already have view models keep them. Text runs and links are left to their first lookup.
void createAndRegisterNodeViewModelSubtree(MkDocumentRootNodeViewModel &root,
                                           const MkNode::Ptr &node,
                                           const MkDocument::NodeMaterializer &ensureNodeMaterialized);
// The root view model of a document: view models for each section (not its children) and for
// the whole subtree of each block directly under the root. Top blocks inside sections wait for
// the lazy viewport.
std::shared_ptr<MkDocumentRootNodeViewModel>
createNodeViewModels(const std::shared_ptr<MkDocumentRootNode> &documentRoot,
                     const MkDocument::NodeMaterializer &ensureNodeMaterialized,
                     MkDocument::ResourcePathResolver resolveResourcePath,
                     const MkDocumentScope &scope,
                     MkAsyncResourcePathResolver resolveResourcePathAsync = {});

// The live node with that id in the root view model's document when it is a T, else none.
template <typename T>
std::shared_ptr<T> nodeById(const MkDocumentRootNodeViewModel &root, const QString &id)
{
    return std::dynamic_pointer_cast<T>(root.node().nodeById(id));
}
