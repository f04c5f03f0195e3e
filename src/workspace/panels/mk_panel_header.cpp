/*
 * Builds the title row of a side panel and a placeholder panel made of that row and empty space.
 * The title label takes the spare width, so widgets passed to addTrailing() line up at the right
 * end in the order they were added. Fonts, colours and the help button's texts are set in
 * refreshLook(), which runs at construction, when the help button is added and on font or palette
 * changes.
 */
#include "workspace/panels/mk_panel_header.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

QToolButton *mkPanelHeaderButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyle(MkShellStyle::instance());
    return button;
}

PanelHeader::PanelHeader(QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_title(new QLabel(this))
{
    // A 28-pixel button centred in the 32-pixel row leaves 2 pixels above and below it.
    setFixedHeight(kHeight);
    m_layout->setContentsMargins(10, 0, 4, 0);
    m_layout->setSpacing(2);
    // Without this QLabel guesses the format, and a title such as "<b>x</b>" would lose its tags.
    m_title->setTextFormat(Qt::PlainText);
    m_layout->addWidget(m_title, 1, Qt::AlignVCenter);
    refreshLook();
}

void PanelHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void PanelHeader::addTrailing(QWidget *widget)
{
    // The header becomes the Qt parent and so the owner, even of a widget created under another
    // parent.
    widget->setParent(this);
    m_layout->addWidget(widget, 0, Qt::AlignVCenter);
}

QToolButton *PanelHeader::addHelpButton(std::function<void(QWidget *anchor)> onHelp)
{
    m_helpButton = new QToolButton(this);
    m_helpButton->setAutoRaise(true);
    m_helpButton->setFixedSize(28, 28);
    m_helpButton->setIconSize(QSize(18, 18));
    m_helpButton->setCursor(Qt::PointingHandCursor);
    m_helpButton->setStyle(MkShellStyle::instance());
    // The click calls onHelp without testing it, so it must not be empty.
    connect(m_helpButton, &QToolButton::clicked, this,
            [this, onHelp = std::move(onHelp)] { onHelp(m_helpButton); });
    addTrailing(m_helpButton);
    // The constructor's refreshLook() ran while m_helpButton was null; this run gives the new
    // button its icon and tooltip.
    refreshLook();
    return m_helpButton;
}

void PanelHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        refreshLook();
    }
}

void PanelHeader::refreshLook()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    MkTextStyle style = theme.textTheme.titleSmall;
    // The panel's own font carries the panel zoom; the title keeps the style's weight only.
    style.fontSize.reset();
    QFont titleFont = mkFontFromTextStyle(style, font());
    // Setting an equal font again would only cost the label a needless relayout.
    if (m_title->font() != titleFont) {
        m_title->setFont(titleFont);
    }
    QPalette colors = m_title->palette();
    colors.setColor(QPalette::WindowText, mkColor(theme.colorScheme.onSurface));
    m_title->setPalette(colors);
    if (m_helpButton != nullptr) {
        m_helpButton->setIcon(mkMaterialIcon(QStringLiteral("help_outline"),
                                             mkColor(theme.colorScheme.onSurfaceVariant),
                                             MkMaterialIconStyle::outlined));
        m_helpButton->setToolTip(
            mkPlainToolTip(MkViewContext::localizationsOf(this).menuHelp()));
    }
}

PanelPlaceholder::PanelPlaceholder(QWidget *parent)
    : QWidget(parent), m_header(new PanelHeader(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    // The stretch takes the height below the fixed header and so keeps it at the top.
    layout->addStretch(1);
}

void PanelPlaceholder::setTitle(const QString &title)
{
    m_header->setTitle(title);
}
