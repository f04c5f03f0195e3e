#pragma once

#include <QString>

#include <optional>

// Where a todo stands. Stored in todo tags and the search index as the value's name.
enum class TodoStatus
{
    todo,
    done,
    cancelled,
};

// "TodoStatus.done", ...
QString toString(TodoStatus status);
// "todo", "done", "cancelled".
QString toCode(TodoStatus status);
// The status whose name is exactly `code`; any other text, or none, gives the fallback.
TodoStatus fromCode(const std::optional<QString> &code, TodoStatus fallback);
