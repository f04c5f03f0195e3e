#include "workspace/panels/mk_todo_panel.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_indexed_document_location.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The 13-pixel status mark: an empty circle for an open todo, a ticked one for a done todo and
// a crossed one for a cancelled todo.
class TodoStatusIcon final : public QWidget
{
public:
    TodoStatusIcon(TodoStatus status, QColor color, QWidget *parent)
        : QWidget(parent), m_status(status), m_color(color)
    {
        setFixedSize(TodoPanel::kStatusIconSize, TodoPanel::kStatusIconSize);
        setObjectName(QStringLiteral("todoStatusIcon"));
        setProperty("statusColor", m_color);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(m_color, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.drawEllipse(circle);
        const QPointF c = circle.center();
        const double r = circle.width() / 2;
        if (m_status == TodoStatus::done) {
            QPainterPath tick;
            tick.moveTo(c.x() - r * 0.5, c.y());
            tick.lineTo(c.x() - r * 0.1, c.y() + r * 0.4);
            tick.lineTo(c.x() + r * 0.5, c.y() - r * 0.35);
            painter.drawPath(tick);
        } else if (m_status == TodoStatus::cancelled) {
            const double d = r * 0.4;
            painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
            painter.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
        }
    }

private:
    TodoStatus m_status;
    QColor m_color;
};

} // namespace

// The panel's parts: the message, the todo row and the folding section header.
class TodoPanel::Parts
{
public:
    static QWidget *message(const QString &text, QWidget *parent)
    {
        QLabel *label = mkPlainTextLabel(parent);
        label->setObjectName(QStringLiteral("todoPanelMessage"));
        label->setText(text);
        label->setWordWrap(true);
        label->setContentsMargins(12, 8, 12, 8);
        mkSetLabelColor(label, mkTodoMutedColor(MkViewContext::themeOf(parent)));
        return label;
    }

