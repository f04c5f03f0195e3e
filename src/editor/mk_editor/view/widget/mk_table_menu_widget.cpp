/*
 * Builds a table's floating menu: a dots button that opens a panel of icon buttons, each running
 * one table command. One table of action specs feeds both the panel and the plain list of actions,
 * so the two agree. A click closes the panel, then hands a command to the request's
 * executeCommand. Opening or closing changes the widget's height, after which it is placed again
 * at the request's anchor, a point in viewport coordinates. While the panel is open, an
 * application-wide event filter watches for presses outside it. The placement object at the end
 * disposes of the menu when it goes.
 */
#include "editor/mk_editor/view/widget/mk_table_menu_widget.h"

#include "editor/mk_editor/view/widget/document/mk_painted_icon.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_row_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_table_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"
#include "theme/mk_theme_data.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kMenuButtonColor = 0xFF8E9196;
constexpr QRgb kPanelIconColor = 0xFF5A5F6A;
constexpr QRgb kDividerColor = 0xFFE8EAED;

// Each value needs its own case in tableMenuIcon(), whose switch has no default: a value without
// one would paint nothing.
enum class TableMenuIcon
{
    dots,
    alignTop,
    alignBottom,
    alignLeft,
    alignRight,
    tableRows,
    viewColumn,
    copy,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    deleteForever,
};

// An arrow from the middle of a square to one side, its head at that side.
void drawArrow(QPainter &painter, qreal side, QPointF from, QPointF to)
{
    painter.drawLine(from, to);
    // Unit vector along the shaft, so the head has the same size whatever the shaft's length. The
    // two points must differ, or this divides by zero.
    const QPointF direction = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF normal(-direction.y(), direction.x());
    // The two strokes of the head run back from the tip at 45 degrees. With side 24, an arrow from
    // (12, 20) to (12, 4) has head 5.28, so they end at (17.28, 9.28) and (6.72, 9.28).
    const qreal head = side * 0.22;
    painter.drawLine(to, to - direction * head + normal * head);
    painter.drawLine(to, to - direction * head - normal * head);
}

