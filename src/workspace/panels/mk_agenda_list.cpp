#include "workspace/panels/mk_agenda_list.h"

#include "logging/mk_app_log_catch.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// The card's padding, the gaps and the row's padding, as the agenda lays them out.
constexpr int kCardPaddingX = 12;
constexpr int kCardPaddingTop = 10;
constexpr int kCardPaddingBottom = 8;
constexpr int kCardGap = 12;
constexpr int kListBottomMargin = 24;
constexpr int kRowGap = 2;
constexpr int kRowPaddingY = 6;
constexpr int kColumnGap = 8;
constexpr int kTitleGap = 2;
constexpr int kDotSize = 10;
constexpr int kTitleLineLimit = 2;

} // namespace

AgendaList::AgendaList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agendaList"));
    // Tracking delivers mouse moves while no button is held, which the hand cursor over the rows
    // needs.
    setMouseTracking(true);
    // paintEvent fills only the cards, so the background has to show in the gaps between them.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateMetrics();
}

void AgendaList::setGroups(QList<MkAgendaGroup> groups, QList<GroupLabel> labels, QString anyText)
{
    m_groupTodos = std::move(groups);
    m_labels = std::move(labels);
    m_anyText = std::move(anyText);
    m_pressedRow = -1;
    m_groups.assign(size_t(m_groupTodos.size()), Group{});
    m_rows.clear();
    qsizetype total = 0;
    for (const MkAgendaGroup &group : m_groupTodos) {
        total += group.size();
    }
    m_rows.reserve(size_t(total));
    for (qsizetype group = 0; group < m_groupTodos.size(); ++group) {
        m_groups[size_t(group)].firstRow = qsizetype(m_rows.size());
        for (qsizetype todo = 0; todo < m_groupTodos[group].size(); ++todo) {
            m_rows.push_back(Row{int(group), todo});
        }
    }
    // The tops must be set before measuring, because realizeNearViewport finds the rows near the
    // viewport by them.
    layOut();
    realizeNearViewport();
    update();
}

QStringList AgendaList::groupHeaders() const
{
    QStringList headers;
    for (qsizetype group = 0; group < m_groupTodos.size(); ++group) {
        // With fewer labels than groups, value() answers a default label instead of reading past
        // the end.
        headers.append(m_labels.value(group).title + u' '
                       + QString::number(m_groupTodos[group].size()));
    }
    return headers;
}

AgendaList::ShownRow AgendaList::shownRow(qsizetype index) const
{
    ShownRow shown;
    if (index < 0 || index >= rowCount()) {
        return shown;
    }
    const Row &row = m_rows[size_t(index)];
    const TodoItem &todo = todoOf(row);
    shown.due = dueText(todo);
    shown.titleLines =
        mkElidedLines(todo.title(), m_metrics.titleFont, titleWidth(), kTitleLineLimit);
    // The line index counts from zero and the shown number from one, so index 0 appears as ":1".
    shown.location = todo.path() + u':' + QString::number(todo.lineIndex() + 1);
    shown.overdue = todo.isOverdue(clock());
    shown.rect = QRect(kCardPaddingX, row.top, std::max(0, width() - 2 * kCardPaddingX),
                       rowHeight(row));
    return shown;
}

qsizetype AgendaList::measuredRowCount() const
{
    // A negative advance marks a title that has not been measured.
    return std::count_if(m_rows.begin(), m_rows.end(),
                         [](const Row &row) { return row.titleAdvance >= 0; });
}

QSize AgendaList::sizeHint() const
{
    return {200, m_height};
}

QSize AgendaList::minimumSizeHint() const
{
    // The full height is the minimum as well, so a scroll area that resizes its widget scrolls the
    // list instead of squeezing it.
    return {0, m_height};
}

const TodoItem &AgendaList::todoOf(const Row &row) const
{
    return m_groupTodos[row.group].at(row.todo);
}

QString AgendaList::dueText(const TodoItem &todo) const
{
    return mkAgendaDueText(todo.dueDate(), m_anyText);
}

