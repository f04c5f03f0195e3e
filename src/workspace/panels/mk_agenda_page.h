#pragma once

#include "workspace/widgets/page/mk_workspace_page_views.h"

#include <QPointer>
#include <QWidget>

class AgendaList;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The agenda: every open todo of the workspace in date groups (Overdue, Today, Tomorrow, This
// week, Later, No date) on a page in the centre. Tapping a todo opens its note at the line and
// leaves a return target that brings the agenda back at the same scroll offset. Rebuilt from its
// inputs; the scroll area it lists in belongs to the page content.
class AgendaPage final : public QWidget
{
    Q_OBJECT

public:
    // From this width on the page keeps wider margins.
    static constexpr int kWideLayoutWidth = 560;

    explicit AgendaPage(QWidget *parent = nullptr);
    // Hands the scroll area back to its owner.
    ~AgendaPage() override;

    void setInputs(MkWorkspaceAgendaPageInputs inputs);
    const MkWorkspaceAgendaPageInputs &inputs() const { return m_inputs; }

    QToolButton *closeButton() const { return m_close; }
    // The centred "No active todos in the agenda." while there are no groups.
    QLabel *emptyText() const { return m_empty; }
    // The painted list of group cards inside the scroll area; null without a scroll area.
    AgendaList *list() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:

    void rebuild();
    void adoptScrollArea();
    void releaseScrollArea();
    void openTodo(const TodoItem &todo);
    void applyMargins();
    const MkClock &clock() const;

    MkWorkspaceAgendaPageInputs m_inputs;
    QVBoxLayout *m_layout;
    QWidget *m_header;
    QLabel *m_icon;
    QLabel *m_title;
    QToolButton *m_close;
    QLabel *m_empty;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_scrollOwner;
};
