/*
 * Puts a row of small buttons into a popup menu as a single entry. The action builds a row widget,
 * gives it one button per description and connects the enabled ones. A click searches up the
 * parent chain for the surrounding menu and hands it the button's value. The buttons paint
 * themselves from the theme of their view context, so a theme change shows at the next repaint.
 */
#include "ui/controls/mk_compact_popup_menu_button_row.h"

#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The row takes the pointer presses between and on disabled buttons itself: passed on to the
// menu, they would trigger the row entry and close the menu.
class RowView final : public QWidget {
public:
    RowView()
    {
        setFixedHeight(kMkCompactPopupMenuButtonSize);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
};

// Starts at the widget itself and walks up through its parents. Returns null when the row is not
// inside an MkPopupMenu, and a click then does nothing.
MkPopupMenu *menuOf(QWidget *widget)
{
    for (QWidget *current = widget; current != nullptr; current = current->parentWidget()) {
        if (auto *menu = qobject_cast<MkPopupMenu *>(current)) {
            return menu;
        }
    }
    return nullptr;
}

} // namespace

MkCompactPopupMenuButton::MkCompactPopupMenuButton(
    const std::optional<QIcon> &icon, const std::optional<QString> &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_label(label)
{
    setFixedSize(kMkCompactPopupMenuButtonSize, kMkCompactPopupMenuButtonSize);
    setIconSize(QSize(kMkCompactPopupMenuIconSize, kMkCompactPopupMenuIconSize));
    // Makes Qt repaint the button when the pointer enters or leaves; paintEvent relies on that,
    // since it draws the hover circle from underMouse().
    setAttribute(Qt::WA_Hover);
    // Clicking a button must not take the keyboard focus away from the menu.
    setFocusPolicy(Qt::NoFocus);
    if (m_label) {
        setText(*m_label);
    }
}

QSize MkCompactPopupMenuButton::sizeHint() const
{
    return {kMkCompactPopupMenuButtonSize, kMkCompactPopupMenuButtonSize};
}

QColor MkCompactPopupMenuButton::contentColor() const
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    return mkColor(isEnabled() ? theme.colorScheme.onSurfaceVariant : theme.disabledColor());
}

QFont MkCompactPopupMenuButton::labelFont() const
{
    QFont result = font();
    // The family name may not exist on a machine; the style hint then steers Qt to another
    // fixed-width font.
    result.setFamilies({QStringLiteral("monospace")});
    result.setStyleHint(QFont::Monospace);
    result.setPixelSize(12);
    result.setWeight(QFont::DemiBold);
    return result;
}

void MkCompactPopupMenuButton::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled buttons get no circle. Pressed wins over hovered: alpha 0x1F is 31 of 255, about 12
    // %, and 0x14 is 20 of 255, about 8 %.
    if (isEnabled() && (underMouse() || isDown())) {
        // The state layer of a pressed or hovered icon button.
        const int alpha = isDown() ? 0x1F : 0x14;
        painter.setPen(Qt::NoPen);
        painter.setBrush(mkColor(mkArgbWithAlpha(theme.colorScheme.onSurface, alpha)));
        painter.drawEllipse(rect());
    }
    // A label takes precedence when both are given. With neither, only the state circle is ever
    // drawn.
    if (m_label) {
        painter.setFont(labelFont());
        painter.setPen(contentColor());
        painter.drawText(rect(), Qt::AlignCenter, *m_label);
    } else if (m_icon) {
        // The icon dims through its own disabled mode; contentColor() is applied to labels only.
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QRect target = QStyle::alignedRect(layoutDirection(), Qt::AlignCenter, iconSize(), rect());
        m_icon->paint(&painter, target, Qt::AlignCenter, mode);
    }
}

MkCompactPopupMenuButtonRowAction::MkCompactPopupMenuButtonRowAction(const QList<Button> &buttons, QObject *parent)
    : QWidgetAction(parent)
{
    auto *row = new RowView;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const Button &entry : buttons) {
        auto *button = new MkCompactPopupMenuButton(entry.icon, entry.label, row);
        button->setToolTip(entry.tooltip);
        button->setEnabled(entry.enabled);
        // Only buttons enabled at construction are connected, so enabling one later through
        // buttons() would not make it select anything.
        if (entry.enabled) {
            // Copied because `buttons` belongs to the caller and may be gone by the time of a
            // click.
            const QVariant value = entry.value;
            connect(button, &QAbstractButton::clicked, this, [button, value] {
                // Looked up at click time, because the row has no menu above it while this
                // constructor runs.
                if (MkPopupMenu *menu = menuOf(button)) {
                    menu->select(value);
                }
            });
        }
        layout->addWidget(button);
        m_buttons.append(button);
    }
    // Takes up the spare width when the menu is wider than the row, so the buttons stay together
    // at the leading edge.
    layout->addStretch(1);
    // The action takes ownership of the row, which owns the buttons, so the pointers in m_buttons
    // must not be used after the action is destroyed.
    setDefaultWidget(row);
    MkPopupMenu::markInert(this);
}

QList<MkCompactPopupMenuButton *> MkCompactPopupMenuButtonRowAction::buttons() const
{
    return m_buttons;
}
