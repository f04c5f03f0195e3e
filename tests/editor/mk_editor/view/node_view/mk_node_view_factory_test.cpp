/*
 * Checks how views are made for document nodes, one at a time and for a whole table. The first
 * test runs a list of node classes through the factory and compares the exact classes of the view
 * and its render state. The others share a parsed table whose view models and views are made by
 * separate calls, view models first, since a view needs the view model of its node. They check
 * that this writes out no node ids, that text runs are left for later, and that a skipped step
 * fails with an error naming the node.
 */
#include "editor/mk_editor/view/mk_node_view_factory.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id_statistics.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_exceptions.h"
#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"
#include "editor/mk_editor/view/node_view/mk_code_fence_node_view.h"
#include "editor/mk_editor/view/node_view/mk_horizontal_rule_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_media_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/node_view/mk_list_node_view.h"
#include "editor/mk_editor/view/node_view/mk_quote_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_row_node_view.h"
#include "editor/mk_editor/view/node_view/toc/mk_toc_node_view.h"
#include "editor/mk_editor/view/node_view/mk_unknown_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_code_body_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_inline_text_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_list_item_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace {

// A rich-text block of a class the factory has no row for.
class OtherRichTextNode : public MkRichTextNode
{
public:
    // Derives straight from the rich-text base, so the factory has to fall back to the general
    // rich-text view instead of the unknown one.
    OtherRichTextNode() : MkRichTextNode({}, QStringLiteral("other"), QStringLiteral("text")) {}
};

// A node of a class outside the model.
class ForeignNode : public MkNode
{
public:
    // Has only the base class in common with the model's nodes; the factory must still return a
    // view for it, the one for unknown nodes.
    ForeignNode() : MkNode(QStringLiteral("foreign")) {}
};

// One expectation: how to make a node and which classes its view and render state must have. The
// node comes from a function so that each is made only when its row is tried.
struct FactoryRow
{
    // Printed with a failed check, as all rows run through the same loop.
    const char *name;
    std::function<MkNode::Ptr()> makeNode;
    std::type_index viewClass;
    std::type_index renderStateClass;
};

TEST(NodeViewFactory, EachNodeClassGetsItsViewAndRenderState)
{
    const QString id = QStringLiteral("n");
    const std::type_index plain = typeid(MkNodeRenderState);
    const std::type_index text = typeid(MkTextNodeRenderState);
    // Several node classes share a result: text runs, links and reference links get the same view
    // class, and media shares the render state class of images. Raw markdown and foreign nodes
    // both end at the unknown view, so a class without a view of its own still shows something.
    const FactoryRow rows[] = {
        {"root", [&] { return MkDocumentRootNode::create({}, id); },
         typeid(MkDocumentRootNodeView), typeid(MkDocumentRootNodeRenderState)},
        {"section", [&] { return std::make_shared<MkSectionNode>(id); },
         typeid(MkSectionNodeView), plain},
        {"list", [&] { return std::make_shared<MkListNode>(id); }, typeid(MkListNodeView), plain},
        {"quote", [&] { return std::make_shared<MkQuoteNode>(id); }, typeid(MkQuoteNodeView),
         plain},
        {"list item", [&] { return std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, id, 0,
                                                                    QStringLiteral("x")); },
         typeid(MkListItemNodeView), text},
        {"table", [&] { return std::make_shared<MkTableNode>(id); }, typeid(MkTableNodeView),
         plain},
        {"table row", [&] { return std::make_shared<MkTableRowNode>(id); },
         typeid(MkTableRowNodeView), plain},
        {"table cell",
         [&] { return std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{}, id, QString()); },
         typeid(MkTableCellNodeView), text},
        {"toc", [&] { return std::make_shared<MkTocNode>(id); }, typeid(MkTocNodeView), plain},
        {"rule", [&] { return std::make_shared<MkHorizontalRuleNode>(id); },
         typeid(MkHorizontalRuleNodeView), plain},
        {"paragraph", [&] { return std::make_shared<MkParagraphNode>(id, QStringLiteral("x")); },
         typeid(MkParagraphNodeView), text},
        {"code fence",
         [&] { return std::make_shared<MkCodeFenceNode>(id, QStringLiteral("```")); },
         typeid(MkCodeFenceNodeView), text},
        {"other rich text", [] { return std::make_shared<OtherRichTextNode>(); },
         typeid(MkRichTextNodeView), text},
        {"code block",
         [&] { return std::make_shared<MkCodeBlockNode>(id, std::nullopt, QStringLiteral("x")); },
         typeid(MkCodeBlockNodeView), plain},
        {"code body",
         [&] { return std::make_shared<MkCodeBodyNode>(QList<MkNode::Ptr>{}, id, QString()); },
         typeid(MkCodeBodyNodeView), text},
        {"text run", [&] { return std::make_shared<MkInlineTextNode>(id, QStringLiteral("x")); },
         typeid(MkInlineTextNodeView), text},
        {"link",
         [&] {
             return std::make_shared<MkInlineLinkNode>(id, QStringLiteral("x"), QStringLiteral("u"),
                                                       true);
         },
         typeid(MkInlineTextNodeView), text},
        {"reference link",
         [&] {
             return std::make_shared<MkInlineReferenceLinkNode>(id, QStringLiteral("x"),
                                                                QStringLiteral("r"));
         },
         typeid(MkInlineTextNodeView), text},
        {"media",
         [&] {
             // An audio file, to show that media gets a view class of its own although its render
             // state is the one images use.
             return std::make_shared<MkInlineMediaNode>(id, QStringLiteral("a.mp3"), QString(),
                                                        std::nullopt, std::nullopt,
                                                        MkMediaKind::audio);
         },
         typeid(MkInlineMediaNodeView), typeid(MkInlineImageNodeRenderState)},
        {"image",
         [&] {
             return std::make_shared<MkInlineImageNode>(id, QStringLiteral("a.png"), QString(),
                                                        std::nullopt, std::nullopt);
         },
         typeid(MkInlineImageNodeView), typeid(MkInlineImageNodeRenderState)},
        {"math", [&] { return std::make_shared<MkInlineMathNode>(id, QStringLiteral("x")); },
         typeid(MkInlineMathNodeView), typeid(MkInlineMathNodeRenderState)},
        {"raw markdown",
         [&] { return std::make_shared<MkRawMarkdownNode>(id, QStringLiteral("# hidden")); },
         typeid(MkUnknownNodeView), typeid(MkUnknownNodeRenderState)},
        {"foreign", [] { return std::make_shared<ForeignNode>(); }, typeid(MkUnknownNodeView),
         typeid(MkUnknownNodeRenderState)},
    };
    for (const FactoryRow &row : rows) {
        const MkNode::Ptr node = row.makeNode();
        const MkNodeView::Ptr view = createNodeView(node);
        ASSERT_TRUE(view) << row.name;
        // Applied to a reference to a polymorphic object, typeid gives the class of the object
        // itself. The comparison is therefore exact: a view of a derived class would fail, where a
        // dynamic_cast would accept it.
        const MkNodeView &made = *view;
        EXPECT_EQ(std::type_index(typeid(made)), row.viewClass) << row.name;
        const MkNodeRenderState &state = view->renderState();
        EXPECT_EQ(std::type_index(typeid(state)), row.renderStateClass) << row.name;
        EXPECT_EQ(view->nodePtr(), node) << row.name;
        // The factory attaches no view model; that is left to the calls that register a view with
        // the root view. The key, in contrast, is there at once because it is made when first
        // asked for.
        EXPECT_FALSE(view->viewModel()) << row.name;
        EXPECT_TRUE(view->renderState().key()) << row.name;
    }
}

