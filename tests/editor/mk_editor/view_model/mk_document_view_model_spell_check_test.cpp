/*
 * Drives the document view model through spell checking with a fake service and a dictionary load
 * that a test can hold, fail or finish. Marks are read per block, and checkCalls counts the
 * requests to the service, which tells a fresh check from a reused result. Switching on checks the
 * blocks that are already realised, and a finished load raises the generation by one and notifies
 * once. Several tests first put the caret into another block, because a misspelling at the caret
 * is left unmarked.
 */
#include "editor/mk_editor/view_model/mk_document_view_model_test_fixture.h"

#include "editor/mk_editor/document/model/mk_text_node.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// ---- spell check ----

TEST_F(DocumentViewModelTest, MisspellingAtTheCaretIsNotMarkedElsewhereItIs)
{
    open(QStringLiteral("teh\n\nother"));
    const QList<MkNode::Ptr> blocks = topBlocks();
    // Offset 3 is right behind the last letter, which still counts as being at the word, so no
    // mark appears.
    viewModel->moveCaretToPosition(DocumentPosition(blocks.at(0), TextNodePosition(3)));
    enableSpellCheck();
    viewModel->realizeTopBlock(blocks.at(0));
    EXPECT_TRUE(markedWords(*blocks.at(0)).isEmpty());

    // With a space after the word, the caret at 4 no longer touches it, and the mark shows up.
    dynamic_cast<MkTextNode &>(*blocks.at(0)).setText(QStringLiteral("teh "));
    viewModel->moveCaretToPosition(DocumentPosition(blocks.at(0), TextNodePosition(4)));
    apply();
    EXPECT_EQ(markedWords(*blocks.at(0)), QStringList{QStringLiteral("teh")});
}

TEST_F(DocumentViewModelTest, MisspellingIsMarkedWhenTheCaretIsInAnotherBlock)
{
    open(QStringLiteral("teh\n\nother"));
    const QList<MkNode::Ptr> blocks = topBlocks();
    viewModel->moveCaretToPosition(DocumentPosition(blocks.at(1), TextNodePosition(0)));
    enableSpellCheck();
    EXPECT_EQ(markedWords(*blocks.at(0)), QStringList{QStringLiteral("teh")});
}

TEST_F(DocumentViewModelTest, MovingTheCaretRecomputesNothing)
{
    open(QStringLiteral("teh wrod\n\nother"));
    enableSpellCheck();
    // Compared after one move inside the misspelled block and one to the other block: which word
    // the caret touches may change, but the service must not be asked again.
    const int calls = service->checkCalls;
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(2)));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(1), TextNodePosition(2)));
    EXPECT_EQ(service->checkCalls, calls);
}

struct NeverMarkedCase
{
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    const char *markdown;
};

class SpellNeverMarkedTest : public DocumentViewModelTest,
                             public ::testing::WithParamInterface<NeverMarkedCase>
{
};

TEST_P(SpellNeverMarkedTest, IsNotMarked)
{
    // The leading "ok" block takes the caret, so a missing mark in the block under test cannot
    // come from the exemption of the word at the caret.
    open(QStringLiteral("ok\n\n") + QString::fromUtf8(GetParam().markdown));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(0)));
    enableSpellCheck();
    const QList<MkNode::Ptr> blocks = topBlocks();
    ASSERT_GE(blocks.size(), 2);
    bool anyMarked = false;
    // Marks are kept per node, so the whole subtree is searched. Looking at the block alone would
    // miss a mark on an inline child or a nested paragraph.
    blocks.at(1)->forEachInSubtree([&](const MkNode &node) {
        anyMarked = anyMarked || !root().spellCheckRangesForNode(node.id()).isEmpty();
    });
    EXPECT_FALSE(anyMarked);
    // Without this the test would also pass if nothing had been checked at all.
    EXPECT_GT(service->checkCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exclusions, SpellNeverMarkedTest,
    ::testing::Values(NeverMarkedCase{"code", "fine `teh` fine"},
                      NeverMarkedCase{"image", "fine ![teh](teh.png) fine"},
                      NeverMarkedCase{"math", "fine $teh$ fine"},
                      NeverMarkedCase{"bareLink", "fine https://teh.example/teh fine"},
                      NeverMarkedCase{"quote", "> fine teh fine"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DocumentViewModelTest, ControlCaseMarksAPlainMisspelling)
{
    // The layout and the misspelling match the excluded cases but there is no markup, which shows
    // that their empty result is due to the markup.
    open(QStringLiteral("ok\n\nfine teh fine"));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(0)));
    enableSpellCheck();
    EXPECT_EQ(markedWords(*topBlocks().at(1)), QStringList{QStringLiteral("teh")});
}

TEST_F(DocumentViewModelTest, IgnoredWordLeavesEveryBlockAndSurvivesARebuild)
{
    open(QStringLiteral("ok\n\nteh one\n\ntwo teh"));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(0)));
    enableSpellCheck();
    const QList<MkNode::Ptr> blocks = topBlocks();
    ASSERT_FALSE(markedWords(*blocks.at(1)).isEmpty());
    // Ignoring a word disregards case, so the capitals also cover the lower-case word in both
    // blocks.
    viewModel->ignoreSpellCheckWord(QStringLiteral("TEH"));
    EXPECT_TRUE(markedWords(*blocks.at(1)).isEmpty());
    EXPECT_TRUE(markedWords(*blocks.at(2)).isEmpty());

    // The rebuild creates a new root view model, so the ignored words have to be carried over to
    // it.
    viewModel->rebuildNodeViewModelsWithRealizedSections();
    EXPECT_TRUE(root().isSpellCheckWordIgnored(QStringLiteral("teh")));
    // The block is realised on the new root before its marks are read, so it has had its chance to
    // be marked.
    viewModel->realizeTopBlock(blocks.at(1));
    EXPECT_TRUE(markedWords(*blocks.at(1)).isEmpty());
}

