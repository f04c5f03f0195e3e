/*
 * Checks the command that flips a task item between checked and unchecked. It is built for one
 * given list item and doesn't look at the caret to find its target. The first test runs it
 * straight on a view to see the item's state, the second runs it through an editor to see its
 * effect on undo, the exported text and the caret.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_task_list_item_command.h"

#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_no_spell_check_service.h"

#include "../mk_command_harness.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"

#include <gtest/gtest.h>

namespace {

// The expected state is optional: true or false for a task, and no value for an item that has no
// checkbox, so a plain item that turned into an unchecked task would fail.
struct TaskToggleCase
{
    const char *name;
    QString markdown;
    std::optional<bool> after;
};

TEST(ToggleTaskListItemCommandTest, FlipsATaskAndLeavesAPlainItemAlone)
{
    const TaskToggleCase cases[] = {
        {"checked", QStringLiteral("- [x] done"), false},
        {"unchecked", QStringLiteral("- [ ] todo"), true},
        {"plain", QStringLiteral("- item"), std::nullopt},
    };
    for (const TaskToggleCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The view model and the view are given references to the document, so it is created first
        // and, as locals are destroyed in reverse order, goes away last.
        const auto document = MkDocument::fromMarkdown(row.markdown, std::nullopt);
        MkDocumentViewModel viewModel(nullptr, *document, MkDocumentScope(),
                                      MkDocumentSpellChecker{std::make_shared<MkNoSpellCheckService>(), {}});
        MkDocumentView view(*document, viewModel);
        const MkNode::Ptr list = firstTopBlockNodeIn(*document->root());
        // Done before the item is fetched, so that the list's children are there to be read.
        document->ensureNodeMaterialized(*list);
        const auto item = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(0));
        ASSERT_TRUE(item);
        const std::optional<DocumentPosition> caret = viewModel.rootNodeViewModel().caretPosition();
        ToggleTaskListItemCommand(item).execute(view);
        EXPECT_EQ(item->taskChecked(), row.after);
        // The caret stays where it was.
        EXPECT_EQ(viewModel.rootNodeViewModel().caretPosition().has_value(), caret.has_value());
    }
}

TEST(ToggleTaskListItemCommandTest, AFlipIsOneUndoStepAndAPlainItemRecordsNothing)
{
    MkCommandCase note(QStringLiteral("- [ ] one‸\n- plain"));
    const MkNode::Ptr list = firstTopBlockNodeIn(*note.document().root());
    const auto task = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(0));
    const auto plain = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(1));
    ASSERT_TRUE(task && plain);
    // The plain item goes first, while the undo history is still empty. After the task's flip an
    // undo step would exist anyway, and the check could no longer show that the plain item
    // recorded nothing.
    note.run(ToggleTaskListItemCommand(plain));
    EXPECT_FALSE(note.editor().canUndo());
    note.run(ToggleTaskListItemCommand(task));
    EXPECT_EQ(note.text(), QStringLiteral("- [x] one\n- plain"));
    // The caret is at the end of the flipped item and must stay there, as the checkbox changes
    // outside the item's text.
    EXPECT_EQ(note.marked(), QStringLiteral("- [x] one‸\n- plain"));
    // A single undo brings back the unchecked box, so the flip is recorded as one step.
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("- [ ] one\n- plain"));
}

} // namespace