// A table of many cells, parsed, as the viewport realises it.
struct RealisedTableFixture
{
    RealisedTableFixture()
    {
        // Under a heading, so that making the root's views and view models leaves the table
        // to the calls under test.
        QString markdown = QStringLiteral("# Items\n\n| a | b | c |\n| --- | ---: | :---: |\n");
        // Each row has three cells, the last with plain, emphasised and code text, so that cells
        // differ in how many text runs they hold. Row 2 reads "item 2", "14" and the mixed text.
        for (int row = 0; row < 20; ++row)
            markdown += QStringLiteral("| item %1 | %2 | some *text* `code` |\n").arg(row).arg(row * 7);
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        // Set before the views are made, so that they too can have nodes filled in through the
        // document when they need them.
        callbacks.ensureNodeMaterialized = document->nodeMaterializer();
        // The view models come first because the views are made from them.
        rootViewModel = createNodeViewModels(document->root(), document->nodeMaterializer(), {}, {});
        rootView = createNodeViews(document->root(), rootViewModel, callbacks);
        // The walk goes over the whole document but keeps the first table it meets.
        document->root()->forEachInSubtree([this](MkNode &node) {
            if (!table && node.nodeKind() == MkNodeKind::Table)
                table = node.shared_from_this();
        });
        // Fills in the table's content before a test walks or counts its children.
        document->ensureNodeMaterialized(*table);
    }
    // The root view is disposed while the document and the view models it works with still exist;
    // the members are destroyed only after this body has run.
    ~RealisedTableFixture() { rootView->dispose(); }

    // Text runs and links left out: their views and view models are made when asked for.
    qsizetype subtreeNodeCount(bool withTextRuns = true) const
    {
        // Walks the subtree with a stack of its own instead of recursion and counts the table
        // itself too. Raw pointers are enough, as the table owns the nodes for the whole walk.
        qsizetype count = 0;
        QList<const MkNode *> stack{table.get()};
        while (!stack.isEmpty()) {
            const MkNode *node = stack.takeLast();
            // The condition is the whole "or" expression: a node adds 1 unless it is a text run
            // and those are left out. Its children are visited either way, so a node of another
            // kind inside a text run would still be counted.
            count += withTextRuns || !isMkInlineTextKind(node->nodeKind()) ? 1 : 0;
            for (const MkNode::Ptr &child : node->children())
                stack.append(child.get());
        }
        return count;
    }