TEST_F(DocumentViewModelSectionsTest, SwitchingOffClearsAndOnAgainChecksRealisedBlocksAfresh)
{
    viewModel->moveCaretToPosition(DocumentPosition(blocks.at(0), TextNodePosition(0)));
    enableSpellCheck();
    viewModel->realizeTopBlock(blocks.at(1));
    ASSERT_EQ(markedWords(*blocks.at(1)), QStringList{QStringLiteral("teh")});

    // The results are dropped, not merely hidden, which is why switching on again has to call the
    // service.
    viewModel->setSpellCheckEnabled(false);
    EXPECT_TRUE(root().spellCheckedNodeIds().isEmpty());

    // The realised block is checked when spell check comes back, before any new realisation.
    const int calls = service->checkCalls;
    viewModel->setSpellCheckEnabled(true);
    EXPECT_GT(service->checkCalls, calls);
    EXPECT_EQ(markedWords(*blocks.at(1)), QStringList{QStringLiteral("teh")});
    const int checked = service->checkCalls;
    // The switch has already checked this block, so realising it once more reuses the result.
    viewModel->realizeTopBlock(blocks.at(1));
    EXPECT_EQ(service->checkCalls, checked);
}

TEST_F(DocumentViewModelSectionsTest, EvictAndRealiseAnUnchangedBlockDoesNotCheckAgain)
{
    enableSpellCheck();
    viewModel->realizeTopBlock(blocks.at(3));
    const int calls = service->checkCalls;
    // Eviction drops the view models but keeps the check result, so bringing back an unchanged
    // block costs no call.
    viewModel->evictTopBlockPresentation(blocks.at(3));
    EXPECT_FALSE(hasViewModel(*blocks.at(3)));
    viewModel->realizeTopBlock(blocks.at(3));
    EXPECT_TRUE(hasViewModel(*blocks.at(3)));
    EXPECT_EQ(service->checkCalls, calls);
}

TEST_F(DocumentViewModelTest, SwitchingOnChecksTheBlocksAlreadyOnScreen)
{
    open(QStringLiteral("ok\n\nteh"));
    // Realised while spell check is still off, so these blocks have no marks yet.
    for (const MkNode::Ptr &block : topBlocks()) {
        viewModel->realizeTopBlock(block);
    }
    ASSERT_TRUE(markedWords(*topBlocks().at(1)).isEmpty());
    viewModel->setSpellCheckEnabled(true);
    settle();
    // No new realisation: the open note shows its misspelling at once.
    EXPECT_EQ(markedWords(*topBlocks().at(1)), QStringList{QStringLiteral("teh")});
}

TEST_F(DocumentViewModelTest, LoadRechecksAndNotifiesOnce)
{
    holdDictionaryLoad();
    open(QStringLiteral("ok\n\nteh"));
    viewModel->moveCaretToPosition(DocumentPosition(topBlocks().at(0), TextNodePosition(0)));
    viewModel->setSpellCheckEnabled(true);
    const int generation = viewModel->spellCheckGeneration();
    // Created after the switch, which notifies by itself, so the spy counts just what the finished
    // load sends.
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    control->pending->finish();
    settle();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(viewModel->spellCheckGeneration(), generation + 1);
}

TEST_F(DocumentViewModelTest, FailedLoadIsSilentAndNotRetried)
{
    control->fail = true;
    open(QStringLiteral("teh"));
    QSignalSpy spy(viewModel.get(), &MkDocumentViewModel::changed);
    viewModel->setSpellCheckEnabled(true);
    settle();
    EXPECT_EQ(spy.count(), 1); // the switch itself, nothing from the load
    // After a failure, neither repeating the switch nor turning it off and on starts a second
    // load, as the final count of one states.
    viewModel->setSpellCheckEnabled(true);
    EXPECT_FALSE(viewModel->isWordSpelledCorrectly(QStringLiteral("teh")));
    viewModel->setSpellCheckEnabled(false);
    viewModel->setSpellCheckEnabled(true);
    settle();
    EXPECT_EQ(control->loads, 1);
}

TEST_F(DocumentViewModelTest, ViewModelDestroyedWhileTheLoadWaitsIsNeverTouched)
{
    openWithLoadWaiting();
    // The view model goes first because it was built on a reference to the document. The load is
    // still waiting and outlives both.
    viewModel.reset();
    document.reset();
    // The load resumes and ends with nothing left to touch (the AddressSanitizer build checks).
    finishLoad();
    EXPECT_EQ(control->loads, 1);
}

TEST_F(DocumentViewModelTest, DisposedViewModelIgnoresTheFinishedLoad)
{
    openWithLoadWaiting();
    const int generation = viewModel->spellCheckGeneration();
    viewModel->dispose();
    // The object still exists at this point but is disposed, so the end of the load must not raise
    // its generation.
    finishLoad();
    EXPECT_EQ(viewModel->spellCheckGeneration(), generation);
}

} // namespace
