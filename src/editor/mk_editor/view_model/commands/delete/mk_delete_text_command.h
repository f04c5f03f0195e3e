#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_direction.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_result.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <optional>

class MkDocumentView;
class MkRichTextNode;

// Backspace, Delete and the word-deleting Backspace. From where the caret stands it decides
// whether one grapheme of displayed text or of revealed Markdown goes, a word, a list level, a
// task box, a heading prefix or a block boundary, and where the caret lands; a selection goes
// whole. Hidden Markdown markers are revealed before a keystroke deletes them, and a deletion
// that changes inline syntax parses again what the planner asks for.
class DeleteTextCommand : public MkRecordedHistoryCommand
{
public:
    explicit DeleteTextCommand(DeleteDirection direction) : m_direction(direction) {}

    // The shared instances, one per direction.
    static const DeleteTextCommand &backward();
    static const DeleteTextCommand &forward();
    static const DeleteTextCommand &wordBackward();

    DeleteDirection direction() const { return m_direction; }

    void execute(MkDocumentView &view) const override;

    // The block-level cases for a caret offset in a text node: a content offset, or a block
    // Markdown offset in a heading shown raw.
    static std::optional<DeleteTextResult> deleteBackward(MkDocumentView &view, MkTextNode &node,
                                                          qsizetype offset);
    static std::optional<DeleteTextResult> deleteForward(MkDocumentView &view, MkTextNode &node,
                                                         qsizetype offset);

private:
    // The caret stands in an inline node of a rich-text block.
    std::optional<DeleteTextResult> deleteInInlineNode(MkDocumentView &view,
                                                       const DocumentPosition &position,
                                                       qsizetype offset) const;
    static void applyResult(MkDocumentView &view, const std::optional<DeleteTextResult> &result);

    DeleteDirection m_direction;
};
