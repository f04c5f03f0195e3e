/*
 * Tests the Markdown type's document actions at positions in a parsed document: when they are
 * enabled, which command they create and what invoking them runs. Documents come from Markdown
 * source and positions are looked up by text, so the actions see real nodes. A fake context takes
 * the editor's place: its editing flag switches the actions on and off, and it records the type of
 * each command it is given. The last test goes through a resolver bound to that context and also
 * covers plain text, which has no actions.
 */
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"
#include "l10n/mk_qstring_printer.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// Records what ran instead of running it.
class FakeDocActionContext : public MkDocActionContext
{
public:
    bool editing = true;
    // Keeps type information and not the commands, which are passed by reference and may be gone
    // when a test looks. type_info objects live until the program ends.
    QList<const std::type_info *> executed;

    bool isEditing() const override { return editing; }
    void executeCommand(const MkViewCommand &command) override
    {
        // For a reference to a polymorphic class typeid gives the dynamic type, so the derived
        // command is recorded and not MkViewCommand.
        executed.append(&typeid(command));
    }
};

// Parses the note and then materialises its top blocks one after another. positionAtText searches
// the node tree, so text in a block that is not materialised yet could be missed.
std::unique_ptr<MkDocument> noteOf(const QString &markdown)
{
    std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, std::nullopt);
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
         block = nextTopBlockNode(*block)) {
        document->ensureNodeMaterialized(*block);
    }
    return document;
}

// Offset 0 in the first text node of the document whose text is `text`.
DocumentPosition positionAtText(MkDocument &document, const QString &text)
{
    // Filled by the first node whose whole text matches. Later matches are passed over, so a text
    // that occurs twice gives its first place.
    std::optional<DocumentPosition> found;
    document.root()->forEachInSubtree([&](MkNode &node) {
        auto *textNode = dynamic_cast<MkTextNode *>(&node);
        if (!found && textNode && textNode->text() == text) {
            found = DocumentPosition(node.shared_from_this(), TextNodePosition(0));
        }
    });
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(found) << qPrintable(text);
    return *found;
}

// Returns a copy of the action. The id must be one that Markdown has, since the lookup result is
// dereferenced without a check.
MkDocAction markdownAction(MkDocActionId id)
{
    return *MkDocTypes::markdown()->actions().action(id);
}

TEST(MarkdownDocActionsTest, EveryActionIsDisabledWhileNotEditing)
{
    const auto document = noteOf(QStringLiteral("- a\n  - item\n\n# Head"));
    FakeDocActionContext context;
    // Pins the number that the check at the end of the loop relies on. A new Markdown action
    // changes both.
    ASSERT_EQ(MkDocTypes::markdown()->actions().ids().size(), 24);
    for (const QString &text : {QStringLiteral("item"), QStringLiteral("Head")}) {
        const DocumentPosition position = positionAtText(*document, text);
        qsizetype enabledWhileEditing = 0;
        // Each action is asked at the same position with editing on and then off, so the flag
        // alone makes the difference. Invoking has to refuse by itself as well, not just report
        // the action as disabled.
        for (const MkDocActionId id : MkDocTypes::markdown()->actions().ids()) {
            const MkDocAction action = markdownAction(id);
            context.editing = true;
            enabledWhileEditing += action.isEnabled(context, position) ? 1 : 0;
            context.editing = false;
            EXPECT_FALSE(action.isEnabled(context, position)) << qPrintable(toString(id));
            EXPECT_FALSE(action.invoke(context, position)) << qPrintable(toString(id));
        }
        // The level actions' own tests allow them here, and the rest have none.
        EXPECT_EQ(enabledWhileEditing, 24) << qPrintable(text);
    }
    EXPECT_TRUE(context.executed.isEmpty());
}

