#include "workspace/panels/mk_todo_panel_list.h"

#include "logging/mk_app_log_catch.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// measure() reserves space with these pixel sizes and paintEvent() draws with them again, so a
// change to how one uses them needs the same change in the other.
constexpr int kRowPaddingX = 12;
constexpr int kTodoRowPaddingY = 6;
constexpr int kIconGap = 8;
constexpr int kDueGap = 2;
constexpr int kMessagePaddingY = 8;
constexpr int kClosedGap = 6;
constexpr int kHeaderPaddingX = 6;
constexpr int kHeaderPaddingY = 4;
constexpr int kChevronSize = 18;
constexpr int kBottomMargin = 8;
constexpr int kTodoTitleLineLimit = 2;

// Shared by measuring and painting, so the height reserved for the due line fits the font it is
// drawn in.
QFont dueFont(const QFont &base)
{
    return mkScaledFont(base, 11.0 / 13.0);
}

QFont headerFont(const QFont &base)
{
    return mkScaledFont(base, 12.0 / 13.0, QFont::DemiBold);
}

// The 13-pixel status mark: an empty circle for an open todo, a ticked one for a done todo and
// a crossed one for a cancelled todo.
void paintStatusIcon(QPainter &painter, const QRectF &box, TodoStatus status, const QColor &color)
{
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The inset leaves room for the pen: half of its 1.4 width, 0.7, falls outside the circle and
    // would otherwise be cut off at the box edge. A 13-pixel box gives a circle 11 wide.
    const QRectF circle = box.adjusted(1, 1, -1, -1);
    painter.drawEllipse(circle);
    const QPointF c = circle.center();
    const double r = circle.width() / 2;
    if (status == TodoStatus::done) {
        // The points scale with the radius and y grows downwards. For a radius of 5.5 the tick
        // runs from 2.75 left of the centre, down to 2.2 below it, and up to 2.75 right and about
        // 1.9 above.
        QPainterPath tick;
        tick.moveTo(c.x() - r * 0.5, c.y());
        tick.lineTo(c.x() - r * 0.1, c.y() + r * 0.4);
        tick.lineTo(c.x() + r * 0.5, c.y() - r * 0.35);
        painter.drawPath(tick);
    } else if (status == TodoStatus::cancelled) {
        const double d = r * 0.4;
        painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        painter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    }
}

} // namespace

TodoPanelList::TodoPanelList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("todoPanelList"));
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not appear on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TodoPanelList::showMessage(const QString &text)
{
    m_message = text;
    m_todos.clear();
    // message() recognises this state by the single item of kind message.
    m_items.assign(1, Item{Kind::message});
    invalidate();
}

void TodoPanelList::showTodos(QList<TodoItem> open, QList<TodoItem> closed,
                              const QString &closedLabel, bool unfolded)
{
    m_message.clear();
    m_closedLabel = closedLabel;
    m_unfolded = unfolded;
    const qsizetype openCount = open.size();
    m_todos = std::move(open);
    m_todos.append(std::move(closed));
    m_items.clear();
    m_items.reserve(size_t(m_todos.size()) + 2);
    for (qsizetype index = 0; index < openCount; ++index) {
        m_items.push_back(Item{Kind::todo, index, false});
    }
    if (m_todos.size() > openCount) {
        m_items.push_back(Item{Kind::gap});
        m_items.push_back(Item{Kind::closedHeader});
        if (unfolded) {
            for (qsizetype index = openCount; index < m_todos.size(); ++index) {
                m_items.push_back(Item{Kind::todo, index, true});
            }
        }
    }
    invalidate();
}

// A repaint is enough: the clock changes the due text and colours, while measure() reserves the
// due line whenever there is a due date.
void TodoPanelList::setClock(const MkClock *clock)
{
    m_clock = clock;
    update();
}

