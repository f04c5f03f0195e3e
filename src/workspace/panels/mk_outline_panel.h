#pragma once

#include "editor/outline/mk_note_outline_item.h"
#include "editor/outline/mk_outline_rule.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MkWorkspaceViewModel;
class PanelHeader;
class QListWidget;
class QListWidgetItem;

// The outline of the open note in the left side panel: its headings, indented by level.
// Activating one scrolls the note to it.
class OutlinePanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        QList<NoteOutlineItem> items;
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
        // The plain-text outline rules in force, none for a note without them.
        std::optional<QList<MkOutlineRule>> outlineRules;
        std::optional<QString> outlineRuleError;
        // Offered only with rules.
        std::function<void(const QList<MkOutlineRule> &rules)> applyRules;
    };

    // Logical pixels per level below the first.
    static constexpr int kIndentPerLevel = 12;
    // The item data role that holds a heading's level.
    static constexpr int kLevelRole = Qt::UserRole;
    static constexpr int kNodeIdRole = Qt::UserRole + 1;

    explicit OutlinePanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    PanelHeader *header() const { return m_header; }
    QListWidget *list() const { return m_list; }
    // Scrolls the note to the heading.
    void activate(const QListWidgetItem &item);

private:
    void refresh();

    Inputs m_inputs;
    PanelHeader *m_header;
    QListWidget *m_list;
};
