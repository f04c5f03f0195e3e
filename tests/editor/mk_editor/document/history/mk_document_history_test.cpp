/*
 * Checks the undo history of a document tree. Recorders installed on the root turn edits into
 * operations of the open transaction, and finishing it compares those operations with the tree's
 * change set. The step is then stored, merged into the previous one, ignored, or answered by
 * clearing the history when the operations do not account for the changes. Undo and redo replay
 * the operations on the same tree and hand back the step with its selections. A manual clock lets
 * the tests control the time limit for merging keystrokes.
 */
#include "editor/mk_editor/document/history/mk_document_history.h"

#include "editor/mk_editor/document/history/mk_document_history_recorders.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/history/mk_value_change_operation.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"
#include "editor/mk_editor/document/mk_document_test_nodes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Both ends of the selection are the same position, which makes it a caret and not a range.
DocumentSelection caretAt(const MkNode::Ptr &node, qsizetype offset)
{
    return DocumentSelection(DocumentPosition(node, TextNodePosition(offset)),
                             DocumentPosition(node, TextNodePosition(offset)));
}

// A root with one section of two text blocks, its history on a manual clock, and a way to run
// one editor step the way the editor does: begin, mutate, take the change set, finish.
class MkDocumentHistoryTest : public ::testing::Test
{
protected:
    MkDocumentHistoryTest()
    {
        first = mkTestText(QStringLiteral("first"), QStringLiteral("abc"));
        second = mkTestText(QStringLiteral("second"), QStringLiteral("xyz"));
        section = mkTestSection(QStringLiteral("section"), {first, second});
        root = MkDocumentRootNode::create({section}, QStringLiteral("root"));
        history = std::make_shared<MkDocumentHistory>(clock);
        // The recorders are installed after the tree is built, so building it leaves nothing in
        // the history.
        installDocumentHistoryRecorders(*root, history);
    }

    void step(const std::function<void()> &edit,
              std::optional<MkHistoryMergeKind> mergeKind = std::nullopt,
              std::optional<DocumentSelection> before = std::nullopt,
              std::optional<DocumentSelection> after = std::nullopt, bool recordable = true)
    {
        history->beginTransaction(before, mergeKind);
        edit();
        // The change set is taken only after the edit has run. Taking it also empties the tracker,
        // so the next step starts with its own changes.
        history->finishTransaction(recordable, root->takeChanges(), after);
    }

    // Typing one character at the end of `node` with the caret following it.
    void type(const std::shared_ptr<MkTextNode> &node, const QString &character)
    {
        // The offset is read before the edit, because the text length is one greater afterwards.
        const qsizetype offset = node->text().size();
        step([&] { node->setText(node->text() + character); }, MkHistoryMergeKind::typing,
             caretAt(node, offset), caretAt(node, offset + character.size()));
    }

    // The history reads its time from this object, which tests advance. It is declared before the
    // history and is therefore destroyed after it.
    MkManualClock clock;
    std::shared_ptr<MkTextNode> first;
    std::shared_ptr<MkTextNode> second;
    MkNode::Ptr section;
    std::shared_ptr<MkDocumentRootNode> root;
    std::shared_ptr<MkDocumentHistory> history;
};

TEST_F(MkDocumentHistoryTest, UndoAndRedoReplayATextStepAndHandBackItsSelections)
{
    step([&] { first->setText(QStringLiteral("abcd")); }, std::nullopt, caretAt(first, 3),
         caretAt(first, 4));
    ASSERT_EQ(history->undoStack().size(), 1);

    const auto undone = history->takeUndo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(first->text(), QStringLiteral("abc"));
    // Undo moves the step to the redo stack instead of dropping it.
    EXPECT_EQ(history->redoStack().size(), 1);
    EXPECT_TRUE(history->undoStack().isEmpty());
    // The replay is tracked like an edit, so views learn of it.
    EXPECT_TRUE(root->takeChanges().modifiedNodeIds().contains(QStringLiteral("first")));
    // The history stores selections in a form detached from the nodes, so they must be resolved
    // against the root before the node can be compared.
    const auto before = undone->selectionBefore()->resolve(*root);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->extent().node(), first);
    EXPECT_EQ(before->extent().offset(), 3);

    const auto redone = history->takeRedo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(first->text(), QStringLiteral("abcd"));
    EXPECT_EQ(redone->selectionAfter()->extent().offset(), 4);
    EXPECT_EQ(history->undoStack().size(), 1);
    EXPECT_TRUE(history->redoStack().isEmpty());
}

