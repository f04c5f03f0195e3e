/*
 * Chooses a view class for each document node and enters the views in the root view's registry. A
 * whole tree starts at the root, which gets its view model and callbacks first, because later
 * views take their callbacks from it and their view models through its view model. Sections
 * directly under the root get just their own view, while other blocks are walked down through
 * their children. Registering a node again keeps its view and at most swaps the view model.
 */
#include "editor/mk_editor/view/mk_node_view_factory.h"

#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"
#include "editor/mk_editor/view/node_view/mk_code_fence_node_view.h"
#include "editor/mk_editor/view/node_view/mk_horizontal_rule_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_media_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/node_view/mk_list_node_view.h"
#include "editor/mk_editor/view/node_view/mk_quote_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_row_node_view.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_node_view.h"
#include "editor/mk_editor/view/node_view/mk_unknown_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_code_body_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_inline_text_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_exceptions.h"

// Tries the node's kind first and tests the C++ type of whatever falls out of the switch. A null
// node throws instead of giving a null view.
MkNodeView::Ptr createNodeView(const MkNode::Ptr &node)
{
    if (!node)
        throw MkArgumentException(QStringLiteral("Cannot create a node view without a node."));
    // The kind names the exact class, so a media node never reaches the image row.
    switch (node->nodeKind()) {
    case MkNodeKind::DocumentRoot:
        // This cast is not checked at run time, so it relies on the node's kind and its class
        // agreeing.
        return std::make_shared<MkDocumentRootNodeView>(
            std::static_pointer_cast<MkDocumentRootNode>(node));
    case MkNodeKind::Section:
        return std::make_shared<MkSectionNodeView>(std::static_pointer_cast<MkSectionNode>(node));
    case MkNodeKind::List:
        return std::make_shared<MkListNodeView>(node);
    case MkNodeKind::Quote:
        return std::make_shared<MkQuoteNodeView>(node);
    case MkNodeKind::ListItem:
        return std::make_shared<MkListItemNodeView>(node);
    case MkNodeKind::Table:
        return std::make_shared<MkTableNodeView>(node);
    case MkNodeKind::TableRow:
        return std::make_shared<MkTableRowNodeView>(node);
    case MkNodeKind::TableCell:
        return std::make_shared<MkTableCellNodeView>(node);
    case MkNodeKind::TableOfContents:
        return std::make_shared<MkTocNodeView>(node);
    case MkNodeKind::HorizontalRule:
        return std::make_shared<MkHorizontalRuleNodeView>(node);
    case MkNodeKind::Paragraph:
        return std::make_shared<MkParagraphNodeView>(node);
    case MkNodeKind::CodeFence:
        return std::make_shared<MkCodeFenceNodeView>(node);
    case MkNodeKind::CodeBlock:
        return std::make_shared<MkCodeBlockNodeView>(node);
    case MkNodeKind::CodeBody:
        return std::make_shared<MkCodeBodyNodeView>(node);
    case MkNodeKind::InlineText:
    case MkNodeKind::InlineLink:
    case MkNodeKind::InlineReferenceLink:
        return std::make_shared<MkInlineTextNodeView>(node);
    case MkNodeKind::InlineMedia:
        return std::make_shared<MkInlineMediaNodeView>(node);
    case MkNodeKind::InlineImage:
        return std::make_shared<MkInlineImageNodeView>(node);
    case MkNodeKind::InlineMath:
        return std::make_shared<MkInlineMathNodeView>(node);
    // There is no default label, so a kind missing from the list would also leave the switch and
    // reach the type test below.
    case MkNodeKind::RawMarkdown:
    case MkNodeKind::Other:
        break;
    }
    // Must come before the fallback, which accepts whatever is left.
    if (std::dynamic_pointer_cast<MkRichTextNode>(node))
        return std::make_shared<MkRichTextNodeView>(node);
    return std::make_shared<MkUnknownNodeView>(node);
}

namespace {

// By node, so that building the views of a table writes out no id per cell; a missing view model
// fails through the lookup by id, which names it.
MkNodeViewModel::Ptr registeredViewModelOf(const MkDocumentRootNodeViewModel &rootViewModel, const MkNode &node)
{
    MkNodeViewModel::Ptr viewModel = rootViewModel.maybeGetNodeViewModel(node);
    return viewModel ? viewModel : rootViewModel.getNodeViewModel(node.id());
}

// Looks in the registry first, so it can run again over nodes that already have views. The root
// view model is passed in so that a walk over a subtree fetches it once.
void createAndRegisterNodeViewWith(MkDocumentRootNodeView &rootView,
                                   const MkDocumentRootNodeViewModel &rootViewModel,
                                   const MkNode::Ptr &node, const MkNodeViewCallbacks &callbacks)
{
    if (const MkNodeView::Ptr existing = rootView.maybeGetNodeView(*node)) {
        MkNodeViewModel::Ptr viewModel = registeredViewModelOf(rootViewModel, *node);
        // Compares pointers: a view that already holds this very view model gets no setViewModel
        // call.
        if (viewModel != existing->viewModel())
            existing->setViewModel(std::move(viewModel));
        return;
    }
    const MkNodeView::Ptr view = createNodeView(node);
    view->setViewModel(registeredViewModelOf(rootViewModel, *node));
    view->setRootView(&rootView);
    // The root holds the same callbacks (see createNodeViews); its rebuild request for a view
    // notifies the view's id while the registry still holds it.
    view->shareCallbacksOf(rootView);
    if (auto *table = dynamic_cast<MkTableNodeView *>(view.get()))
        table->setViewHostProvider(callbacks.tableViewHost);
    // Registered last, so that a lookup finds a view that already has its view model, root and
    // callbacks. If an earlier step throws, this view has not entered the registry.
    rootView.registerNodeView(view);
}

} // namespace

