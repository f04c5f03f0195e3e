/*
 * Opens Markdown in an editable MkDocumentEditor and lets a test set and read the caret straight
 * through the document view model. A test takes a block from topBlock, builds a position inside
 * it, places the caret, runs its command, then compares caret and exported source.
 */
#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_time.h"

#include <memory>

// A note opened in an editable editor, for command tests that place the caret by hand.
struct MkCommandTestEditor
{
    explicit MkCommandTestEditor(const QString &markdown)
        : document(MkDocument::fromMarkdown(markdown, std::nullopt, clock)),
          editor(std::make_unique<MkDocumentEditor>(*document, services))
    {
        editor->setEditable(true);
    }

    MkNode::Ptr topBlock(int index) const
    {
        // The index counts from 0 and must name an existing top block, because the node is
        // dereferenced right after the walk.
        MkNode::Ptr block = firstTopBlockNodeIn(*document->root());
        for (int step = 0; step < index && block; ++step) {
            block = nextTopBlockNode(*block);
        }
        document->ensureNodeMaterialized(*block);
        return block;
    }

    void placeCaret(const DocumentPosition &position)
    {
        // The top block that holds the position is realized before the caret is set in it.
        editor->documentViewModel().realizeTopBlock(topBlockNodeOf(*position.node()));
        editor->documentViewModel().setCaretPositionAtPositionSilently(position);
    }

    std::optional<DocumentPosition> caret() const
    {
        return editor->documentViewModel().rootNodeViewModel().caretPosition();
    }

    QString exported() const { return document->exportSource(); }

    // Declaration order matters: the clock and services exist before the document and editor built
    // from them, and the editor is destroyed before its document.
    MkManualClock clock;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
};
