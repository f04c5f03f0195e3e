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

DocumentPosition autocorrectAfterInsert(const DocumentPosition &caret, const QString &inserted,
                                        MkDocumentView &view)
{
    Q_UNUSED(inserted);
    Q_UNUSED(view);
    return caret;
}

bool undoLastAutocorrectWithBackspace(MkDocumentView &view)
{
    Q_UNUSED(view);
    return false;
}