void TodoPanelList::setActions(std::function<void(const TodoItem &)> open,
                               std::function<bool(const TodoItem &)> canOpen,
                               std::function<void()> toggleClosed)
{
    m_open = std::move(open);
    m_canOpen = std::move(canOpen);
    m_toggleClosed = std::move(toggleClosed);
}

// Run after each change of content or font. The pressed index is dropped because it could now name
// another item, and -1 matches no real width, so the next ensureLayout() measures again.
// updateGeometry() makes the scroll area ask for the new height.
void TodoPanelList::invalidate()
{
    m_pressed = -1;
    m_laidOutWidth = -1;
    updateGeometry();
    update();
}

std::optional<QString> TodoPanelList::message() const
{
    if (m_items.size() == 1 && m_items.front().kind == Kind::message) {
        return m_message;
    }
    return std::nullopt;
}

QList<TodoPanelList::ShownRow> TodoPanelList::shownRows() const
{
    // Tops, heights and title lines are valid only after a layout, and the last one may have been
    // for another width.
    ensureLayout(width());
    QList<ShownRow> rows;
    for (const Item &item : m_items) {
        if (item.kind == Kind::todo) {
            rows.append(shownRow(item));
        }
    }
    return rows;
}

std::optional<TodoPanelList::ShownHeader> TodoPanelList::closedHeader() const
{
    ensureLayout(width());
    for (const Item &item : m_items) {
        if (item.kind == Kind::closedHeader) {
            return ShownHeader{m_closedLabel, m_unfolded, QRect(0, item.top, width(), item.height)};
        }
    }
    return std::nullopt;
}

// Gathers the texts and colours of one row for both painting and shownRows(), so what is reported
// is what is drawn. The item must already be laid out, since its title lines and position are
// copied from it.
TodoPanelList::ShownRow TodoPanelList::shownRow(const Item &item) const
{
    const TodoItem &todo = m_todos[item.todo];
    const MkThemeData &theme = MkViewContext::themeOf(this);
    ShownRow row;
    row.title = todo.title();
    row.titleLines = item.titleLines;
    if (todo.dueDate()) {
        row.due = mkTodoPanelDueText(*todo.dueDate(), clock());
        row.dueColor = todo.isOverdue(clock()) && !item.closed ? mkColor(kMkOverdueTodoColor)
                                                               : mutedColor();
    }
    row.iconColor = statusColor(todo, item.closed);
    row.titleColor = item.closed ? mutedColor() : mkColor(theme.colorScheme.onSurface);
    row.struck = todo.status() == TodoStatus::done;
    row.closed = item.closed;
    row.rect = QRect(0, item.top, width(), item.height);
    return row;
}

QColor TodoPanelList::mutedColor() const
{
    return mkTodoMutedColor(MkViewContext::themeOf(this));
}

QColor TodoPanelList::statusColor(const TodoItem &todo, bool closed) const
{
    if (closed || todo.status() == TodoStatus::cancelled) {
        return mutedColor();
    }
    if (todo.isOverdue(clock())) {
        return mkColor(kMkOverdueTodoColor);
    }
    if (todo.status() == TodoStatus::done) {
        return mkColor(kMkDoneTodoColor);
    }
    return mkColor(MkViewContext::themeOf(this).colorScheme.onSurface);
}