void AgendaList::updateMetrics()
{
    // The factors are relative to a font size of 14: at that size the title comes to 16 and the
    // small text to 12.
    m_metrics.titleFont = mkScaledFont(font(), 16.0 / 14.0);
    m_metrics.boldFont = mkScaledFont(font(), 1.0, QFont::Bold);
    m_metrics.smallFont = mkScaledFont(font(), 12.0 / 14.0);
    m_metrics.titleSpacing = QFontMetrics(m_metrics.titleFont).lineSpacing();
    m_metrics.boldHeight = QFontMetrics(m_metrics.boldFont).height();
    m_metrics.smallHeight = QFontMetrics(m_metrics.smallFont).height();
}

int AgendaList::titleWidth() const
{
    // paintEvent derives the same width from the card's edges. The two must stay equal, or titles
    // would be broken at another width than the one their row height was based on.
    return std::max(1, width() - 2 * kCardPaddingX - kDueColumnWidth - kColumnGap);
}

int AgendaList::titleLines(const Row &row) const
{
    // One comparison stands in for wrapping: a title wider than its column gets two lines even if
    // it would need more. The negative advance of an unmeasured title falls under one line.
    return row.titleAdvance > float(titleWidth()) ? kTitleLineLimit : 1;
}

int AgendaList::rowHeight(const Row &row) const
{
    // With a title spacing of 20, a small height of 15 and a bold height of 17, one title line
    // gives 20 + 2 + 15 = 37, and 49 with the padding; two lines give 69.
    const int text = titleLines(row) * m_metrics.titleSpacing + kTitleGap + m_metrics.smallHeight;
    return kRowPaddingY + std::max(m_metrics.boldHeight, text) + kRowPaddingY;
}

void AgendaList::layOut()
{
    int y = 0;
    for (size_t group = 0; group < m_groups.size(); ++group) {
        Group &card = m_groups[group];
        if (group > 0) {
            y += kCardGap;
        }
        // With a bold height of 17, the first card's first row starts at 10 + 17 + 2 = 29. If it
        // is the only one and 49 high, the card ends at 78 + 8 = 86 and the next card starts at
        // 98.
        card.top = y;
        y += kCardPaddingTop + m_metrics.boldHeight;
        const qsizetype end = group + 1 < m_groups.size() ? m_groups[group + 1].firstRow
                                                          : qsizetype(m_rows.size());
        for (qsizetype index = card.firstRow; index < end; ++index) {
            Row &row = m_rows[size_t(index)];
            y += kRowGap;
            row.top = y;
            y += rowHeight(row);
        }
        y += kCardPaddingBottom;
        card.bottom = y;
    }
    const int height = m_groups.empty() ? 0 : y + kListBottomMargin;
    if (height != m_height) {
        // Stored before the resize, whose resizeEvent may come back into layOut and must find the
        // height unchanged there.
        m_height = height;
        updateGeometry();
        // resize() cannot go below the minimum height, so the present height is compared with the
        // one it would reach.
        if (QWidget::height() != std::max(height, minimumHeight())) {
            // The scroll area follows a resize of its widget at once.
            resize(width(), height);
        }
    }
}

QAbstractScrollArea *AgendaList::scrollArea() const
{
    // A scroll area keeps its widget inside a viewport, so the area is the grandparent; the answer
    // is null when the list sits elsewhere.
    QWidget *viewport = parentWidget();
    return viewport != nullptr ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget())
                               : nullptr;
}

QRect AgendaList::visibleArea() const
{
    QWidget *viewport = parentWidget();
    if (viewport == nullptr) {
        return rect();
    }
    // The viewport's rectangle in the list's own coordinates: in a long list scrolled by 300 under
    // a viewport 400 high, it covers 300 to 699.
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(rect());
}

qsizetype AgendaList::rowAt(int y) const
{
    // The last row that starts at or above y.
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), y,
                                        [](int value, const Row &row) { return value < row.top; });
    if (after == m_rows.begin()) {
        return -1;
    }
    const qsizetype index = qsizetype(after - m_rows.begin()) - 1;
    const Row &row = m_rows[size_t(index)];
    // The search also lands here for the gaps, paddings and headers below a row, so the row's
    // bottom is checked too. A row at 29 that is 49 high answers for y 77, while 78 gives -1.
    return y < row.top + rowHeight(row) ? index : -1;
}

