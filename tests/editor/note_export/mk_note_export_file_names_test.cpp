/*
 * Pins how a note's path becomes a document title and an HTML file name. The title keeps the base
 * name as it is, while the file name is cleaned of characters that file systems refuse. A note
 * with no path, or one whose cleaned name is empty, falls back to an untitled name.
 */
#include "editor/note_export/mk_note_export_file_names.h"

#include <QList>

#include <gtest/gtest.h>

TEST(NoteExportFileNamesTest, UntitledNoteSuggestsUntitledHtmlAndTitleUntitled)
{
    EXPECT_EQ(noteExportDocumentTitle(std::nullopt), QStringLiteral("Untitled"));
    EXPECT_EQ(noteExportHtmlFileName(std::nullopt), QStringLiteral("untitled.html"));
}

TEST(NoteExportFileNamesTest, NamesFromThePath)
{
    struct Case
    {
        QString path;
        QString title;
        QString htmlFileName;
    };
    // Either slash separates folders and the last suffix alone is cut, so a.b.markdown gives a.b.
    // White space, no-break spaces included, shrinks to one space and is trimmed at the ends.
    const QList<Case> cases{
        {QStringLiteral("/notes/Plan.md"), QStringLiteral("Plan"), QStringLiteral("Plan.html")},
        {QStringLiteral("C:\\notes\\a.b.markdown"), QStringLiteral("a.b"), QStringLiteral("a.b.html")},
        {QStringLiteral("/n/What? <now>.md"), QStringLiteral("What? <now>"),
         QStringLiteral("What- -now-.html")},
        {QStringLiteral("/n/ \t:*:  x\u00a0\u00a0 y .txt"), QStringLiteral(" \t:*:  x\u00a0\u00a0 y "),
         QStringLiteral("--- x y.html")},
        {QStringLiteral("/n/.md"), QStringLiteral(".md"), QStringLiteral(".md.html")},
        {QStringLiteral("/n/ .md"), QStringLiteral(" "), QStringLiteral("untitled.html")},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(noteExportDocumentTitle(entry.path), entry.title) << entry.path.toStdString();
        EXPECT_EQ(noteExportHtmlFileName(entry.path), entry.htmlFileName) << entry.path.toStdString();
    }
    EXPECT_EQ(noteExportSafeFileBaseName(QStringLiteral("a\u0001b|c")), QStringLiteral("a-b-c"));
}