TEST(MarkdownDocActionsTest, DecreasingTheLevelPicksTheListOrTheBlockCommand)
{
    const auto document = noteOf(QStringLiteral("- a\n  - item\n\n## Head\n\nbody"));
    FakeDocActionContext context;
    const MkDocAction decrease = markdownAction(MkDocActionId::decreaseBlockLevel);
    const DocumentPosition inItem = positionAtText(*document, QStringLiteral("item"));
    const DocumentPosition atHeading = positionAtText(*document, QStringLiteral("Head"));
    const DocumentPosition inBody = positionAtText(*document, QStringLiteral("body"));
    // The position picks the command: inside a list item it is the list command, at a heading or
    // without a position the block command.
    EXPECT_TRUE(dynamic_cast<ChangeListItemLevelCommand *>(decrease.createCommand(inItem).get()));
    EXPECT_TRUE(dynamic_cast<ChangeBlockLevelCommand *>(decrease.createCommand(atHeading).get()));
    EXPECT_TRUE(dynamic_cast<ChangeBlockLevelCommand *>(decrease.createCommand(std::nullopt).get()));
    // Compared with the command's own check and not with fixed values, so the action and the
    // command can't drift apart.
    for (const DocumentPosition &position : {inItem, atHeading, inBody}) {
        EXPECT_EQ(decrease.isEnabled(context, position),
                  ChangeBlockLevelCommand::canApplyToPosition(position,
                                                              BlockLevelDirection::decrease));
    }
    EXPECT_TRUE(decrease.invoke(context, atHeading));
    // Exactly one entry: creating commands and asking whether the action is enabled must not have
    // run anything before the invoke.
    ASSERT_EQ(context.executed.size(), 1);
    EXPECT_EQ(*context.executed.constFirst(), typeid(ChangeBlockLevelCommand));
}

TEST(MarkdownDocActionsTest, TurningAQuoteOrListLineIntoACardTakesNoParagraph)
{
    const auto document = noteOf(QStringLiteral("> quoted\n\n- item\n\nplain"));
    const MkDocAction turnToCard = markdownAction(MkDocActionId::turnToCard);
    for (const QString &text : {QStringLiteral("quoted"), QStringLiteral("item")}) {
        const auto command = turnToCard.createCommand(positionAtText(*document, text));
        // A plain pointer into the command, which therefore has to stay alive for as long as card
        // is used.
        const auto *card = dynamic_cast<ToggleCardTagCommand *>(command.get());
        ASSERT_TRUE(card) << qPrintable(text);
        EXPECT_FALSE(card->paragraph()) << qPrintable(text);
        EXPECT_TRUE(card->addOnly());
    }
    const auto plain = turnToCard.createCommand(positionAtText(*document, QStringLiteral("plain")));
    // The contrast to the loop above: a plain paragraph is handed to the command, while a quote or
    // list line leaves paragraph() empty.
    EXPECT_TRUE(static_cast<ToggleCardTagCommand &>(*plain).paragraph());
}

TEST(MarkdownDocActionsTest, TheScratchBoardIsPastedAsAnEmptyBoard)
{
    // Created without a position, so the pasted text can't depend on one.
    const auto command =
        markdownAction(MkDocActionId::insertScratchBoard).createCommand(std::nullopt);
    const auto *paste = dynamic_cast<PasteTextCommand *>(command.get());
    ASSERT_TRUE(paste);
    // The fence is tagged mk-scratch, and its body is an empty JSON object, not an empty string.
    EXPECT_EQ(paste->text(), QStringLiteral("```mk-scratch\n{}\n```"));
}

TEST(MarkdownDocActionsTest, APlainTextNoteResolvesNoActionAndABoundActionFollowsEditMode)
{
    FakeDocActionContext context;
    const MkDocActionResolver plain = MkDocTypes::text()->actions().resolverFor(context);
    for (const MkDocActionId id : allDocActionIds()) {
        // Plain text gives no handle at all for an id, which differs from a handle that is
        // disabled.
        EXPECT_FALSE(plain(id, std::nullopt)) << qPrintable(toString(id));
    }
    const MkDocActionResolver markdown = MkDocTypes::markdown()->actions().resolverFor(context);
    const std::shared_ptr<MkDocActionHandle> bold = markdown(MkDocActionId::bold, std::nullopt);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->isEnabled());
    // The handle is not resolved again. It has to ask the context on each call, so leaving edit
    // mode disables a handle that was handed out earlier.
    context.editing = false;
    EXPECT_FALSE(bold->isEnabled());
    EXPECT_FALSE(bold->invoke());
    EXPECT_TRUE(context.executed.isEmpty());
}

} // namespace
