#pragma once

#include "foundation/mk_time.h"
#include "todo/mk_agenda_groups.h"
#include "todo/mk_todo_item.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;

// The agenda's group cards and their todo rows, painted rather than built from widgets: a
// workspace can hold tens of thousands of open todos, and only the rows near the viewport are
// ever measured or drawn. It lives as the widget of a scroll area and asks for the height of the
// whole list; a row's title takes one or two lines, which is known once the row has come near
// the viewport (until then it counts as one line, and the offset of what is shown is kept when a
// row above it turns out taller).
class AgendaList final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDueColumnWidth = 48;

    // What a shown group is titled, counted and marked with.
    struct GroupLabel
    {
        QString title;
        QColor color;
    };

    // One todo row as it is drawn, for the views around the list and tests.
    struct ShownRow
    {
        QString due;
        QStringList titleLines;
        QString location;
        bool overdue = false;
        QRect rect;
    };

    explicit AgendaList(QWidget *parent = nullptr);

    // Replaces the groups; the scroll offset stays where it is (the owner clamps it).
    void setGroups(QList<MkAgendaGroup> groups, QList<GroupLabel> labels, QString anyText);
    void setClock(const MkClock *clock) { m_clock = clock; update(); }
    // Runs when a row is tapped, with its todo.
    void setOnOpen(std::function<void(const TodoItem &)> open) { m_onOpen = std::move(open); }

    qsizetype groupCount() const { return qsizetype(m_groups.size()); }
    // "Overdue 3": a group's title and count, in order.
    QStringList groupHeaders() const;
    qsizetype rowCount() const { return qsizetype(m_rows.size()); }
    ShownRow shownRow(qsizetype index) const;
    // Rows whose title has been measured: those that came near the viewport.
    qsizetype measuredRowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Row
    {
        int group = 0;
        qsizetype todo = 0;
        // The title's width on one line; negative until measured.
        float titleAdvance = -1;
        int top = 0;
    };
    struct Group
    {
        int top = 0;
        int bottom = 0;
        qsizetype firstRow = 0;
    };
    struct Metrics
    {
        QFont titleFont;
        QFont boldFont;
        QFont smallFont;
        int titleSpacing = 0;
        int boldHeight = 0;
        int smallHeight = 0;
    };

    void updateMetrics();
    int titleWidth() const;
    int titleLines(const Row &row) const;
    int rowHeight(const Row &row) const;
    // Positions every group and row from the heights known so far.
    void layOut();
    // Measures the titles of the rows near the viewport and keeps what is shown in place when
    // one of them turns out taller than it was counted.
    void realizeNearViewport();
    QAbstractScrollArea *scrollArea() const;
    // The visible part of the list in its own coordinates.
    QRect visibleArea() const;
    qsizetype rowAt(int y) const;
    const TodoItem &todoOf(const Row &row) const;
    const MkClock &clock() const { return m_clock != nullptr ? *m_clock : MkClock::system(); }
    QString dueText(const TodoItem &todo) const;

    QList<MkAgendaGroup> m_groupTodos;
    QList<GroupLabel> m_labels;
    QString m_anyText;
    std::vector<Group> m_groups;
    std::vector<Row> m_rows;
    int m_height = 0;
    Metrics m_metrics;
    const MkClock *m_clock = nullptr;
    std::function<void(const TodoItem &)> m_onOpen;
    qsizetype m_pressedRow = -1;
    bool m_realizing = false;
};