QIcon tableMenuIcon(TableMenuIcon icon, int size, QColor color)
{
    // The stroke grows with the icon: 2 wide at size 24, 1.5 at size 18.
    QPen pen(color, size / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return mkPaintedIcon(size, pen, [icon, color](QPainter &painter, qreal side) {
        // The shapes below are written on a 24 by 24 grid; u scales one grid unit to the real
        // side.
        const qreal u = side / 24;
        switch (icon) {
        case TableMenuIcon::dots:
            // The dots are filled discs without outline, centred at x = 6, 12 and 18, so the
            // stroke pen is switched off.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            for (int dot = 0; dot < 3; ++dot)
                painter.drawEllipse(QPointF((6 + 6 * dot) * u, 12 * u), 2 * u, 2 * u);
            break;
        case TableMenuIcon::alignTop:
            painter.drawLine(QPointF(4 * u, 4 * u), QPointF(20 * u, 4 * u));
            // The tip stops at 8, four units short of the edge line at 4, so arrow and line stay
            // apart.
            drawArrow(painter, side, QPointF(12 * u, 20 * u), QPointF(12 * u, 8 * u));
            break;
        case TableMenuIcon::alignBottom:
            painter.drawLine(QPointF(4 * u, 20 * u), QPointF(20 * u, 20 * u));
            drawArrow(painter, side, QPointF(12 * u, 4 * u), QPointF(12 * u, 16 * u));
            break;
        case TableMenuIcon::alignLeft:
            painter.drawLine(QPointF(4 * u, 4 * u), QPointF(4 * u, 20 * u));
            painter.drawRect(QRectF(8 * u, 7 * u, 12 * u, 4 * u));
            painter.drawRect(QRectF(8 * u, 14 * u, 7 * u, 4 * u));
            break;
        case TableMenuIcon::alignRight:
            painter.drawLine(QPointF(20 * u, 4 * u), QPointF(20 * u, 20 * u));
            painter.drawRect(QRectF(4 * u, 7 * u, 12 * u, 4 * u));
            painter.drawRect(QRectF(9 * u, 14 * u, 7 * u, 4 * u));
            break;
        case TableMenuIcon::tableRows:
            painter.drawRoundedRect(QRectF(4 * u, 4 * u, 16 * u, 16 * u), u, u);
            // Lines at 9.3 and 14.7 cut the box from 4 to 20 into three nearly equal rows.
            painter.drawLine(QPointF(4 * u, 9.3 * u), QPointF(20 * u, 9.3 * u));
            painter.drawLine(QPointF(4 * u, 14.7 * u), QPointF(20 * u, 14.7 * u));
            break;
        case TableMenuIcon::viewColumn:
            painter.drawRoundedRect(QRectF(3 * u, 5 * u, 18 * u, 14 * u), u, u);
            // Lines at 9 and 15 cut the box from 3 to 21 into three columns of 6 units.
            painter.drawLine(QPointF(9 * u, 5 * u), QPointF(9 * u, 19 * u));
            painter.drawLine(QPointF(15 * u, 5 * u), QPointF(15 * u, 19 * u));
            break;
        case TableMenuIcon::copy:
            painter.drawRoundedRect(QRectF(8 * u, 7 * u, 12 * u, 14 * u), u, u);
            // Open on purpose: only the left and top edges of the rear sheet show behind the front
            // one.
            painter.drawPolyline(QPolygonF({QPointF(5 * u, 17 * u), QPointF(5 * u, 3 * u),
                                            QPointF(16 * u, 3 * u)}));
            break;
        case TableMenuIcon::arrowUp:
            drawArrow(painter, side, QPointF(12 * u, 20 * u), QPointF(12 * u, 4 * u));
            break;
        case TableMenuIcon::arrowDown:
            drawArrow(painter, side, QPointF(12 * u, 4 * u), QPointF(12 * u, 20 * u));
            break;
        case TableMenuIcon::arrowLeft:
            drawArrow(painter, side, QPointF(20 * u, 12 * u), QPointF(4 * u, 12 * u));
            break;
        case TableMenuIcon::arrowRight:
            drawArrow(painter, side, QPointF(4 * u, 12 * u), QPointF(20 * u, 12 * u));
            break;
        case TableMenuIcon::deleteForever: {
            painter.drawLine(QPointF(5 * u, 6 * u), QPointF(19 * u, 6 * u));
            painter.drawLine(QPointF(9 * u, 6 * u), QPointF(10 * u, 3.5 * u));
            painter.drawLine(QPointF(10 * u, 3.5 * u), QPointF(14 * u, 3.5 * u));
            painter.drawLine(QPointF(14 * u, 3.5 * u), QPointF(15 * u, 6 * u));
            painter.drawPolyline(QPolygonF({QPointF(7 * u, 6 * u), QPointF(8 * u, 20 * u),
                                            QPointF(16 * u, 20 * u), QPointF(17 * u, 6 * u)}));
            painter.drawLine(QPointF(10 * u, 10 * u), QPointF(14 * u, 16 * u));
            painter.drawLine(QPointF(14 * u, 10 * u), QPointF(10 * u, 16 * u));
            break;
        }
        }
    });
}

// One panel button. run gets the request when it is called, so a spec holds no table of its own;
// text must be Latin-1, as it is read with fromLatin1().
struct ActionSpec
{
    const char *text;
    TableMenuIcon icon;
    std::function<void(const MkTableMenuRequest &)> run;
};

// Does nothing when the request has no executeCommand. The command is often a temporary that dies
// when this call returns, so the callee must not keep a reference to it.
void runCommand(const MkTableMenuRequest &request, const MkViewCommand &command)
{
    if (request.executeCommand)
        request.executeCommand(command);
}

QList<QList<ActionSpec>> actionSpecs()
{
    using Request = MkTableMenuRequest;
    // Each inner list is one row of the panel, in display order. The row inserts and the moves are
    // given no table id here, while the other commands get the one from the request.
    return {
        {
            {"Insert row above", TableMenuIcon::alignTop,
             [](const Request &r) { runCommand(r, InsertTableRowCommand(TableRowInsertDirection::above)); }},
            {"Insert row below", TableMenuIcon::alignBottom,
             [](const Request &r) { runCommand(r, InsertTableRowCommand(TableRowInsertDirection::below)); }},
            {"Insert column left", TableMenuIcon::alignLeft,
             [](const Request &r) {
                 runCommand(r, InsertTableColumnCommand(TableColumnInsertDirection::left, r.tableNodeId));
             }},
            {"Insert column right", TableMenuIcon::alignRight,
             [](const Request &r) {
                 runCommand(r, InsertTableColumnCommand(TableColumnInsertDirection::right, r.tableNodeId));
             }},
        },
        {
            {"Delete row", TableMenuIcon::tableRows,
             [](const Request &r) { runCommand(r, DeleteTableRowCommand(r.tableNodeId)); }},
            {"Delete column", TableMenuIcon::viewColumn,
             [](const Request &r) { runCommand(r, DeleteTableColumnCommand(r.tableNodeId)); }},
            {"Copy table", TableMenuIcon::copy,
             [](const Request &r) { runCommand(r, CopyTableCommand(r.tableNodeId)); }},
        },
        {
            {"Move row up", TableMenuIcon::arrowUp,
             [](const Request &r) { runCommand(r, MoveTableRowCommand::shared(TableRowMoveDirection::up)); }},
            {"Move row down", TableMenuIcon::arrowDown,
             [](const Request &r) { runCommand(r, MoveTableRowCommand::shared(TableRowMoveDirection::down)); }},
            {"Move column left", TableMenuIcon::arrowLeft,
             [](const Request &r) {
                 runCommand(r, MoveTableColumnCommand::shared(TableColumnMoveDirection::left));
             }},
            {"Move column right", TableMenuIcon::arrowRight,
             [](const Request &r) {
                 runCommand(r, MoveTableColumnCommand::shared(TableColumnMoveDirection::right));
             }},
        },
        {
            {"Delete table", TableMenuIcon::deleteForever,
             [](const Request &r) { runCommand(r, DeleteTableCommand(r.tableNodeId)); }},
        },
    };
}

} // namespace

