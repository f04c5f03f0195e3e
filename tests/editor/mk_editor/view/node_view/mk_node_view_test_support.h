/*
 * Turns Markdown into a box tree that tests can query. Opening a note parses it, makes the root's
 * view model and view and lists the top blocks; realising a block registers its subtree in both
 * registries; laying out builds boxes for those root children that have a view. Opening comes
 * first, because everything else reads the document and root objects it stores.
 */
#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"

#include <QLocale>

#include <memory>

// A note read from Markdown with view models and node views for every block, its blocks laid
// out in a column of the given width at the top-left of the scroll view, in the pinned font.
class MkNodeViewTreeFixture
{
public:
    void open(const QString &markdown, const MkDocumentScope &scope = {}, bool realize = true)
    {
        blocks.clear();
        notified.clear();
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        callbacks.ensureNodeMaterialized = document->nodeMaterializer();
        // Captures this, so a copied fixture would still append to the list of the original.
        callbacks.notifyNodeView = [this](const QString &id) { notified.append(id); };
        rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {},
                                             scope);
        rootView = createNodeViews(document->root(), rootViewModel, callbacks);
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            // A block outside the scope is listed too, though realizeBlock passes it over, so an
            // index into blocks counts the whole note.
            blocks.append(block);
            if (realize)
                realizeBlock(block);
        }
    }

    void realizeBlock(const MkNode::Ptr &block)
    {
        if (!rootViewModel->isNodeInScope(*block))
            return;
        createAndRegisterNodeViewModelSubtree(*rootViewModel, block, document->nodeMaterializer());
        createAndRegisterNodeViewSubtree(*rootView, block, callbacks);
    }

    void layOut(double width = 400)
    {
        context = MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()), mkPinnedTestStyle());
        // Sections build their realised blocks only, as the document's scroll view does.
        QList<std::shared_ptr<MkRenderBox>> children;
        for (const MkNode::Ptr &child : document->root()->children()) {
            if (const MkNodeView::Ptr view = rootView->maybeGetNodeView(child->id()))
                children.append(rootView->buildKeyedChild(context, *view));
        }
        auto column = std::make_shared<MkNodeBox>();
        column->setChildren(children);
        box = column;
        box->attachAsRoot(owner);
        // The height has no limit, so the column can take whatever its blocks need at this width.
        box->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
    }

    std::shared_ptr<MkTextNodeLayout> layoutOf(const MkNode &node) const
    {
        // The cast gives null for a view of another kind, and the caller then gets a null layout.
        auto *view = dynamic_cast<MkTextNodeView *>(rootView->getNodeView(node.id()).get());
        return view ? view->textLayout() : nullptr;
    }

    // Only for a text node already laid out: neither the layout nor its bounds are checked.
    QRectF boundsOf(const MkNode &node) const { return layoutOf(node)->globalBounds().value(); }

    std::unique_ptr<MkDocument> document;
    MkNodeViewCallbacks callbacks;
    std::shared_ptr<MkDocumentRootNodeViewModel> rootViewModel;
    std::shared_ptr<MkDocumentRootNodeView> rootView;
    QList<MkNode::Ptr> blocks;
    QStringList notified;
    MkNodeBuildContext context;
    // Declared before box and so destroyed after it, because box is attached to this owner.
    MkTestRenderOwner owner;
    std::shared_ptr<MkRenderBox> box;
};