int TodoPanelList::measure(Item &item, int width) const
{
    switch (item.kind) {
    case Kind::message: {
        // The height of 100000 is only a bound that lets the text wrap as far as it needs; the
        // returned rectangle has the real height. At least 1 pixel of width is kept for very
        // narrow panels.
        const QRect bounds = QFontMetrics(font()).boundingRect(
            QRect(0, 0, std::max(1, width - 2 * kRowPaddingX), 100000), Qt::TextWordWrap,
            m_message);
        return kMessagePaddingY + bounds.height() + kMessagePaddingY;
    }
    case Kind::todo: {
        const TodoItem &todo = m_todos[item.todo];
        // Must match the text width in paintEvent(), or lines broken here would not fit there.
        // With a 13-pixel icon, a width of 200 leaves 200 - 24 - 13 - 8 = 155.
        const int titleWidth =
            std::max(1, width - 2 * kRowPaddingX - kStatusIconSize - kIconGap);
        // The broken lines are kept in the item, so painting does not break the title again.
        item.titleLines = mkElidedLines(todo.title(), font(), titleWidth, kTodoTitleLineLimit);
        int height = int(item.titleLines.size()) * QFontMetrics(font()).lineSpacing();
        if (todo.dueDate()) {
            height += kDueGap + QFontMetrics(dueFont(font())).height();
        }
        return kTodoRowPaddingY + height + kTodoRowPaddingY;
    }
    case Kind::gap:
        return kClosedGap;
    case Kind::closedHeader:
        // With a font lower than the chevron this gives 4 + 18 + 4 = 26 pixels.
        return kHeaderPaddingY
             + std::max(kChevronSize, QFontMetrics(headerFont(font())).height())
             + kHeaderPaddingY;
    }
    return 0;
}

// Stacks the items from the top: heights of 30, 30 and 6 give tops of 0, 30 and 60, and a total of
// 66 + 8 = 74 with the bottom margin. Only one width is kept, so a heightForWidth() call for
// another width overwrites the positions; code that reads them must first call this with width().
void TodoPanelList::ensureLayout(int width) const
{
    if (m_laidOutWidth == width) {
        return;
    }
    int y = 0;
    for (Item &item : m_items) {
        item.top = y;
        item.height = measure(item, width);
        y += item.height;
    }
    m_height = y + kBottomMargin;
    m_laidOutWidth = width;
}

int TodoPanelList::heightForWidth(int width) const
{
    ensureLayout(width);
    return m_height;
}

QSize TodoPanelList::sizeHint() const
{
    // A widget without a width yet is measured at 1, which keeps the layout valid.
    return {200, heightForWidth(std::max(width(), 1))};
}

QSize TodoPanelList::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

int TodoPanelList::itemAt(int y) const
{
    ensureLayout(width());
    for (size_t index = 0; index < m_items.size(); ++index) {
        const Item &item = m_items[index];
        // The lower edge belongs to the next item, so no y matches two rows. The bottom margin
        // belongs to none and gives -1.
        if (y >= item.top && y < item.top + item.height) {
            return int(index);
        }
    }
    return -1;
}

bool TodoPanelList::isTappable(const Item &item) const
{
    if (item.kind == Kind::closedHeader) {
        return bool(m_toggleClosed);
    }
    return item.kind == Kind::todo && m_open && (!m_canOpen || m_canOpen(m_todos[item.todo]));
}

void TodoPanelList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // If this width is already laid out, its height is known and nothing is left to do. Otherwise
    // the parent is told only when the height really changed, which avoids needless layout passes.
    if (m_laidOutWidth != width()) {
        const int before = m_height;
        ensureLayout(width());
        if (m_height != before) {
            updateGeometry();
        }
    }
}

void TodoPanelList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Line breaks and heights depend on the font. Colours are read while painting, so a palette
    // change needs no new layout.
    if (event->type() == QEvent::FontChange) {
        invalidate();
    }
}

