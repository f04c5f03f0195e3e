#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_result.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

class MkDocumentView;
class MkRichTextNode;

// The Enter key. It splits a paragraph or list item and continues the list, ends a list or a
// quote on an empty line, adds a table row below the caret's row and leaves the table from its
// last cell, turns a typed fence line into a code block, keeps the indent in code and leaves a
// code block from its blank last line, and splits a heading whose "#" prefix is shown through
// its Markdown. With `insertAfterBlock` (Ctrl+Enter) it only opens an empty paragraph after the
// caret's top block. Every Enter is its own undo step.
class InsertParagraphCommand : public MkRecordedHistoryCommand
{
public:
    explicit InsertParagraphCommand(bool insertAfterBlock = false)
        : m_insertAfterBlock(insertAfterBlock)
    {
    }

    // The plain Enter of key repeats and text input.
    static const InsertParagraphCommand &instance();

    bool insertAfterBlock() const { return m_insertAfterBlock; }

    void execute(MkDocumentView &view) const override;

private:
    InsertParagraphResult insertParagraph(MkDocumentView &view) const;

    bool m_insertAfterBlock;
};

// Enter in a rich-text block at a content offset (a block Markdown offset for a heading whose
// prefix is shown, `offsetSpace` telling which), by the block's kind.
InsertParagraphResult breakRichTextBlock(MkDocumentView &view, MkRichTextNode &block,
                                         qsizetype offset, OffsetSpace offsetSpace);
