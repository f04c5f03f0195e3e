#include "workspace/panels/mk_todo_panel.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_indexed_document_location.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/panels/mk_todo_panel_list.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

// Members are initialised in the order the class declares them, and later ones take earlier ones
// as parents: m_progress before m_progressCount, m_summary before m_totals, m_totals before its
// three counts. Keep that order in the class.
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
    , m_rows(new TodoPanelList)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);

    // A button runs a copy of its action, since the action may hand the panel new inputs.
    const auto runInput = [this](std::function<void()> Inputs::*action) {
        // The pointer to member is resolved at each click, so a connection made once here follows
        // later setInputs() calls. An empty action makes the click do nothing.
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
    // The progress widget sits just before the refresh button, and rebuildHeader() shows one of
    // the two at a time.
    m_header->addTrailing(m_progress);
    m_refreshButton->setObjectName(QStringLiteral("todoRefreshButton"));
    connect(m_refreshButton, &QToolButton::clicked, this, runInput(&Inputs::onRefresh));
    m_header->addTrailing(m_refreshButton);

    // The cast holds because the initialiser list creates m_totals as an MkWrappingRow; the member
    // is only declared as QWidget.
    auto *totals = static_cast<MkWrappingRow *>(m_totals);
    totals->add(m_activeCount);
    totals->add(m_overdueCount);
    totals->add(m_todayCount);
    auto *summaryLayout = new QVBoxLayout(m_summary);
    summaryLayout->setContentsMargins(12, 4, 12, 8);
    summaryLayout->addWidget(m_totals);
    layout->addWidget(m_summary);

    m_divider->setFixedHeight(1);
    // A plain QWidget paints no background by default. With this on, the one-pixel widget is
    // filled with the Window colour that rebuildHeader() sets.
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);

    m_currentNoteLabel->setContentsMargins(12, 8, 12, 4);
    layout->addWidget(m_currentNoteLabel);

    m_list->setFrameShape(QFrame::NoFrame);
    // The rows take the viewport's width and wrap their text to it, so no horizontal scroll bar is
    // needed.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of m_rows, which was created without a parent.
    m_list->setWidget(m_rows);
    layout->addWidget(m_list, 1);
    // The callbacks hold a guarded pointer and do nothing once the panel is gone.
    const QPointer<TodoPanel> self(this);
    // The rows act through the inputs of the moment, not those they were listed with.
    m_rows->setActions(
        [self](const TodoItem &todo) {
            if (self) {
                if (const std::function<void()> open = self->openAction(todo)) {
                    open();
                }
            }
        },
        [self](const TodoItem &todo) { return self && bool(self->openAction(todo)); },
        [self] {
            if (self) {
                self->m_closedUnfolded = !self->m_closedUnfolded;
                self->rebuildList();
            }
        });
    rebuild();
}

TodoPanel::~TodoPanel() = default;

// The view model and the clock are kept as bare pointers and read again at later rebuilds and
// clicks, so both must stay valid until other inputs replace them.
void TodoPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

void TodoPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // HeaderState holds no colour or font. Without the reset, rebuildHeader() would find an
        // equal state and keep the old look.
        m_shownHeader.reset();
        rebuild();
    }
}

void TodoPanel::rebuild()
{
    rebuildHeader();
    rebuildList();
}

