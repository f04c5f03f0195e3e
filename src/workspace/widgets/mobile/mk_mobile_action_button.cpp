/*
 * Paints and drives one touch button from a single Inputs struct. Inputs arrive through the
 * constructor or setInputs, and both end in refreshLook, which settles tooltip, cursor, pressed
 * state and surface colour. Painting reads m_paintedSurface, which the colour animation writes, so
 * it can lag behind surfaceColor while a fade runs. A mouse press sets m_pressed, and a release
 * inside the button then runs the action through tap.
 */
#include "workspace/widgets/mobile/mk_mobile_action_button.h"

#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_motion.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

MobileActionButton::MobileActionButton(QWidget *parent) : MobileActionButton(Inputs{}, parent) {}

MobileActionButton::MobileActionButton(Inputs inputs, QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_Hover);
    m_inputs = std::move(inputs);
    refreshLook(false);
}

MobileActionButton::~MobileActionButton() = default;

void MobileActionButton::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refreshLook(true);
}

void MobileActionButton::tap()
{
    if (!hasAction()) {
        return;
    }
    // Copied first: the action may rebuild the owner, which hands this button new inputs.
    const std::function<void()> action = m_inputs.onPressed;
    // Must stay the last statement: if the action destroys the button, no member is touched
    // afterwards.
    action();
}

QColor MobileActionButton::surfaceColor() const
{
    if (!m_inputs.filled) {
        return Qt::transparent;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    if (m_inputs.highlighted) {
        return mkColor(theme.colorScheme.primaryContainer);
    }
    QColor floating = mkColor(theme.appColors().mobileActionBackground);
    // Scales the alpha the theme already has instead of replacing it: 0.5 from the theme becomes
    // 0.5 * 0.8 = 0.4.
    floating.setAlphaF(floating.alphaF() * kFloatingBackgroundOpacity);
    return floating;
}

QColor MobileActionButton::contentColor() const
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    if (m_inputs.highlighted) {
        return mkColor(scheme.onPrimaryContainer);
    }
    // A scheme value of 0 counts as not set and falls back to onSurface.
    return mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
}

void MobileActionButton::refreshLook(bool animate)
{
    setToolTip(mkPlainToolTip(m_inputs.tooltip));
    setCursor(hasAction() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Losing the action in mid-press drops the press, so the release that follows is ignored and
    // no press tint stays behind.
    if (!hasAction()) {
        m_pressed = false;
    }
    const QColor target = surfaceColor();
    // A fade needs a visible button and a valid start colour that differs from the target;
    // otherwise the target is taken at once.
    const bool animates = animate && isVisible() && m_paintedSurface.isValid()
        && m_paintedSurface != target && MkMotion::animationsEnabledOf(this);
    // The running fade is stopped first, so two animations never write m_paintedSurface together.
    // The next one starts from the colour reached so far, which avoids a jump, and again takes the
    // full 200 ms.
    if (m_colorAnimation) {
        m_colorAnimation->stop();
        m_colorAnimation->deleteLater();
    }
    if (!animates) {
        m_paintedSurface = target;
    } else {
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(kColorAnimationMs);
        animation->setStartValue(m_paintedSurface);
        animation->setEndValue(target);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_paintedSurface = value.value<QColor>();
            update();
        });
        m_colorAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    update();
}

void MobileActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    if (m_paintedSurface.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, m_paintedSurface);
    }
    if (m_pressed) {
        // The tint lies over the surface, so a button without a background shows its press too.
        QColor press = contentColor();
        press.setAlphaF(0.12);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        painter.fillPath(shape, press);
    }
    const QColor content = contentColor();
    // The optional is tested, not its text: even an empty label keeps the icon from being drawn.
    if (m_inputs.label) {
        const MkThemeData &theme = MkViewContext::themeOf(this);
        MkTextStyle style = theme.textTheme.titleMedium;
        style.fontWeight = 600;
        painter.setFont(mkFontFromTextStyle(style, font()));
        painter.setPen(content);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, *m_inputs.label);
        return;
    }
    if (m_inputs.icon.isEmpty() || !mkHasMaterialIcon(m_inputs.icon, m_inputs.iconStyle)) {
        return;
    }
    const QPixmap glyph = mkMaterialIconPixmap(m_inputs.icon, kIconSize, content,
                                               devicePixelRatioF(), m_inputs.iconStyle);
    // Centres the glyph: (40 - 18) / 2 leaves 11 pixels on each side.
    const QPoint origin((width() - kIconSize) / 2, (height() - kIconSize) / 2);
    painter.drawPixmap(QRect(origin, QSize(kIconSize, kIconSize)), glyph);
}

void MobileActionButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hasAction()) {
        // Let the press travel on, so a disabled button is as good as no button.
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void MobileActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    // The press is cleared and the event accepted before tap, because the action may destroy the
    // button. Sliding off before the release ends the press without a tap.
    m_pressed = false;
    update();
    event->accept();
    if (rect().contains(event->position().toPoint())) {
        tap();
    }
}

void MobileActionButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours come from the theme, so they are read again here and set without a fade.
    if (event->type() == QEvent::PaletteChange) {
        refreshLook(false);
    }
}