// Leaves the panel closed and the widget sized but not yet positioned: updatePlacement() has to
// run before it sits at its anchor.
MkTableMenuWidget::MkTableMenuWidget(MkTableMenuRequest request, QWidget *viewport, QWidget *parent)
    : QWidget(parent), m_request(std::move(request)), m_viewport(viewport)
{
    setObjectName(QStringLiteral("tableMenu"));
    // Qt fills no background here, so the room around the button and panel does not cover the
    // content below.
    setAttribute(Qt::WA_NoSystemBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPanelGap);
    // The layout must set no size limits of its own, as resizeToContent() decides the widget's
    // size.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("tableMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(tableMenuIcon(TableMenuIcon::dots, kMenuButtonSize, QColor::fromRgba(kMenuButtonColor)));
    m_menuButton->setIconSize(QSize(kMenuButtonSize, kMenuButtonSize));
    // Two pixels of room on each side of the icon, which the hover background fills.
    m_menuButton->setFixedSize(kMenuButtonSize + 4, kMenuButtonSize + 4);
    // A click must not take the keyboard focus away from where the user is typing.
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"
                                               "QToolButton:hover { background: rgba(0, 0, 0, 14); border-radius: 4px; }"));
    connect(m_menuButton, &QToolButton::clicked, this, [this] { togglePanel(); });
    column->addWidget(m_menuButton, 0, Qt::AlignRight);

    buildPanel();
    column->addWidget(m_panel, 0, Qt::AlignRight);
    // Hidden explicitly, since Qt would otherwise show this child together with the menu.
    m_panel->hide();
    resizeToContent();
}

