/*
 * Checks which entries the context menu of a text node shows and what choosing one of them does,
 * in edit mode and in view mode. The menu tests let contextAt open a markdown string, pick a text
 * block in it and wire the context to a recording executor and a fake clipboard. They then change
 * the context, build the entries and flatten them with valuesOf, so that order, grouping and
 * disabled state compare as plain strings. The choice tests pass a value to a handler and read the
 * recorded commands, the workspace requests or the counter in FakeActions. A second fixture builds
 * the row structs directly, with no document behind them.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_context_menu_interaction.h"

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/text_node/mk_edit_menu_rows.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_link_interaction.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A document type that offers some actions, each enabled or not, and counts its lookups.
class FakeActions
{
public:
    // A handle stores a pointer to the counter of the FakeActions that made it, so all handles add
    // to one total and that object has to outlive them.
    struct Handle : MkDocActionHandle
    {
        Handle(bool enabled, int *invoked) : m_enabled(enabled), m_invoked(invoked) {}
        bool isEnabled() const override { return m_enabled; }
        // Counts the call even when the handle is disabled, so a test can see that a disabled
        // action was invoked; the return value then reports false.
        bool invoke() override
        {
            ++*m_invoked;
            return m_enabled;
        }
        bool m_enabled;
        int *m_invoked;
    };

    // The returned function captures this and reads offered at call time, so actions offered after
    // the resolver was made still count. An id that was never offered resolves to null, which
    // differs from one offered as disabled: the first means the document type lacks the action,
    // the second that it can't run now. The position argument is ignored.
    MkDocActionResolver resolver()
    {
        return [this](MkDocActionId id, const std::optional<DocumentPosition> &) {
            ++lookups[static_cast<int>(id)];
            const auto found = offered.find(static_cast<int>(id));
            return found == offered.end() ? nullptr
                                          : std::make_shared<Handle>(found->second, &invoked);
        };
    }
    // Adds to what was offered before; offering an id again overwrites its enabled state.
    void offer(std::initializer_list<MkDocActionId> ids, bool enabled = true)
    {
        for (MkDocActionId id : ids)
            offered[static_cast<int>(id)] = enabled;
    }

    std::map<int, bool> offered;
    // Counts requests for ids that were not offered too, since the resolver increments before it
    // searches.
    std::map<int, int> lookups;
    int invoked = 0;
};

// The values of the entries, rows as "[v1 v2]" with disabled buttons and items marked "-".
QStringList valuesOf(const MkEditorMenuEntries &entries)
{
    QStringList values;
    for (const MkEditorMenuEntry &entry : entries) {
        // The order of the tests matters: dividers go first, then entries with rows, and whatever
        // is left counts as a plain item. Two rows holding a, disabled b and c come out as "[a -b
        // | c]".
        if (entry.isDivider()) {
            values.append(QStringLiteral("---"));
        } else if (!entry.rows.isEmpty()) {
            QStringList rows;
            for (const QList<MkEditorMenuButton> &row : entry.rows) {
                QStringList buttons;
                for (const MkEditorMenuButton &button : row)
                    buttons.append((button.enabled ? QString() : QStringLiteral("-")) + button.value);
                rows.append(buttons.join(' '));
            }
            values.append('[' + rows.join(" | ") + ']');
        } else {
            // An item without a value is shown by its label, so it still appears in the compared
            // list.
            values.append((entry.enabled ? QString() : QStringLiteral("-"))
                          + entry.value.value_or(entry.label));
        }
    }
    return values;
}

// Owns what the contexts point to: the executor writes to executed and the services hold the
// address of clipboard, so a context must not outlive the test that made it.
class TextContextMenuEntriesTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    static constexpr int kCodeBody = -1;

    // The context of a click in the text node at an index of the walk over every text block
    // (kCodeBody: the first code body).
    MkTextContextMenuContext contextAt(const QString &markdown, int textNodeIndex,
                                       qsizetype offset = 0)
    {
        // Opening comes first because the walk below reads the document it sets up. A test may
        // call contextAt again for another document; the earlier context still shares ownership of
        // its own node.
        open(markdown);
        // Hides the fixture member of the same name, which holds the localizations; inside this
        // method text is the node found.
        std::shared_ptr<MkTextNode> text;
        int index = 0;
        // Takes the first match: once text is set, the leading test skips the remaining nodes. The
        // counter sits last in the condition, so it advances just for block text nodes while an
        // index is being sought. With index 2, the blocks seen as 0 and 1 are passed over and the
        // third one is taken. The walk yields plain references, so nodeById is used to get a
        // shared pointer to the node.
        document->root()->forEachInSubtree([&](MkNode &node) {
            auto *candidate = dynamic_cast<MkTextNode *>(&node);
            if (!text && candidate && isBlock(node)
                && (textNodeIndex < 0 ? node.nodeKind() == MkNodeKind::CodeBody
                                      : index++ == textNodeIndex))
                text = std::static_pointer_cast<MkTextNode>(document->root()->nodeById(node.id()));
        });
        // EXPECT is used because ASSERT can't be used in a function that returns a value. If
        // nothing matched, the test is marked failed but runs on with a null node.
        EXPECT_TRUE(text);
        MkTextContextMenuContext context(
            DocumentPosition(text, TextNodePosition(offset), MkPositionAffinity::downstream,
                             OffsetSpace::markdown));
        context.node = text;
        // typeid on the reference gives the dynamic type of the command. Storing the address is
        // sound because type_info objects live until the program ends, while the command itself
        // may be gone after the call.
        context.execute = [this](const MkViewCommand &command) { executed.append(&typeid(command)); };
        context.services.clipboard = &clipboard;
        return context;
    }
    // A text block, not an inline run of one.
    static bool isBlock(const MkNode &node)
    {
        // Runs of bold or linked text are text nodes as well, with a rich text node as parent.
        // Counting them would shift the indexes the tests use.
        return !dynamic_cast<const MkRichTextNode *>(node.parent());
    }
    // Builds the entries anew on each call, so it also triggers a new round of resolver lookups.
    QStringList trailing(const MkTextContextMenuContext &context,
                         const std::optional<QString> &word = std::nullopt, bool canAdd = false) const
    {
        return valuesOf(MkTextNodeContextMenuInteraction::editModeTrailingEntries(*text, context,
                                                                                  word, canAdd));
    }

    std::unique_ptr<AppLocalizations> text = lookupAppLocalizations(MkLocale(QStringLiteral("en")));
    // Compare the pointed-to objects, not the pointers: the language doesn't promise a single
    // type_info address per type.
    QList<const std::type_info *> executed;
    MkFakeClipboard clipboard;
    FakeActions actions;
};

TEST_F(TextContextMenuEntriesTest, APlainTextNoteShowsNoGroupRows)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("plain words"), 0);
    // The resolver is set but nothing is offered, so each lookup gives null and the format, list,
    // heading and insertion rows drop out together with their dividers. Cut and copy are disabled
    // because contextAt sets no selection.
    context.resolver = actions.resolver();
    EXPECT_EQ(trailing(context),
              (QStringList{"__online_search__", "__lookup_word__",
                           "[-__cut__ -__copy__ __paste__ __paste_plain_text__]", "---", "__view__"}));
    EXPECT_EQ(trailing(context, QStringLiteral("wrd"), true),
              (QStringList{"__online_search__", "__lookup_word__", "__add_to_dictionary__",
                           "[-__cut__ -__copy__ __paste__ __paste_plain_text__]", "---", "__view__"}));
    // No dictionary: no entry to add the word to it.
    EXPECT_EQ(trailing(context, QStringLiteral("wrd"), false).size(), 5);
}

TEST_F(TextContextMenuEntriesTest, WithoutAResolverEveryRowIsShown)
{
    // With no resolver set, the rows don't depend on offered actions. The list level buttons are
    // shown but disabled, as the caret is in a paragraph and not in a list item.
    const MkTextContextMenuContext context = contextAt(QStringLiteral("a paragraph"), 0);
    EXPECT_EQ(trailing(context),
              (QStringList{
                  "__online_search__", "__lookup_word__",
                  "[-__cut__ -__copy__ __paste__ __paste_plain_text__]", "---",
                  "[__italic__ __bold__ __code__ __link__]",
                  "[__unordered_list__ __ordered_list__ __task_list__ -__decrease_list_level__ "
                  "-__increase_list_level__]",
                  "[__heading_1__ __heading_2__ __heading_3__ __turn_to_card__ __turn_to_todo__]",
                  "---",
                  "[__insert_table__ __insert_code_block__ | -__insert_image__ "
                  "-__insert_image_from_url__ -__insert_audio__ -__record_audio__]",
                  "---", "__view__"}));
}

TEST_F(TextContextMenuEntriesTest, EachDocumentActionIsResolvedOncePerBuild)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("a paragraph"), 0);
    // Link and heading 1 are left out on purpose, so the rows expected below must lack them
    // altogether.
    actions.offer({MkDocActionId::bold, MkDocActionId::inlineCode, MkDocActionId::heading2});
    actions.offer({MkDocActionId::italic, MkDocActionId::heading3}, false);
    context.resolver = actions.resolver();
    // Kept in a variable because the failure messages need it too; a second call to trailing would
    // raise the lookup counts to 2 and fail the loop below.
    const QStringList values = trailing(context);
    // Italic was offered as disabled yet is expected without a dash, while heading 3 in the next
    // check keeps its dash. Disabled state shows per button in the heading row but not in the
    // format row.
    EXPECT_TRUE(values.contains("[__italic__ __bold__ __code__]")) << values.join(", ").toStdString();
    EXPECT_TRUE(values.contains("[__heading_2__ -__heading_3__]")) << values.join(", ").toStdString();
    for (const auto &[id, count] : actions.lookups)
        EXPECT_EQ(count, 1) << id;
}

TEST_F(TextContextMenuEntriesTest, PreferencesAndCodeBlocksHideLookUpAndSearch)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("a paragraph"), 0);
    // The actions listed here are the ones to hide. With both hidden, the clipboard row moves up
    // to first place, and view mode is left with the edit entry and no stray divider.
    context.preferences = MkContextMenuPreferences(
        {MkContextMenuAction::lookupWord, MkContextMenuAction::onlineSearch});
    context.resolver = actions.resolver();
    EXPECT_EQ(trailing(context).first(), "[-__cut__ -__copy__ __paste__ __paste_plain_text__]");
    const QStringList viewMode = valuesOf(MkTextNodeContextMenuInteraction::viewModeEntries(
        *text, context, std::nullopt, MkLinkOpenContext{}));
    EXPECT_EQ(viewMode, QStringList{"__edit__"});

    // This context gets neither preferences nor a resolver, so the missing search, look up and
    // format rows are due to the code body alone.
    const MkTextContextMenuContext code = contextAt(QStringLiteral("```\ncode\n```"), kCodeBody);
    ASSERT_EQ(code.node->nodeKind(), MkNodeKind::CodeBody);
    EXPECT_EQ(trailing(code),
              (QStringList{"__copy_code_block__", "__delete_code_block__", "---",
                           "[-__cut__ -__copy__ __paste__ __paste_plain_text__]", "---",
                           "__view__"}));
}

TEST_F(TextContextMenuEntriesTest, ClipboardButtonsFollowTheSelectionAndTheExecutor)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("some words"), 0);
    context.resolver = actions.resolver();
    // Runs from the caret at offset 0 to offset 4, which covers "some" and is therefore not
    // collapsed; that enables cut and copy.
    context.selection = DocumentSelection(
        context.caretPosition,
        DocumentPosition(context.node, TextNodePosition(4), MkPositionAffinity::downstream,
                         OffsetSpace::markdown));
    EXPECT_TRUE(trailing(context).contains("[__cut__ __copy__ __paste__ __paste_plain_text__]"));
    // The selection stays in place, so the change to four disabled buttons comes from the empty
    // executor. Paste needs it as well.
    context.execute = {};
    EXPECT_TRUE(trailing(context).contains(
        "[-__cut__ -__copy__ -__paste__ -__paste_plain_text__]"));
}

TEST_F(TextContextMenuEntriesTest, ListLevelsStopAtZeroAndSixteen)
{
    // Builds 17 nested items, each indented two more spaces than its parent. The top item is level
    // 0 and the last, with 32 spaces, is level 16. As each item has one text block, the block
    // index equals the level.
    QString deep = QStringLiteral("- top\n");
    for (int level = 1; level <= 16; ++level)
        deep += QString(level * 2, ' ') + QStringLiteral("- level\n");
    struct Case
    {
        int item;
        const char *expected;
    };
    // The two ends mirror each other: level 0 can't be decreased, level 16 can't be increased, and
    // the opposite button stays enabled in both cases.
    const Case cases[] = {
        {0, "[__unordered_list__ __ordered_list__ __task_list__ -__decrease_list_level__ "
            "__increase_list_level__]"},
        {16, "[__unordered_list__ __ordered_list__ __task_list__ __decrease_list_level__ "
             "-__increase_list_level__]"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.item);
        const MkTextContextMenuContext context = contextAt(deep, row.item);
        EXPECT_TRUE(trailing(context).contains(row.expected)) << trailing(context).join("\n").toStdString();
    }
}

TEST_F(TextContextMenuEntriesTest, TurnToCardNeedsABodyParagraph)
{
    struct Case
    {
        const char *name;
        QString markdown;
        int textNode;
        bool enabled;
    };
    const Case cases[] = {
        {"paragraph", QStringLiteral("a question"), 0, true},
        {"list item", QStringLiteral("- an item"), 0, false},
        {"table cell", QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"), 2, false},
        {"quote", QStringLiteral("> quoted"), 0, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const MkTextContextMenuContext context = contextAt(row.markdown, row.textNode);
        const QStringList values = trailing(context);
        // The leading space tells the states apart: an enabled button follows the previous one as
        // " __turn_to_card__", a disabled one as " -__turn_to_card__". This relies on the button
        // not being first in its row. If no entry matches, value(0) gives an empty string, which
        // reads as not enabled.
        const bool enabled = values.filter("__turn_to_card__").value(0).contains(" __turn_to_card__");
        EXPECT_EQ(enabled, row.enabled) << values.join("\n").toStdString();
    }
}

TEST_F(TextContextMenuEntriesTest, ATableCellAddsTheTableEntry)
{
    // Index 2 lies past the two header cells and picks the body cell "c".
    const MkTextContextMenuContext context
        = contextAt(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"), 2);
    const QStringList values = trailing(context);
    // Has to stop the test here, since at(3) and at(4) below require those indexes to exist. The
    // search, look up and clipboard entries take 0 to 2.
    ASSERT_GE(values.size(), 5);
    EXPECT_EQ(values.at(3), "---");
    EXPECT_EQ(values.at(4), "[__insert_table_column_left__ __insert_table_column_right__ "
                            "__delete_table_row__ __delete_table_column__ | __move_table_row_up__ "
                            "__move_table_row_down__ __move_table_column_left__ "
                            "__move_table_column_right__ __copy_table__]");
}

TEST_F(TextContextMenuEntriesTest, ChoicesRunTheirCommandsOrTheDocumentActions)
{
    // One context goes through several stages, and the size of executed carries over between them:
    // it grows to 2 and must then stay there.
    MkTextContextMenuContext context = contextAt(QStringLiteral("some words"), 0);
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, QStringLiteral("__bold__"));
    ASSERT_EQ(executed.size(), 1);
    EXPECT_EQ(*executed.first(), typeid(ToggleBoldCommand));

    // The clipboard is filled before the choice so that paste has text to work with.
    clipboard.writeText(QStringLiteral("pasted"));
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, QStringLiteral("__paste__"));
    ASSERT_EQ(executed.size(), 2);
    EXPECT_EQ(*executed.last(), typeid(PasteTextCommand));

    QList<MkDocumentWorkspaceRequest> requests;
    // Plain text paste is handed to the workspace as a request carrying the caret position, not
    // run as a command, which is why executed still holds 2 entries afterwards.
    context.workspaceRequest = [&requests](const MkDocumentWorkspaceRequest &request) {
        requests.append(request);
    };
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(
        context, QStringLiteral("__paste_plain_text__"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().kind(), MkDocumentWorkspaceRequestKind::pastePlainText);
    ASSERT_TRUE(requests.first().position());
    EXPECT_EQ(requests.first().position()->node(), context.caretPosition.node());
    EXPECT_EQ(requests.first().position()->offset(), context.caretPosition.offset());
    EXPECT_EQ(executed.size(), 2);

    // Once the resolver offers bold, the same choice that ran ToggleBoldCommand above goes to the
    // document action instead. The handler must use one path, never both, or the style would be
    // toggled twice.
    actions.offer({MkDocActionId::bold});
    context.resolver = actions.resolver();
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, QStringLiteral("__bold__"));
    EXPECT_EQ(actions.invoked, 1);
    EXPECT_EQ(executed.size(), 2);

    // No value stands for a menu closed without a choice. That and an unknown value must both be
    // ignored.
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, std::nullopt);
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, QStringLiteral("__nope__"));
    EXPECT_EQ(executed.size(), 2);
}

TEST_F(TextContextMenuEntriesTest, AChoiceForANodeThatLeftTheDocumentDoesNothing)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("some words"), 0);
    // contextAt doesn't set this callback, and bold still runs in the test above, so a context
    // without it is treated as attached. Here it reports the node as gone, and the handlers have
    // to check it before they act.
    context.isStillAttached = [] { return false; };
    MkTextNodeContextMenuInteraction::handleEditModeMenuSelection(context, QStringLiteral("__bold__"));
    MkTextNodeContextMenuInteraction::handleViewModeMenuSelection(
        context, std::nullopt, MkLinkOpenContext{}, QStringLiteral("__copy__"));
    EXPECT_TRUE(executed.isEmpty());
}

TEST_F(TextContextMenuEntriesTest, TheViewModeMenuFollowsLinksSelectionsCodeAndTables)
{
    MkTextContextMenuContext context = contextAt(QStringLiteral("some words"), 0);
    const MkLinkOpenContext links;
    // Captures context by reference, so the selection assigned further down is seen by the later
    // calls.
    const auto viewMode = [&](const std::optional<QString> &link) {
        return valuesOf(MkTextNodeContextMenuInteraction::viewModeEntries(*text, context, link, links));
    };
    EXPECT_EQ(viewMode(std::nullopt), (QStringList{"__online_search__", "__lookup_word__", "__edit__"}));
    EXPECT_EQ(viewMode(QStringLiteral("https://a.example")),
              (QStringList{"__open_link__", "__copy_link__", "__online_search__", "__lookup_word__",
                           "---", "__edit__"}));
    // A file link can be copied but gets no open entry, so copy moves to first place.
    EXPECT_EQ(viewMode(QStringLiteral("file:///etc/passwd")).first(), "__copy_link__");
    // With a selection, a copy entry appears and a divider separates the link entries from it;
    // without one, the link entries run straight into search and look up.
    context.selection = DocumentSelection(
        context.caretPosition,
        DocumentPosition(context.node, TextNodePosition(4), MkPositionAffinity::downstream,
                         OffsetSpace::markdown));
    EXPECT_EQ(viewMode(QStringLiteral("https://a.example")),
              (QStringList{"__open_link__", "__copy_link__", "---", "__copy__", "__online_search__",
                           "__lookup_word__", "---", "__edit__"}));

    const MkTextContextMenuContext code = contextAt(QStringLiteral("```\ncode\n```"), kCodeBody);
    EXPECT_EQ(valuesOf(MkTextNodeContextMenuInteraction::viewModeEntries(*text, code, std::nullopt,
                                                                         links)),
              (QStringList{"__copy_code_block__", "---", "__edit__"}));
    // Removing the executor disables the copy table entry but doesn't hide it. Just the first two
    // values are compared, as the rest of the menu isn't the point here.
    MkTextContextMenuContext cell = contextAt(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"), 2);
    cell.execute = {};
    EXPECT_EQ(valuesOf(MkTextNodeContextMenuInteraction::viewModeEntries(*text, cell, std::nullopt,
                                                                         links))
                  .mid(0, 2),
              (QStringList{"-__copy_table__", "---"}));
}

// ---- the rows ---------------------------------------------------------------------------------

class EditMenuRowsTest : public testing::Test
{
protected:
    // The English texts expected below, such as "Bold" and "Copy table", come from this object.
    std::unique_ptr<AppLocalizations> text = lookupAppLocalizations(MkLocale(QStringLiteral("en")));
};

TEST_F(EditMenuRowsTest, AFormatRowShowsOnlyTheGivenValuesInOrder)
{
    // The flag comes first, then one optional value per button. The first and last are absent, so
    // their buttons are left out and the other two close up to indexes 0 and 1.
    const MkEditorMenuEntry row
        = MkEditSelectionFormatMenuRow{true, std::nullopt, QStringLiteral("b"), QStringLiteral("c"),
                                       std::nullopt}
              .entry(*text);
    ASSERT_EQ(row.kind, MkEditorMenuEntry::Kind::buttonRow);
    // value(0) gives an empty list when there are no rows, so a missing row fails the assertion
    // before the indexing below is reached.
    ASSERT_EQ(row.rows.value(0).size(), 2);
    // The bold button is drawn by its face and has an empty text, while the code button uses the
    // text face and so carries "</>".
    EXPECT_EQ(row.rows[0][0], (MkEditorMenuButton{"b", "Bold", MkEditorMenuButtonFace::bold, {}, true}));
    EXPECT_EQ(row.rows[0][1],
              (MkEditorMenuButton{"c", "Code", MkEditorMenuButtonFace::text, "</>", true}));
}

TEST_F(EditMenuRowsTest, ADisabledTableEntryShowsAllNineButtonsDisabled)
{
    // The single flag governs all the buttons. The nine values split into four in the first row
    // and five in the second, with copy last.
    const MkEditorMenuEntry entry
        = MkEditTableActionsMenuEntry{false, "l", "r", "dr", "dc", "up", "down", "ml", "mr", "copy"}
              .entry(*text);
    ASSERT_EQ(entry.kind, MkEditorMenuEntry::Kind::twoRowEntry);
    ASSERT_EQ(entry.rows.size(), 2);
    EXPECT_EQ(entry.rows[0].size() + entry.rows[1].size(), 9);
    for (const QList<MkEditorMenuButton> &row : entry.rows)
        for (const MkEditorMenuButton &button : row)
            EXPECT_FALSE(button.enabled) << button.value.toStdString();
    EXPECT_EQ(entry.rows[1].last().tooltip, QStringLiteral("Copy table"));
}

TEST_F(EditMenuRowsTest, InsertionButtonsAreEnabledByTheirOwnFlags)
{
    // The first two flags belong to the table and code block buttons; the third covers the four
    // image and audio buttons together.
    const auto enabledValues = [&](const MkEditInsertionActionsMenuEntry &rows) {
        QStringList values;
        for (const QList<MkEditorMenuButton> &row : rows.entry(*text).rows)
            for (const MkEditorMenuButton &button : row)
                if (button.enabled)
                    values.append(button.value);
        return values;
    };
    EXPECT_EQ(enabledValues({true, true, false, "t", "c", "i", "u", "a", "r"}),
              (QStringList{"t", "c"}));
    EXPECT_EQ(enabledValues({false, false, true, "t", "c", "i", "u", "a", "r"}),
              (QStringList{"i", "u", "a", "r"}));
    // Without table and code-block values the first row is empty, the second always there.
    const MkEditorMenuEntry media
        = MkEditInsertionActionsMenuEntry{true, true, true, std::nullopt, std::nullopt, "i", "u", "a", "r"}
              .entry(*text);
    // All three flags are true here, so it is the missing values that remove the buttons. The
    // empty row is kept, which leaves the media buttons at index 1.
    EXPECT_TRUE(media.rows[0].isEmpty());
    EXPECT_EQ(media.rows[1].size(), 4);
}

} // namespace
