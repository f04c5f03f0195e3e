#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"

class MkDocumentView;

// Removes the block that holds the caret: its code block, list item or paragraph, or in a table
// the caret's row. The caret goes to the start of the block that takes the removed one's place;
// a note or scope left without blocks gets one empty paragraph there.
class DeleteParagraphCommand : public MkRecordedHistoryCommand
{
public:
    static const DeleteParagraphCommand &shared()
    {
        static const DeleteParagraphCommand instance;
        return instance;
    }

    void execute(MkDocumentView &view) const override;

private:
    friend class DeleteTableCommand;

    // Where a removed block stood: in a quote that kept other children, or among the top blocks
    // (its section or the root, its index there and the top blocks around it).
    struct RemovedPlace
    {
        MkNode::Ptr parent;
        qsizetype index = 0;
        MkNode::Ptr next;
        MkNode::Ptr previous;
        bool inKeptQuote = false;
    };

    // Takes the block out of its quote, with every quote that it leaves empty, or out of the top
    // blocks; none when the block has no parent.
    static std::optional<RemovedPlace> removeBlockNode(MkNode &block);
    static void deleteBlockNode(MkDocumentView &view, MkNode &block);
    static void setCaretNearBlocks(MkDocumentView &view, const RemovedPlace &place);
    // An empty paragraph where the removed block stood, with the caret in it.
    static void insertEmptyParagraphAt(MkDocumentView &view, const RemovedPlace &place);
    static MkNode::Ptr firstScopedBlockForward(const MkDocumentView &view, MkNode::Ptr block);
    static MkNode::Ptr firstScopedBlockBackward(const MkDocumentView &view, MkNode::Ptr block);
    // Offset 0 of the block's first text node; a block without one (a rule, a table of contents)
    // sends the caret to the nearest scoped text node after it, else before it. False when there
    // is none.
    static bool placeCaretAtStartOf(MkDocumentView &view, MkNode &block);
    static void placeCaretInChildOf(MkDocumentView &view, const RemovedPlace &place);
    // Sets the caret silently and gives its block view models: the block the caret lands in may
    // lie outside what the viewport has realised so far.
    static void setCaretAt(MkDocumentView &view, const DocumentPosition &position);
};
