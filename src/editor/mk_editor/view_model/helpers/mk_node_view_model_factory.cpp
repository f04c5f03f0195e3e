/*
 * Picks a view model class for a document node, creates it and enters it in the root view model's
 * registry. The choice rests on the node kind first, with a class check for the kinds that have no
 * row of their own. Registering attaches the view model to its root before an image source is
 * refreshed. Building a whole document therefore starts with the root and its path resolvers, and
 * only then goes through the blocks, because images resolve their sources during that pass.
 */
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"

#include "editor/mk_editor/view_model/node_view_model/mk_code_block_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_code_body_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_code_fence_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_horizontal_rule_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_media_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_text_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_item_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_list_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_paragraph_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_quote_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_table_cell_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_table_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_table_row_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_toc_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_unknown_node_view_model.h"

namespace {

// The cast is unchecked, so the node class named by the caller must fit the kind it has just
// matched. A wrong pairing would not give null but undefined behaviour.
template <typename ViewModel, typename Node>
MkNodeViewModel::Ptr makeViewModel(const MkNode::Ptr &node)
{
    return std::make_shared<ViewModel>(std::static_pointer_cast<Node>(node));
}

} // namespace

MkNodeViewModel::Ptr createNodeViewModel(const MkNode::Ptr &node)
{
    // The kind names the exact class, so a media node never reaches the image row.
    switch (node->nodeKind()) {
    // A root made through this row gets neither the document scope nor the path resolvers;
    // createNodeViewModels is the place that supplies them.
    case MkNodeKind::DocumentRoot:
        return std::make_shared<MkDocumentRootNodeViewModel>(
            std::static_pointer_cast<MkDocumentRootNode>(node));
    case MkNodeKind::List:
        return makeViewModel<MkListNodeViewModel, MkListNode>(node);
    case MkNodeKind::Quote:
        return makeViewModel<MkQuoteNodeViewModel, MkQuoteNode>(node);
    case MkNodeKind::ListItem:
        return makeViewModel<MkListItemNodeViewModel, MkListItemNode>(node);
    case MkNodeKind::Table:
        return makeViewModel<MkTableNodeViewModel, MkTableNode>(node);
    case MkNodeKind::TableRow:
        return makeViewModel<MkTableRowNodeViewModel, MkTableRowNode>(node);
    case MkNodeKind::TableCell:
        return makeViewModel<MkTableCellNodeViewModel, MkTableCellNode>(node);
    case MkNodeKind::TableOfContents:
        return makeViewModel<MkTocNodeViewModel, MkTocNode>(node);
    case MkNodeKind::HorizontalRule:
        return makeViewModel<MkHorizontalRuleNodeViewModel, MkHorizontalRuleNode>(node);
    case MkNodeKind::Paragraph:
        return makeViewModel<MkParagraphNodeViewModel, MkParagraphNode>(node);
    case MkNodeKind::CodeFence:
        return makeViewModel<MkCodeFenceNodeViewModel, MkCodeFenceNode>(node);
    case MkNodeKind::CodeBlock:
        return makeViewModel<MkCodeBlockNodeViewModel, MkCodeBlockNode>(node);
    case MkNodeKind::CodeBody:
        return makeViewModel<MkCodeBodyNodeViewModel, MkCodeBodyNode>(node);
    // Three kinds share one row, which relies on link and reference link nodes being
    // MkInlineTextNode objects too.
    case MkNodeKind::InlineText:
    case MkNodeKind::InlineLink:
    case MkNodeKind::InlineReferenceLink:
        return makeViewModel<MkInlineTextNodeViewModel, MkInlineTextNode>(node);
    case MkNodeKind::InlineMedia:
        return makeViewModel<MkInlineMediaNodeViewModel, MkInlineMediaNode>(node);
    case MkNodeKind::InlineImage:
        return makeViewModel<MkInlineImageNodeViewModel, MkInlineImageNode>(node);
    case MkNodeKind::InlineMath:
        return makeViewModel<MkInlineMathNodeViewModel, MkInlineMathNode>(node);
    // These kinds leave the switch for the class check below. They are listed instead of covered
    // by a default, so a compiler that warns about unhandled enumerators can point to a newly
    // added kind.
    case MkNodeKind::Section:
    case MkNodeKind::RawMarkdown:
    case MkNodeKind::Other:
        break;
    }
    // Here the kind does not settle the class, so the cast is a checked one. A node that is not
    // rich text falls through to the unknown view model, which means the function never returns
    // null.
    if (auto richText = std::dynamic_pointer_cast<MkRichTextNode>(node)) {
        return std::make_shared<MkRichTextNodeViewModel>(std::move(richText));
    }
    return std::make_shared<MkUnknownNodeViewModel>(node);
}

