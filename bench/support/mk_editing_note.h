#pragma once

#include <QString>

// A generated note for the editing benchmarks: headings, paragraphs with inline markup, lists
// and fenced code in a fixed cycle of ten blocks, and one plain 300-character paragraph
// starting with `kMkEditingNoteTargetWord` in the middle, where the benchmarks edit. The same
// arguments always give the same text.
inline const QString kMkEditingNoteTargetWord = QStringLiteral("Target");

// At least `bytes` UTF-16 units, or exactly `blocks` blocks besides the target when `blocks` is
// positive.
QString mkGenerateEditingNote(qsizetype bytes, qsizetype blocks = 0);
