/*
 * Draws and runs an icon button that is enabled while it has an action. It starts disabled;
 * setAction stores the callback, sets the enabled state and asks for a repaint, and a click runs
 * the action stored at that moment. The pointer callback is independent of this: it runs at press
 * time, ahead of the base class, and setting it enables nothing.
 */
#include "srs/review_session/answer_editor/mk_answer_page_button.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kExtent = 40;
constexpr int kAnswerButtonIconSize = 18;
constexpr qreal kCornerRadius = 10;
constexpr qreal kDisabledOpacity = 0.38;

} // namespace

AnswerPageButton::AnswerPageButton(QString iconName, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), m_iconName(std::move(iconName))
{
    setToolTip(tooltip);
    setFixedSize(kExtent, kExtent);
    setCursor(Qt::PointingHandCursor);
    // A click then leaves the keyboard focus where it was, for instance in the text being edited.
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) {
            // Copied: the action may replace this button's action.
            const std::function<void()> action = m_action;
            action();
        }
    });
}

void AnswerPageButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setEnabled(bool(m_action));
    update();
}

void AnswerPageButton::setOnPointerDown(std::function<void(int pointerId)> callback)
{
    m_onPointerDown = std::move(callback);
}

void AnswerPageButton::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled() && m_onPointerDown) {
        // A press that carries no points is reported as pointer 0.
        m_onPointerDown(event->pointCount() > 0 ? event->point(0).id() : 0);
    }
    // The base class tracks the down state and emits clicked on release, so the action depends on
    // this call.
    QAbstractButton::mousePressEvent(event);
}

void AnswerPageButton::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // A colour value of 0 counts as unset and falls back to onSurface.
    const MkArgb colour = theme.colorScheme.onSurfaceVariant != 0
                              ? theme.colorScheme.onSurfaceVariant
                              : theme.colorScheme.onSurface;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        QColor wash = mkColor(colour);
        wash.setAlphaF(isDown() ? 0.12 : 0.08);
        if (isEnabled()) {
            painter.fillPath(shape, wash);
        }
    }
    // Set after the wash, so it fades the icon alone. It follows the action and not isEnabled(),
    // so a button disabled by other means keeps a full-strength icon.
    painter.setOpacity(m_action ? 1.0 : kDisabledOpacity);
    const QPixmap icon =
        mkMaterialIconPixmap(m_iconName, kAnswerButtonIconSize, mkColor(colour), devicePixelRatioF());
    // Centres the icon: (40 - 18) / 2 leaves 11 px on each side.
    const QPointF origin((width() - kAnswerButtonIconSize) / 2.0, (height() - kAnswerButtonIconSize) / 2.0);
    painter.drawPixmap(origin, icon);
}