void TodoPanelList::paintEvent(QPaintEvent *event)
{
    // An exception must not escape from an event handler into Qt's event loop, so a failed paint
    // is logged instead.
    try {
        ensureLayout(width());
        const QColor muted = mutedColor();
        const QRect exposed = event->rect();
        const int lineSpacing = fontMetrics().lineSpacing();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const Item &item : m_items) {
            // Rows outside the exposed area are skipped, which keeps scrolling through a long list
            // cheap.
            if (item.top + item.height < exposed.top() || item.top > exposed.bottom()) {
                continue;
            }
            switch (item.kind) {
            case Kind::message:
                painter.setFont(font());
                painter.setPen(muted);
                painter.drawText(QRect(kRowPaddingX, item.top + kMessagePaddingY,
                                       width() - 2 * kRowPaddingX,
                                       item.height - 2 * kMessagePaddingY),
                                 Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_message);
                break;
            case Kind::todo: {
                const ShownRow row = shownRow(item);
                const int top = item.top + kTodoRowPaddingY;
                // Centres the mark on the first title line, not on the whole row: with a line
                // spacing of 17 and a 13-pixel mark it starts 2 pixels down.
                paintStatusIcon(painter,
                                QRectF(kRowPaddingX, top + (lineSpacing - kStatusIconSize) / 2.0,
                                       kStatusIconSize, kStatusIconSize),
                                m_todos[item.todo].status(), row.iconColor);
                const int x = kRowPaddingX + kStatusIconSize + kIconGap;
                const int textWidth = std::max(1, width() - x - kRowPaddingX);
                QFont title = font();
                title.setStrikeOut(row.struck);
                painter.setFont(title);
                painter.setPen(row.titleColor);
                int y = top;
                for (const QString &line : item.titleLines) {
                    painter.drawText(QRect(x, y, textWidth, lineSpacing),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
                    y += lineSpacing;
                }
                if (row.due) {
                    const QFont due = dueFont(font());
                    painter.setFont(due);
                    painter.setPen(row.dueColor);
                    painter.drawText(QRect(x, y + kDueGap, textWidth, QFontMetrics(due).height()),
                                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                     *row.due);
                }
                break;
            }
            case Kind::gap:
                break;
            case Kind::closedHeader: {
                const int middle = item.top + item.height / 2;
                painter.drawPixmap(
                    QPoint(kHeaderPaddingX, middle - kChevronSize / 2),
                    mkMaterialIconPixmap(m_unfolded ? QStringLiteral("keyboard_arrow_down")
                                                    : QStringLiteral("chevron_right"),
                                         kChevronSize, muted, devicePixelRatioF()));
                const int x = kHeaderPaddingX + kChevronSize + 4;
                painter.setFont(headerFont(font()));
                painter.setPen(muted);
                painter.drawText(QRect(x, item.top, std::max(1, width() - x - kRowPaddingX),
                                       item.height),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 m_closedLabel);
                break;
            }
            }
        }
    } catch (...) {
        mkLogCurrentException(QStringLiteral("todo panel"), QStringLiteral("Could not draw the todos"));
    }
}

void TodoPanelList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Only remembers the item; the action waits for the release. Accepting the event makes this
    // widget receive that release.
    m_pressed = itemAt(event->position().toPoint().y());
    event->accept();
}

void TodoPanelList::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    // Cleared before any return or action, so an old press cannot pair with a later release.
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || pressed < 0
        || itemAt(event->position().toPoint().y()) != pressed) {
        return;
    }
    // A copy, because the action can replace m_items while it runs.
    const Item item = m_items[size_t(pressed)];
    if (!isTappable(item)) {
        return;
    }
    // The action may hand the list new todos: run copies.
    if (item.kind == Kind::closedHeader) {
        const std::function<void()> toggle = m_toggleClosed;
        toggle();
    } else {
        const TodoItem todo = m_todos[item.todo];
        const std::function<void(const TodoItem &)> open = m_open;
        open(todo);
    }
}

void TodoPanelList::mouseMoveEvent(QMouseEvent *event)
{
    // The cursor is worked out again on each move, so it also follows a change in what can be
    // opened.
    const int index = itemAt(event->position().toPoint().y());
    setCursor(index >= 0 && isTappable(m_items[size_t(index)]) ? Qt::PointingHandCursor
                                                               : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void TodoPanelList::leaveEvent(QEvent *event)
{
    // Gives the cursor back to the parent's choice instead of leaving the last hand or arrow set.
    unsetCursor();
    QWidget::leaveEvent(event);
}
