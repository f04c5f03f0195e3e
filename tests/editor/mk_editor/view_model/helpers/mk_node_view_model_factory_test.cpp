/*
 * Checks which view model class the factory makes for a node, and which view models exist after a
 * whole document is set up. The first test makes nodes one at a time and compares exact classes.
 * The others share a small tree with one section and one root-level paragraph: creating the root's
 * view models covers the section itself but not its contents, which need a separate subtree call.
 * A recording materializer shows which nodes were prepared and in what order, and node lookup is
 * shown to work without a view model.
 */
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"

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
#include "editor/mk_editor/document/model/mk_section_node.h"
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

#include <gtest/gtest.h>

#include <typeindex>

namespace {

// A rich-text block of a class the factory has no row for.
class OtherRichTextNode : public MkRichTextNode
{
public:
    // A fixed id and text are enough, as the test is about the node's class: it must fall back to
    // the general rich-text view model.
    OtherRichTextNode() : MkRichTextNode({}, QStringLiteral("other"), QStringLiteral("text")) {}
};

// One expectation of the factory. The node is built by a function, so it is created when its row
// is checked. The class is held as std::type_index because std::type_info itself cannot be copied.
struct FactoryRow
{
    const char *name;
    std::function<MkNode::Ptr()> makeNode;
    std::type_index viewModelClass;
};

TEST(NodeViewModelFactory, EachNodeClassGetsItsViewModelClass)
{
    // The row lambdas capture this by reference, so it has to outlive the table. Sharing one id is
    // harmless here, since these nodes never join a common tree.
    const QString id = QStringLiteral("n");
    // The mapping is not one to one. Text runs, links and reference links share the inline text
    // view model, while sections and raw markdown get the unknown one. A new node class with its
    // own view model needs a row here.
    const FactoryRow rows[] = {
        {"root", [&] { return MkDocumentRootNode::create({}, id); },
         typeid(MkDocumentRootNodeViewModel)},
        {"list", [&] { return std::make_shared<MkListNode>(id); }, typeid(MkListNodeViewModel)},
        {"quote", [&] { return std::make_shared<MkQuoteNode>(id); }, typeid(MkQuoteNodeViewModel)},
        {"list item", [&] { return std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, id, 0,
                                                                    QStringLiteral("x")); },
         typeid(MkListItemNodeViewModel)},
        {"table", [&] { return std::make_shared<MkTableNode>(id); }, typeid(MkTableNodeViewModel)},
        {"table row", [&] { return std::make_shared<MkTableRowNode>(id); },
         typeid(MkTableRowNodeViewModel)},
        {"table cell",
         [&] { return std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{}, id, QString()); },
         typeid(MkTableCellNodeViewModel)},
        {"toc", [&] { return std::make_shared<MkTocNode>(id); }, typeid(MkTocNodeViewModel)},
        {"rule", [&] { return std::make_shared<MkHorizontalRuleNode>(id); },
         typeid(MkHorizontalRuleNodeViewModel)},
        {"paragraph", [&] { return std::make_shared<MkParagraphNode>(id, QStringLiteral("x")); },
         typeid(MkParagraphNodeViewModel)},
        {"code fence",
         [&] { return std::make_shared<MkCodeFenceNode>(id, QStringLiteral("```")); },
         typeid(MkCodeFenceNodeViewModel)},
        {"other rich text", [] { return std::make_shared<OtherRichTextNode>(); },
         typeid(MkRichTextNodeViewModel)},
        {"code block",
         [&] { return std::make_shared<MkCodeBlockNode>(id, std::nullopt, QStringLiteral("x")); },
         typeid(MkCodeBlockNodeViewModel)},
        {"code body",
         [&] { return std::make_shared<MkCodeBodyNode>(QList<MkNode::Ptr>{}, id, QString()); },
         typeid(MkCodeBodyNodeViewModel)},
        {"text run", [&] { return std::make_shared<MkInlineTextNode>(id, QStringLiteral("x")); },
         typeid(MkInlineTextNodeViewModel)},
        {"reference link",
         [&] {
             return std::make_shared<MkInlineReferenceLinkNode>(id, QStringLiteral("x"),
                                                                QStringLiteral("r"));
         },
         typeid(MkInlineTextNodeViewModel)},
        {"link",
         [&] {
             return std::make_shared<MkInlineLinkNode>(id, QStringLiteral("x"), QStringLiteral("u"),
                                                       true);
         },
         typeid(MkInlineTextNodeViewModel)},
        {"media",
         [&] {
             return std::make_shared<MkInlineMediaNode>(id, QStringLiteral("a.mp3"), QString(),
                                                        std::nullopt, std::nullopt,
                                                        MkMediaKind::audio);
         },
         typeid(MkInlineMediaNodeViewModel)},
        {"image",
         [&] {
             return std::make_shared<MkInlineImageNode>(id, QStringLiteral("a.png"), QString(),
                                                        std::nullopt, std::nullopt);
         },
         typeid(MkInlineImageNodeViewModel)},
        {"math", [&] { return std::make_shared<MkInlineMathNode>(id, QStringLiteral("x")); },
         typeid(MkInlineMathNodeViewModel)},
        {"section", [&] { return std::make_shared<MkSectionNode>(id); },
         typeid(MkUnknownNodeViewModel)},
        {"raw markdown",
         [&] { return std::make_shared<MkRawMarkdownNode>(id, QStringLiteral("# hidden")); },
         typeid(MkUnknownNodeViewModel)},
    };
    for (const FactoryRow &row : rows) {
        const MkNode::Ptr node = row.makeNode();
        const MkNodeViewModel::Ptr viewModel = createNodeViewModel(node);
        // Stops the test on null, because the next line dereferences the pointer. The row name
        // tells which case failed.
        ASSERT_TRUE(viewModel) << row.name;
        // A plain reference lets typeid report the dynamic class of the object without evaluating
        // a smart pointer dereference inside typeid.
        const MkNodeViewModel &made = *viewModel;
        // The match is exact: a view model of a derived class would fail, which a dynamic_cast
        // check would let through.
        EXPECT_EQ(std::type_index(typeid(made)), row.viewModelClass) << row.name;
        // Compares pointers, so the view model must hold this very node and not a copy.
        EXPECT_EQ(viewModel->nodePtr(), node) << row.name;
        // Created, not registered.
        EXPECT_EQ(viewModel->rootNodeViewModel(), nullptr) << row.name;
    }
}

