/*
 * Tests the document view model as the layer between a document tree and its editor: where the
 * caret lands on opening, how positions are normalised, which nodes have view models and when
 * listeners are notified. In the change set tests the tree is edited first, the collected changes
 * are applied, and the view models must then follow. Sections have view models from the start,
 * while the blocks inside them wait until they are realised. Positions come in two spaces, content
 * offsets without markup and markdown offsets with it, and several tests turn on the difference.
 */
#include "editor/mk_editor/view_model/mk_document_view_model_test_fixture.h"

#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_test_support.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ---- construction ----

TEST_F(DocumentViewModelTest, HeadingOnlyNoteCaretsAtTheEndAndNormalisesItsStart)
{
    open(QStringLiteral("# a"));
    const auto heading = std::dynamic_pointer_cast<MkParagraphNode>(topBlocks().at(0));
    ASSERT_TRUE(heading);
    const auto caret = root().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), heading);
    // The content is just "a", so its end is content offset 1; in markdown the same place would be
    // offset 3.
    EXPECT_EQ(caret->offset(), 1);
    EXPECT_EQ(caret->offsetSpace(), OffsetSpace::content);

    ASSERT_TRUE(heading->hasChildren());
    // The caret is set on the run inside the heading but stored on the heading itself. The start
    // of the run lies behind the marker and its space, so offset 0 becomes markdown offset 2.
    viewModel->moveCaretToPosition(DocumentPosition(heading->childAt(0), TextNodePosition(0)));
    const auto moved = root().caretPosition();
    EXPECT_EQ(moved->node(), heading);
    EXPECT_EQ(moved->offset(), 2);
    EXPECT_EQ(moved->offsetSpace(), OffsetSpace::markdown);
}

TEST_F(DocumentViewModelTest, RuleOnlyNoteGetsAnEmptyParagraphWithoutHistoryOrChanges)
{
    // The rule offers no text for a caret, so opening the note adds a paragraph behind it.
    open(QStringLiteral("---"));
    const QList<MkNode::Ptr> blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks.at(0)->nodeKind(), MkNodeKind::HorizontalRule);
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(blocks.at(1));
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(paragraph->text().isEmpty());
    EXPECT_EQ(root().caretPosition()->node(), paragraph);
    // The added paragraph belongs to opening and not to an edit. It must leave neither an undo
    // step nor a pending change, or an untouched note would look modified.
    EXPECT_TRUE(document->history().undoStack().isEmpty());
    EXPECT_FALSE(document->root()->takeChanges().hasChanges());
}

TEST_F(DocumentViewModelTest, HiddenTextBlocksDoNotCountAndTheParagraphStaysInTheWindow)
{
    // The scope needs the id of a block, which exists only once the markdown has been read, so
    // document and view model are built here in two steps.
    document = MkDocument::fromMarkdown(QStringLiteral("hidden\n\n---"), std::nullopt);
    const QList<MkNode::Ptr> before = topBlocks();
    ASSERT_EQ(before.size(), 2);
    viewModel = std::make_unique<MkDocumentViewModel>(
        nullptr, *document, MkDocumentScope({before.at(0)->id()}), fakeChecker(service, control));
    const QList<MkNode::Ptr> after = topBlocks();
    ASSERT_EQ(after.size(), 3);
    // The first block has text but is hidden, so the caret cannot go there and a third block is
    // added for it.
    EXPECT_EQ(root().caretPosition()->node(), after.at(2));
    // A scope lists the ids that are hidden, so a block created later is included without any
    // change to the scope.
    EXPECT_TRUE(viewModel->scope().includes(*after.at(2)));
}

