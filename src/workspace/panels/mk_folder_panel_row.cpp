/*
 * Paints folder rows and follows the pointer over them. Mouse events of the viewport reach
 * eventFilter, which passes the row under the pointer to setHovered; that stores it in m_hovered,
 * asks for repaints and sets the cursor. paint then joins m_hovered with the model's roles through
 * stateOf, and lookFor turns the resulting state into colours. attach must come first for hovering
 * to work, and detach must run while the view still exists, since the view is held as a plain
 * pointer.
 */
#include "workspace/panels/mk_folder_panel_row.h"

#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_motion.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kLineHeight = 28;
constexpr int kSpinnerStroke = 2;
constexpr int kSpinnerInset = 2;
constexpr int kSpinnerFrameMs = 50;

// Scales the alpha the colour already has instead of replacing it: an alpha of 0.5 with opacity
// 0.40 gives 0.20.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// One clock for every spinner, so rows repainted at different times turn together.
int spinnerAngle()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    // One turn a second: 250 ms gives 90 degrees, and 1250 ms gives 450, which wraps to 90.
    // Multiplying before dividing keeps the integer arithmetic from dropping the fraction of a
    // second.
    return static_cast<int>((clock.elapsed() * 360 / 1000) % 360);
}

} // namespace

MkFolderPanelRow::MkFolderPanelRow(QObject *parent) : QStyledItemDelegate(parent) {}

// The background and the text colours are decided apart, so a selected row that is unavailable
// keeps its background and is still dimmed. For the text the first match wins: hovered,
// unavailable, then muted. Colours left invalid are filled in by paint.
MkFolderPanelRow::Look MkFolderPanelRow::lookFor(const State &state, const MkThemeData &theme)
{
    Look look;
    look.spinner = state.busy;
    if (state.selected) {
        // The light grey under the black theme's light text would leave the name unreadable.
        look.background = theme.brightness == MkBrightness::dark
                              ? mkColor(theme.colorScheme.surfaceContainerHighest)
                              : QColor::fromRgba(kSelectedBackground);
    }
    const bool hovered = state.hovered && state.clickable && !state.unavailable;
    const QColor onSurface = mkColor(theme.colorScheme.onSurface);
    const QColor onSurfaceVariant = mkColor(theme.colorScheme.onSurfaceVariant);
    if (hovered) {
        look.iconColor = QColor::fromRgba(kHoveredColor);
        look.labelColor = QColor::fromRgba(kHoveredColor);
        look.underlined = true;
    } else if (state.unavailable) {
        look.iconColor = withOpacity(onSurfaceVariant, 0.40);
        look.labelColor = withOpacity(onSurfaceVariant, 0.40);
    } else if (state.muted && !state.selected) {
        look.iconColor = withOpacity(onSurface, 0.58);
        look.labelColor = withOpacity(onSurface, 0.58);
    }
    return look;
}

MkFolderPanelRow::State MkFolderPanelRow::stateOf(const QModelIndex &index, bool hovered)
{
    State state;
    // A role the model does not supply comes back as an invalid QVariant, which toBool reads as
    // false.
    state.selected = index.data(selectedRole).toBool();
    state.unavailable = index.data(unavailableRole).toBool();
    state.muted = index.data(mutedRole).toBool();
    state.busy = index.data(busyRole).toBool();
    state.clickable = index.data(clickableRole).toBool();
    state.hovered = hovered;
    return state;
}

