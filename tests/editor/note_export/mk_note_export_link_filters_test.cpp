#include "editor/note_export/mk_note_export_link_filters.h"

#include <QList>

#include <gtest/gtest.h>

TEST(NoteExportLinkFiltersTest, CardLinks)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("Q [What **is** it](mk:card:id=a) tail"),
         QStringLiteral("Q What **is** it tail")},
        {QStringLiteral("Question  [card](mk:id=a)  "), QStringLiteral("Question")},
        {QStringLiteral("[A](mk:card:id=a) [B](mk:card:id=b)"),
         QStringLiteral("[A](mk:card:id=a) [B](mk:card:id=b)")},
        {QStringLiteral("```\n[A](mk:card:id=a)\n```\n[B](mk:card:id=b)"),
         QStringLiteral("```\n[A](mk:card:id=a)\n```\nB")},
        {QStringLiteral("a\r\nb\rc\n"), QStringLiteral("a\nb\nc\n")},
        // A fence opens only at the first character of a line.
        {QStringLiteral(" ```\n[A](mk:card:id=a)"), QStringLiteral(" ```\nA")},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(filterRecallCardLinksForExport(text), expected) << text.toStdString();
    }
}

TEST(NoteExportLinkFiltersTest, TodoLinks)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("- [Pay *rent*](mk:todo:due=2024-05-01) today"),
         QStringLiteral("- Pay *rent* today")},
        {QStringLiteral("[todo](mk:status=done) old form"), QStringLiteral("todo old form")},
        {QStringLiteral("[A](mk:todo) and [B](mk:todo)"),
         QStringLiteral("[A](mk:todo) and [B](mk:todo)")},
        {QStringLiteral("```\r\n[A](mk:todo)\r\n```"), QStringLiteral("```\n[A](mk:todo)\n```")},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(filterTodoLinksForExport(text), expected) << text.toStdString();
    }
}
