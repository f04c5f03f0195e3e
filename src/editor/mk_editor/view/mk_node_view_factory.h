#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"

class MkEditorViewHost;

// Making node views by node class and registering them with the root view.

// The editor's callbacks that every node view receives, and those only the root keeps.
struct MkNodeViewCallbacks
{
    MkNodeView::ExecuteCallback execute;
    std::shared_ptr<EditorPointerHandler> pointerHandler;
    std::shared_ptr<MkDocumentContextMenuController> contextMenuController;
    MkNodeView::SpellCheckSuggestions spellCheckSuggestions;
    MkAddDictionaryWordCallback addDictionaryWord;
    // The document view's node-view notification: rebuild this node's view.
    std::function<void(const QString &nodeId)> notifyNodeView;
    MkDocument::NodeMaterializer ensureNodeMaterialized;

    MkOpenAnchorCallback openAnchor;
    MkWorkspaceRequestCallback workspaceRequestHandler;
    MkDocActionResolver docActionResolver;
    MkDocumentRootNodeView::ScrollToNode scrollToNode;
    // The window's host, for the table menus and touch claims of table views.
    std::function<MkEditorViewHost *()> tableViewHost;
    MkDocumentRootNodeView::HasLinkReferenceDefinition hasLinkReferenceDefinition;
    MkDocumentRootNodeView::ResolveLinkReference resolveLinkReference;
    MkDocumentRootNodeView::LinkReferenceRevision linkReferenceRevision;
    std::optional<QString> sourcePath;
    MkNodeViewServices services;
};

// A new, unregistered view of the class the node's class calls for; its view model stays unset.
MkNodeView::Ptr createNodeView(const MkNode::Ptr &node);

// The tree for a freshly loaded or rebuilt document: the root, every section (its blocks wait
// for the lazy viewport) and the whole subtree of each block directly under the root. The root
// view model must hold the view models of those nodes.
std::shared_ptr<MkDocumentRootNodeView>
createNodeViews(const std::shared_ptr<MkDocumentRootNode> &root,
                const std::shared_ptr<MkDocumentRootNodeViewModel> &rootViewModel,
                const MkNodeViewCallbacks &callbacks);

// Registers a view for the node, or, when it has one, only refreshes its view model.
void createAndRegisterNodeView(MkDocumentRootNodeView &rootView, const MkNode::Ptr &node,
                               const MkNodeViewCallbacks &callbacks);
// The node and its subtree, each node materialised first; nothing for a node the scope hides.
// Text runs and links are left to their first lookup.
void createAndRegisterNodeViewSubtree(MkDocumentRootNodeView &rootView, const MkNode::Ptr &node,
                                      const MkNodeViewCallbacks &callbacks);