    static QWidget *row(const TodoItem &todo, bool closed, std::function<void()> onTap,
                        const MkClock &clock, QWidget *parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(parent);
        const QColor muted = mkTodoMutedColor(theme);
        const bool overdue = todo.isOverdue(clock);
        auto *row = new MkTappableRow(std::move(onTap), parent);
        row->setObjectName(QStringLiteral("todoRow"));
        row->setProperty("closed", closed);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(8);

        auto *icon = new TodoStatusIcon(todo.status(), statusColor(todo, closed, overdue, theme),
                                        row);
        layout->addWidget(icon, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new MkElidedLabel(row);
        title->setObjectName(QStringLiteral("todoTitle"));
        title->setMaximumLineCount(2);
        title->setText(todo.title());
        title->setTextColor(closed ? muted : mkColor(theme.colorScheme.onSurface));
        if (todo.status() == TodoStatus::done) {
            QFont struck = title->font();
            struck.setStrikeOut(true);
            title->setFont(struck);
        }
        texts->addWidget(title);
        if (todo.dueDate()) {
            QLabel *due = mkPlainTextLabel(row);
            due->setObjectName(QStringLiteral("todoDue"));
            due->setFont(mkScaledFont(row->font(), 11.0 / 13.0));
            due->setText(mkTodoPanelDueText(*todo.dueDate(), clock));
            mkSetLabelColor(due, overdue && !closed ? mkColor(kMkOverdueTodoColor) : muted);
            texts->addWidget(due);
        }
        layout->addLayout(texts, 1);
        // The icon sits on the title's first line.
        icon->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(icon, Qt::AlignTop);
        return row;
    }

    static QWidget *collapsedSection(const QString &label, bool unfolded,
                                     std::function<void()> onToggle, QWidget *parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(parent);
        auto *section = new MkTappableRow(std::move(onToggle), parent);
        section->setObjectName(QStringLiteral("todoClosedSection"));
        section->setProperty("unfolded", unfolded);
        auto *layout = new QHBoxLayout(section);
        layout->setContentsMargins(6, 4, 12, 4);
        layout->setSpacing(4);
        QLabel *chevron = new QLabel(section);
        chevron->setObjectName(QStringLiteral("todoClosedChevron"));
        chevron->setPixmap(mkMaterialIconPixmap(
            unfolded ? QStringLiteral("keyboard_arrow_down") : QStringLiteral("chevron_right"), 18,
            mkTodoMutedColor(theme), section->devicePixelRatioF()));
        chevron->setProperty("pointsDown", unfolded);
        layout->addWidget(chevron);
        QLabel *text = mkPlainTextLabel(section);
        text->setObjectName(QStringLiteral("todoClosedLabel"));
        text->setText(label);
        text->setFont(mkScaledFont(section->font(), 12.0 / 13.0, QFont::DemiBold));
        mkSetLabelColor(text, mkTodoMutedColor(theme));
        layout->addWidget(text, 1);
        return section;
    }

    static QColor statusColor(const TodoItem &todo, bool closed, bool overdue,
                              const MkThemeData &theme)
    {
        if (closed || todo.status() == TodoStatus::cancelled) {
            return mkTodoMutedColor(theme);
        }
        if (overdue) {
            return mkColor(kMkOverdueTodoColor);
        }
        if (todo.status() == TodoStatus::done) {
            return mkColor(kMkDoneTodoColor);
        }
        return mkColor(theme.colorScheme.onSurface);
    }
};

TodoPanel::TodoPanel(QWidget *parent)
    : QWidget(parent)
    , m_header(new PanelHeader(this))
    , m_agendaButton(mkPanelHeaderButton(this))
    , m_refreshButton(mkPanelHeaderButton(this))
    , m_progress(new QWidget(this))
    , m_progressCount(mkPlainTextLabel(m_progress))
    , m_summary(new QWidget(this))
    , m_totals(new MkWrappingRow(m_summary))
    , m_activeCount(mkPlainTextLabel(m_totals))
    , m_overdueCount(mkPlainTextLabel(m_totals))
    , m_todayCount(mkPlainTextLabel(m_totals))
    , m_divider(new QWidget(this))
    , m_currentNoteLabel(mkPlainTextLabel(this))
    , m_list(new QScrollArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);

    // A button runs a copy of its action, since the action may hand the panel new inputs.
    const auto runInput = [this](std::function<void()> Inputs::*action) {
        return [this, action] {
            if (const std::function<void()> run = m_inputs.*action) {
                run();
            }
        };
    };
    m_agendaButton->setObjectName(QStringLiteral("todoAgendaButton"));
    connect(m_agendaButton, &QToolButton::clicked, this, runInput(&Inputs::onOpenAgenda));
    m_header->addTrailing(m_agendaButton);
    auto *progressLayout = new QHBoxLayout(m_progress);
    progressLayout->setContentsMargins(4, 0, 6, 0);
    progressLayout->setSpacing(4);
    progressLayout->addWidget(new MkCircularProgressIndicator(14, m_progress));
    progressLayout->addWidget(m_progressCount);
    m_header->addTrailing(m_progress);
    m_refreshButton->setObjectName(QStringLiteral("todoRefreshButton"));
    connect(m_refreshButton, &QToolButton::clicked, this, runInput(&Inputs::onRefresh));
    m_header->addTrailing(m_refreshButton);

    auto *totals = static_cast<MkWrappingRow *>(m_totals);
    totals->add(m_activeCount);
    totals->add(m_overdueCount);
    totals->add(m_todayCount);
    auto *summaryLayout = new QVBoxLayout(m_summary);
    summaryLayout->setContentsMargins(12, 4, 12, 8);
    summaryLayout->addWidget(m_totals);
    layout->addWidget(m_summary);

    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);

    m_currentNoteLabel->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(m_currentNoteLabel);

    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);
    rebuild();
}

TodoPanel::~TodoPanel() = default;

void TodoPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

void TodoPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        rebuild();
    }
}

void TodoPanel::rebuild()
{
    rebuildHeader();
    rebuildList();
}

void TodoPanel::rebuildHeader()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    const bool shown = !m_inputs.workspaceInactive;
    m_header->setVisible(shown);
    m_summary->setVisible(shown);
    m_divider->setVisible(shown);

    m_header->setTitle(texts.panelTodo());
    m_agendaButton->setVisible(bool(m_inputs.onOpenAgenda));
    m_agendaButton->setIcon(mkMaterialIcon(QStringLiteral("event_note"), muted,
                                           MkMaterialIconStyle::outlined));
    m_agendaButton->setToolTip(mkPlainToolTip(texts.uiOpenAgenda()));
    const std::optional<qint64> scanned =
        m_inputs.viewModel != nullptr ? m_inputs.viewModel->fullTextIndexScanCount() : std::nullopt;
    m_progress->setVisible(scanned.has_value());
    m_progressCount->setText(scanned ? QString::number(*scanned) : QString());
    mkSetLabelColor(m_progressCount, muted);
    m_refreshButton->setVisible(!scanned.has_value());
    m_refreshButton->setIcon(mkMaterialIcon(QStringLiteral("refresh"), muted));
    m_refreshButton->setToolTip(mkPlainToolTip(texts.actionRefresh()));

    const TodoStats &stats = m_inputs.todoStats;
    const QFont small = mkScaledFont(font(), 12.0 / 13.0);
    for (QLabel *label : {m_activeCount, m_overdueCount, m_todayCount}) {
        label->setFont(small);
        mkSetLabelColor(label, muted);
    }
    m_activeCount->setText(
        texts.uiActiveCount(stats.overdueTodos + stats.upcomingTodos + stats.unscheduledTodos));
    m_overdueCount->setText(texts.uiOverdueCount(stats.overdueTodos));
    if (stats.overdueTodos > 0) {
        mkSetLabelColor(m_overdueCount, mkColor(kMkOverdueTodoColor));
    }
    m_todayCount->setText(texts.uiTodayCount(
        mkTodayTodoCount(m_inputs.overdueTodos, m_inputs.upcomingTodos, clock())));
    m_totals->updateGeometry();

    QPalette line = m_divider->palette();
    line.setColor(QPalette::Window, mkColor(theme.dividerColor != 0
                                                ? theme.dividerColor
                                                : theme.colorScheme.outlineVariant));
    m_divider->setPalette(line);

    m_currentNoteLabel->setText(texts.uiCurrentNote());
    m_currentNoteLabel->setFont(mkScaledFont(font(), 12.0 / 13.0, QFont::DemiBold));
    mkSetLabelColor(m_currentNoteLabel, muted);
}

void TodoPanel::rebuildList()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // A child of the panel until the scroll area takes it, so it finds the view context.
    auto *body = new QWidget(this);
    body->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    if (!m_inputs.currentNotePath) {
        layout->addWidget(Parts::message(QStringLiteral("No saved note open."), body));
    } else {
        const QList<TodoItem> open = currentFileTodos(
            {&m_inputs.overdueTodos, &m_inputs.upcomingTodos, &m_inputs.unscheduledTodos});
        const QList<TodoItem> closed =
            currentFileTodos({&m_inputs.doneTodos, &m_inputs.cancelledTodos});
        if (open.isEmpty() && closed.isEmpty()) {
            layout->addWidget(Parts::message(QStringLiteral("No todos in this note."), body));
        }
        for (const TodoItem &todo : open) {
            layout->addWidget(Parts::row(todo, false, openAction(todo), clock(), body));
        }
        if (!closed.isEmpty()) {
            layout->addSpacing(6);
            const QPointer<TodoPanel> self(this);
            layout->addWidget(Parts::collapsedSection(
                texts.uiClosedCount(closed.size()), m_closedUnfolded,
                [self] {
                    if (self) {
                        self->m_closedUnfolded = !self->m_closedUnfolded;
                        self->rebuildList();
                    }
                },
                body));
            if (m_closedUnfolded) {
                for (const TodoItem &todo : closed) {
                    layout->addWidget(Parts::row(todo, true, openAction(todo), clock(), body));
                }
            }
        }
    }
    layout->addStretch(1);
    const int scroll = m_list->verticalScrollBar() ? m_list->verticalScrollBar()->value() : 0;
    if (m_listBody != nullptr) {
        // A row being tapped may be the sender; let its event finish before it goes.
        m_list->takeWidget();
        m_listBody->hide();
        m_listBody->deleteLater();
    }
    m_listBody = body;
    m_list->setWidget(body);
    m_list->verticalScrollBar()->setValue(scroll);
}