void createAndRegisterNodeViewModel(MkDocumentRootNodeViewModel &root, const MkNode::Ptr &node)
{
    // Makes repeated calls harmless: the registered view model stays in place and its image is
    // neither refreshed nor measured again.
    if (root.hasNodeViewModel(*node)) {
        return;
    }
    const MkNodeViewModel::Ptr viewModel = createNodeViewModel(node);
    // Root and registration come first, so the image refresh below works on a view model that
    // already belongs to its document. The root is handed over as a plain pointer, which carries
    // no ownership.
    viewModel->setRootNodeViewModel(&root);
    root.registerNodeViewModel(viewModel);
    // Matches derived classes as well, which is how media view models get in here; the node kind
    // below tells the two apart.
    if (auto image = std::dynamic_pointer_cast<MkInlineImageNodeViewModel>(viewModel)) {
        image->refreshImageSource();
        // Media measure themselves once shown; only plain images need their intrinsic size.
        if (node->nodeKind() == MkNodeKind::InlineImage) {
            image->requestInlineImageDimensions();
        }
    }
}

void createAndRegisterNodeViewModelSubtree(MkDocumentRootNodeViewModel &root,
                                           const MkNode::Ptr &node,
                                           const MkDocument::NodeMaterializer &ensureNodeMaterialized)
{
    // An explicit stack: hostile nesting must not exhaust the call stack.
    QList<MkNode::Ptr> stack{node};
    while (!stack.isEmpty()) {
        const MkNode::Ptr current = stack.takeLast();
        // Has to run before the view model is made and before the children are read, so that both
        // see the node as the callback left it. An empty callback is skipped.
        if (ensureNodeMaterialized) {
            ensureNodeMaterialized(*current);
        }
        // Text runs and links get theirs on first lookup (see the root view model).
        if (!isMkInlineTextKind(current->nodeKind())) {
            createAndRegisterNodeViewModel(root, current);
        }
        const QList<MkNode::Ptr> &children = current->children();
        // Pushed last to first, so the nodes come off the stack in document order: children A, B,
        // C go on as C, B, A, and A's whole subtree is done before B. The index is signed, so an
        // empty list starts at -1 and ends the loop at once.
        for (qsizetype index = children.size() - 1; index >= 0; --index) {
            stack.append(children.at(index));
        }
    }
}

std::shared_ptr<MkDocumentRootNodeViewModel>
createNodeViewModels(const std::shared_ptr<MkDocumentRootNode> &documentRoot,
                     const MkDocument::NodeMaterializer &ensureNodeMaterialized,
                     MkDocument::ResourcePathResolver resolveResourcePath,
                     const MkDocumentScope &scope,
                     MkAsyncResourcePathResolver resolveResourcePathAsync)
{
    auto root = std::make_shared<MkDocumentRootNodeViewModel>(documentRoot, scope);
    // Both resolvers must be in place before the loop below, since image view models refresh their
    // source as soon as they are registered.
    root->setResolveResourcePath(std::move(resolveResourcePath));
    root->setResolveResourcePathAsync(std::move(resolveResourcePathAsync));
    // The root serves as its own root and sits in its own registry, like the view models
    // registered after it.
    root->setRootNodeViewModel(root.get());
    root->registerNodeViewModel(root);
    for (const auto &child : documentRoot->children()) {
        // A section is registered alone, and the materialiser is not called for it.
        if (child->isSectionNode()) {
            createAndRegisterNodeViewModel(*root, child);
        } else {
            createAndRegisterNodeViewModelSubtree(*root, child, ensureNodeMaterialized);
        }
    }
    return root;
}
