#pragma once

#include <QString>

#include <optional>

class MkDocumentView;

// What copy and cut put on the clipboard: the Markdown of a selection across blocks, else the
// text of the selection inside one node; none for a collapsed selection.
std::optional<QString> selectionClipboardText(const MkDocumentView &view);

// Starts writing the text with its rich payload (the embedded media it refers to) and leaves the
// write to finish on its own; a refused rich item falls back to plain text inside the write.
void startSelectionClipboardWrite(MkDocumentView &view, const QString &text);