// Whatever the header reads from m_inputs must also be part of HeaderState, or a change of it
// alone would be lost in the early return. The today count is taken from the clock here, so a new
// day shows at the next rebuild.
void TodoPanel::rebuildHeader()
{
    // Most rebuilds bring new todos but the same totals: the header is then left as it is.
    HeaderState state{!m_inputs.workspaceInactive, bool(m_inputs.onOpenAgenda),
                      m_inputs.viewModel != nullptr ? m_inputs.viewModel->fullTextIndexScanCount()
                                                    : std::nullopt,
                      m_inputs.todoStats,
                      mkTodayTodoCount(m_inputs.overdueTodos, m_inputs.upcomingTodos, clock()),
                      &MkViewContext::localizationsOf(this)};
    if (m_shownHeader == state) {
        return;
    }
    m_shownHeader = state;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mkTodoMutedColor(theme);
    const bool shown = !m_inputs.workspaceInactive;
    m_header->setVisible(shown);
    m_summary->setVisible(shown);
    m_divider->setVisible(shown);

    m_header->setTitle(texts.panelTodo());
    m_agendaButton->setVisible(bool(m_inputs.onOpenAgenda));
    // The icons follow the theme only: a rebuild for new todos keeps them.
    const bool recolour = muted != m_iconColor;
    // m_iconColor starts as an invalid QColor, which differs from any valid colour, so the first
    // run sets the icons.
    m_iconColor = muted;
    if (recolour) {
        m_agendaButton->setIcon(mkMaterialIcon(QStringLiteral("event_note"), muted,
                                               MkMaterialIconStyle::outlined));
        m_refreshButton->setIcon(mkMaterialIcon(QStringLiteral("refresh"), muted));
    }
    m_agendaButton->setToolTip(mkPlainToolTip(texts.uiOpenAgenda()));
    // A present count means a scan is running, even when it is 0: the header then shows the
    // progress with "0" and hides the refresh button.
    const std::optional<qint64> scanned =
        m_inputs.viewModel != nullptr ? m_inputs.viewModel->fullTextIndexScanCount() : std::nullopt;
    m_progress->setVisible(scanned.has_value());
    m_progressCount->setText(scanned ? QString::number(*scanned) : QString());
    mkSetLabelColor(m_progressCount, muted);
    m_refreshButton->setVisible(!scanned.has_value());
    m_refreshButton->setToolTip(mkPlainToolTip(texts.actionRefresh()));

    const TodoStats &stats = m_inputs.todoStats;
    const QFont small = mkScaledFont(font(), 12.0 / 13.0);
    for (QLabel *label : {m_activeCount, m_overdueCount, m_todayCount}) {
        if (label->font() != small) {
            label->setFont(small);
        }
        mkSetLabelColor(label, muted);
    }
    m_activeCount->setText(
        texts.uiActiveCount(stats.overdueTodos + stats.upcomingTodos + stats.unscheduledTodos));
    m_overdueCount->setText(texts.uiOverdueCount(stats.overdueTodos));
    // The loop above has just set the muted colour, so a count that falls back to 0 loses the
    // overdue colour.
    if (stats.overdueTodos > 0) {
        mkSetLabelColor(m_overdueCount, mkColor(kMkOverdueTodoColor));
    }
    m_todayCount->setText(texts.uiTodayCount(state.todayCount));
    // New texts have new widths, which can change how many lines the wrapping row needs.
    m_totals->updateGeometry();

    QPalette line = m_divider->palette();
    // A divider colour of 0 counts as not set, and the scheme's outline variant is used in its
    // place.
    line.setColor(QPalette::Window, mkColor(theme.dividerColor != 0
                                                ? theme.dividerColor
                                                : theme.colorScheme.outlineVariant));
    m_divider->setPalette(line);

    m_currentNoteLabel->setText(texts.uiCurrentNote());
    if (const QFont heading = mkScaledFont(font(), 12.0 / 13.0, QFont::DemiBold);
        m_currentNoteLabel->font() != heading) {
        m_currentNoteLabel->setFont(heading);
    }
    mkSetLabelColor(m_currentNoteLabel, muted);
}

void TodoPanel::rebuildList()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // Set before the early returns, so the rows do not keep a clock from earlier inputs.
    m_rows->setClock(m_inputs.clock);
    if (!m_inputs.currentNotePath) {
        m_rows->showMessage(QStringLiteral("No saved note open."));
        return;
    }
    QList<TodoItem> open;
    QList<TodoItem> closed;
    if (const std::optional<QString> root = localRoot()) {
        // Index paths are workspace-relative with "/": the note's own relative path is the key.
        // A path the join would refuse (".." and the like) never matches.
        const MkPathRules &rules = MkPathRules::host();
        if (const std::optional<QString> relative =
                rules.relativeWithinRoot(*m_inputs.currentNotePath, *root)) {
            // A note at /ws/a/b.md under the root /ws is looked up as "a/b.md", the form in which
            // the index stores its paths.
            std::tie(open, closed) =
                currentFileTodosByNote(rules.compareKey(rules.toPortable(*relative)));
        }
    } else {
        open = currentFileTodos(
            {&m_inputs.overdueTodos, &m_inputs.upcomingTodos, &m_inputs.unscheduledTodos});
        closed = currentFileTodos({&m_inputs.doneTodos, &m_inputs.cancelledTodos});
    }
    if (open.isEmpty() && closed.isEmpty()) {
        m_rows->showMessage(QStringLiteral("No todos in this note."));
        return;
    }
    const QString closedLabel = closed.isEmpty() ? QString() : texts.uiClosedCount(closed.size());
    m_rows->showTodos(std::move(open), std::move(closed), closedLabel, m_closedUnfolded);
}

