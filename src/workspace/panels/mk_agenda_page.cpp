#include "workspace/panels/mk_agenda_page.h"

#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "todo/mk_agenda_groups.h"
#include "todo/mk_todo_due_text.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"
#include "workspace/panels/mk_todo_view_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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

// A card with a one-pixel border and corners of radius 8.
class BorderedCard final : public QWidget
{
public:
    explicit BorderedCard(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(mkColor(theme.colorScheme.outlineVariant != 0
                                        ? theme.colorScheme.outlineVariant
                                        : theme.colorScheme.outline),
                            1));
        painter.setBrush(mkColor(theme.colorScheme.surface));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The small dot in a group's colour.
class GroupDot final : public QWidget
{
public:
    GroupDot(QColor color, QWidget *parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

// The group card and its todo rows.
class AgendaPage::Parts
{
public:
    static QWidget *groupCard(const MkAgendaGroup &group, AgendaPage &page, QWidget *parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(&page);
        const AppLocalizations &texts = MkViewContext::localizationsOf(&page);
        auto *card = new BorderedCard(parent);
        card->setObjectName(QStringLiteral("agendaGroupCard"));
        card->setProperty("groupKind", int(group.kind));
        auto *layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 10, 12, 8);
        layout->setSpacing(2);

        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new GroupDot(mkColor(groupColor(group.kind)), card));
        QLabel *title = mkPlainTextLabel(card);
        title->setObjectName(QStringLiteral("agendaGroupTitle"));
        title->setText(groupTitle(group.kind, texts));
        title->setFont(mkScaledFont(page.font(), 1.0, QFont::Bold));
        mkSetLabelColor(title, mkColor(theme.colorScheme.onSurface));
        header->addWidget(title);
        QLabel *count = mkPlainTextLabel(card);
        count->setObjectName(QStringLiteral("agendaGroupCount"));
        count->setText(QString::number(group.todos.size()));
        count->setFont(mkScaledFont(page.font(), 1.0, QFont::Bold));
        mkSetLabelColor(count, mkTodoMutedColor(theme));
        header->addWidget(count);
        header->addStretch(1);
        layout->addLayout(header);

        for (const TodoItem &todo : group.todos) {
            layout->addWidget(todoRow(todo, page, card));
        }
        return card;
    }

    static QWidget *todoRow(const TodoItem &todo, AgendaPage &page, QWidget *parent)
    {
        const MkThemeData &theme = MkViewContext::themeOf(&page);
        const AppLocalizations &texts = MkViewContext::localizationsOf(&page);
        const QColor muted = mkTodoMutedColor(theme);
        const QPointer<AgendaPage> guard(&page);
        auto *row = new MkTappableRow(
            [guard, todo] {
                if (guard) {
                    guard->openTodo(todo);
                }
            },
            parent);
        row->setObjectName(QStringLiteral("agendaTodoRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(8);

        QLabel *due = mkPlainTextLabel(row);
        due->setObjectName(QStringLiteral("agendaTodoDue"));
        due->setFixedWidth(kDueColumnWidth);
        due->setText(mkAgendaDueText(todo.dueDate(), texts.uiAny()));
        due->setFont(mkScaledFont(page.font(), 1.0, QFont::Bold));
        const bool overdue = todo.isOverdue(page.clock());
        mkSetLabelColor(due, overdue ? mkColor(kMkOverdueTodoColor) : muted);
        due->setProperty("overdue", overdue);
        layout->addWidget(due, 0, Qt::AlignTop);

        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto *title = new MkElidedLabel(row);
        title->setObjectName(QStringLiteral("agendaTodoTitle"));
        title->setMaximumLineCount(2);
        title->setFont(mkScaledFont(page.font(), 16.0 / 14.0));
        title->setText(todo.title());
        title->setTextColor(mkColor(theme.colorScheme.onSurface));
        lines->addWidget(title);
        auto *location = new MkElidedLabel(row);
        location->setObjectName(QStringLiteral("agendaTodoLocation"));
        location->setFont(mkScaledFont(page.font(), 12.0 / 14.0));
        location->setText(todo.path() + u':' + QString::number(todo.lineIndex() + 1));
        location->setTextColor(muted);
        lines->addWidget(location);
        layout->addLayout(lines, 1);
        return row;
    }
};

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
    releaseScrollArea();
}

void AgendaPage::setInputs(MkWorkspaceAgendaPageInputs inputs)
{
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
    m_scrollOwner = area->parentWidget();
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    if (!m_scrollArea) {
        return;
    }
    m_scrollArea->setVisible(!groups.isEmpty());
    // A child of the page until the scroll area takes it, so it finds the view context.
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(12);
    for (const MkAgendaGroup &group : groups) {
        layout->addWidget(Parts::groupCard(group, *this, body));
    }
    layout->addStretch(1);
    // The offset stays where it was while the list is replaced.
    const int offset = m_scrollArea->verticalScrollBar()->value();
    if (QWidget *old = m_scrollArea->takeWidget()) {
        // A row being tapped may be the sender; let its event finish before it goes.
        old->hide();
        old->deleteLater();
    }
    m_scrollArea->setWidget(body);
    m_scrollArea->verticalScrollBar()->setValue(offset);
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
    const int offset = area ? area->verticalScrollBar()->value() : 0;
    WorkspaceReturnTarget target;
    if (m_inputs.buildReturnTarget) {
        target = m_inputs.buildReturnTarget(todo.title(), [area, offset] {
            if (area) {
                QScrollBar *bar = area->verticalScrollBar();
                bar->setValue(std::clamp(offset, bar->minimum(), bar->maximum()));
            }
        });
    }
    const std::function<void(const QString &, int, const WorkspaceReturnTarget &)> open =
        m_inputs.openTodo;
    open(path, int(todo.lineIndex()), target);
}
