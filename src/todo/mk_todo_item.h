#pragma once

#include "editor/mk_editor/document/links/mk_todo_status.h"
#include "foundation/mk_time.h"

#include <QString>

#include <chrono>
#include <optional>

// A todo found in a note: the line that carries one todo tag, with the title and details read
// around it and the tag's fields. Built by the todo parser for the search index and for open
// documents; everything else only reads it.
class TodoItem
{
public:
    TodoItem(QString path, qsizetype lineIndex, QString title, QString details,
             std::optional<MkDateTime> dueDate, std::optional<std::chrono::seconds> remind,
             TodoStatus status)
        : m_path(std::move(path)), m_lineIndex(lineIndex), m_title(std::move(title)),
          m_details(std::move(details)), m_dueDate(dueDate), m_remind(remind), m_status(status)
    {
    }

    // The note's path exactly as the parser was given it.
    const QString &path() const { return m_path; }
    // Zero-based index of the todo's line among the note's lines.
    qsizetype lineIndex() const { return m_lineIndex; }
    const QString &title() const { return m_title; }
    // The lines that belong to the todo, joined with "\n"; empty when there are none.
    const QString &details() const { return m_details; }
    const std::optional<MkDateTime> &dueDate() const { return m_dueDate; }
    // How long before the due time the user wants to be reminded.
    const std::optional<std::chrono::seconds> &remind() const { return m_remind; }
    TodoStatus status() const { return m_status; }

    // An open todo whose due time lies strictly before now; done and cancelled ones never are.
    bool isOverdue(const MkClock &clock = MkClock::system()) const;
    // The same todo, filed under another path.
    TodoItem withPath(QString path) const
    {
        TodoItem copy = *this;
        copy.m_path = std::move(path);
        return copy;
    }

    bool operator==(const TodoItem &) const = default;

private:
    QString m_path;
    qsizetype m_lineIndex = 0;
    QString m_title;
    QString m_details;
    std::optional<MkDateTime> m_dueDate;
    std::optional<std::chrono::seconds> m_remind;
    TodoStatus m_status = TodoStatus::todo;
};
