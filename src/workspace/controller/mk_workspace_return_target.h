#pragma once

#include <QIcon>
#include <QString>

#include <functional>

// Where the return bar above a document leads back to, such as the agenda a todo was opened
// from. Immutable once built.
struct WorkspaceReturnTarget
{
    QString label;
    QIcon icon;
    // Restores the view that was left.
    std::function<void()> onReturn;
    QString subtitle;
};