void MkFolderPanelRow::attach(QAbstractItemView *view)
{
    m_view = view;
    // The view does not take ownership of its delegate, so this object must be kept alive by its
    // owner.
    view->setItemDelegate(this);
    // Without tracking, move events arrive only while a button is held down, and plain hovering
    // would go unnoticed.
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

void MkFolderPanelRow::detach()
{
    // A second call, or one without attach, does nothing.
    if (m_view == nullptr) {
        return;
    }
    m_view->viewport()->removeEventFilter(this);
    m_view = nullptr;
    m_hovered = QPersistentModelIndex();
}

void MkFolderPanelRow::setHovered(const QModelIndex &index)
{
    // Moves within one row end here, so they cause no repaint.
    if (QPersistentModelIndex(index) == m_hovered) {
        return;
    }
    // Persistent indexes follow their row when the model inserts or removes others, and turn
    // invalid when the row itself goes; hence the validity check before the old row is repainted.
    const QPersistentModelIndex previous = m_hovered;
    m_hovered = index;
    if (m_view == nullptr) {
        return;
    }
    // Only the two rows involved are repainted.
    if (previous.isValid()) {
        m_view->update(previous);
    }
    if (index.isValid()) {
        m_view->update(index);
    }
    const State state = index.isValid() ? stateOf(index, true) : State();
    if (state.clickable && !state.unavailable) {
        m_view->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        // The cursor of whatever lies beneath.
        m_view->viewport()->unsetCursor();
    }
}

bool MkFolderPanelRow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view != nullptr && watched == m_view->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove:
            setHovered(m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
            break;
        case QEvent::Leave:
            // An invalid index stands for no row; it also restores the cursor.
            setHovered({});
            break;
        default:
            break;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QSize MkFolderPanelRow::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Before the view has a width, the hint falls back to the two insets and the icon: 12 * 2 + 16
    // = 40.
    return {option.rect.width() > 0 ? option.rect.width() : kInset * 2 + kIconSize, kHeight};
}

void MkFolderPanelRow::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    const MkThemeData &theme = MkViewContext::themeOf(widget);
    const bool hovered = m_hovered.isValid() && QPersistentModelIndex(index) == m_hovered;
    const Look look = lookFor(stateOf(index, hovered), theme);
    const QRect rect = option.rect;

    // The view's painter is shared between rows, so pen, font and render hint are restored at the
    // end.
    painter->save();
    if (look.background.isValid()) {
        painter->fillRect(rect, look.background);
    }
    // In a row 200 wide and 36 high, the line starts at (12, 4) and is 176 by 28; the icon slot
    // then starts at (12, 10).
    const QRect line(rect.left() + kInset, rect.top() + (rect.height() - kLineHeight) / 2,
                     rect.width() - 2 * kInset, kLineHeight);
    const QRect slot(line.left(), line.top() + (kLineHeight - kIconSize) / 2, kIconSize, kIconSize);
    const QColor iconColor =
        look.iconColor.isValid() ? look.iconColor : mkColor(theme.colorScheme.onSurfaceVariant);
    if (look.spinner) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(mkColor(theme.colorScheme.primary), kSpinnerStroke);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // The pen straddles the arc's edge, so half its width is added to the inset: 3 px a side
        // leaves a 10 px circle in the 16 px slot.
        const QRectF arc = QRectF(slot).adjusted(kSpinnerInset + kSpinnerStroke / 2.0,
                                                 kSpinnerInset + kSpinnerStroke / 2.0,
                                                 -kSpinnerInset - kSpinnerStroke / 2.0,
                                                 -kSpinnerInset - kSpinnerStroke / 2.0);
        const bool animated = MkMotion::animationsEnabledOf(widget);
        const int start = animated ? spinnerAngle() : 90;
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The negated
        // start makes a growing angle turn clockwise; 270 degrees leaves a quarter open. Without
        // animation the arc begins at six o'clock and stands still.
        painter->drawArc(arc, -start * 16, 270 * 16);
        if (animated && widget != nullptr) {
            // The next frame of the spinner; only busy rows ask for one.
            QPointer<QWidget> target(const_cast<QWidget *>(widget));
            const QRect area = rect;
            // Each painted frame asks for the next, so the chain ends once the area no longer
            // shows a busy row. The widget is also the timer's context, which drops the call if it
            // is destroyed first.
            QTimer::singleShot(kSpinnerFrameMs, target, [target, area] {
                if (target) {
                    target->update(area);
                }
            });
        }
    } else {
        const QString iconName = index.data(iconNameRole).toString();
        // With no usable glyph the slot stays empty, and labels remain aligned across rows.
        if (!iconName.isEmpty() && mkHasMaterialIcon(iconName, MkMaterialIconStyle::outlined)) {
            painter->drawPixmap(slot.topLeft(),
                                mkMaterialIconPixmap(iconName, kIconSize, iconColor,
                                                     painter->device()->devicePixelRatioF(),
                                                     MkMaterialIconStyle::outlined));
        }
    }

    QFont font = option.font;
    font.setUnderline(look.underlined);
    painter->setFont(font);
    painter->setPen(look.labelColor.isValid() ? look.labelColor
                                              : mkColor(theme.colorScheme.onSurface));
    // QRect::right() is left + width - 1, hence the + 1. In the 200 px row the slot ends at 27, so
    // the label starts at 36 and is 187 - 27 - 8 = 152 wide.
    const QRect labelRect(slot.right() + 1 + kIconGap, line.top(),
                          line.right() - slot.right() - kIconGap, kLineHeight);
    const QString label = index.data(Qt::DisplayRole).toString();
    // Names are drawn as plain text.
    painter->drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(label, Qt::ElideRight, labelRect.width()));
    painter->restore();
}
