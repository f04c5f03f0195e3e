/*
 * Shows a menu whose entries are widgets and returns the value of the one chosen. The helper
 * functions wrap each view in a QWidgetAction; the views let the pointer through, so QMenu does
 * the tracking, triggering and closing while the views only paint. A choice comes either as the
 * action that exec() returns or through select(), and both end up in m_selected, which execAt()
 * clears before it opens the menu. Two dynamic properties on the actions mark those that carry a
 * value and those that must not be triggered.
 */
#include "ui/controls/mk_popup_menu.h"

#include "ui/appearance/mk_motion.h"
#include "ui/appearance/mk_shell_style.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidgetAction>

namespace {

// Marks actions whose data is a result. A separate flag is needed because an entry's value may
// itself be an invalid QVariant, which must still differ from a dismissed menu.
const char *const kValueProperty = "mkPopupMenuValue";
const char *const kInertProperty = "mkPopupMenuInert";
constexpr int kHorizontalPadding = 12;

// Accepts null, which actionAt() and activeAction() give when no entry is under the pointer or
// active.
bool isInert(const QAction *action)
{
    return action != nullptr && action->property(kInertProperty).toBool();
}

// The check mark glyph, drawn from the 24-unit check icon outline.
class CheckMark final : public QWidget {
public:
    explicit CheckMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(kMkPopupMenuCheckMarkSize, kMkPopupMenuCheckMarkSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 24-unit outline onto the widget: at 16 pixels the factor is 2/3, so the point
        // (21, 7) lands near (14, 4.7).
        painter.scale(width() / 24.0, height() / 24.0);
        QPainterPath path;
        path.moveTo(9, 16.17);
        path.lineTo(4.83, 12);
        path.lineTo(3.41, 13.41);
        path.lineTo(9, 19);
        path.lineTo(21, 7);
        path.lineTo(19.59, 5.59);
        path.closeSubpath();
        const MkArgb color = isEnabled() ? theme.colorScheme.onSurfaceVariant : theme.disabledColor();
        painter.fillPath(path, mkColor(color));
    }
};

// Paints the menu's panel in the palette's window colour as it is; some styles lighten it. The
// entries' tooltips take the program's delay.
class PopupMenuStyle final : public MkShellStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        if (element == PE_PanelMenu) {
            painter->fillRect(option->rect, option->palette.window());
            return;
        }
        if (element == PE_FrameMenu) {
            painter->save();
            painter->setPen(option->palette.color(QPalette::Midlight));
            painter->setBrush(Qt::NoBrush);
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
            // right and bottom edges are pulled in to stay inside the menu.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        MkShellStyle::drawPrimitive(element, option, painter, widget);
    }
};

// A divider row; the line is the theme's divider colour.
class DividerView final : public QWidget {
public:
    explicit DividerView(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(kMkPopupMenuDividerHeight);
    }

    // The menu leaves out entries whose size hint has no width.
    QSize sizeHint() const override { return {kMkPopupMenuItemHeight, kMkPopupMenuDividerHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // In a row 16 pixels high this gives 8, and the line fills that single pixel row.
        const int y = height() / 2;
        painter.fillRect(QRect(0, y, width(), 1), mkColor(MkViewContext::themeOf(this).dividerColor));
    }
};

// Joins a view to a new action of the menu. The action takes ownership of the view, and adding it
// to the menu makes the view a child of the menu, which the view's painting relies on.
QWidgetAction *addEntry(MkPopupMenu *menu, MkPopupMenuItemView *view, const QVariant &value, bool enabled)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(view);
    action->setData(value);
    action->setProperty(kValueProperty, true);
    action->setEnabled(enabled);
    // The view compares this action with the menu's active one to know when to paint its
    // highlight.
    view->setAction(action);
    // The action's state decides whether the menu can trigger the entry, the view's state which
    // colours it is painted in.
    view->setEnabled(enabled);
    menu->addAction(action);
    return action;
}

} // namespace

MkPopupMenu::MkPopupMenu(QWidget *parent)
    : QMenu(parent)
{
    auto *style = new PopupMenuStyle;
    // setStyle() does not take ownership, so the style is made a child of the menu and goes away
    // with it.
    style->setParent(this);
    setStyle(style);
    // The highlight of entry views follows the active entry.
    connect(this, &QMenu::hovered, this, [this] { update(); });
}

std::optional<QVariant> MkPopupMenu::execAt(const QPoint &globalPosition)
{
    // Without this, a dismissed menu would return the value of an earlier showing.
    m_selected.reset();
    // Qt's menu effects are application-wide; switch the active ones off only while this
    // menu is open.
    const bool animate = MkMotion::animationsEnabledOf(this);
    // Remembers just the effects that are on now. If only fading is enabled, only fading is
    // switched off and later on again, and an effect that was off before stays off.
    const bool animateMenu = !animate && QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
    const bool fadeMenu = !animate && QApplication::isEffectEnabled(Qt::UI_FadeMenu);
    if (animateMenu) {
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    }
    if (fadeMenu) {
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, false);
    }
    // The nested event loop may delete the menu with its parent (a window that closes).
    const QPointer<MkPopupMenu> alive(this);
    QAction *chosen = exec(globalPosition);
    // The effects are restored before the check that the menu still exists, since they outlive it.
    // Up to that check only local variables may be used, as the members may be gone.
    if (animateMenu) {
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, true);
    }
    if (fadeMenu) {
        QApplication::setEffectEnabled(Qt::UI_FadeMenu, true);
    }
    if (!alive) {
        return std::nullopt;
    }
    // A chosen action without the value flag gives no result. After select() has closed the menu,
    // exec() returns no action and the value stored there stands.
    if (chosen != nullptr && chosen->property(kValueProperty).toBool()) {
        m_selected = chosen->data();
    }
    return m_selected;
}

