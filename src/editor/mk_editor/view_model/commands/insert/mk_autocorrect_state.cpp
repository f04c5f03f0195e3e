#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"

#include "editor/mk_editor/view/mk_document_view.h"

void resetAutocorrectTypingState(MkDocumentView &view)
{
    view.typingAutocorrectState().reset();
}

void resetLastAutocorrectionState(MkDocumentView &view)
{
    view.lastAutocorrectionState().reset();
}
