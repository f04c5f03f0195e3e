#pragma once

#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>
#include <QStringList>

// Finds the todos of a Markdown note: every line outside fenced code that carries exactly one
// todo tag. Pure functions of their arguments; no text makes them fail.
class TodoParser
{
public:
    // The todos of a whole note, in line order; the media block at the end never yields any,
    // and line indexes count from the first line of the file.
    static QList<TodoItem> parseMarkdown(const QString &markdown, const QString &path);
    // The todos of a note already split into lines, in line order.
    static QList<TodoItem> parseLines(const QStringList &lines, const QString &path);

private:
    // The lines after a todo line that belong to it, joined with "\n".
    static QString parseDetails(const QStringList &lines, qsizetype start,
                                const QList<bool> &marked);
};