void AgendaList::realizeNearViewport()
{
    // The flag stops re-entry: the resize in layOut and the scroll bar's move below cause resize
    // and move events that call this method again.
    if (m_realizing || m_rows.empty() || width() <= 0) {
        return;
    }
    m_realizing = true;
    // A row only grows once it is measured, so a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        const QRect visible = visibleArea();
        // Measures one viewport height, at least 200, beyond either edge, so a short scroll meets
        // rows that are already measured. With 1000 to 1399 visible, the band runs from 600 to
        // 1799.
        const int reach = std::max(visible.height(), 200);
        const int from = visible.top() - reach;
        const int to = visible.bottom() + reach;
        const auto first = std::upper_bound(m_rows.begin(), m_rows.end(), from,
                                            [](int value, const Row &row) { return value < row.top; });
        const QFontMetricsF metrics(m_metrics.titleFont);
        // What is shown at the top stays there: the row at the top and how far into it.
        const qsizetype anchor = rowAt(visible.top());
        const int anchorTop = anchor >= 0 ? m_rows[size_t(anchor)].top : 0;
        bool grew = false;
        // Starts one row early, since the row that begins above the band may reach into it.
        for (auto row = first == m_rows.begin() ? first : first - 1;
             row != m_rows.end() && row->top <= to; ++row) {
            if (row->titleAdvance >= 0) {
                continue;
            }
            QString title = todoOf(*row).title();
            title.replace(u'\n', u' ');
            row->titleAdvance = float(metrics.horizontalAdvance(title));
            grew = grew || titleLines(*row) > 1;
        }
        // Rows that keep one title line keep their height, so the positions still hold and no new
        // layout is needed.
        if (!grew) {
            break;
        }
        layOut();
        if (anchor >= 0 && m_rows[size_t(anchor)].top != anchorTop) {
            if (QAbstractScrollArea *area = scrollArea()) {
                QScrollBar *bar = area->verticalScrollBar();
                // If two rows above the anchor each grow by 20, its top goes from 1010 to 1050;
                // adding the same 40 to the bar leaves it where it was on the screen.
                bar->setValue(bar->value() + m_rows[size_t(anchor)].top - anchorTop);
            }
        }
    }
    m_realizing = false;
    update();
}

void AgendaList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This resize comes from layOut within realizeNearViewport, which goes on measuring by itself.
    if (m_realizing) {
        return;
    }
    // The measured advances do not depend on the width, so they are kept; only the line counts
    // derived from them change.
    layOut();
    realizeNearViewport();
}

void AgendaList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Scrolling moves the list within its viewport, so rows that come near are measured from here.
    realizeNearViewport();
}

void AgendaList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    realizeNearViewport();
}

void AgendaList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        for (Row &row : m_rows) {
            // The advances belong to the old font; marking them unmeasured has them taken again as
            // rows come near the viewport.
            row.titleAdvance = -1;
        }
        layOut();
        realizeNearViewport();
    }
}

