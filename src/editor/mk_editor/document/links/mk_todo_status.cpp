#include "editor/mk_editor/document/links/mk_todo_status.h"

QString toCode(TodoStatus status)
{
    switch (status) {
    case TodoStatus::todo:
        return QStringLiteral("todo");
    case TodoStatus::done:
        return QStringLiteral("done");
    case TodoStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("todo");
}

QString toString(TodoStatus status)
{
    return QStringLiteral("TodoStatus.") + toCode(status);
}

TodoStatus fromCode(const std::optional<QString> &code, TodoStatus fallback)
{
    if (!code) {
        return fallback;
    }
    // A new status must be added to this list too, or its name would read as the fallback.
    for (const TodoStatus status : {TodoStatus::todo, TodoStatus::done, TodoStatus::cancelled}) {
        if (*code == toCode(status)) {
            return status;
        }
    }
    return fallback;
}
