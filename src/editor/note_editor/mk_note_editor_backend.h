#pragma once

#include "editor/note_editor/mk_note_editor_adapter.h"

#include <memory>

struct MkEditorServices;

// The one editor backend of this program; the services stay the caller's.
std::unique_ptr<NoteEditorAdapter> createNoteEditorAdapter(MkEditorServices &services);