void MkPopupMenu::select(const QVariant &value)
{
    // Stored before the signal and the close: slots can already read it through selectedValue(),
    // and closing ends the event loop in execAt(), which then returns it. Choosing an ordinary
    // entry does not emit valueSelected.
    m_selected = value;
    Q_EMIT valueSelected(value);
    close();
}

void MkPopupMenu::markInert(QAction *action)
{
    action->setProperty(kInertProperty, true);
}

// QMenu triggers an entry on release and then closes, so a release over an inert entry must not
// reach it.
void MkPopupMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (isInert(actionAt(event->position().toPoint()))) {
        event->accept();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}

void MkPopupMenu::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space
        || key == Qt::Key_Select;
    // Only the activating keys are held back on an inert entry; arrows and Escape still reach
    // QMenu, so the user can move on or leave.
    if (activates && isInert(activeAction())) {
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

void MkPopupMenu::showEvent(QShowEvent *event)
{
    // A popup is a window of its own, so it does not inherit the palette of its parent.
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // Built at each showing, so a theme changed since the last one is picked up.
    QPalette palette = mkPaletteFromTheme(theme);
    // Styles paint the menu panel with either role.
    palette.setColor(QPalette::Window, mkColor(theme.colorScheme.surfaceContainer));
    palette.setColor(QPalette::Base, mkColor(theme.colorScheme.surfaceContainer));
    setPalette(palette);
    QMenu::showEvent(event);
}

MkPopupMenuItemView::MkPopupMenuItemView(const QString &label, std::optional<bool> checked, QWidget *themeSource)
    : m_label(new QLabel(this))
{
    // The menu sees the pointer through the entry: it tracks the active entry and triggers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(kMkPopupMenuItemHeight);
    // The view has no parent yet, so the font comes from the theme of the widget passed in.
    const MkThemeData &theme = MkViewContext::themeOf(themeSource);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    layout->setSpacing(0);
    // An absent value means no slot at all, while false gives an empty slot. The label starts at
    // 12 pixels without a slot and at 12 + 18 + 8 = 38 with one, so checked and unchecked rows
    // line up.
    if (checked) {
        m_checkSlot = new QWidget(this);
        m_checkSlot->setFixedSize(kMkPopupMenuCheckSlotWidth, kMkPopupMenuItemHeight);
        auto *slotLayout = new QHBoxLayout(m_checkSlot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        m_checkMark = new CheckMark(m_checkSlot);
        slotLayout->addWidget(m_checkMark, 0, Qt::AlignCenter);
        m_checkMark->setVisible(*checked);
        // The slot keeps its width when the mark is hidden.
        layout->addWidget(m_checkSlot);
        layout->addSpacing(kMkPopupMenuCheckGap);
    }
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(label);
    m_label->setFont(mkFontFromTextStyle(theme.textTheme.labelLarge, font()));
    layout->addWidget(m_label, 1);
    updateLabelColor();
}

void MkPopupMenuItemView::paintEvent(QPaintEvent *)
{
    const auto *menu = qobject_cast<const QMenu *>(parentWidget());
    // Nothing is painted outside a menu, before an action is set, or for a disabled entry, even if
    // it is the active one.
    if (m_action == nullptr || menu == nullptr || menu->activeAction() != m_action || !isEnabled()) {
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // The alpha 0x14 is 20 of 255, about 7.8 %.
    QPainter painter(this);
    // The hover state layer: the on-surface colour at 8 %.
    painter.fillRect(rect(), mkColor(mkArgbWithAlpha(theme.colorScheme.onSurface, 0x14)));
}

void MkPopupMenuItemView::changeEvent(QEvent *event)
{
    // The constructor colours the label while the view has no parent. Joining the menu sends a
    // parent change, and the colour is then looked up again from within the menu.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange) {
        updateLabelColor();
    }
    QWidget::changeEvent(event);
}

void MkPopupMenuItemView::updateLabelColor()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPalette palette = m_label->palette();
    const MkArgb color = isEnabled() ? theme.colorScheme.onSurface : theme.disabledColor();
    // Set for all colour groups because the enabled state is already settled above; otherwise the
    // palette's disabled group could replace the chosen colour.
    palette.setColor(QPalette::All, QPalette::WindowText, mkColor(color));
    m_label->setPalette(palette);
}

QWidgetAction *mkPopupMenuItem(MkPopupMenu *menu, const QString &label, const QVariant &value, bool enabled)
{
    return addEntry(menu, new MkPopupMenuItemView(label, std::nullopt, menu), value, enabled);
}

QWidgetAction *mkPopupMenuDivider(MkPopupMenu *menu)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(new DividerView(menu));
    // Disabled, so it cannot be triggered, and inert, so that a release on it is swallowed and
    // leaves the menu open. It carries no value flag either.
    action->setEnabled(false);
    MkPopupMenu::markInert(action);
    menu->addAction(action);
    return action;
}

QWidgetAction *mkCheckedPopupMenuItem(MkPopupMenu *menu, const QVariant &value, const QString &label, bool checked)
{
    return addEntry(menu, new MkPopupMenuItemView(label, checked, menu), value, true);
}