TEST_F(MkDocumentHistoryTest, TypingWithinTheWindowMergesIntoOneStep)
{
    // The pauses are 400 and 1000 milliseconds. Together they exceed one second and the keystrokes
    // still merge, so the limit is inclusive and counts from the previous keystroke, not from the
    // start of the burst.
    type(first, QStringLiteral("d"));
    clock.advanceMilliseconds(400);
    type(first, QStringLiteral("e"));
    clock.advanceMilliseconds(1000);
    type(first, QStringLiteral("f"));

    ASSERT_EQ(history->undoStack().size(), 1);
    const auto &merged = *history->undoStack().first();
    // The burst keeps one text operation for the node, not one per keystroke.
    EXPECT_EQ(merged.operations().size(), 1);
    // The merged step takes its final selection from the last keystroke: three original characters
    // plus three typed ones give 6.
    EXPECT_EQ(merged.selectionAfter()->extent().offset(), 6);

    history->takeUndo();
    EXPECT_EQ(first->text(), QStringLiteral("abc"));
    history->takeRedo();
    EXPECT_EQ(first->text(), QStringLiteral("abcdef"));
}

// Describes the second of two steps. A typing step at caret 4 within one second would merge with
// the first, and each case departs from that in one respect.
struct SecondStepCase
{
    const char *name;
    qint64 pauseMilliseconds;
    std::optional<MkHistoryMergeKind> secondKind;
    qsizetype secondCaret; // where the second step begins; the first leaves the caret at 4
};

class MkDocumentHistorySecondStepTest : public MkDocumentHistoryTest,
                                        public ::testing::WithParamInterface<SecondStepCase>
{
};

TEST_P(MkDocumentHistorySecondStepTest, StartsANewStep)
{
    const SecondStepCase &testCase = GetParam();
    type(first, QStringLiteral("d"));
    clock.advanceMilliseconds(testCase.pauseMilliseconds);
    // The edit is the same in each case, so only the pause, the kind or the caret can be what
    // prevents the merge.
    step([&] { first->setText(QStringLiteral("abcde")); }, testCase.secondKind,
         caretAt(first, testCase.secondCaret), caretAt(first, testCase.secondCaret + 1));

    EXPECT_EQ(history->undoStack().size(), 2);
    // Undoing once removes only the second step and leaves the first keystroke in place.
    history->takeUndo();
    EXPECT_EQ(first->text(), QStringLiteral("abcd"));
}