MkTableMenuWidget::~MkTableMenuWidget()
{
    // The menu can go while its panel is open, and then the filter is still installed on the
    // application.
    if (m_filtering)
        qApp->removeEventFilter(this);
}

// The panel's actions without their icons, in the same rows and order. Calling one directly does
// not close the panel; only runAction() does that.
QList<QList<MkTableMenuWidget::Action>> MkTableMenuWidget::actionRows()
{
    QList<QList<Action>> rows;
    for (const QList<ActionSpec> &specs : actionSpecs()) {
        QList<Action> row;
        for (const ActionSpec &spec : specs)
            row.append({QString::fromLatin1(spec.text), spec.run});
        rows.append(row);
    }
    return rows;
}

void MkTableMenuWidget::buildPanel()
{
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("tableMenuPanel"));
    const QColor border = QColor::fromRgba(MkViewContext::themeOf(this).appColors().blockBorder);
    // The sheet sits on the panel, so its QToolButton rules do not reach the dots button, which is
    // a sibling. The # selectors match the object names set in this method. name() yields #rrggbb,
    // so an alpha value in the theme's border color is dropped.
    m_panel->setStyleSheet(
        QStringLiteral("#tableMenuPanel { background: white; border: 1px solid %1; border-radius: 6px; }"
                       "QToolButton { border: none; padding: 0; background: transparent; border-radius: 4px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 16); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 32); }"
                       "#tableMenuDivider { background: %2; border: none; }")
            .arg(border.name(), QColor::fromRgba(kDividerColor).name()));
    auto *shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setColor(QColor(0, 0, 0, 0x18));
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(6);
    // The panel takes ownership of the effect.
    m_panel->setGraphicsEffect(shadow);
    auto *rows = new QVBoxLayout(m_panel);
    rows->setContentsMargins(6, 4, 6, 4);
    rows->setSpacing(0);
    const QList<QList<ActionSpec>> specs = actionSpecs();
    const QColor iconColor = QColor::fromRgba(kPanelIconColor);
    for (qsizetype index = 0; index < specs.size(); ++index) {
        // Dividers go between rows only: four rows get three.
        if (index > 0) {
            auto *divider = new QFrame(m_panel);
            divider->setObjectName(QStringLiteral("tableMenuDivider"));
            divider->setFixedHeight(1);
            rows->addWidget(divider);
        }
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const ActionSpec &spec : specs.at(index)) {
            auto *button = new QToolButton(m_panel);
            const QString text = QString::fromLatin1(spec.text);
            // The buttons show only an icon, so the text has to reach the user as tooltip and
            // accessible name.
            button->setToolTip(text);
            button->setAccessibleName(text);
            button->setIcon(tableMenuIcon(spec.icon, kIconSize, iconColor));
            button->setIconSize(QSize(kIconSize, kIconSize));
            button->setFixedSize(kIconSize + 2 * kIconMargin, kIconSize + 2 * kIconMargin);
            button->setFocusPolicy(Qt::NoFocus);
            const Action action{text, spec.run};
            // The action is captured by value because specs is gone once this method returns.
            connect(button, &QToolButton::clicked, this, [this, action] { runAction(action); });
            row->addWidget(button);
            // One flat list in reading order across the rows: "Delete row" follows the four
            // inserts at index 4, and "Delete table" comes last at index 11.
            m_panelButtons.append(button);
        }
        // Keeps shorter rows packed to the left, so the single button of the last row lines up
        // with the first column.
        row->addStretch();
        rows->addLayout(row);
    }
}

void MkTableMenuWidget::runAction(const Action &action)
{
    // Closing comes first because it uses members, and no member may be touched once the command
    // has run.
    setPanelOpen(false);
    // The command may rebuild the table and with it drop this menu: run from a copy.
    const MkTableMenuRequest request = m_request;
    action.run(request);
}

