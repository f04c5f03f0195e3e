/*
 * Ties the abstract adapter to its concrete class and to the Markdown processor, so that callers
 * of the factory need neither.
 */
#include "editor/note_editor/mk_note_editor_backend.h"

#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/note_editor/mk_editor_adapter.h"

void NoteEditorAdapter::loadMarkdown()
{
    loadSource(QString(), MkMdDocumentProcessor::shared());
}

std::unique_ptr<NoteEditorAdapter> createNoteEditorAdapter(MkEditorServices &services)
{
    return std::make_unique<MkEditorAdapter>(services);
}