TEST_F(DocumentViewModelTest, LazyNoteMaterialisesOnlyTheFirstTextBlock)
{
    QStringList paragraphs;
    for (int i = 0; i < 10000; ++i) {
        paragraphs.append(QStringLiteral("paragraph number %1 with *some* text").arg(i));
    }
    // Opening must not parse the inline markup of every block, or the cost would grow with the
    // length of the note. Only the block that takes the caret is parsed.
    open(paragraphs.join(QStringLiteral("\n\n")));
    const QList<MkNode::Ptr> blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 10000);
    int materialised = 0;
    for (const MkNode::Ptr &block : blocks) {
        // A block without lazy markdown has nothing left to parse, so it counts as materialised
        // too.
        const MkLazyMarkdownBlock *lazy = block->lazyMarkdownBlock();
        if (!lazy || lazy->isMarkdownParsed()) {
            ++materialised;
        }
    }
    EXPECT_EQ(materialised, 1);
    EXPECT_TRUE(blocks.at(0)->lazyMarkdownBlock()->isMarkdownParsed());
}

// ---- normalisation ----

TEST_F(DocumentViewModelTest, ContentCaretsAreClampedMarkdownCaretsAreNot)
{
    open(QStringLiteral("0123456789"));
    const MkNode::Ptr paragraph = topBlocks().at(0);
    // The text has 10 characters, so content offset 99 is stored as 10.
    viewModel->moveCaretToPosition(DocumentPosition(paragraph, TextNodePosition(99)));
    EXPECT_EQ(root().caretPosition()->offset(), 10);
    // On a paragraph a markdown offset is stored as given, even beyond the end, so code that reads
    // such a caret cannot take it for a valid index.
    viewModel->moveCaretToPosition(DocumentPosition::inlineMarkdown(paragraph, 99));
    EXPECT_EQ(root().caretPosition()->offset(), 99);
    EXPECT_EQ(root().caretPosition()->offsetSpace(), OffsetSpace::markdown);
}

TEST_F(DocumentViewModelTest, CaretOnAParsedCodeBlockLandsInItsBody)
{
    open(QStringLiteral("text\n\n```\ncode\n```"));
    const auto code = std::dynamic_pointer_cast<MkCodeBlockNode>(topBlocks().at(1));
    ASSERT_TRUE(code);
    // The body that receives the caret is the middle one of the three children, which are there
    // once the block is parsed.
    document->ensureNodeMaterialized(*code);
    ASSERT_EQ(code->childCount(), 3);
    // The position names the block, but the caret is moved to the body, and offset 50 is limited
    // to the four characters of "code".
    viewModel->moveCaretToPosition(DocumentPosition(code, TextNodePosition(50)));
    const auto caret = root().caretPosition();
    ASSERT_TRUE(caret.has_value());
    EXPECT_EQ(caret->node(), code->childAt(1));
    EXPECT_EQ(caret->offset(), 4);
    EXPECT_EQ(caret->offsetSpace(), OffsetSpace::content);
}

TEST_F(DocumentViewModelTest, MarkdownCaretOnAnUnparsedCodeBlockIsClampedToItsMarkdown)
{
    open(QStringLiteral("text\n\n```\ncode\n```"));
    const auto code = std::dynamic_pointer_cast<MkCodeBlockNode>(topBlocks().at(1));
    ASSERT_TRUE(code);
    ASSERT_FALSE(code->isMarkdownParsed());
    const qsizetype length = code->markdownLength();
    // Unlike on a paragraph, a markdown offset beyond the end is clamped here, from length + 40 to
    // length. The caret also stays on the block itself and is not sent to a body.
    viewModel->moveCaretToPosition(DocumentPosition::inlineMarkdown(code, length + 40));
    const auto caret = root().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), code);
    EXPECT_EQ(caret->offset(), length);
    EXPECT_EQ(caret->offsetSpace(), OffsetSpace::markdown);
    // Placing the caret must not parse the block as a side effect.
    EXPECT_FALSE(code->isMarkdownParsed());
}