void MkTableMenuWidget::setPanelOpen(bool open)
{
    // A repeated call with the same state neither resizes nor moves the menu.
    if (open == m_panelOpen)
        return;
    m_panelOpen = open;
    m_panel->setVisible(open);
    // The filter sees the events of the whole application, so it is installed only while the panel
    // is open. m_filtering pairs each install with one removal.
    if (open && !m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    } else if (!open && m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    // Order matters: the height depends on m_panelOpen, set above, and updatePlacement() takes the
    // size set here.
    resizeToContent();
    updatePlacement();
}

void MkTableMenuWidget::resizeToContent()
{
    // Showing or hiding the panel only posts a layout request; activating applies it now, before
    // the height is worked out.
    if (layout())
        layout()->activate();
    // Closed, the height is the button's alone; open, the gap and the panel's preferred height are
    // added. The size hint is used because the panel may not have its final geometry yet.
    const int height = m_menuButton->height() + (m_panelOpen ? kPanelGap + m_panel->sizeHint().height() : 0);
    resize(kWidth, height);
}

bool MkTableMenuWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A press outside the menu closes the panel and still goes where it was going.
    if (m_panelOpen && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // The cast holds because the type was checked above. Positions are compared in global
        // coordinates, as the watched widget can be any in the application.
        const QPointF global = static_cast<QMouseEvent *>(event)->globalPosition();
        const QRect area(mapToGlobal(QPoint(0, 0)), size());
        // The dots button lies inside the area, so pressing it does not close the panel here and
        // its click still finds the panel open.
        if (!area.contains(global.toPoint()))
            setPanelOpen(false);
    }
    // The base returns false, so the press is not consumed.
    return QWidget::eventFilter(watched, event);
}

// QWidget by default ignores a press, which would then travel on to the parent widget.
void MkTableMenuWidget::mousePressEvent(QMouseEvent *event)
{
    // The menu's own room between its buttons is the menu's; it never reaches the editor.
    event->accept();
}

void MkTableMenuWidget::updatePlacement()
{
    const std::optional<QPointF> anchor = m_request.anchor ? m_request.anchor() : std::nullopt;
    QWidget *host = parentWidget();
    // There is no place for the menu without an anchor, viewport or parent. Hiding leaves
    // m_panelOpen as it is, so an open panel is open again when the menu returns.
    if (!anchor || !m_viewport || !host) {
        hide();
        return;
    }
    // mapTo() requires the host to be an ancestor of the viewport.
    const QPoint inHost = m_viewport->mapTo(host, anchor->toPoint());
    // The menu's right edge meets the anchor's x and its top lies kAnchorLift above the anchor.
    // The width is constant, so opening the panel only extends the menu downwards.
    const QRect placed(inHost - QPoint(kWidth, kAnchorLift), size());
    const QRect viewportArea(m_viewport->mapTo(host, QPoint(0, 0)), m_viewport->size());
    // Only while the button's place is on screen: a table scrolled away takes its menu along.
    const QRect button(placed.topLeft(), QSize(kWidth, m_menuButton->height()));
    // The strip tested is as wide as the menu but only as high as the button, so a panel still
    // partly in view does not keep the menu shown.
    if (!viewportArea.intersects(button)) {
        hide();
        return;
    }
    if (geometry() != placed)
        setGeometry(placed);
    show();
    // Raised on each placement, so siblings stacked above it since the last one do not cover it.
    raise();
}

MkTableMenuWidgetPlacement::~MkTableMenuWidgetPlacement()
{
    // The table may go because of a command run from one of the menu's own buttons.
    if (m_menu) {
        m_menu->hide();
        // Deletion waits for the event loop, so a click handler of the menu that is still running
        // can return first; hiding makes it vanish at once.
        m_menu->deleteLater();
    }
}

void MkTableMenuWidgetPlacement::updatePlacement()
{
    if (m_menu)
        m_menu->updatePlacement();
}
