#include "workspace/panels/mk_agenda_page.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "todo/mk_agenda_groups.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_agenda_list.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The Material palette's marks of the groups.
MkArgb groupColor(MkAgendaGroupKind kind)
{
    switch (kind) {
    case MkAgendaGroupKind::overdue:
        return kMkOverdueTodoColor; // red 700
    case MkAgendaGroupKind::today:
        return 0xFF00796B; // teal 700
    case MkAgendaGroupKind::tomorrow:
        return 0xFF1976D2; // blue 700
    case MkAgendaGroupKind::thisWeek:
        return 0xFF3949AB; // indigo 600
    case MkAgendaGroupKind::later:
        return 0xFF8E24AA; // purple 600
    case MkAgendaGroupKind::noDate:
        return 0xFF616161; // grey 700
    }
    // Reached only by a value outside the listed kinds, which gets the same grey as the undated
    // group.
    return 0xFF616161;
}

QString groupTitle(MkAgendaGroupKind kind, const AppLocalizations &texts)
{
    switch (kind) {
    case MkAgendaGroupKind::overdue:
        return texts.uiOverdue();
    case MkAgendaGroupKind::today:
        return texts.uiToday();
    case MkAgendaGroupKind::tomorrow:
        return texts.uiTomorrow();
    case MkAgendaGroupKind::thisWeek:
        return texts.uiThisWeek();
    case MkAgendaGroupKind::later:
        return texts.uiLater();
    case MkAgendaGroupKind::noDate:
        return texts.uiNoDate();
    }
    return {};
}

} // namespace

AgendaPage::AgendaPage(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_header(new QWidget(this))
    , m_icon(new QLabel(m_header))
    , m_title(mkPlainTextLabel(m_header))
    , m_close(new QToolButton(m_header))
    , m_empty(mkPlainTextLabel(this))
{
    setAutoFillBackground(true);
    m_layout->setSpacing(12);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    header->addWidget(m_icon);
    m_title->setObjectName(QStringLiteral("agendaTitle"));
    // Ignored keeps a long title from forcing a minimum page width; the stretch of 1 gives it the
    // room beside the icon and button.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_close->setObjectName(QStringLiteral("agendaCloseButton"));
    m_close->setAutoRaise(true);
    m_close->setFixedSize(32, 32);
    m_close->setIconSize(QSize(20, 20));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyle(MkShellStyle::instance());
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_inputs.onClose) {
            // Called through a copy, because closing may replace m_inputs or delete the page while
            // the function is still running.
            const std::function<void()> close = m_inputs.onClose;
            close();
        }
    });
    header->addWidget(m_close);
    m_layout->addWidget(m_header);
    m_empty->setObjectName(QStringLiteral("agendaEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_layout->addWidget(m_empty, 1);
    applyMargins();
    rebuild();
}

AgendaPage::~AgendaPage()
{
    // Has to happen before the QWidget destructor, which deletes child widgets and would take the
    // borrowed area along.
    releaseScrollArea();
}

void AgendaPage::setInputs(MkWorkspaceAgendaPageInputs inputs)
{
    // The same area coming in again stays where it is, so an ordinary update neither hides nor
    // reparents it.
    if (inputs.scrollController != m_scrollArea) {
        releaseScrollArea();
    }
    m_inputs = std::move(inputs);
    adoptScrollArea();
    rebuild();
}

void AgendaPage::adoptScrollArea()
{
    QScrollArea *area = m_inputs.scrollController;
    if (area == nullptr || area->parentWidget() == this) {
        return;
    }
    m_scrollArea = area;
    // Read before insertWidget() below, which makes this page the parent.
    m_scrollOwner = area->parentWidget();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list stays in the area with the area's offset; a later agenda takes it over.
    auto *list = qobject_cast<AgendaList *>(area->widget());
    if (list == nullptr) {
        list = new AgendaList;
        area->setWidget(list);
    }
    // The list can outlive this page, so its callback must not hold a bare pointer to it.
    const QPointer<AgendaPage> guard(this);
    list->setOnOpen([guard](const TodoItem &todo) {
        if (guard) {
            guard->openTodo(todo);
        }
    });
    // Index 1 puts the area between the heading and the empty text; rebuild() shows just one of
    // the two.
    m_layout->insertWidget(1, area, 1);
}

void AgendaPage::releaseScrollArea()
{
    if (!m_scrollArea) {
        return;
    }
    m_layout->removeWidget(m_scrollArea);
    // The owner keeps it (and its offset) while no agenda shows it.
    m_scrollArea->hide();
    // list() looks through m_scrollArea, so the callback is cleared before that pointer is reset.
    if (AgendaList *list = this->list()) {
        list->setOnOpen({});
    }
    m_scrollArea->setParent(m_scrollOwner);
    m_scrollArea = nullptr;
}

const MkClock &AgendaPage::clock() const
{
    return m_inputs.clock != nullptr ? *m_inputs.clock : MkClock::system();
}

void AgendaPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // rebuild() sets the palette itself and so comes back here once; setting an equal palette
    // sends no further event, which ends the recursion.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        rebuild();
    }
}

void AgendaPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMargins();
}

void AgendaPage::applyMargins()
{
    // At 560 px the sides get 32 and the top 24; at 559 px both get 12. The bottom margin of 0
    // lets the list run to the page's edge.
    const int side = width() >= kWideLayoutWidth ? 32 : 12;
    const int top = width() >= kWideLayoutWidth ? 24 : 12;
    m_layout->setContentsMargins(side, top, side, 0);
}

void AgendaPage::rebuild()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, mkColor(theme.colorScheme.surface));
    setPalette(surface);

    m_icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("event_note"), 26,
                                           mkColor(theme.colorScheme.onSurface),
                                           devicePixelRatioF(), MkMaterialIconStyle::outlined));
    m_title->setText(texts.uiAgenda());
    m_title->setFont(mkScaledFont(font(), 24.0 / 14.0, QFont::Bold));
    m_title->setToolTip(QString());
    mkSetLabelColor(m_title, mkColor(theme.colorScheme.onSurface));
    m_close->setIcon(mkMaterialIcon(QStringLiteral("close"), mkTodoMutedColor(theme)));
    m_close->setToolTip(mkPlainToolTip(texts.uiCloseAgenda()));
    m_close->setEnabled(bool(m_inputs.onClose));

    const QList<MkAgendaGroup> groups = mkAgendaGroups(
        m_inputs.overdueTodos, m_inputs.upcomingTodos, m_inputs.unscheduledTodos, clock());
    m_empty->setText(texts.uiNoActiveTodos());
    mkSetLabelColor(m_empty, mkTodoMutedColor(theme));
    m_empty->setVisible(groups.isEmpty());
    // Without an area there is no list to fill; the constructor's first rebuild() ends here.
    if (!m_scrollArea) {
        return;
    }
    m_scrollArea->setVisible(!groups.isEmpty());
    QList<AgendaList::GroupLabel> labels;
    for (const MkAgendaGroup &group : groups) {
        // One label per group in the order of the groups, since both lists are handed over
        // together.
        labels.append({groupTitle(group.kind, texts), mkColor(groupColor(group.kind))});
    }
    AgendaList *list = this->list();
    // May be null: the list then falls back to the system clock as clock() does here, so both go
    // by the same time.
    list->setClock(m_inputs.clock);
    // The offset stays where it was while the list is replaced; the area clamps it.
    list->setGroups(groups, std::move(labels), texts.uiAny());
}

AgendaList *AgendaPage::list() const
{
    return m_scrollArea ? qobject_cast<AgendaList *>(m_scrollArea->widget()) : nullptr;
}

void AgendaPage::openTodo(const TodoItem &todo)
{
    if (!m_inputs.openTodo) {
        return;
    }
    QString path = todo.path();
    if (m_inputs.rootDirectory) {
        const std::optional<QString> joined =
            MkPathRules::host().safeJoinRelativePath(*m_inputs.rootDirectory, todo.path());
        if (!joined) {
            // An index path that would leave the root is listed but opens nothing.
            return;
        }
        path = *joined;
    }
    const QPointer<QScrollArea> area = m_scrollArea;
    // Taken before the note opens, while the area still shows the agenda. The closure below holds
    // the area and not the page, so it also works for a later page that shows the same area.
    const int offset = area ? area->verticalScrollBar()->value() : 0;
    WorkspaceReturnTarget target;
    if (m_inputs.buildReturnTarget) {
        target = m_inputs.buildReturnTarget(todo.title(), [area, offset] {
            if (area) {
                QScrollBar *bar = area->verticalScrollBar();
                // The list may have become shorter meanwhile: a saved 900 with a maximum of 600
                // scrolls to 600.
                bar->setValue(std::clamp(offset, bar->minimum(), bar->maximum()));
            }
        });
    }
    // Copied for the same reason as the close callback: opening a note can replace the inputs or
    // the page during the call.
    const std::function<void(const QString &, int, const WorkspaceReturnTarget &)> open =
        m_inputs.openTodo;
    open(path, int(todo.lineIndex()), target);
}