// An empty root counts as none, so callers need to test only the optional.
std::optional<QString> TodoPanel::localRoot() const
{
    std::optional<QString> root =
        m_inputs.viewModel ? m_inputs.viewModel->searchRootDirectory() : std::nullopt;
    return root && !root->isEmpty() ? root : std::nullopt;
}

QList<TodoItem> TodoPanel::currentFileTodos(const QList<const QList<TodoItem> *> &lists) const
{
    QList<TodoItem> found;
    if (!m_inputs.currentNotePath) {
        return found;
    }
    const MkPathRules &rules = MkPathRules::host();
    for (const QList<TodoItem> *list : lists) {
        for (const TodoItem &todo : *list) {
            if (rules.equals(todo.path(), *m_inputs.currentNotePath)) {
                found.append(todo);
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TodoItem &a, const TodoItem &b) {
        return a.lineIndex() < b.lineIndex();
    });
    return found;
}

std::pair<QList<TodoItem>, QList<TodoItem>> TodoPanel::currentFileTodosByNote(const QString &key)
{
    const QList<TodoItem> *lists[5] = {&m_inputs.overdueTodos, &m_inputs.upcomingTodos,
                                       &m_inputs.unscheduledTodos, &m_inputs.doneTodos,
                                       &m_inputs.cancelledTodos};
    const MkPathRules &rules = MkPathRules::host();
    const bool folds = rules.isWindows();
    bool current = m_noteGrouping && m_noteGrouping->folds == folds;
    for (int index = 0; current && index < 5; ++index) {
        const QList<TodoItem> &kept = m_noteGrouping->lists[index];
        current = kept.size() == lists[index]->size() && kept.constData() == lists[index]->constData();
    }
    if (!current) {
        NoteGrouping grouping;
        grouping.folds = folds;
        for (int index = 0; index < 5; ++index) {
            grouping.lists[index] = *lists[index];
            // Relies on the order of the array above: 0 to 2 are the open lists, 3 and 4 the
            // closed ones.
            QHash<QString, QList<TodoItem>> &target = index < 3 ? grouping.open : grouping.closed;
            for (const TodoItem &todo : *lists[index]) {
                // Case folds only under Windows rules; elsewhere the stored path is its own key.
                target[folds ? rules.compareKey(todo.path()) : todo.path()].append(todo);
            }
        }
        const auto byLine = [](const TodoItem &a, const TodoItem &b) {
            return a.lineIndex() < b.lineIndex();
        };
        for (QHash<QString, QList<TodoItem>> *notes : {&grouping.open, &grouping.closed}) {
            for (QList<TodoItem> &todos : *notes) {
                std::stable_sort(todos.begin(), todos.end(), byLine);
            }
        }
        // Stored only when complete, so an exception while grouping leaves the previous grouping
        // in place.
        m_noteGrouping = std::move(grouping);
    }
    return {m_noteGrouping->open.value(key), m_noteGrouping->closed.value(key)};
}

std::function<void()> TodoPanel::openAction(const TodoItem &todo) const
{
    const int line = int(todo.lineIndex());
    if (const std::optional<QString> root = localRoot()) {
        // A path that cannot be joined to the root gives no action, so its row does not react to
        // clicks.
        const std::optional<QString> path =
            MkPathRules::host().safeJoinRelativePath(*root, todo.path());
        if (!path || !m_inputs.onOpenLine) {
            return {};
        }
        // The action owns copies of the callback, path and line, so it still works if running it
        // replaces m_inputs.
        return [open = m_inputs.onOpenLine, path = *path, line] { open(path, line); };
    }
    MkWorkspaceViewModel *model = m_inputs.viewModel;
    // A cloud workspace without openIndexedDocument falls through to onOpenLine below.
    if (model != nullptr && model->activeCloudWorkspace() && model->openIndexedDocument) {
        const QPointer<MkWorkspaceViewModel> guard(model);
        return [guard, path = todo.path(), line] {
            // The model may have gone or lost its callback since the action was made.
            if (!guard || !guard->openIndexedDocument) {
                return;
            }
            QCoro::Task<void> opening = guard->openIndexedDocument(
                path, MkIndexedDocumentLocation{MkIndexedDocumentLocationKind::line, line});
            mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the todo"),
                          std::move(opening));
            // Starting the open can run other code, so the model is tested again before it is
            // used.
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