// The first case is one millisecond over the limit. The others pause for only 10 milliseconds, so
// time cannot be the cause there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkDocumentHistorySecondStepTest,
    ::testing::Values(SecondStepCase{"PauseOverOneSecond", 1001, MkHistoryMergeKind::typing, 4},
                      SecondStepCase{"CaretMoved", 10, MkHistoryMergeKind::typing, 2},
                      SecondStepCase{"DeletingAfterTyping", 10,
                                     MkHistoryMergeKind::deleteBackward, 4},
                      SecondStepCase{"CommandWithoutKind", 10, std::nullopt, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MkDocumentHistoryTest, UndoneAndRedoneStepBreaksGroupingWithTheNextKeystroke)
{
    type(first, QStringLiteral("d"));
    history->takeUndo();
    history->takeRedo();
    // The clock has not moved and the caret follows on directly, so this keystroke would otherwise
    // merge. The undo and redo in between are what force a new step.
    type(first, QStringLiteral("e"));
    EXPECT_EQ(history->undoStack().size(), 2);
}

TEST_F(MkDocumentHistoryTest, NewStepAfterUndoEmptiesTheRedoStack)
{
    step([&] { first->setText(QStringLiteral("one")); });
    history->takeUndo();
    ASSERT_EQ(history->redoStack().size(), 1);
    // Once a new edit is made, the undone step no longer fits the text it was recorded on, so it
    // cannot be redone.
    step([&] { second->setText(QStringLiteral("two")); });
    EXPECT_TRUE(history->redoStack().isEmpty());
    EXPECT_EQ(history->takeRedo(), nullptr);
}

TEST_F(MkDocumentHistoryTest, StepWithChangesButNoOperationClearsTheHistory)
{
    step([&] { second->setText(QStringLiteral("kept")); });
    ASSERT_EQ(history->undoStack().size(), 1);
    // Changed and changed back: the node is marked modified, the transaction holds nothing.
    step([&] {
        first->setText(QStringLiteral("tmp"));
        first->setText(QStringLiteral("abc"));
    });
    // A change set without operations to match means the history cannot reproduce what happened.
    // Even the earlier step, which touched another node, is given up.
    EXPECT_TRUE(history->undoStack().isEmpty());
    EXPECT_TRUE(history->redoStack().isEmpty());
}

TEST_F(MkDocumentHistoryTest, StepThatTheOperationsDoNotCoverClearsTheHistory)
{
    step([&] { second->setText(QStringLiteral("kept")); });
    history->takeUndo();
    // The change made by the undo is still in the root's tracker when this step takes its change
    // set. It concerns the same node that the step edits, and the history survives.
    step([&] { second->setText(QStringLiteral("again")); });
    ASSERT_EQ(history->undoStack().size(), 1);

    // An edit made outside any transaction reaches the next step's change set unrecorded.
    first->setText(QStringLiteral("outside"));
    // The change set now names both "first" and "second", while the recorded operation covers only
    // "second". That mismatch empties the history.
    step([&] { second->setText(QStringLiteral("inside")); });
    EXPECT_TRUE(history->undoStack().isEmpty());
    EXPECT_EQ(history->takeUndo(), nullptr);
}

TEST_F(MkDocumentHistoryTest, UnrecordableStepClearsTheHistory)
{
    step([&] { first->setText(QStringLiteral("one")); });
    // The edit itself stays in the text; only the ability to undo is lost. The earlier, properly
    // recorded step goes too, since replaying it would overwrite a change the history does not
    // know.
    step([&] { first->setText(QStringLiteral("two")); }, std::nullopt, std::nullopt,
         std::nullopt, /*recordable=*/false);
    EXPECT_TRUE(history->undoStack().isEmpty());
}

TEST_F(MkDocumentHistoryTest, StepWithoutChangesLeavesNoTraceButBreaksGrouping)
{
    type(first, QStringLiteral("d"));
    // The kind and the caret would allow merging, but the step changes nothing. It is not stored,
    // and it resets the last finish time, so the following keystroke has nothing to merge with.
    step([] {}, MkHistoryMergeKind::typing, caretAt(first, 4), caretAt(first, 4));
    EXPECT_EQ(history->undoStack().size(), 1);
    EXPECT_FALSE(history->lastFinishTime().has_value());
    type(first, QStringLiteral("e"));
    EXPECT_EQ(history->undoStack().size(), 2);
}

TEST_F(MkDocumentHistoryTest, ValueSetToItsCurrentValueOrBackRecordsNothing)
{
    auto item = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, QStringLiteral("item"), 1,
                                                 QStringLiteral("i"));
    // The item is added in a step of its own, so that it is part of the tree the recorders watch
    // before its values are changed.
    step([&] { section->addChild(item); });
    ASSERT_EQ(history->undoStack().size(), 1);

    history->beginTransaction(std::nullopt);
    // The item already has level 1, so the call records no operation.
    item->setLevel(1);
    EXPECT_TRUE(history->openTransaction()->isEmpty());
    item->setLevel(3);
    item->setLevel(2);
    // The two changes, 1 to 3 and 3 to 2, are folded into one operation that keeps the old value 1
    // and takes the new value 2.
    ASSERT_EQ(history->openTransaction()->operations().size(), 1);
    EXPECT_TRUE(history->openTransaction()->changedNodeIds().contains(QStringLiteral("item")));
    // Setting the level back to the stored old value makes the operation pointless, so it is
    // removed along with the node's entry among the changed ids.
    item->setLevel(1);
    EXPECT_TRUE(history->openTransaction()->isEmpty());
    EXPECT_TRUE(history->openTransaction()->valueChangedNodeIds().isEmpty());
    history->finishTransaction(true, root->takeChanges(), std::nullopt);
}

