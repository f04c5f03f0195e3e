#pragma once

#include <QString>

// A part of `text` as a QString that shares text's buffer instead of copying it: the Markdown
// reader hands every block of a note its source this way, so a huge note is held once, not
// twice. The slice keeps the whole buffer alive while it lives, and like any QString it copies
// itself on its first change while the buffer is shared. Unlike QString::mid, it need not be
// followed by a '\0' in memory, so it is never passed where a terminated array is expected.
// A text without a buffer of its own (fromRawData, literals) is copied.
QString mkSharedTextSlice(const QString &text, qsizetype start, qsizetype length);

// `text` itself, or a copy of just its characters when it is a slice of a larger buffer: a
// slice, once changed, would detach into a buffer as large as the text around it (QString keeps
// the free space at the side it does not grow), so slices are copied before they leave the
// node tree.
QString mkDetachedSlice(const QString &text);
