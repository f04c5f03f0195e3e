#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A seeded generator of a workspace of notes for the search benchmarks: notes of 2–8 KB with
// headings, paragraphs, lists, tables, 0–5 flashcards and todos, in nested folders such as
// "Projects/2024" and "Archive/2023/Q1". Words with inner punctuation ("e-mail", "follow-up")
// and a few rare words occur at fixed rates. The same options give the same notes everywhere.
struct MkNoteCorpusOptions
{
    qsizetype notes = 10'000;
    quint64 seed = 1;
};

struct MkGeneratedNote
{
    // Workspace-relative, "/" between segments.
    QString relativePath;
    QString markdown;
};

struct MkNoteCorpus
{
    // Every folder that holds a note, parents before children.
    QStringList folders;
    QList<MkGeneratedNote> notes;
};

MkNoteCorpus mkGenerateNoteCorpus(const MkNoteCorpusOptions &options);
// Writes the folders and notes (UTF-8) below `root`; false when a write fails.
bool mkWriteNoteCorpus(const MkNoteCorpus &corpus, const QString &root);
