#pragma once

#include <QByteArray>
#include <QtGlobal>

// A seeded generator of large Markdown notes for the editor's benchmarks and the tests that need
// a realistic big note: a fixed mix of headings, paragraphs with inline markup, lists, fenced
// code, tables, quotes and rules, with one table of contents near the top. The same options
// always give the same bytes, on every machine.
// What the note is made of: the mix above; tables of 40 rows of 5 cells after a heading and an
// intro paragraph; or one paragraph on a single line.
enum class MkHugeNoteShape { Plain, Tables, LongLine };

struct MkHugeNoteOptions
{
    // Stop after this many top blocks (0: no block limit).
    qsizetype blocks = 0;
    // Stop once the note holds at least this many bytes (0: no size limit).
    qsizetype bytes = 0;
    quint64 seed = 1;
    MkHugeNoteShape shape = MkHugeNoteShape::Plain;
};

// The note as UTF-8; at least one of the limits must be set.
QByteArray mkGenerateHugeNote(const MkHugeNoteOptions &options);
