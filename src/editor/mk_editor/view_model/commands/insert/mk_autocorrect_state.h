#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

class MkDocumentView;

// The word being typed that autocorrect tracks for one document view: the text node, where the
// word starts and where the caret stood after the last typed text (content offsets), what was
// typed since that start, and whether the word may not be corrected.
struct MkTypingAutocorrectState
{
    QString nodeId;
    qsizetype wordStart = 0;
    qsizetype caretOffset = 0;
    QString typedText;
    bool blocked = false;
};

// The last automatic correction of one document view, which a Backspace right after it
// reverts: the node, where the corrected word starts, the word as typed, its correction, the
// trigger text typed after it and the caret's content offset after the correction.
struct MkLastAutocorrectionState
{
    QString nodeId;
    qsizetype wordStart = 0;
    QString typedWord;
    QString correction;
    QString trailingText;
    qsizetype caretOffset = 0;
};

// Forgets the word being typed.
void resetAutocorrectTypingState(MkDocumentView &view);
// Forgets the last correction, so Backspace no longer reverts it.
void resetLastAutocorrectionState(MkDocumentView &view);

// A Backspace right after an automatic correction puts the word back as it was typed, the
// trigger typed after it going with the Backspace; true when it did. Either way the last
// correction is forgotten.
bool undoLastAutocorrectWithBackspace(MkDocumentView &view);

// After typed text: tracks the word being typed and, when the text ends it with a blank, a line
// break, a tab or closing punctuation, replaces a misspelt word by the spell checker's close first
// suggestion. Gives the caret to use, moved only by a correction. Ordinary text only: not in
// code, quotes, inline code, images, media, formulas or bare web addresses, nor on letters that
// continue a formatted run.
DocumentPosition autocorrectAfterInsert(const DocumentPosition &caret, const QString &inserted,
                                        MkDocumentView &view);
