/*
 * Supplies the shared parts of the preferences sections: scaled labels, an indented group, a
 * switch with its labelled row, and a chip. The switch and the chip leave checked state, clicks
 * and keys to QAbstractButton and only draw that state in the current theme's colours. The row
 * passes clicks on to its callback, while a state set from code stays silent, so an owner can
 * refresh it without an echo.
 */
#include "preferences/mk_preferences_widgets.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kIndent = 16;
constexpr int kChipIconSize = 18;
constexpr int kChipHeight = 32;
constexpr int kChipPadding = 10;

} // namespace

void mkScalePreferencesFont(QFont &font, double factor)
{
    // A QFont is sized in points or in pixels, and the unused one reads -1. Pixel sizes are whole
    // and must stay above zero: 13 pixels scaled by 0.9 is 11.7, which becomes 12.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    }
}

QLabel *mkPreferencesHeading(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    mkScalePreferencesFont(font, 1.05);
    label->setFont(font);
    label->setContentsMargins(0, 8, 0, 2);
    return label;
}

QLabel *mkPreferencesDescription(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    mkScalePreferencesFont(font, 0.9);
    label->setFont(font);
    // A palette role instead of a fixed colour, so the text follows palette changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QVBoxLayout *mkPreferencesIndentedGroup(QVBoxLayout *parent)
{
    auto *group = new QVBoxLayout;
    group->setContentsMargins(kIndent, 0, 0, 0);
    group->setSpacing(10);
    parent->addLayout(group);
    return group;
}

PreferencesSwitch::PreferencesSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void PreferencesSwitch::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colors = theme.colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room around the track for the focus ring drawn further down.
    const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? mkColor(colors.primary) : mkColor(colors.surfaceContainerHighest);
    QColor outline = mkColor(colors.outline);
    QColor knob = isChecked() ? mkColor(colors.onPrimary) : mkColor(colors.outline);
    if (!isEnabled()) {
        fill.setAlphaF(0.38);
        outline.setAlphaF(0.38);
        knob.setAlphaF(0.38);
    }
    painter.setPen(isChecked() ? Qt::NoPen : QPen(outline, 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // The knob is larger when on, so the state does not rest on colour alone. In a widget 24
    // pixels high the track is 18 high with a radius of 9, giving a knob radius of 6 when on and 4
    // when off.
    const double knobRadius = isChecked() ? radius - 3 : radius - 5;
    // One radius in from the end, which centres the knob in the track's rounded cap.
    const double centreX = isChecked() ? track.right() - radius : track.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QPointF(centreX, track.center().y()), knobRadius, knobRadius);
    if (hasFocus()) {
        painter.setPen(QPen(mkColor(colors.primary), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 2,
                                radius + 2);
    }
}

PreferencesSwitchRow::PreferencesSwitchRow(std::function<void(bool)> toggled, QWidget *parent)
    : QWidget(parent), m_toggled(std::move(toggled))
{
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_description = mkPreferencesDescription(this);
    m_switch = new PreferencesSwitch(this);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The clicked signal comes from user clicks and click(), not from setChecked(), so setOn does
    // not reach the callback.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        if (m_toggled) {
            m_toggled(on);
        }
    });
}

void PreferencesSwitchRow::setTexts(const QString &title, const QString &description)
{
    m_title->setText(title);
    m_description->setText(description);
    // A hidden label takes no space in the layout, so a row without a description shrinks to its
    // title.
    m_description->setVisible(!description.isEmpty());
}

void PreferencesSwitchRow::setOn(bool on)
{
    // Also holds back the toggled signal that setChecked() would send to other listeners.
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
}

bool PreferencesSwitchRow::isOn() const
{
    return m_switch->isChecked();
}

void PreferencesSwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Makes the whole row a click target. Letting go outside the row cancels, and a disabled
    // switch ignores the row as well.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_switch->isEnabled()) {
        // Goes through the switch's own click, so it toggles and reports just as if it had been
        // pressed directly.
        m_switch->click();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

PreferencesChip::PreferencesChip(const QString &label, QWidget *parent, Mark mark)
    : QAbstractButton(parent), m_mark(mark)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize PreferencesChip::sizeHint() const
{
    // Must agree with the offsets in paintEvent, or the label is cut off. A text 50 pixels wide
    // needs 10 + 50 + 10 + 2 = 72, and 96 with the check box, which adds 18 for the icon and 6 for
    // the gap.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int iconWidth = m_mark == Mark::checkBox ? kChipIconSize + 6 : 0;
    return {kChipPadding + iconWidth + textWidth + kChipPadding + 2, kChipHeight};
}

void PreferencesChip::paintEvent(QPaintEvent *)
{
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor foreground = mkColor(colors.onSurface);
    QColor outline = isChecked() ? mkColor(colors.onSurfaceVariant) : mkColor(colors.outlineVariant);
    if (!isEnabled()) {
        foreground.setAlphaF(0.38);
        outline.setAlphaF(0.38);
    }
    const double stroke = isChecked() ? 1.6 : 1.0;
    // A pen draws half its width on either side of the line, so the box moves in by half the
    // stroke to keep the outline inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    if (isChecked()) {
        QColor fill = mkColor(colors.secondaryContainer);
        fill.setAlphaF(isEnabled() ? 0.6 : 0.25);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(QPen(outline, stroke));
    painter.drawRoundedRect(box, 8, 8);
    if (hasFocus()) {
        painter.setPen(QPen(mkColor(colors.primary), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 7, 7);
    }
    // The text starts at 10, or at 34 behind a check box.
    int textLeft = kChipPadding;
    if (m_mark == Mark::checkBox) {
        const QString icon = isChecked() ? QStringLiteral("check_box")
                                         : QStringLiteral("check_box_outline_blank");
        // The pixel ratio lets the glyph be rendered for the screen's real resolution, so it stays
        // sharp on scaled displays.
        const QPixmap glyph = mkMaterialIconPixmap(icon, kChipIconSize, foreground,
                                                   devicePixelRatioF(), MkMaterialIconStyle::outlined);
        const int iconTop = (height() - kChipIconSize) / 2;
        painter.drawPixmap(kChipPadding, iconTop, glyph);
        textLeft += kChipIconSize + 6;
    }
    painter.setPen(foreground);
    const QRect textRect(textLeft, 0, width() - textLeft, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}
