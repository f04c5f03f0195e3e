#pragma once

#include "foundation/mk_time.h"
#include "todo/mk_todo_item.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The todo panel's list of the open note's todos, painted rather than built from widgets: the
// panel is rebuilt at every change of the workspace, and a new list is only data. It shows a
// message, or the note's open todos, then the header of its closed ones (a chevron and
// "Closed (n)"), and while that is unfolded the closed todos. Rows are measured when they are
// first laid out, not when the list is handed its todos.
class TodoPanelList final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kStatusIconSize = 13;

    // One todo row as it is drawn, for tests.
    struct ShownRow
    {
        QString title;
        QStringList titleLines;
        std::optional<QString> due;
        QColor dueColor;
        QColor iconColor;
        QColor titleColor;
        bool struck = false;
        bool closed = false;
        QRect rect;
    };
    struct ShownHeader
    {
        QString label;
        bool unfolded = false;
        QRect rect;
    };

    explicit TodoPanelList(QWidget *parent = nullptr);

    // A message instead of rows.
    void showMessage(const QString &text);
    // The open todos, and the closed ones under their header (`closedLabel`) when there are any.
    void showTodos(QList<TodoItem> open, QList<TodoItem> closed, const QString &closedLabel,
                   bool unfolded);
    void setClock(const MkClock *clock);
    // Tapping a row runs `open` with its todo; a row for which `canOpen` says no is inert.
    void setActions(std::function<void(const TodoItem &)> open,
                    std::function<bool(const TodoItem &)> canOpen,
                    std::function<void()> toggleClosed);

    std::optional<QString> message() const;
    // The rows drawn now, in order: the open todos, then the closed ones while unfolded.
    QList<ShownRow> shownRows() const;
    std::optional<ShownHeader> closedHeader() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Kind
    {
        message,
        todo,
        gap,
        closedHeader,
    };
    struct Item
    {
        explicit Item(Kind kind, qsizetype todo = -1, bool closed = false)
            : kind(kind), todo(todo), closed(closed)
        {
        }

        Kind kind = Kind::message;
        qsizetype todo = -1;
        bool closed = false;
        int top = 0;
        int height = 0;
        QStringList titleLines;
    };

    void invalidate();
    // Lays the items out at `width` when that is not done yet.
    void ensureLayout(int width) const;
    int measure(Item &item, int width) const;
    int itemAt(int y) const;
    bool isTappable(const Item &item) const;
    QColor mutedColor() const;
    QColor statusColor(const TodoItem &todo, bool closed) const;
    ShownRow shownRow(const Item &item) const;
    const MkClock &clock() const { return m_clock != nullptr ? *m_clock : MkClock::system(); }

    QString m_message;
    QList<TodoItem> m_todos;
    QString m_closedLabel;
    bool m_unfolded = false;
    const MkClock *m_clock = nullptr;
    std::function<void(const TodoItem &)> m_open;
    std::function<bool(const TodoItem &)> m_canOpen;
    std::function<void()> m_toggleClosed;
    mutable std::vector<Item> m_items;
    mutable int m_laidOutWidth = -1;
    mutable int m_height = 0;
    int m_pressed = -1;
};