    // Declared first and so destroyed last, after the view models and views made from its nodes.
    std::unique_ptr<MkDocument> document;
    MkNode::Ptr table;
    MkNodeViewCallbacks callbacks;
    std::shared_ptr<MkDocumentRootNodeViewModel> rootViewModel;
    std::shared_ptr<MkDocumentRootNodeView> rootView;
};

TEST(NodeViewFactory, RealisingATableWritesOutNoNodeIdPerNode)
{
    RealisedTableFixture fixture;
    // Making the root's view models and views has already registered some, such as the heading's,
    // so the checks below compare differences and not totals.
    const qsizetype viewModelsBefore = fixture.rootViewModel->nodeViewModelCount();
    const qsizetype viewsBefore = fixture.rootView->nodeViewCount();
    // The counter is not tied to this fixture, so only its change between two readings says
    // anything about the calls in between.
    const qint64 written = mkNodeIdTextsWritten();
    createAndRegisterNodeViewModelSubtree(*fixture.rootViewModel, fixture.table,
                                          fixture.document->nodeMaterializer());
    createAndRegisterNodeViewSubtree(*fixture.rootView, fixture.table, fixture.callbacks);
    // Once more, as when a realised block is asked again: every view is found, none is made.
    createAndRegisterNodeViewSubtree(*fixture.rootView, fixture.table, fixture.callbacks);
    // Covers the view models, the views and the repeated call together: each must find its nodes
    // without turning an id into text, which for a large table would cost a string per node.
    EXPECT_EQ(mkNodeIdTextsWritten(), written);
    const MkNodeView::Ptr tableView = fixture.rootView->maybeGetNodeView(*fixture.table);
    ASSERT_TRUE(dynamic_cast<MkTableNodeView *>(tableView.get()));
    const qsizetype nodes = fixture.subtreeNodeCount(false);
    // The 20 item rows with their 60 cells make 80 nodes; the table itself takes the count past
    // that, and the header adds more.
    EXPECT_GT(nodes, 80);
    // Each cell holds some text, so with the runs included there must be more than 60 nodes on
    // top, over one for each cell of the item rows.
    EXPECT_GT(fixture.subtreeNodeCount(), nodes + 60);
    // One view model and one view for each node other than a text run. As the counts are exact,
    // they also show that the repeated call added no view.
    EXPECT_EQ(fixture.rootViewModel->nodeViewModelCount() - viewModelsBefore, nodes);
    EXPECT_EQ(fixture.rootView->nodeViewCount() - viewsBefore, nodes);

    // Read anew, so that the walk over the child views is judged apart from the making of them.
    const qint64 beforeWalk = mkNodeIdTextsWritten();
    const QList<MkNodeView::Ptr> rows = tableView->childViews();
    EXPECT_EQ(mkNodeIdTextsWritten(), beforeWalk);
    ASSERT_EQ(rows.size(), fixture.table->childCount());
    // Compares addresses: the view at each index must belong to the very node at that index, so
    // the order of the children is kept.
    for (qsizetype index = 0; index < rows.size(); ++index)
        EXPECT_EQ(&rows.at(index)->node(), fixture.table->children().at(index).get());
}

TEST(NodeViewFactory, AViewOfANodeWithoutViewModelFailsNamingTheNode)
{
    RealisedTableFixture fixture;
    // The view models of the table were never made.
    try {
        // The fixture only made the root's view models, so the first node to need one, the table,
        // has to stop the call.
        createAndRegisterNodeViewSubtree(*fixture.rootView, fixture.table, fixture.callbacks);
        // Reached only if nothing was thrown. FAIL also returns from the test, and the fixture's
        // destructor still disposes the root view.
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("No node view model found for node \"%1\".").arg(fixture.table->id()));
    }
    // The failed call must leave no view registered for the table, or a later call would find it
    // and take it for a finished one.
    EXPECT_FALSE(fixture.rootView->hasNodeView(*fixture.table));
}

TEST(NodeViewFactory, ChildViewsOfAViewWhoseChildHasNoneFailNamingTheChild)
{
    RealisedTableFixture fixture;
    // Here the view models exist for the whole subtree, so the error can only come from a view
    // that was not made.
    createAndRegisterNodeViewModelSubtree(*fixture.rootViewModel, fixture.table,
                                          fixture.document->nodeMaterializer());
    // Registers the view of the table alone, unlike the subtree call, so none of its rows has one.
    createAndRegisterNodeView(*fixture.rootView, fixture.table, fixture.callbacks);
    const MkNodeView::Ptr tableView = fixture.rootView->getNodeView(fixture.table->id());
    // The child views are looked up when asked for, not when the table's view is made, so the
    // error appears only here. It names the first child, as the lookup goes through the children
    // in order and stops at the first without a view.
    try {
        (void)tableView->childViews();
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("No node view found for node \"%1\".")
                                       .arg(fixture.table->children().first()->id()));
    }
}

} // namespace