// Root: a section with two paragraphs, then a paragraph directly under the root.
class NodeViewModelTreeTest : public testing::Test
{
protected:
    // Builds the tree from the leaves up, as parents take their children at construction. Both
    // branches hold a paragraph with a run, so the tests can contrast a block inside a section
    // with one directly under the root.
    NodeViewModelTreeTest()
    {
        sectioned = std::make_shared<MkParagraphNode>(
            QStringLiteral("in-section"), QStringLiteral("a"),
            MkParagraphNode::Options{.children = {std::make_shared<MkInlineTextNode>(
                                         QStringLiteral("in-section-run"), QStringLiteral("a"))}});
        // The second paragraph has no run. It gives the section a later sibling, which makes the
        // visiting order visible.
        section = std::make_shared<MkSectionNode>(
            QStringLiteral("section"),
            QList<MkNode::Ptr>{sectioned, std::make_shared<MkParagraphNode>(
                                              QStringLiteral("in-section-2"), QStringLiteral("b"))});
        rootLevel = std::make_shared<MkParagraphNode>(
            QStringLiteral("root-level"), QStringLiteral("c"),
            MkParagraphNode::Options{.children = {std::make_shared<MkInlineTextNode>(
                                         QStringLiteral("root-level-run"), QStringLiteral("c"))}});
        documentRoot =
            MkDocumentRootNode::create({section, rootLevel}, QStringLiteral("document"));
    }

    // Makes a materializer that does no work beyond noting the node's id. It captures the fixture,
    // so it must not be called after the test has ended.
    MkDocument::NodeMaterializer countingMaterializer()
    {
        return [this](MkNode &node) { materialized.append(node.id()); };
    }

    std::shared_ptr<MkParagraphNode> sectioned;
    std::shared_ptr<MkSectionNode> section;
    std::shared_ptr<MkParagraphNode> rootLevel;
    std::shared_ptr<MkDocumentRootNode> documentRoot;
    // Ids in the order of the materializer calls. Repeated calls would show up as repeated
    // entries.
    QStringList materialized;
};