void AgendaList::paintEvent(QPaintEvent *event)
{
    // Exceptions must not pass through Qt's event handling, so one thrown while drawing is logged
    // and the rest of this paint is dropped.
    try {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        const QColor muted = mkTodoMutedColor(theme);
        const QColor text = mkColor(theme.colorScheme.onSurface);
        // A variant of 0 counts as unset and gives way to the plain outline colour.
        const QColor border = mkColor(theme.colorScheme.outlineVariant != 0
                                          ? theme.colorScheme.outlineVariant
                                          : theme.colorScheme.outline);
        const QRect exposed = event->rect();
        const int cardWidth = width();
        const int titleX = kCardPaddingX + kDueColumnWidth + kColumnGap;
        const int innerRight = cardWidth - kCardPaddingX;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (size_t index = 0; index < m_groups.size(); ++index) {
            const Group &group = m_groups[index];
            if (group.bottom < exposed.top() || group.top > exposed.bottom()) {
                continue;
            }
            painter.setPen(QPen(border, 1));
            painter.setBrush(mkColor(theme.colorScheme.surface));
            // Half a pixel inwards on each side puts the one-pixel border on whole pixels inside
            // the card.
            painter.drawRoundedRect(
                QRectF(0, group.top, cardWidth, group.bottom - group.top).adjusted(0.5, 0.5, -0.5, -0.5),
                8, 8);

            // The header: the group's dot, its title and its count.
            const int headerTop = group.top + kCardPaddingTop;
            const int headerHeight = m_metrics.boldHeight;
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_labels.value(qsizetype(index)).color);
            painter.drawEllipse(QRect(kCardPaddingX, headerTop + (headerHeight - kDotSize) / 2,
                                      kDotSize, kDotSize));
            painter.setFont(m_metrics.boldFont);
            const QString title = m_labels.value(qsizetype(index)).title;
            const int titleLeft = kCardPaddingX + kDotSize + kColumnGap;
            const int titleAdvance = painter.fontMetrics().horizontalAdvance(title);
            painter.setPen(text);
            painter.drawText(QRect(titleLeft, headerTop, innerRight - titleLeft, headerHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(title, Qt::ElideRight,
                                                              innerRight - titleLeft));
            painter.setPen(muted);
            const int countLeft = titleLeft + titleAdvance + kColumnGap;
            painter.drawText(QRect(countLeft, headerTop, std::max(0, innerRight - countLeft),
                                   headerHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QString::number(m_groupTodos[qsizetype(index)].size()));
        }

        // Only the rows in the exposed band are drawn.
        auto row = std::upper_bound(m_rows.begin(), m_rows.end(), exposed.top(),
                                    [](int value, const Row &item) { return value < item.top; });
        if (row != m_rows.begin()) {
            --row;
        }
        for (; row != m_rows.end() && row->top <= exposed.bottom(); ++row) {
            const TodoItem &todo = todoOf(*row);
            const int top = row->top + kRowPaddingY;
            painter.setFont(m_metrics.boldFont);
            painter.setPen(todo.isOverdue(clock()) ? mkColor(kMkOverdueTodoColor) : muted);
            painter.drawText(QRect(kCardPaddingX, top, kDueColumnWidth, m_metrics.boldHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             dueText(todo));
            const int width = std::max(1, innerRight - titleX);
            painter.setFont(m_metrics.titleFont);
            painter.setPen(text);
            int y = top;
            const QStringList lines =
                mkElidedLines(todo.title(), m_metrics.titleFont, width, titleLines(*row));
            for (const QString &line : lines) {
                painter.drawText(QRect(titleX, y, width, m_metrics.titleSpacing),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
                y += m_metrics.titleSpacing;
            }
            y += kTitleGap;
            painter.setFont(m_metrics.smallFont);
            painter.setPen(muted);
            const QString location = todo.path() + u':' + QString::number(todo.lineIndex() + 1);
            painter.drawText(QRect(titleX, y, width, m_metrics.smallHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(location, Qt::ElideRight, width));
        }
    } catch (...) {
        mkLogCurrentException(QStringLiteral("agenda"), QStringLiteral("Could not draw the agenda"));
    }
}

void AgendaList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press is passed on to the parent widget.
        event->ignore();
        return;
    }
    m_pressedRow = rowAt(event->position().toPoint().y());
    event->accept();
}

void AgendaList::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype pressed = m_pressedRow;
    m_pressedRow = -1;
    if (event->button() != Qt::LeftButton || pressed < 0
        || rowAt(event->position().toPoint().y()) != pressed || !m_onOpen) {
        return;
    }
    // Opening may hand the list new groups: keep the todo and the action.
    const TodoItem todo = todoOf(m_rows[size_t(pressed)]);
    const std::function<void(const TodoItem &)> open = m_onOpen;
    open(todo);
}

void AgendaList::mouseMoveEvent(QMouseEvent *event)
{
    // rowAt looks at y alone, so the hand shows across the list's whole width, but only when there
    // is an action to run.
    const bool onRow = rowAt(event->position().toPoint().y()) >= 0 && bool(m_onOpen);
    setCursor(onRow ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void AgendaList::leaveEvent(QEvent *event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}
