#pragma once

#include "search/todos/mk_todo_index_store.h"
#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MkWorkspaceViewModel;
class PanelPlaceholder;

// The todo panel of the left side panel: the todo totals and lists of the workspace, or of the
// open note while no workspace is active. Only its title is shown so far; the host hands it
// everything the panel works with. An action left empty is not offered.
class TodoPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        MkWorkspaceViewModel *viewModel = nullptr;
        TodoStats stats;
        QList<TodoItem> overdue;
        QList<TodoItem> upcoming;
        QList<TodoItem> unscheduled;
        QList<TodoItem> done;
        QList<TodoItem> cancelled;
        std::optional<QString> currentNotePath;
        bool hasNoWorkspace = false;
        std::function<void(const QString &path, int line)> openLine;
        std::function<void()> refresh;
        std::function<void()> showAgenda;
    };

    explicit TodoPanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    PanelPlaceholder *placeholder() const { return m_placeholder; }

private:
    Inputs m_inputs;
    PanelPlaceholder *m_placeholder;
};