TEST_F(NodeViewModelTreeTest, SectionsGetOnlyTheirOwnViewModelAndRootBlocksTheirSubtree)
{
    // Document scope and the remaining argument are left at their defaults, so nothing but the
    // tree decides what gets registered.
    const auto root = createNodeViewModels(documentRoot, countingMaterializer(), {}, {});

    // Reads the registered ids afresh at each call, which allows a comparison before and after the
    // lookup of the run.
    const auto registered = [&] {
        QStringList ids;
        for (const auto &viewModel : root->nodeViewModels()) {
            ids.append(viewModel->nodeId());
        }
        return ids;
    };
    // The run's view model is made when it is first looked up.
    EXPECT_EQ(registered(), (QStringList{QStringLiteral("document"), QStringLiteral("section"),
                                         QStringLiteral("root-level")}));
    // Although the run is missing from the list above, it counts as present: asking for it by id
    // is enough to have it made.
    EXPECT_TRUE(root->hasNodeViewModel(QStringLiteral("root-level-run")));
    // Compares addresses, so the view model made on demand must refer to the node in the tree.
    EXPECT_EQ(&root->getNodeViewModel(QStringLiteral("root-level-run"))->node(),
              rootLevel->childAt(0).get());
    // The run is now listed, added at the end. The paragraphs inside the section are still absent.
    EXPECT_EQ(registered(), (QStringList{QStringLiteral("document"), QStringLiteral("section"),
                                         QStringLiteral("root-level"),
                                         QStringLiteral("root-level-run")}));
    // The root-level paragraph and its run were materialized, parent first. The section and its
    // contents were not, even though the section has a view model.
    EXPECT_EQ(materialized,
              (QStringList{QStringLiteral("root-level"), QStringLiteral("root-level-run")}));
    // The root view model is its own root, and registered view models point to it. A view model
    // that was created but not registered has null here.
    EXPECT_EQ(root->rootNodeViewModel(), root.get());
    EXPECT_EQ(root->getNodeViewModel(QStringLiteral("section"))->rootNodeViewModel(), root.get());
    const MkNodeViewModel &section = *root->getNodeViewModel(QStringLiteral("section"));
    EXPECT_EQ(std::type_index(typeid(section)), std::type_index(typeid(MkUnknownNodeViewModel)));
}

TEST_F(NodeViewModelTreeTest, RealisingASubtreeKeepsExistingViewModels)
{
    // No materializer is passed, so the ids recorded later come from the subtree call alone.
    const auto root = createNodeViewModels(documentRoot, {}, {}, {});
    // Registers one paragraph ahead of its section, to have an existing view model that the
    // subtree call will meet.
    createAndRegisterNodeViewModel(*root, sectioned);
    const MkNodeViewModel::Ptr first = root->getNodeViewModel(sectioned->id());

    // Walks the section and creates what is missing beneath it.
    createAndRegisterNodeViewModelSubtree(*root, section, countingMaterializer());

    // The same object must remain. Replacing it would leave anyone who holds the earlier pointer
    // with a view model that is no longer registered.
    EXPECT_EQ(root->getNodeViewModel(sectioned->id()), first);
    EXPECT_TRUE(root->hasNodeViewModel(QStringLiteral("in-section-run")));
    EXPECT_TRUE(root->hasNodeViewModel(QStringLiteral("in-section-2")));
    // The order is depth first with parents before children: the run of the first paragraph comes
    // before the second paragraph. "in-section" is listed too, so an existing view model does not
    // keep its node from being materialized.
    EXPECT_EQ(materialized, (QStringList{QStringLiteral("section"), QStringLiteral("in-section"),
                                         QStringLiteral("in-section-run"),
                                         QStringLiteral("in-section-2")}));
}

TEST_F(NodeViewModelTreeTest, ScopeIsStoredButNotConsultedForRootBlocks)
{
    // The scope names the root-level paragraph, which must get its view model all the same.
    const MkDocumentScope scope({QStringLiteral("root-level")});
    const auto root = createNodeViewModels(documentRoot, {}, {}, scope);
    EXPECT_TRUE(root->hasNodeViewModel(QStringLiteral("root-level")));
    // Compares by value: the root view model hands back a scope equal to the one passed in.
    EXPECT_EQ(root->scope(), scope);
}

TEST_F(NodeViewModelTreeTest, NodeByIdFindsLiveNodesOfTheAskedClassOnly)
{
    const auto root = createNodeViewModels(documentRoot, {}, {}, {});
    // The result is the tree's own node, already cast to the requested class.
    EXPECT_EQ(nodeById<MkParagraphNode>(*root, QStringLiteral("in-section")), sectioned);
    // Found without a view model: the lookup goes by the document's id map.
    EXPECT_FALSE(root->hasNodeViewModel(QStringLiteral("in-section")));
    // The id exists but belongs to a paragraph, so asking for a table gives null, just as an
    // unknown id does below.
    EXPECT_FALSE(nodeById<MkTableNode>(*root, QStringLiteral("in-section")));
    EXPECT_FALSE(nodeById<MkParagraphNode>(*root, QStringLiteral("missing")));
}

} // namespace