std::optional<QString> TodoPanel::localRoot() const
{
    if (m_inputs.viewModel == nullptr) {
        return std::nullopt;
    }
    const std::optional<MkWorkspaceConfig> local = m_inputs.viewModel->activeLocalWorkspace();
    if (!local || local->rootDirectory().isEmpty()) {
        return std::nullopt;
    }
    return local->rootDirectory();
}

QList<TodoItem> TodoPanel::currentFileTodos(const QList<const QList<TodoItem> *> &lists) const
{
    QList<TodoItem> found;
    if (!m_inputs.currentNotePath) {
        return found;
    }
    const MkPathRules &rules = MkPathRules::host();
    if (const std::optional<QString> root = localRoot()) {
        // Index paths are workspace-relative with "/": the note's own relative path is compared
        // with each, which is what joining each to the root and comparing would give, without a
        // join per todo. A path the join would refuse (".." and the like) never matches.
        const std::optional<QString> relative =
            rules.relativeWithinRoot(*m_inputs.currentNotePath, *root);
        if (!relative) {
            return found;
        }
        const QString key = rules.compareKey(rules.toPortable(*relative));
        // Case folds only under Windows rules; elsewhere the stored path is its own key, and
        // comparing it directly spares a copy per todo.
        const bool folds = rules.isWindows();
        for (const QList<TodoItem> *list : lists) {
            for (const TodoItem &todo : *list) {
                if (folds ? rules.compareKey(todo.path()) == key : todo.path() == key) {
                    found.append(todo);
                }
            }
        }
    } else {
        for (const QList<TodoItem> *list : lists) {
            for (const TodoItem &todo : *list) {
                if (rules.equals(todo.path(), *m_inputs.currentNotePath)) {
                    found.append(todo);
                }
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TodoItem &a, const TodoItem &b) {
        return a.lineIndex() < b.lineIndex();
    });
    return found;
}

std::function<void()> TodoPanel::openAction(const TodoItem &todo) const
{
    const int line = int(todo.lineIndex());
    if (const std::optional<QString> root = localRoot()) {
        const std::optional<QString> path =
            MkPathRules::host().safeJoinRelativePath(*root, todo.path());
        if (!path || !m_inputs.onOpenLine) {
            return {};
        }
        return [open = m_inputs.onOpenLine, path = *path, line] { open(path, line); };
    }
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    if (model != nullptr && model->activeCloudWorkspace() && model->openIndexedDocument) {
        const QPointer<MkWorkspaceViewModel> guard(model);
        return [guard, path = todo.path(), line] {
            if (!guard || !guard->openIndexedDocument) {
                return;
            }
            QCoro::Task<void> opening = guard->openIndexedDocument(
                path, MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::line, line});
            mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the todo"),
                          std::move(opening));
            if (guard && guard->closeMobilePanel) {
                guard->closeMobilePanel();
            }
        };
    }
    if (!m_inputs.onOpenLine) {
        return {};
    }
    return [open = m_inputs.onOpenLine, path = todo.path(), line] { open(path, line); };
}
