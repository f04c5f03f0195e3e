/*
 * Draws a thin bar with a button that leads back to a target, an optional subtitle and a button
 * that dismisses it. The constructor builds the widgets and connects them once; the click handlers
 * look up the callbacks in m_inputs when they run, so new inputs need no reconnecting. Everything
 * that depends on the inputs or the theme is set in refreshLook, which runs at construction, after
 * setInputs and on a palette change.
 */
#include "workspace/widgets/mk_workspace_return_bar.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int kButtonPadding = 12;
constexpr int kTargetIconGap = 6;
constexpr int kSeparatorHeight = 18;
constexpr int kSubtitleGap = 10;

// A colour value of 0 counts as not given by the scheme, and the background's text colour stands
// in for it.
QColor outlineVariantOf(const MkColorScheme &scheme)
{
    return mkColor(scheme.outlineVariant != 0 ? scheme.outlineVariant : scheme.onBackground);
}

QColor onSurfaceVariantOf(const MkColorScheme &scheme)
{
    return mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
}

} // namespace

WorkspaceReturnBar::WorkspaceReturnBar(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_returnButton(new QPushButton(this))
    , m_arrowIcon(new QLabel(m_returnButton))
    , m_targetIcon(new QLabel(m_returnButton))
    , m_label(new QLabel(m_returnButton))
    , m_separator(new QWidget(this))
    , m_subtitle(new MkElidedLabel(this))
    , m_gap(new QWidget(this))
    , m_closeButton(new QToolButton(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The bottom margin of 1 keeps the children off the pixel row where paintEvent draws the
    // border line.
    m_layout->setContentsMargins(0, 0, 0, 1);
    m_layout->setSpacing(0);

    // A flat text button whose content is its own row: arrow, target icon, gap, label.
    m_returnButton->setFlat(true);
    m_returnButton->setCursor(Qt::PointingHandCursor);
    m_returnButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *content = new QHBoxLayout(m_returnButton);
    content->setContentsMargins(kButtonPadding, 0, kButtonPadding, 0);
    content->setSpacing(0);
    m_arrowIcon->setFixedSize(kArrowIconSize, kArrowIconSize);
    m_targetIcon->setFixedSize(kTargetIconSize, kTargetIconSize);
    m_label->setTextFormat(Qt::PlainText);
    // The labels lie on top of the button and would otherwise receive the mouse; with this
    // attribute clicks and hovering reach the button beneath.
    for (QLabel *part : {m_arrowIcon, m_targetIcon, m_label}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    content->addWidget(m_arrowIcon, 0, Qt::AlignVCenter);
    content->addWidget(m_targetIcon, 0, Qt::AlignVCenter);
    content->addSpacing(kTargetIconGap);
    content->addWidget(m_label, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_returnButton);

    m_separator->setFixedSize(1, kSeparatorHeight);
    m_separator->setAutoFillBackground(true);
    m_layout->addWidget(m_separator, 0, Qt::AlignVCenter);
    // This spacer must directly follow the separator, because refreshLook finds it as the item one
    // place after it.
    m_layout->addSpacing(kSubtitleGap);
    // Ignoring the width hint keeps a long subtitle from widening the bar; it gets the space left
    // over and is elided to fit.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_layout->addWidget(m_subtitle, 1, Qt::AlignVCenter);
    // Takes up the free width when there is no subtitle, which keeps the close button at the right
    // edge.
    m_gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_layout->addWidget(m_gap, 1);

    m_closeButton->setAutoRaise(true);
    m_closeButton->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    m_closeButton->setFixedSize(32, 32);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyle(MkShellStyle::instance());
    m_layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    m_layout->addSpacing(4);

    connect(m_returnButton, &QPushButton::clicked, this, [this] {
        if (m_inputs.target.onReturn) {
            m_inputs.target.onReturn();
        }
    });
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onDismiss) {
            m_inputs.onDismiss();
        }
    });
    refreshLook();
}

void WorkspaceReturnBar::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refreshLook();
}

void WorkspaceReturnBar::refreshLook()
{
    // Changing palettes and fonts below can raise further change events. One that leads back here
    // during a refresh ends at this test instead of starting the work again.
    if (m_refreshing) {
        return;
    }
    m_refreshing = true;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &scheme = theme.colorScheme;
    const QColor foreground = mkColor(scheme.onSurface);
    const qreal ratio = devicePixelRatioF();

    m_arrowIcon->setPixmap(
        mkMaterialIconPixmap(QStringLiteral("arrow_back"), kArrowIconSize, foreground, ratio));
    // A target without an icon gets the outlined fallback glyph in the text colour. An icon
    // supplied by the target is drawn in its own colours.
    m_targetIcon->setPixmap(
        m_inputs.target.icon.isNull()
            ? mkMaterialIconPixmap(QStringLiteral("event_note"), kTargetIconSize, foreground,
                                   ratio, MkMaterialIconStyle::outlined)
            : m_inputs.target.icon.pixmap(QSize(kTargetIconSize, kTargetIconSize), ratio));
    QPalette labelColors = m_label->palette();
    labelColors.setColor(QPalette::WindowText, foreground);
    m_label->setPalette(labelColors);
    m_label->setFont(mkFontFromTextStyle(theme.textTheme.labelLarge, font()));
    m_label->setText(m_inputs.target.label);
    // A push button's size hint is worked out from its own text and icon, both unset here, so the
    // width comes from the inner layout. It is measured after the label has its font and text, or
    // it would fit the previous label.
    m_returnButton->setFixedWidth(m_returnButton->layout()->sizeHint().width());

    const bool hasSubtitle = !m_inputs.target.subtitle.isEmpty();
    QPalette separatorColors = m_separator->palette();
    separatorColors.setColor(QPalette::Window, outlineVariantOf(scheme));
    m_separator->setPalette(separatorColors);
    m_separator->setVisible(hasSubtitle);
    // Without a subtitle the gap shrinks to 0 along with the hidden separator. Resizing a spacer
    // does not notify its layout, which is why the layout is invalidated at the end.
    m_layout->itemAt(m_layout->indexOf(m_separator) + 1)->spacerItem()->changeSize(
        hasSubtitle ? kSubtitleGap : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_subtitle->setFont(mkFontFromTextStyle(theme.textTheme.labelMedium, font()));
    m_subtitle->setTextColor(onSurfaceVariantOf(scheme));
    m_subtitle->setText(m_inputs.target.subtitle);
    m_subtitle->setVisible(hasSubtitle);
    // Exactly one of the subtitle and the filler is visible, so one stretching item remains in the
    // row.
    m_gap->setVisible(!hasSubtitle);

    m_closeButton->setIcon(mkMaterialIcon(QStringLiteral("close"), foreground));
    m_closeButton->setToolTip(
        mkPlainToolTip(MkViewContext::localizationsOf(this).uiDismissReturnShortcut()));
    m_layout->invalidate();
    update();
    m_refreshing = false;
}

void WorkspaceReturnBar::paintEvent(QPaintEvent *)
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    // The line covers the last pixel row, at height() - 1, in the same colour as the separator.
    painter.fillRect(QRect(0, height() - 1, width(), 1), outlineVariantOf(scheme));
}

void WorkspaceReturnBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons and label colours are fixed when they are set, so they have to be made again when
    // the palette changes.
    if (event->type() == QEvent::PaletteChange) {
        refreshLook();
    }
}
