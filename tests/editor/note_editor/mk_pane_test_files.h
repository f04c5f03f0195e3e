/*
 * Gives the pane tests raw byte access to files and a way to type into a pane's note. Typing runs
 * an insert command through the pane instead of changing the document directly, after the caret
 * has been put at the start of the first block.
 */
#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Files and typing for the tests of panes and what drives them.

inline bool mkWriteTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncating leaves no tail of a longer earlier text. A short write or the error value -1
    // differs from the size, so both give false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray mkReadTestFile(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives a marker text, which a test can tell from an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The caret at the start of the note's first block, realised first.
inline void mkPlaceCaretAtNoteStart(MkDocumentPaneController &pane)
{
    MkDocumentEditor &editor = *pane.editor();
    MkNode::Ptr block = firstTopBlockNodeIn(*editor.document().root());
    editor.document().ensureNodeMaterialized(*block);
    editor.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
}

// The caret returns to the start on each call, so typing "a" and then "b" before "stored" gives
// "bastored".
inline void mkTypeAtNoteStart(MkDocumentPaneController &pane, const QString &text)
{
    mkPlaceCaretAtNoteStart(pane);
    pane.executeCommand(InsertTextCommand(text));
}