// Handles this one node: unlike the subtree walk, it tests no scope, runs no materialiser and
// leaves the children alone.
void createAndRegisterNodeView(MkDocumentRootNodeView &rootView, const MkNode::Ptr &node,
                               const MkNodeViewCallbacks &callbacks)
{
    createAndRegisterNodeViewWith(rootView, rootView.rootViewModel(), node, callbacks);
}

void createAndRegisterNodeViewSubtree(MkDocumentRootNodeView &rootView, const MkNode::Ptr &node,
                                      const MkNodeViewCallbacks &callbacks)
{
    const MkDocumentRootNodeViewModel &rootViewModel = rootView.rootViewModel();
    const MkDocumentScope &scope = rootViewModel.scope();
    // An explicit stack: hostile nesting must not exhaust the call stack.
    QList<MkNode::Ptr> stack{node};
    while (!stack.isEmpty()) {
        const MkNode::Ptr current = stack.takeLast();
        // Skipping the node also drops everything below it, since its children are never pushed.
        if (!scope.includes(*current))
            continue;
        // Has to run before the view model lookup and before children() is read, so that both work
        // on the materialised node.
        if (callbacks.ensureNodeMaterialized)
            callbacks.ensureNodeMaterialized(*current);
        // Text runs and links get theirs on first lookup (see the root view).
        if (!isMkInlineTextKind(current->nodeKind()))
            createAndRegisterNodeViewWith(rootView, rootViewModel, current, callbacks);
        const QList<MkNode::Ptr> &children = current->children();
        // Pushed last to first because the stack hands out its newest entry: for children A, B, C
        // it pushes C, B, A, so A and its subtree are finished before B. Views are thus registered
        // in document order, parents before children.
        for (qsizetype index = children.size() - 1; index >= 0; --index)
            stack.append(children.at(index));
    }
}

std::shared_ptr<MkDocumentRootNodeView>
createNodeViews(const std::shared_ptr<MkDocumentRootNode> &root,
                const std::shared_ptr<MkDocumentRootNodeViewModel> &rootViewModel,
                const MkNodeViewCallbacks &callbacks)
{
    auto rootView = std::make_shared<MkDocumentRootNodeView>(root);
    rootView->setViewModel(rootViewModel);
    const QString rootId = root->id();
    // The closure copies the id and the callback and does not capture the view, so keeping it in
    // the view creates no ownership cycle. With no callback set, a rebuild request does nothing.
    rootView->setRequestRebuild([rootId, notify = callbacks.notifyNodeView] {
        if (notify)
            notify(rootId);
    });
    // The callbacks are set before the loop below, whose views take them from the root through
    // shareCallbacksOf.
    rootView->setExecute(callbacks.execute);
    rootView->setPointerHandler(callbacks.pointerHandler);
    rootView->setContextMenuController(callbacks.contextMenuController);
    rootView->setSpellCheckSuggestions(callbacks.spellCheckSuggestions);
    rootView->setAddDictionaryWord(callbacks.addDictionaryWord);
    rootView->setNotifyNodeView(callbacks.notifyNodeView);
    rootView->setOpenAnchor(callbacks.openAnchor);
    rootView->setWorkspaceRequestHandler(callbacks.workspaceRequestHandler);
    rootView->setDocActionResolver(callbacks.docActionResolver);
    rootView->setScrollToNode(callbacks.scrollToNode);
    rootView->setHasLinkReferenceDefinition(callbacks.hasLinkReferenceDefinition);
    rootView->setResolveLinkReference(callbacks.resolveLinkReference);
    rootView->setLinkReferenceRevision(callbacks.linkReferenceRevision);
    rootView->setSourcePath(callbacks.sourcePath);
    rootView->setServices(callbacks.services);
    rootView->registerNodeView(rootView);
    // With a paragraph and a section under the root, the paragraph's whole subtree is walked now,
    // while the section gets one view and its blocks get none here.
    for (const MkNode::Ptr &child : root->children()) {
        if (child->isSectionNode())
            createAndRegisterNodeView(*rootView, child, callbacks);
        else
            createAndRegisterNodeViewSubtree(*rootView, child, callbacks);
    }
    return rootView;
}
