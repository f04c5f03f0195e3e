/*
 * Checks the state a document's root view model holds for the whole document: caret and selection,
 * the registry of node view models, the inline nodes shown as raw Markdown, the visible scope,
 * spelling ranges, search matches and open media controls. Tests load Markdown or build a tree,
 * change the state through the root and read back what follows from it. The caret drives much of
 * this: the previous caret, the caret-active node and the render-active ids all depend on it, and
 * the editable flag switches the render-active sets off.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "foundation/mk_exceptions.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/mk_view_model_test_tree.h"
#include "mk_node_view_model_test_support.h"

#include <gtest/gtest.h>

namespace {

// A position in content space, which leaves Markdown signs out of the count.
// DocumentPosition::inlineMarkdown() counts them, so the same number can mean another place.
DocumentPosition contentAt(const MkNode::Ptr &node, qsizetype offset)
{
    return DocumentPosition(node, TextNodePosition(offset));
}

// Returns a set, so comparisons made with it ignore order.
QSet<QString> idsOf(const QList<MkNode::Ptr> &nodes)
{
    QSet<QString> ids;
    for (const auto &node : nodes) {
        ids.insert(node->id());
    }
    return ids;
}

TEST(DocumentRootNodeViewModelCaret, SettingTheSameCaretTwiceKeepsThePreviousCaret)
{
    MkNodeViewModelTestDocument note(QStringLiteral("first\n\nsecond"));
    const auto first = note.topBlocks().at(0);
    const auto second = note.topBlocks().at(1);
    note.root->setCaretPosition(contentAt(first, 1));
    note.root->setCaretPosition(contentAt(second, 2));
    // Equals the current caret and must change nothing. Were it treated as a move, the previous
    // caret would become the second block and the first would be lost.
    note.root->setCaretPosition(contentAt(second, 2));

    ASSERT_TRUE(note.root->previousCaretPosition());
    EXPECT_EQ(note.root->previousCaretPosition()->node(), first);
    EXPECT_EQ(note.root->caretPosition()->offset(), 2);
    // Setting a caret also gives a selection, with both ends at the same place.
    ASSERT_TRUE(note.root->selection());
    EXPECT_TRUE(note.root->selection()->isCollapsed());

    note.root->setCaretPosition(std::nullopt);
    EXPECT_FALSE(note.root->caretPosition());
    EXPECT_FALSE(note.root->selection());
    // Clearing the caret counts as a change, unlike setting it twice, so the last caret becomes
    // the previous one.
    EXPECT_EQ(note.root->previousCaretPosition()->node(), second);
}

TEST(DocumentRootNodeViewModelCaret, PositionsAreEqualOnlyWithTheSameNodePath)
{
    const auto paragraph = mkTestParagraph(QStringLiteral("p"));
    // A position keeps the node path from the time it was made. This one is made before the
    // paragraph has a root, so its path differs from that of the same place in the tree.
    const DocumentPosition detached = contentAt(paragraph, 1);
    const auto root = MkDocumentRootNode::create({paragraph}, QStringLiteral("root"));
    const DocumentPosition attached = contentAt(paragraph, 1);
    ASSERT_NE(detached.nodePath(), attached.nodePath());

    EXPECT_FALSE(mkSamePosition(detached, attached));
    EXPECT_TRUE(mkSamePosition(attached, contentAt(paragraph, 1)));
    // Node, path and offset are the same here; the offset counts in Markdown instead of content.
    EXPECT_FALSE(mkSamePosition(attached, DocumentPosition::inlineMarkdown(paragraph, 1)));
    // Differs in its affinity alone, which is enough to make the positions unequal.
    EXPECT_FALSE(mkSamePosition(attached, DocumentPosition(paragraph, TextNodePosition(1),
                                                           MkPositionAffinity::upstream)));

    MkDocumentRootNodeViewModel viewModel(root);
    viewModel.setCaretPosition(detached);
    viewModel.setCaretPosition(attached);
    // Not equal, so the caret changed and the detached one became the previous caret.
    ASSERT_TRUE(viewModel.previousCaretPosition());
    EXPECT_EQ(viewModel.previousCaretPosition()->nodePath(), detached.nodePath());
}

TEST(DocumentRootNodeViewModelRegistry, AnEvictedParagraphHasNoViewModel)
{
    MkNodeViewModelTestDocument note(QStringLiteral("one **two**"));
    const auto paragraph = note.topBlocks().at(0);
    const auto viewModel = note.root->getNodeViewModel(paragraph->id());
    // The plain run "one " and the bold run.
    ASSERT_EQ(viewModel->childViewModels().size(), 2);

    note.root->unregisterNodeViewModel(paragraph->id());

    EXPECT_FALSE(note.root->hasNodeViewModel(paragraph->id()));
    EXPECT_FALSE(note.root->maybeGetNodeViewModel(paragraph->id()));
    // The paragraph is still part of the document, but this lookup goes by the registry and finds
    // nothing.
    EXPECT_FALSE(note.root->tryGetNodeById(paragraph->id()));
    try {
        note.root->getNodeViewModel(paragraph->id());
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("No node view model found for node \"%1\".").arg(paragraph->id()));
    }
    // Unregistering does not dispose.
    EXPECT_EQ(viewModel->rootNodeViewModel(), note.root.get());

    // The run's own entry has to go too. Otherwise the lookups below would find it and say nothing
    // about making one on demand.
    note.root->unregisterNodeViewModel(paragraph->childAt(0)->id());
    EXPECT_THROW(note.root->getNodeViewModel(paragraph->id()), MkStateException);
    // Without its block's view model, a text run gets none made on demand.
    EXPECT_FALSE(note.root->maybeGetNodeViewModel(paragraph->childAt(0)->id()));
    EXPECT_THROW(viewModel->childViewModels(), MkStateException);
    // The same object is registered again, not a new one, so the paragraph has its former view
    // model back.
    note.root->registerNodeViewModel(viewModel);
    // With it again, the run's is made again when asked.
    const QList<MkNodeViewModel::Ptr> children = viewModel->childViewModels();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(&children.at(0)->node(), paragraph->childAt(0).get());
    EXPECT_EQ(children.at(0)->rootNodeViewModel(), note.root.get());
}

TEST(DocumentRootNodeViewModelRegistry, NodesAndTheirIdsFindTheSameEntriesForEitherKindOfId)
{
    // One id is a plain word and the other comes from createNodeId(). The registry has to treat
    // both alike, whether asked with the node or with its id.
    const auto named = mkTestParagraph(QStringLiteral("named"));
    const auto numbered = mkTestParagraph(createNodeId());
    const auto root = MkDocumentRootNode::create({named, numbered}, QStringLiteral("root"));
    MkDocumentRootNodeViewModel viewModel(root);
    const MkNodeViewModel::Ptr first = createNodeViewModel(named);
    const MkNodeViewModel::Ptr second = createNodeViewModel(numbered);
    viewModel.registerNodeViewModel(first);
    viewModel.registerNodeViewModel(second);

    for (const MkNode::Ptr &node : {MkNode::Ptr(named), MkNode::Ptr(numbered)}) {
        EXPECT_TRUE(viewModel.hasNodeViewModel(*node)) << node->id().toStdString();
        EXPECT_EQ(viewModel.maybeGetNodeViewModel(*node),
                  viewModel.maybeGetNodeViewModel(node->id()));
    }
    // One entry is removed by node and the other by id. Each is then looked up the other way
    // round, so both ways must reach the same entry.
    viewModel.unregisterNodeViewModel(*named);
    viewModel.unregisterNodeViewModel(numbered->id());

    EXPECT_FALSE(viewModel.hasNodeViewModel(QStringLiteral("named")));
    EXPECT_FALSE(viewModel.hasNodeViewModel(*numbered));
    // The ordered list has to drop the entries as well, not just the lookup by id.
    for (const MkNodeViewModel::Ptr &each : viewModel.nodeViewModels()) {
        EXPECT_NE(each, first);
        EXPECT_NE(each, second);
    }
}

TEST(DocumentRootNodeViewModelRegistry, ReRegisteringKeepsTheFirstPlaceAndTheRootDoesNotOwnItself)
{
    MkNodeViewModelTestDocument note(QStringLiteral("one"));
    const QList<MkNodeViewModel::Ptr> before = note.root->nodeViewModels();
    ASSERT_GE(before.size(), 2);
    EXPECT_EQ(before.first().get(), note.root.get());
    // Only the test's handle owns the root: its own entry is an alias.
    EXPECT_EQ(note.root.use_count(), 1);

    // A second view model for a node that already has one. It must take over the old one's place
    // at index 1 and not be added at the end, so the size stays the same.
    const MkNodeViewModel::Ptr replacement = createNodeViewModel(before.at(1)->nodePtr());
    note.root->registerNodeViewModel(replacement);
    const QList<MkNodeViewModel::Ptr> after = note.root->nodeViewModels();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at(1), replacement);

    // A weak pointer can tell whether the root is really gone. If the registry owned the root's
    // own entry, the root would keep itself alive after the reset.
    std::weak_ptr<MkDocumentRootNodeViewModel> weakRoot = note.root;
    note.root.reset();
    EXPECT_TRUE(weakRoot.expired());
}

// Loads a note and works on its first block. Each test calls load() before anything else, since
// both members are empty until then.
class RenderActiveTest : public testing::Test
{
protected:
    void load(const QString &markdown)
    {
        note = std::make_unique<MkNodeViewModelTestDocument>(markdown);
        paragraph = note->topBlocks().at(0);
    }

    // Children count inline nodes, plain runs included: in "plain **bold**" the bold run is child
    // 1.
    MkNode::Ptr child(qsizetype index) const { return paragraph->childAt(index); }
    QSet<QString> ids(std::initializer_list<MkNode::Ptr> nodes) const
    {
        QSet<QString> result;
        for (const auto &node : nodes) {
            result.insert(node->id());
        }
        return result;
    }

    std::unique_ptr<MkNodeViewModelTestDocument> note;
    MkNode::Ptr paragraph;
};

TEST_F(RenderActiveTest, ACaretAtTheEndOfALinkFollowedByAnotherActivatesBoth)
{
    // "[a](x)" is 6 characters long, so Markdown offset 6 is both the end of the first link and
    // the start of the second.
    load(QStringLiteral("[a](x)[b](y) z"));
    ASSERT_EQ(child(0)->nodeKind(), MkNodeKind::InlineLink);
    ASSERT_EQ(child(1)->nodeKind(), MkNodeKind::InlineLink);

    // A Markdown caret in the block at the end of the first link resolves into it.
    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(paragraph, 6));
    EXPECT_EQ(note->root->caretActiveNode(), child(0));
    EXPECT_EQ(note->root->renderActiveNodeIds(), ids({child(0), child(1)}));
    EXPECT_TRUE(note->root->isNodeCaretActive(child(0)->id()));
    // The caret belongs to one node, the first link. The second is merely touched by it, which
    // makes it render-active but not caret-active.
    EXPECT_FALSE(note->root->isNodeCaretActive(child(1)->id()));
    EXPECT_TRUE(note->root->isNodeRenderActive(child(1)->id()));
}

TEST_F(RenderActiveTest, AReadOnlyDocumentActivatesNothing)
{
    load(QStringLiteral("[a](x)[b](y) z"));
    note->root->setEditable(false);
    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(paragraph, 6));
    // Pinned on top of the caret, so that both sources of render-active nodes are present and the
    // editable flag has to override each of them.
    note->root->setDragRenderActivePinnedNodeIds({child(1)->id()});
    EXPECT_TRUE(note->root->renderActiveNodeIds().isEmpty());
    EXPECT_TRUE(note->root->selectionRenderActiveNodeIds().isEmpty());
    EXPECT_TRUE(note->root->effectiveRenderActiveNodeIds().isEmpty());
    // The caret-active node does not depend on editing.
    EXPECT_EQ(note->root->caretActiveNode(), child(0));
}

TEST_F(RenderActiveTest, ACaretInAPlainRunActivatesOnlyARawNeighbour)
{
    // The plain run "plain " has 6 characters, which puts offset 6 at its end and at the start of
    // the bold run.
    load(QStringLiteral("plain **bold**"));
    // A content caret in a plain run stays in the block, which is no inline node.
    note->root->setCaretPosition(contentAt(paragraph, 2));
    EXPECT_FALSE(note->root->caretActiveNode());
    EXPECT_TRUE(note->root->renderActiveNodeIds().isEmpty());

    // At the end of the plain run the bold run beside it turns raw.
    note->root->setCaretPosition(DocumentPosition::inlineMarkdown(paragraph, 6));
    // The plain run is touched as well but is not in the set.
    EXPECT_EQ(note->root->renderActiveNodeIds(), ids({child(1)}));
}

TEST_F(RenderActiveTest, ASelectionEndInsideAHeadingMarkerAddsNothingForThatEnd)
{
    // The prefix covers 0 to 3, the link 3 to 9, " and " 9 to 14 and the bold run 14 to 19. Offset
    // 16 is therefore inside the bold run.
    load(QStringLiteral("## [a](x) and **b**"));
    ASSERT_EQ(child(0)->nodeKind(), MkNodeKind::InlineLink);
    const MkNode::Ptr bold = child(2);
    // Base inside "## ", extent inside the bold run's Markdown.
    note->root->setSelection(DocumentSelection(DocumentPosition::inlineMarkdown(paragraph, 1),
                                               DocumentPosition::inlineMarkdown(paragraph, 16)));
    // The link lies wholly inside the selection and is still left out: what counts is the nodes at
    // the two ends, not those in between.
    EXPECT_EQ(note->root->selectionRenderActiveNodeIds(), ids({bold}));

    // An end at the start of the inline Markdown touches the link.
    note->root->setSelection(DocumentSelection(DocumentPosition::inlineMarkdown(paragraph, 3),
                                               DocumentPosition::inlineMarkdown(paragraph, 16)));
    // Offset 3 is 3 - 3 = 0 in the inline Markdown, the start of the link.
    EXPECT_EQ(note->root->selectionRenderActiveNodeIds(), ids({child(0), bold}));
    // The caret of a non-collapsed selection is not resolved: the block is no inline node.
    EXPECT_FALSE(note->root->caretActiveNode());
    EXPECT_TRUE(note->root->renderActiveNodeIds().isEmpty());
    // Combines the ids from the caret with those from the selection. The first set is empty here,
    // so the second remains.
    EXPECT_EQ(note->root->effectiveRenderActiveNodeIds(), ids({child(0), bold}));
}

TEST_F(RenderActiveTest, ContentSpaceSelectionEndsCountNothing)
{
    load(QStringLiteral("**a** b"));
    // The content is "a b", so 0 to 3 covers all of it, the bold run included. Ends given in
    // content space still make no node raw.
    note->root->setSelection(DocumentSelection(contentAt(paragraph, 0), contentAt(paragraph, 3)));
    EXPECT_TRUE(note->root->selectionRenderActiveNodeIds().isEmpty());
}

TEST_F(RenderActiveTest, DragPinnedIdsAndATransientSelectionCountWithoutASelection)
{
    load(QStringLiteral("**a** b [c](d)"));
    // With neither caret nor selection, the ids found below can only come from the pins and the
    // transient selection.
    note->root->setCaretPosition(std::nullopt);
    note->root->setDragRenderActivePinnedNodeIds({child(0)->id()});
    EXPECT_EQ(note->root->selectionRenderActiveNodeIds(), ids({child(0)}));
    EXPECT_EQ(note->root->effectiveRenderActiveNodeIds(), ids({child(0)}));

    // Both ends are given in the link's own Markdown, so they touch no other run.
    note->root->setTransientRenderActiveSelection(
        DocumentSelection(DocumentPosition::inlineMarkdown(child(2), 1),
                          DocumentPosition::inlineMarkdown(child(2), 2)));
    // The pinned id stays in the set next to the link's: the two sources add up and do not replace
    // each other.
    EXPECT_EQ(note->root->selectionRenderActiveNodeIds(), ids({child(0), child(2)}));
}

TEST(DocumentRootNodeViewModelScope, HiddenFirstAndLastBlocksAreSkipped)
{
    MkNodeViewModelTestDocument probe(QStringLiteral("one\n\ntwo\n\nthree\n\nfour"));
    const QList<MkNode::Ptr> blocks = probe.topBlocks();
    ASSERT_EQ(blocks.size(), 4);
    // The scope takes the ids of the blocks to hide, here the first and the last of four.
    const MkDocumentScope scope({blocks.first()->id(), blocks.last()->id()});
    // A second root view model over the same document root, so the scope applies to this one and
    // not to the probe's.
    MkDocumentRootNodeViewModel root(probe.document->root(), scope);

    EXPECT_EQ(idsOf(root.scopedRootNodes()), idsOf({blocks.at(1), blocks.at(2)}));
    EXPECT_EQ(root.nextScopedTextNode(*blocks.at(1)), blocks.at(2));
    // Only hidden blocks follow the last visible one.
    EXPECT_FALSE(root.nextScopedTextNode(*blocks.at(2)));
    // The one block before "two" is hidden, so there is no earlier text node to go to.
    EXPECT_FALSE(root.previousScopedTextNode(*blocks.at(1)));
    EXPECT_EQ(root.previousScopedTextNode(*blocks.at(2)), blocks.at(1));
    EXPECT_FALSE(root.isNodeInScope(*blocks.first()));
    EXPECT_TRUE(root.isPositionInScope(contentAt(blocks.at(1), 0)));
    // One end in a hidden block is enough to put the whole selection out of scope.
    EXPECT_FALSE(root.isSelectionInScope(
        DocumentSelection(contentAt(blocks.at(1), 0), contentAt(blocks.last(), 0))));
}

TEST(DocumentRootNodeViewModelScope, TheCaretPathTellsWhichNodesItIsWithin)
{
    MkNodeViewModelTestDocument note(QStringLiteral("one **two**"));
    const auto paragraph = note.topBlocks().at(0);
    // No caret has been set yet, so no node contains it.
    EXPECT_FALSE(note.root->isNodeWithin(paragraph->id()));
    note.root->setCaretPosition(DocumentPosition::inlineMarkdown(paragraph->childAt(1), 2));
    EXPECT_TRUE(note.root->isNodeWithin(paragraph->id()));
    // The path runs from the document root down to the caret's node, so every ancestor counts as
    // containing it, while the sibling run checked below does not.
    EXPECT_TRUE(note.root->isNodeWithin(note.document->root()->id()));
    EXPECT_FALSE(note.root->isNodeWithin(paragraph->childAt(0)->id()));
}

TEST(DocumentRootNodeViewModelSpelling, IgnoringAWordRemovesItInEveryCase)
{
    MkNodeViewModelTestDocument note(QStringLiteral("teh cat\n\nTEH dog\n\nTeh teh end"));
    const QList<MkNode::Ptr> blocks = note.topBlocks();
    // A range is made here from offsets and an empty list, without the word, so ignoring a word
    // has to compare it with the text of the block.
    const auto range = [](qsizetype start, qsizetype end) {
        return MkSpellCheckRange(DocumentTextRange(start, end), QStringList{});
    };
    // Marks "teh" at 0 to 3 and "cat" at 4 to 7.
    note.root->setSpellCheckRangesForNode(blocks.at(0)->id(), {range(0, 3), range(4, 7)});
    note.root->setSpellCheckRangesForNode(blocks.at(1)->id(), {range(0, 3)});
    note.root->setSpellCheckRangesForNode(blocks.at(2)->id(), {range(0, 3), range(4, 7)});

    note.root->ignoreSpellCheckWord(QStringLiteral("Teh"));

    // Only "cat" is left in the first block, and it keeps its start at 4.
    ASSERT_EQ(note.root->spellCheckRangesForNode(blocks.at(0)->id()).size(), 1);
    EXPECT_EQ(note.root->spellCheckRangesForNode(blocks.at(0)->id()).at(0).range().contentStart(),
              4);
    EXPECT_TRUE(note.root->spellCheckRangesForNode(blocks.at(1)->id()).isEmpty());
    EXPECT_TRUE(note.root->spellCheckRangesForNode(blocks.at(2)->id()).isEmpty());
    // A block that has lost its last range must not be listed as having any.
    EXPECT_FALSE(note.root->spellCheckedNodeIds().contains(blocks.at(1)->id()));
    EXPECT_TRUE(note.root->isSpellCheckWordIgnored(QStringLiteral("tEH")));
    // The word was passed as "Teh" and is kept in lower case, so one entry covers every spelling
    // by case.
    EXPECT_EQ(note.root->ignoredSpellCheckWords(), QSet<QString>{QStringLiteral("teh")});

    // Setting an empty list removes the block's entry, which leaves no block with ranges.
    note.root->setSpellCheckRangesForNode(blocks.at(0)->id(), {});
    EXPECT_TRUE(note.root->spellCheckedNodeIds().isEmpty());
}

TEST(DocumentRootNodeViewModelSearch, MatchesAndQueryAreStoredAndCleared)
{
    MkNodeViewModelTestDocument note(QStringLiteral("cat cat\n\ndog cat"));
    const QList<MkNode::Ptr> blocks = note.topBlocks();
    const QList<MkSearchMatch> matches{
        MkSearchMatch(blocks.at(0), {}, DocumentTextRange(0, 3)),
        MkSearchMatch(blocks.at(0), {}, DocumentTextRange(4, 7)),
        MkSearchMatch(blocks.at(1), {}, DocumentTextRange(4, 7)),
    };
    // Position 2 is the third match, in the second block. The first of the two flags is the one
    // caseSensitive() reads back.
    note.root->setSearchMatches(QStringLiteral("cat"), true, false, matches, 2);
    EXPECT_TRUE(note.root->hasSearchQuery());
    EXPECT_TRUE(note.root->caseSensitive());
    EXPECT_EQ(note.root->searchMatchCount(), 3);
    EXPECT_EQ(note.root->activeSearchMatchIndex(), 2);
    EXPECT_EQ(note.root->activeSearchTopBlockId(), blocks.at(1)->id());
    EXPECT_EQ(note.root->searchRangesForNode(blocks.at(0)->id()).size(), 2);
    note.root->setActiveSearchMatchIndex(0);
    // Position 0 is in the first block, so the active block's id follows the index without the
    // matches being set again.
    EXPECT_EQ(note.root->activeSearchTopBlockId(), blocks.at(0)->id());

    // Clears the query and the case flag together with the matches, so nothing of the old search
    // carries over into the next one.
    note.root->clearSearchMatches();
    EXPECT_FALSE(note.root->hasSearchQuery());
    EXPECT_FALSE(note.root->caseSensitive());
    EXPECT_EQ(note.root->searchMatchCount(), 0);
    EXPECT_TRUE(note.root->createSearchMatchSnapshot().isEmpty());
}

TEST(DocumentRootNodeViewModelMedia, OpeningTheOpenControlsAgainClosesThem)
{
    MkNodeViewModelTestDocument note(QStringLiteral("x"));
    note.root->toggleOpenMediaControlsNodeId(QStringLiteral("a"));
    EXPECT_EQ(note.root->openMediaControlsNodeId(), QStringLiteral("a"));
    // Another id replaces the open one directly; only the id that is already open is closed by a
    // toggle.
    note.root->toggleOpenMediaControlsNodeId(QStringLiteral("b"));
    EXPECT_EQ(note.root->openMediaControlsNodeId(), QStringLiteral("b"));
    note.root->toggleOpenMediaControlsNodeId(QStringLiteral("b"));
    EXPECT_FALSE(note.root->openMediaControlsNodeId());
}

} // namespace
