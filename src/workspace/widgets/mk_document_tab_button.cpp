/*
 * Draws one document tab and its close button, and turns pointer and menu key events into the
 * callbacks its owner has set. The owner passes a new status on each rebuild; setStatus stores the
 * active flag and then runs applyTheme, which passes that flag to the close button and measures
 * the title again. Title changes between rebuilds arrive through the pane's changed signal.
 */
#include "workspace/widgets/mk_document_tab_button.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

QColor tabTextColor(const QWidget *widget)
{
    return mkColor(MkViewContext::themeOf(widget).colorScheme.onSurface);
}

} // namespace

DocumentTabCloseButton::DocumentTabCloseButton(QWidget *parent) : QAbstractButton(parent)
{
    setStyle(MkShellStyle::instance());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kBoxSize);
    // The flag is false already, but this call also disables the button and makes it transparent
    // to the mouse.
    setActive(false);
}

void DocumentTabCloseButton::setActive(bool active)
{
    m_active = active;
    // On an inactive tab the pointer passes through to the tab below, so a click on the empty box
    // selects the tab.
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    setEnabled(active);
    setToolTip(active ? MkViewContext::localizationsOf(this).menuCloseTab() : QString());
    if (!active) {
        // Cleared here, so that old hover feedback does not return when the tab becomes active
        // again.
        m_hovered = false;
    }
    update();
}

void DocumentTabCloseButton::setCompact(bool compact)
{
    m_compact = compact;
    setFixedSize(compact ? kCompactBoxSize : kBoxSize);
}

void DocumentTabCloseButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DocumentTabCloseButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DocumentTabCloseButton::paintEvent(QPaintEvent *)
{
    if (!m_active) {
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (m_hovered || isDown()) {
        // The round touch feedback may reach beyond the narrow box; it is cut at the box.
        const int radius = m_compact ? kCompactFeedbackRadius : kFeedbackRadius;
        // A press shows at 31 of 255, about 12 percent, and a hover at 20 of 255, about 8 percent.
        const int alpha = isDown() ? 0x1f : 0x14;
        painter.setPen(Qt::NoPen);
        painter.setBrush(mkColor(mkArgbWithAlpha(theme.colorScheme.onSurface, alpha)));
        painter.drawEllipse(centre, radius, radius);
    }
    const QPixmap icon = mkMaterialIconPixmap(QStringLiteral("close"), kIconSize,
                                              mkColor(theme.colorScheme.onSurfaceVariant),
                                              devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - kIconSize / 2.0, centre.y() - kIconSize / 2.0), icon);
}

DocumentTabButton::DocumentTabButton(MkDocumentPaneController *pane, QWidget *parent)
    : QWidget(parent)
    , m_pane(pane)
    , m_layout(new QHBoxLayout(this))
    , m_title(new QLabel(this))
    , m_closeButton(new DocumentTabCloseButton(this))
{
    setStyle(MkShellStyle::instance());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_layout->setSpacing(kCloseGap);
    m_layout->addWidget(m_title, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    // A title that happens to contain markup is shown as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_active && m_callbacks.close) {
            m_callbacks.close();
        }
    });
    // A tab without a pane is allowed and shows an empty title.
    if (pane != nullptr) {
        connect(pane, &MkDocumentPaneController::changed, this, &DocumentTabButton::refreshTitle);
    }
    // Both calls need the label and the close button in place. The second measures the title
    // again, now with the theme's font.
    setCompact(false);
    applyTheme();
}

// The active flag must be stored before applyTheme runs, because that is where the close button
// receives it.
void DocumentTabButton::setStatus(const MkOpenDocumentStatus &status)
{
    setToolTip(mkPlainToolTip(status.label));
    if (m_active != status.isActive) {
        m_active = status.isActive;
        update();
    }
    // Every rebuild, so a new theme or language reaches the title and the close button.
    applyTheme();
}

void DocumentTabButton::setCompact(bool compact)
{
    m_compact = compact;
    // The small compact margin makes up for the taller close box: 1 + 32 + 1 is 34 high, against 5
    // + 18 + 5, or 28, in the normal mode.
    m_layout->setContentsMargins(compact ? 8 : 10, compact ? 1 : 5, compact ? 8 : 10,
                                 compact ? 1 : 5);
    m_closeButton->setCompact(compact);
    refreshTitle();
}

// Measures with the label's current font, so it has to run again after each change of font,
// compact mode or pane title. In the normal mode a title 90 wide gets a label of 90, while one 300
// wide is cut and gets the full 220. Once the pane is destroyed, the title is empty.
void DocumentTabButton::refreshTitle()
{
    m_fullTitle = m_pane ? m_pane->title() : QString();
    const int maxWidth = m_compact ? kCompactMaxTitleWidth : kMaxTitleWidth;
    const QFontMetrics metrics(m_title->font());
    const QString shown = metrics.elidedText(m_fullTitle, Qt::ElideRight, maxWidth);
    m_title->setText(shown);
    // A cut title takes the whole width, so that cut tabs line up.
    m_title->setFixedWidth(shown == m_fullTitle ? std::min(maxWidth, metrics.horizontalAdvance(shown))
                                                : maxWidth);
}

void DocumentTabButton::applyTheme()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    // The font is set before refreshTitle below, which would otherwise cut the title by the old
    // font's widths.
    m_title->setFont(mkFontFromTextStyle(theme.textTheme.bodyMedium, font()));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, tabTextColor(this));
    m_title->setPalette(palette);
    m_closeButton->setActive(m_active); // the tooltip's language
    refreshTitle();
}

void DocumentTabButton::changeEvent(QEvent *event)
{
    // The theme and the texts are looked up through the widget, so a new parent can bring
    // different ones.
    if (event->type() == QEvent::ParentChange) {
        applyTheme();
    }
    QWidget::changeEvent(event);
}

void DocumentTabButton::paintEvent(QPaintEvent *)
{
    if (!m_active) {
        return;
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor highlight = mkColor(theme.colorScheme.primaryContainer);
    highlight.setAlphaF(kHighlightOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(highlight);
    painter.drawRoundedRect(QRectF(rect()), kHighlightRadius, kHighlightRadius);
}

void DocumentTabButton::mousePressEvent(QMouseEvent *event)
{
    // Handled on the press and apart from clicks: it leaves m_pressed as it was, so a right click
    // never selects the tab.
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (m_callbacks.contextMenu) {
            m_callbacks.contextMenu(event->globalPosition().toPoint());
        }
        return;
    }
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DocumentTabButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs both a left press and a left release on this tab; dragging off before the
    // release cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    // Cleared on each release, whether it counts or not, so that no old press can complete a later
    // click.
    m_pressed = false;
    event->accept();
    if (click && m_callbacks.select) {
        m_callbacks.select();
    }
}

void DocumentTabButton::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted even when no menu opens, so that the event does not go on to the parent.
    event->accept();
    // The right button opens the menu on its press; this is the menu key.
    if (event->reason() == QContextMenuEvent::Mouse || !m_callbacks.contextMenu) {
        return;
    }
    // A key press has no pointer position to go by, so the menu opens at the tab's lower left
    // corner.
    m_callbacks.contextMenu(mapToGlobal(rect().bottomLeft()));
}