TEST_F(DocumentViewModelTest, SelectionsAreStoredInMarkdownSpace)
{
    open(QStringLiteral("# head **bold** tail"));
    const MkNode::Ptr heading = topBlocks().at(0);
    // Content offset 9 is the end of "head bold". In markdown the heading marker, its space and
    // the two opening asterisks come before that place, so the stored offset is at least 13.
    viewModel->moveSelectionToPosition(DocumentPosition(heading, TextNodePosition(0)),
                                       DocumentPosition(heading, TextNodePosition(9)));
    const auto selection = root().selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->base().offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(selection->extent().offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(selection->base().offset(), heading->contentOffsetToMarkdownOffset(0));
    EXPECT_EQ(selection->extent().offset(), heading->contentOffsetToMarkdownOffset(9));
    // Catches a conversion that changes only the label of the space and keeps the number.
    EXPECT_NE(selection->extent().offset(), 9);
}

TEST_F(DocumentViewModelTest, CancelSelectionCollapsesOntoTheExtentOnlyWhenThereIsOne)
{
    open(QStringLiteral("0123456789"));
    const MkNode::Ptr paragraph = topBlocks().at(0);
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    // The selection is collapsed after opening, so there is nothing to cancel, and listeners must
    // not hear of the attempt.
    EXPECT_FALSE(viewModel->cancelSelection());
    EXPECT_EQ(spy.count(), 0);

    // Set silently so that the one notification counted below can only come from
    // cancelSelection().
    viewModel->setSelectionSilently(DocumentSelection(DocumentPosition(paragraph, TextNodePosition(2)),
                                                      DocumentPosition(paragraph, TextNodePosition(5))));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(viewModel->cancelSelection());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(root().selection()->isCollapsed());
    // The caret goes to the extent at 5, not to the base at 2.
    EXPECT_EQ(root().caretPosition()->offset(), 5);
}

// ---- change sets ----
TEST_F(DocumentViewModelSectionsTest, OnlySectionsHaveViewModelsUntilBlocksAreRealised)
{
    EXPECT_TRUE(hasViewModel(sectionOf(0)));
    EXPECT_TRUE(hasViewModel(sectionOf(2)));
    for (const MkNode::Ptr &block : blocks) {
        EXPECT_FALSE(hasViewModel(*block)) << block->id().toStdString();
    }
    viewModel->realizeTopBlock(blocks.at(1));
    EXPECT_TRUE(hasViewModel(*blocks.at(1)));
    EXPECT_TRUE(viewModel->topBlocksWithViewModels().contains(blocks.at(1)->id()));
    // A child is passed here instead of the block, and the eviction still takes the whole top
    // block.
    viewModel->evictTopBlockPresentation(blocks.at(1)->childAt(0));
    EXPECT_FALSE(hasViewModel(*blocks.at(1)));
    EXPECT_FALSE(hasViewModel(*blocks.at(1)->childAt(0)));
}

TEST_F(DocumentViewModelSectionsTest, PastedParagraphGetsViewModelsAtOnce)
{
    viewModel->realizeTopBlock(blocks.at(1));
    auto pasted = std::make_shared<MkParagraphNode>(QStringLiteral("pasted"), QStringLiteral("new"));
    // No test step realises this paragraph. A block that arrives in an existing section through an
    // edit gets its view models when the changes are applied.
    sectionOf(1).addChild(pasted);
    apply();
    EXPECT_TRUE(hasViewModel(*pasted));
    EXPECT_TRUE(viewModel->topBlocksWithViewModels().contains(pasted->id()));
}

TEST_F(DocumentViewModelSectionsTest, EditIntoAnUnrealisedBlockRealisesTheWholeBlock)
{
    const MkNode::Ptr target = blocks.at(3);
    // The block is materialised first so that the new run joins the runs parsed from its markdown.
    document->ensureNodeMaterialized(*target);
    auto run = std::make_shared<MkInlineTextNode>(QStringLiteral("typed"), QStringLiteral("x"));
    target->addChild(run);
    apply();
    EXPECT_TRUE(hasViewModel(*target));
    EXPECT_TRUE(hasViewModel(*run));
    // The edit touched one run, but its siblings must get view models as well: a block is realised
    // as a whole, not in parts.
    for (const MkNode::Ptr &child : target->children()) {
        EXPECT_TRUE(hasViewModel(*child));
    }
    EXPECT_TRUE(viewModel->topBlocksWithViewModels().contains(target->id()));
}

TEST_F(DocumentViewModelSectionsTest, NewSectionGetsOnlyItsOwnViewModel)
{
    // A paragraph that arrives inside a new section waits to be realised, unlike one that is added
    // to a section already in the document.
    auto paragraph = std::make_shared<MkParagraphNode>(QStringLiteral("inner"), QStringLiteral("x"));
    auto section = std::make_shared<MkSectionNode>(QStringLiteral("added"), QList<MkNode::Ptr>{paragraph});
    document->root()->addChild(section);
    apply();
    EXPECT_TRUE(hasViewModel(*section));
    EXPECT_FALSE(hasViewModel(*paragraph));
    EXPECT_FALSE(viewModel->topBlocksWithViewModels().contains(paragraph->id()));
}

TEST_F(DocumentViewModelSectionsTest, InlineMovedIntoAnUnrealisedBlockLosesItsViewModels)
{
    // The run moves from block 1 to block 4, which has no view models. In contrast to a newly
    // added run, a moved one does not cause its target to be realised, so it has to give up its
    // own view model.
    const MkNode::Ptr run = moveFirstRun(1, 4);
    EXPECT_FALSE(hasViewModel(*run));
    EXPECT_FALSE(hasViewModel(*blocks.at(4)));
}

TEST_F(DocumentViewModelSectionsTest, InlineMovedIntoAHiddenBlockLosesItsViewModels)
{
    // The scope is made by a function of the blocks, because the id to hide is known only after
    // reading.
    openSections([](const QList<MkNode::Ptr> &read) { return MkDocumentScope({read.at(4)->id()}); });
    // Realising a hidden block gives it no view models, which the next line confirms before the
    // move.
    viewModel->realizeTopBlock(blocks.at(4));
    EXPECT_FALSE(hasViewModel(*blocks.at(4)));
    const MkNode::Ptr run = moveFirstRun(1, 4);
    EXPECT_FALSE(hasViewModel(*run));
    // The source block stays realised; only the run that left it is dropped.
    EXPECT_TRUE(hasViewModel(*blocks.at(1)));
}

TEST_F(DocumentViewModelSectionsTest, MovedRealisedBlockKeepsItsViewModels)
{
    viewModel->realizeTopBlock(blocks.at(1));
    const MkNode::Ptr moving = blocks.at(1);
    // Discards what earlier steps recorded, so the applied set holds the move and nothing before
    // it.
    static_cast<void>(document->root()->takeChanges());
    // A removal followed by an insertion before the changes are taken reaches the view model as
    // one move, not as a deletion and a new block. That is what lets the existing view models
    // survive.
    sectionOf(1).removeChild(*moving);
    sectionOf(2).addChild(moving);
    apply();
    EXPECT_TRUE(hasViewModel(*moving));
    EXPECT_TRUE(hasViewModel(*moving->childAt(0)));
}

TEST_F(DocumentViewModelTest, BlockMovedDirectlyUnderTheRootKeepsItsViewModels)
{
    // These blocks sit directly under the root, with no section between. They have view models as
    // soon as the document view model is built, as the assertion below states, without being
    // realised.
    auto first = std::make_shared<MkParagraphNode>(QStringLiteral("first"), QStringLiteral("one"));
    auto second = std::make_shared<MkParagraphNode>(QStringLiteral("second"), QStringLiteral("two"));
    document = std::make_unique<MkDocument>(
        false, MkDocumentRootNode::create({first, second}, QStringLiteral("root")), std::nullopt);
    viewModel = std::make_unique<MkDocumentViewModel>(nullptr, *document, MkDocumentScope(),
                                                      fakeChecker(service, control));
    ASSERT_TRUE(hasViewModel(*first));
    static_cast<void>(document->root()->takeChanges());
    document->root()->removeChild(*first);
    document->root()->addChild(first);
    const MkDocumentChanges changes = document->root()->takeChanges();
    // Makes sure that the set reports a move; otherwise the test would say nothing about moved
    // nodes.
    ASSERT_TRUE(changes.movedNodeIds().contains(first->id()));
    viewModel->applyDocumentChanges(changes);
    // Nothing realises root-level blocks again, so dropping them here would lose them for good.
    EXPECT_TRUE(hasViewModel(*first));
    EXPECT_TRUE(hasViewModel(*second));
}

TEST_F(DocumentViewModelSectionsTest, UnresolvedIdsAreSkipped)
{
    // None of these ids names a node in the document. A change set carries ids and not nodes, so
    // each one has to be looked up, and those that lead nowhere must be passed over without
    // creating or dropping a view model.
    const MkDocumentChanges changes(MkOrderedIdSet({QStringLiteral("gone")}),
                                    MkOrderedIdSet({QStringLiteral("gone2")}),
                                    MkOrderedIdSet({QStringLiteral("gone3")}),
                                    MkOrderedIdSet({QStringLiteral("gone4")}), MkOrderedIdSet(),
                                    MkOrderedIdSet(), false);
    const qsizetype before = root().nodeViewModelCount();
    viewModel->applyDocumentChanges(changes);
    EXPECT_EQ(root().nodeViewModelCount(), before);
}

TEST_F(DocumentViewModelSectionsTest, CaretSelectionAndPreviousCaretGetFreshNodePaths)
{
    const MkNode::Ptr moving = blocks.at(1);
    // Two moves are needed: the second one turns the position in block 3 into the previous caret.
    viewModel->moveCaretToPosition(DocumentPosition(blocks.at(3), TextNodePosition(1)));
    viewModel->moveCaretToPosition(DocumentPosition(moving, TextNodePosition(2)));
    static_cast<void>(document->root()->takeChanges());
    sectionOf(1).removeChild(*moving);
    sectionOf(2).addChild(moving);
    apply();
    // A position carries the ids on the path to its node. After the move this path must name the
    // new section, or questions about its ancestors would be answered for the old place.
    EXPECT_TRUE(root().caretPosition()->containsNode(sectionOf(2).id()));
    EXPECT_FALSE(root().caretPosition()->containsNode(sectionOf(0).id()))
        << root().caretPosition()->nodePath().join(QStringLiteral(",")).toStdString() << " / "
        << sectionOf(0).id().toStdString();
    // The selection holds positions of its own, so their paths need the same refresh as the
    // caret's.
    EXPECT_TRUE(root().selection()->base().containsNode(sectionOf(2).id()));
    ASSERT_TRUE(root().previousCaretPosition());
    EXPECT_EQ(root().previousCaretPosition()->node(), blocks.at(3));
}

TEST_F(DocumentViewModelSectionsTest, StructuralSetsReplaceTheTopologyTextEditsKeepIt)
{
    const MkScopedDocumentTopology::Ptr initial = viewModel->scopedTopology();
    EXPECT_EQ(initial->revision(), 0);
    document->ensureNodeMaterialized(*blocks.at(1));
    // A text change leaves the block structure as it was, so the same topology object stays in
    // use; the comparison below is by pointer.
    dynamic_cast<MkTextNode &>(*blocks.at(1)->childAt(0)).setText(QStringLiteral("changed"));
    apply();
    EXPECT_EQ(viewModel->scopedTopology(), initial);

    // Adding a block is a structural change, so a new topology object takes over and the revision
    // goes from 0 to 1.
    sectionOf(2).addChild(std::make_shared<MkParagraphNode>(QStringLiteral("p"), QStringLiteral("x")));
    apply();
    EXPECT_NE(viewModel->scopedTopology(), initial);
    EXPECT_EQ(viewModel->scopedTopology()->revision(), 1);
}

// ---- notifications ----

struct NotifyCase
{
    // Serves as the suffix of the test name, so it has to be unique and contain no spaces or
    // punctuation.
    const char *name;
    // Called with a newly opened view model and its first block, so no state carries over from one
    // row to the next.
    std::function<void(MkDocumentViewModel &, const MkNode::Ptr &)> operation;
    int notifications;
};

class DocumentViewModelNotifyTest : public DocumentViewModelTest,
                                    public ::testing::WithParamInterface<NotifyCase>
{
};

TEST_P(DocumentViewModelNotifyTest, NotifiesAsListed)
{
    // The dictionary load stays pending, so only the operation itself can notify.
    holdDictionaryLoad();
    open(QStringLiteral("0123456789"));
    const MkNode::Ptr paragraph = topBlocks().at(0);
    // Connected after opening, so signals sent during construction are not counted.
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    GetParam().operation(*viewModel, paragraph);
    EXPECT_EQ(spy.count(), GetParam().notifications);
}

// Short form for a position in content space, used by the rows below.
DocumentPosition mkAt(const MkNode::Ptr &node, qsizetype offset)
{
    return DocumentPosition(node, TextNodePosition(offset));
}

// The rows with zero count as much as the others: silent setters and calls that change nothing
// must not reach listeners. Setting the path resolver notifies even when it is empty, while the
// handlers for media, images and links stay quiet. Spell check is off at first, so switching it on
// notifies and switching it off does not.
INSTANTIATE_TEST_SUITE_P(
    Operations, DocumentViewModelNotifyTest,
    ::testing::Values(
        NotifyCase{"moveCaret", [](auto &vm, const auto &p) { vm.moveCaretToPosition(mkAt(p, 1)); }, 1},
        NotifyCase{"setCaretSilently",
                   [](auto &vm, const auto &p) { vm.setCaretPositionAtPositionSilently(mkAt(p, 1)); }, 0},
        NotifyCase{"moveSelection",
                   [](auto &vm, const auto &p) { vm.moveSelectionToPosition(mkAt(p, 1), mkAt(p, 3)); }, 1},
        NotifyCase{"setSelectionSilently",
                   [](auto &vm, const auto &p) {
                       vm.setSelectionSilently(DocumentSelection(mkAt(p, 1), mkAt(p, 3)));
                   },
                   0},
        NotifyCase{"cancelCollapsed", [](auto &vm, const auto &) { vm.cancelSelection(); }, 0},
        NotifyCase{"spellOn", [](auto &vm, const auto &) { vm.setSpellCheckEnabled(true); }, 1},
        NotifyCase{"spellOffUnchanged", [](auto &vm, const auto &) { vm.setSpellCheckEnabled(false); }, 0},
        NotifyCase{"editable", [](auto &vm, const auto &) { vm.setEditable(true); }, 0},
        NotifyCase{"asyncResolver",
                   [](auto &vm, const auto &) { vm.setAsyncResourcePathResolver({}); }, 1},
        NotifyCase{"saveMedia", [](auto &vm, const auto &) { vm.setSaveMediaHandler({}); }, 0},
        NotifyCase{"moveMedia", [](auto &vm, const auto &) { vm.setMoveEmbeddedMediaHandler({}); }, 0},
        NotifyCase{"viewImage", [](auto &vm, const auto &) { vm.setViewImageHandler({}); }, 0},
        NotifyCase{"linkOpener", [](auto &vm, const auto &) { vm.setAsyncMarkdownLinkOpener({}); }, 0},
        NotifyCase{"rebuild",
                   [](auto &vm, const auto &) { vm.rebuildNodeViewModelsWithRealizedSections(); }, 0},
        NotifyCase{"rebind",
                   [](auto &vm, const auto &) { vm.rebindSourcePath(QStringLiteral("/tmp/x.md")); }, 0},
        NotifyCase{"applyEmpty",
                   [](auto &vm, const auto &) { vm.applyDocumentChanges(MkDocumentChanges()); }, 0},
        NotifyCase{"dispose", [](auto &vm, const auto &) { vm.dispose(); }, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DocumentViewModelTest, CustomDictionaryChangeRechecksRealisedBlocksAndNotifies)
{
    // Words go to a temporary roaming root, never the user's.
    QTemporaryDir roamingRoot;
    MkCustomDictionaryController dictionary(
        {}, {}, {}, {}, {},
        MkCustomDictionaryStore([root = roamingRoot.path()]() -> QCoro::Task<QString> {
            co_return root;
        }));
    document = MkDocument::fromMarkdown(QStringLiteral("ok\n\nteh"), std::nullopt);
    viewModel = std::make_unique<MkDocumentViewModel>(&dictionary, *document, MkDocumentScope(),
                                                      fakeChecker(service, control));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(0)));
    enableSpellCheck();
    const MkNode::Ptr block = topBlocks().at(1);
    ASSERT_EQ(markedWords(*block), QStringList{QStringLiteral("teh")});
    // Both numbers are taken after the first check, so a rise below can only come from the added
    // word.
    const int calls = service->checkCalls;
    const int generation = viewModel->spellCheckGeneration();
    // The fake's own word list decides; the controller only says that words changed.
    service->misspelled.clear();
    // Connected just before the word is added, so the signals from building, moving the caret and
    // switching on are left out.
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    ASSERT_TRUE(mkWaitFor(dictionary.addWord(QStringLiteral("teh"))));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_GT(service->checkCalls, calls);
    EXPECT_EQ(viewModel->spellCheckGeneration(), generation + 1);
    // The new check replaces the earlier result, so the old mark has to go.
    EXPECT_TRUE(markedWords(*block).isEmpty());

    // The view model belongs to the fixture and outlives the local dictionary. Disposing it here
    // ends its reaction to dictionary changes, which the second word then confirms.
    viewModel->dispose();
    service->misspelled.insert(QStringLiteral("more"));
    const int afterDispose = service->checkCalls;
    ASSERT_TRUE(mkWaitFor(dictionary.addWord(QStringLiteral("more"))));
    EXPECT_EQ(service->checkCalls, afterDispose);
}

TEST_F(DocumentViewModelTest, RebindSourcePathResolvesRelativeImagesAgainstTheNewFolder)
{
    document = MkDocument::fromMarkdown(QStringLiteral("![pic](pic.png)"),
                                        QStringLiteral("/notes/first/note.md"));
    viewModel = std::make_unique<MkDocumentViewModel>(nullptr, *document, MkDocumentScope(),
                                                      fakeChecker(service, control));
    const MkNode::Ptr block = topBlocks().at(0);
    viewModel->realizeTopBlock(block);
    MkNode::Ptr image;
    block->forEachInSubtree([&](MkNode &node) {
        if (node.nodeKind() == MkNodeKind::InlineImage) {
            // The callback gets a plain reference, so the shared pointer is fetched from the root
            // by the node's id.
            image = document->root()->nodeById(node.id());
        }
    });
    ASSERT_TRUE(image);
    const auto imageViewModel =
        std::dynamic_pointer_cast<MkInlineImageNodeViewModel>(root().getNodeViewModel(image->id()));
    ASSERT_TRUE(imageViewModel);
    EXPECT_TRUE(imageViewModel->resolvedSource().contains(QStringLiteral("/notes/first/")))
        << imageViewModel->resolvedSource().toStdString();

    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    // The image view model was taken before this call and is read again after it. The new folder
    // must therefore reach the existing object and not just one made later.
    viewModel->rebindSourcePath(QStringLiteral("/notes/second/note.md"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(document->sourcePath(), QStringLiteral("/notes/second/note.md"));
    EXPECT_TRUE(imageViewModel->resolvedSource().contains(QStringLiteral("/notes/second/")))
        << imageViewModel->resolvedSource().toStdString();
}

TEST_F(DocumentViewModelTest, DisposedViewModelNotifiesNoOne)
{
    open(QStringLiteral("text"));
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    viewModel->dispose();
    // A caret move after dispose() is still accepted as a call; it only sends no signal.
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(1)));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(viewModel->isDisposed());
}

TEST_F(DocumentViewModelTest, RebuildKeepsCaretAndFlags)
{
    open(QStringLiteral("0123456789\n\nsecond"));
    viewModel->setEditable(true);
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(1), TextNodePosition(3)));
    // Kept just to compare addresses. The rebuild replaces the root view model, so this pointer
    // must not be dereferenced afterwards.
    const auto *oldRoot = &root();
    // The caret and the editable flag are read from the root view model, so they have to be
    // carried over to the new one.
    viewModel->rebuildNodeViewModelsWithRealizedSections();
    EXPECT_NE(&root(), oldRoot);
    EXPECT_TRUE(root().editable());
    EXPECT_EQ(root().caretPosition()->node(), topBlocks().at(1));
    EXPECT_EQ(root().caretPosition()->offset(), 3);
    // The rebuild also makes a new topology, which raises the revision from 0 to 1.
    EXPECT_EQ(viewModel->scopedTopology()->revision(), 1);
}

} // namespace