TEST_F(MkDocumentHistoryTest, ValueStepUndoesToTheFirstOldValue)
{
    auto item = std::make_shared<MkListItemNode>(QList<MkNode::Ptr>{}, QStringLiteral("item"), 0,
                                                 QStringLiteral("i"));
    step([&] { section->addChild(item); });
    step([&] {
        item->setLevel(2);
        item->setLevel(4);
        item->setOrderedNumber(7);
    });
    // The level changes 0 to 2 and 2 to 4 count as 0 to 4, so undo returns to 0 and does not stop
    // at 2. The number is a separate value, and its old state is "not set".
    history->takeUndo();
    EXPECT_EQ(item->level(), 0);
    EXPECT_EQ(item->orderedNumber(), std::nullopt);
    history->takeRedo();
    EXPECT_EQ(item->level(), 4);
    EXPECT_EQ(item->orderedNumber(), 7);
}

TEST_F(MkDocumentHistoryTest, KeepsTheLatestHundredSteps)
{
    // These steps have no merge kind, so they stay separate although the clock stands still: 101
    // edits make 101 steps.
    for (int index = 1; index <= 101; ++index) {
        step([&] { first->setText(QString::number(index)); });
    }
    EXPECT_EQ(history->undoStack().size(), 100);
    int undone = 0;
    while (history->takeUndo()) {
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    // The first step was dropped, so undo stops at the text it left.
    EXPECT_EQ(first->text(), QStringLiteral("1"));
}

TEST_F(MkDocumentHistoryTest, UndoAndRedoAreRefusedWhileATransactionIsOpen)
{
    step([&] { first->setText(QStringLiteral("one")); });
    history->beginTransaction(std::nullopt);
    // A replay during an open transaction would mix old operations with the edit in progress. Both
    // calls return null and leave the text and the stacks untouched.
    EXPECT_EQ(history->takeUndo(), nullptr);
    EXPECT_EQ(history->takeRedo(), nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("one"));
    EXPECT_EQ(history->undoStack().size(), 1);
}

TEST_F(MkDocumentHistoryTest, SecondBeginFailsAndKeepsTheOpenTransaction)
{
    history->beginTransaction(caretAt(first, 1), MkHistoryMergeKind::typing);
    // Kept so that the test can compare pointers later: the failed second call must neither
    // replace nor close this transaction.
    const auto open = history->openTransaction();
    try {
        history->beginTransaction(std::nullopt);
        FAIL() << "expected a state error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("A document history transaction is already active."));
    }
    EXPECT_EQ(history->openTransaction(), open);
}

TEST_F(MkDocumentHistoryTest, CancelledStepThatRecordedSomethingClearsTheHistory)
{
    step([&] { second->setText(QStringLiteral("kept")); });
    history->beginTransaction(std::nullopt);
    first->setText(QStringLiteral("partial"));
    // Cancelling does not roll the edit back; it only ends the transaction. Since an operation had
    // been recorded, the stored steps are cleared.
    history->cancelTransaction();

    // The partial edit stays; no older step may replay over it.
    EXPECT_EQ(first->text(), QStringLiteral("partial"));
    EXPECT_FALSE(history->openTransaction());
    EXPECT_TRUE(history->undoStack().isEmpty());
}

TEST_F(MkDocumentHistoryTest, CancelledStepWithoutOperationsOnlyBreaksGrouping)
{
    type(first, QStringLiteral("d"));
    history->beginTransaction(caretAt(first, 4), MkHistoryMergeKind::typing);
    // Nothing was recorded, so the stored step survives. The next keystroke starts a new one even
    // though kind, caret and time would allow a merge.
    history->cancelTransaction();
    EXPECT_EQ(history->undoStack().size(), 1);
    type(first, QStringLiteral("e"));
    EXPECT_EQ(history->undoStack().size(), 2);
}

TEST_F(MkDocumentHistoryTest, StructuralUndoReportsReinsertedAndRemovedNodes)
{
    auto inner = mkTestText(QStringLiteral("inner"), QStringLiteral("i"));
    auto block = mkTestNode(QStringLiteral("block"), {inner});
    step([&] {
        // The insertion gives first, block, second; the removal then leaves block, second. Both
        // operations belong to one step, so one undo has to reverse both.
        section->insertChildAt(1, block);
        section->removeChild(*first);
    });
    EXPECT_EQ(mkChildIds(*section), (QStringList{"block", "second"}));

    history->takeUndo();
    EXPECT_EQ(mkChildIds(*section), (QStringList{"first", "second"}));
    const MkDocumentChanges undoChanges = root->takeChanges();
    EXPECT_TRUE(undoChanges.detachedNodeIds().contains(QStringLiteral("block")));
    // Removing the block takes its descendants along, so "inner" has to be reported as detached
    // and must vanish from the lookup by id.
    EXPECT_TRUE(undoChanges.detachedNodeIds().contains(QStringLiteral("inner")));
    EXPECT_TRUE(undoChanges.attachedNodeIds().contains(QStringLiteral("first")));
    EXPECT_EQ(root->nodeById(QStringLiteral("inner")), nullptr);

    history->takeRedo();
    EXPECT_EQ(mkChildIds(*section), (QStringList{"block", "second"}));
    // Redo puts back the same node object, not a copy, so pointers held elsewhere stay meaningful.
    EXPECT_EQ(root->nodeById(QStringLiteral("inner")), inner);
}

TEST_F(MkDocumentHistoryTest, ReplacedAndMovedChildrenComeBackInOrder)
{
    auto replacement = mkTestText(QStringLiteral("replacement"), QStringLiteral("r"));
    step([&] {
        section->replaceChildAt(0, replacement);
        section->addChild(replacement); // moves it behind "second"
    });
    EXPECT_EQ(mkChildIds(*section), (QStringList{"second", "replacement"}));
    // The children went from first, second to replacement, second and then to second, replacement.
    // Undo has to reverse the move before the replacement, or the index stored for the replacement
    // would point at the wrong child.
    history->takeUndo();
    EXPECT_EQ(mkChildIds(*section), (QStringList{"first", "second"}));
    history->takeRedo();
    EXPECT_EQ(mkChildIds(*section), (QStringList{"second", "replacement"}));
}

TEST_F(MkDocumentHistoryTest, ReplayRecordsNothingAndIgnoresBegin)
{
    step([&] { first->setText(QStringLiteral("one")); });
    // The operation changes the value from 0 to 1 and runs this callback when it is replayed. The
    // callback tries both to open a transaction and to edit, in order to show that neither leaves
    // a trace in the history.
    auto probe = std::make_shared<MkValueChangeOperation>(
        QStringLiteral("first"), QStringLiteral("probe"), 0, 1, [this](const QVariant &) {
            EXPECT_TRUE(history->isReplaying());
            history->beginTransaction(std::nullopt); // ignored, not a second transaction
            first->setText(QStringLiteral("during replay"));
        });
    history->beginTransaction(std::nullopt);
    history->recordValueChange(probe);
    // The operation was recorded directly and altered no node. Marking the node by hand gives the
    // step a change set, under the same id that the operation carries.
    first->markModified();
    history->finishTransaction(true, root->takeChanges(), std::nullopt);
    ASSERT_EQ(history->undoStack().size(), 2);

    history->takeUndo();
    EXPECT_FALSE(history->isReplaying());
    EXPECT_FALSE(history->openTransaction());
    EXPECT_EQ(history->undoStack().size(), 1);
    EXPECT_EQ(history->redoStack().size(), 1);
    // The step still has the one operation it started with, so the text edit made during the
    // replay was not added to it.
    EXPECT_EQ(history->redoStack().first()->operations().size(), 1);
}

TEST_F(MkDocumentHistoryTest, FailingReplayClearsTheHistoryAndEndsTheReplay)
{
    step([&] { first->setText(QStringLiteral("one")); });
    // The callback throws when the operation is replayed, which stands in for an undo that breaks
    // off partway.
    auto failing = std::make_shared<MkValueChangeOperation>(
        QStringLiteral("first"), QStringLiteral("probe"), 0, 1,
        [](const QVariant &) { throw MkStateException(QStringLiteral("boom")); });
    history->beginTransaction(std::nullopt);
    history->recordValueChange(failing);
    first->markModified();
    history->finishTransaction(true, root->takeChanges(), std::nullopt);

    // The exception reaches the caller. Afterwards the replay flag must be off, or later edits
    // would go unrecorded, and both stacks are empty because the tree may match neither the old
    // nor the new state.
    EXPECT_THROW(history->takeUndo(), MkStateException);
    EXPECT_FALSE(history->isReplaying());
    EXPECT_TRUE(history->undoStack().isEmpty());
    EXPECT_TRUE(history->redoStack().isEmpty());
}

TEST_F(MkDocumentHistoryTest, StoredSelectionOfRemovedNodeResolvesToNone)
{
    const auto stored = MkStoredDocumentSelection::fromSelection(
        DocumentSelection(DocumentPosition(first, TextNodePosition(1)),
                          DocumentPosition(second, TextNodePosition(2),
                                           MkPositionAffinity::upstream, OffsetSpace::markdown)));
    // Resolving looks the nodes up in the given root and has to restore offset space and affinity
    // as well as the offset.
    const auto resolved = stored.resolve(*root);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->extent().node(), second);
    EXPECT_EQ(resolved->extent().offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(resolved->extent().affinity(), MkPositionAffinity::upstream);
    // The path runs from the node itself up to the root.
    EXPECT_EQ(resolved->extent().nodePath(), (QList<QString>{"second", "section", "root"}));

    section->removeChild(*second);
    // Only the extent's node is gone and the base's node is still in the tree. One missing end is
    // enough to leave the whole selection unresolved.
    EXPECT_FALSE(stored.resolve(*root));
}

TEST(MkStoredDocumentSelectionTest, SameRangeIgnoresAffinityButNotOffsetSpace)
{
    const MkStoredDocumentPosition base(QStringLiteral("n"), 2, OffsetSpace::content,
                                        MkPositionAffinity::downstream);
    const MkStoredDocumentSelection selection(base, base);
    // Each comparison varies one property of the extent. A different affinity still counts as the
    // same range, while another offset space or another node id does not, even with the same
    // number 2.
    EXPECT_TRUE(selection.hasSameRange(MkStoredDocumentSelection(
        base, MkStoredDocumentPosition(QStringLiteral("n"), 2, OffsetSpace::content,
                                       MkPositionAffinity::upstream))));
    EXPECT_FALSE(selection.hasSameRange(MkStoredDocumentSelection(
        base, MkStoredDocumentPosition(QStringLiteral("n"), 2, OffsetSpace::markdown,
                                       MkPositionAffinity::downstream))));
    EXPECT_FALSE(selection.hasSameRange(MkStoredDocumentSelection(
        base, MkStoredDocumentPosition(QStringLiteral("m"), 2, OffsetSpace::content,
                                       MkPositionAffinity::downstream))));
}

// The tree holds recorders that lead to the history, and the history holds operations that refer
// to nodes. If both directions owned what they point to, neither object would ever be freed.
TEST(MkDocumentHistoryLifetimeTest, HistoryAndTreeFreeEachOther)
{
    std::weak_ptr<MkDocumentRootNode> weakRoot;
    std::weak_ptr<MkDocumentHistory> weakHistory;
    {
        // Locals are destroyed in reverse order, so the clock outlives the history that reads it.
        MkManualClock clock;
        auto section = mkTestSection(QStringLiteral("section"));
        auto root = MkDocumentRootNode::create({section}, QStringLiteral("root"));
        auto history = std::make_shared<MkDocumentHistory>(clock);
        installDocumentHistoryRecorders(*root, history);
        history->beginTransaction(std::nullopt);
        // Adding a node gives the history a structural step to hold on to, so the test covers a
        // filled history and not just an empty one.
        section->addChild(mkTestText(QStringLiteral("t"), QStringLiteral("x")));
        history->finishTransaction(true, root->takeChanges(), std::nullopt);
        ASSERT_EQ(history->undoStack().size(), 1);
        weakRoot = root;
        weakHistory = history;
    }
    // The weak pointers do not keep anything alive themselves. They are expired only if the last
    // owner disappeared with the inner scope.
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_TRUE(weakHistory.expired());
}

TEST(MkHistoryMergeKindTest, TextForms)
{
    // The text form includes the type name before the value, separated by a dot.
    EXPECT_EQ(toString(MkHistoryMergeKind::typing), QStringLiteral("MkHistoryMergeKind.typing"));
    EXPECT_EQ(toString(MkHistoryMergeKind::deleteBackward),
              QStringLiteral("MkHistoryMergeKind.deleteBackward"));
    EXPECT_EQ(toString(MkHistoryMergeKind::deleteForward),
              QStringLiteral("MkHistoryMergeKind.deleteForward"));
}

} // namespace
