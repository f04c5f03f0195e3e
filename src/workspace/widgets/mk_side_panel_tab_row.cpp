/*
 * Draws the tab strip above a side panel and holds the frame that stacks the strip over the
 * panel's content. The row reuses its tab buttons, passes each its label, icon and tap callback,
 * then measures all labels to decide whether the tabs show text or icons. That decision is
 * repeated on every resize and covers the whole row. The frame paints the background and calls the
 * subclass's refresh() on a palette change. Two helpers scale the panel text and close a panel in
 * either layout.
 */
#include "workspace/widgets/mk_side_panel_tab_row.h"

#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTabRowHeight = 36;
constexpr double kBarWidthShare = 0.75;
constexpr double kBarRadius = 1.5;

} // namespace

TabButton::TabButton(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The width hint is ignored so that the row's stretch factors alone divide the space between
    // tabs.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
}

void TabButton::setInputs(QString label, QString icon, bool selected, QFont font,
                          std::function<void()> onTap)
{
    // Kept without the bold weight, so labelWidth() can measure both weights whichever tab is
    // selected.
    m_plainFont = font;
    if (selected) {
        font.setWeight(QFont::Bold);
    }
    m_label = std::move(label);
    m_icon = std::move(icon);
    m_selected = selected;
    m_onTap = std::move(onTap);
    setFont(font);
    update();
}

void TabButton::setCompact(bool compact)
{
    // A tab without an icon keeps its text even in a compact row, since it would otherwise be
    // blank. The tooltip stands in for the hidden label and is removed once the text is back.
    m_compact = compact && !m_icon.isEmpty();
    setToolTip(m_compact ? mkPlainToolTip(m_label) : QString());
    update();
}

int TabButton::labelWidth(bool bold) const
{
    QFont measured = m_plainFont;
    if (bold) {
        measured.setWeight(QFont::Bold);
    }
    // Eliding measures the laid-out text, which may run a pixel past the advance.
    return static_cast<int>(std::ceil(QFontMetricsF(measured).horizontalAdvance(m_label))) + 2;
}

QRectF TabButton::barRect() const
{
    // The label and the strip form a column centred vertically; the bar lies at the strip's
    // bottom left.
    const int labelHeight = fontMetrics().height();
    const int top = (height() - labelHeight - kIndicatorHeight) / 2;
    // Three quarters of the tab's width up to the cap: a 40-pixel tab gets a 30-pixel bar, unless
    // kMaxBarWidth is smaller.
    const double barWidth = std::clamp(width() * kBarWidthShare, 0.0, double(kMaxBarWidth));
    return {0, double(top + labelHeight + kIndicatorHeight - kBarHeight), barWidth,
            double(kBarHeight)};
}

QSize TabButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_label), fontMetrics().height() + kIndicatorHeight};
}

QSize TabButton::minimumSizeHint() const
{
    // Zero width lets a tab shrink below its label, which paintEvent() then elides, instead of
    // forcing the panel wider.
    return {0, fontMetrics().height() + kIndicatorHeight};
}

void TabButton::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &scheme = theme.colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MkArgb variant = scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
    painter.setPen(mkColor(m_selected ? scheme.onSurface : variant));
    const int labelHeight = fontMetrics().height();
    const int top = (height() - labelHeight - kIndicatorHeight) / 2;
    const QRect labelRect(0, top, width(), labelHeight);
    if (m_compact) {
        const QColor color = mkColor(m_selected ? scheme.onSurface : variant);
        const MkMaterialIconStyle style = mkHasMaterialIcon(m_icon, MkMaterialIconStyle::outlined)
                                              ? MkMaterialIconStyle::outlined
                                              : MkMaterialIconStyle::filled;
        const QPixmap icon =
            mkMaterialIconPixmap(m_icon, kIconSize, color, devicePixelRatioF(), style);
        // For an even height QRect::center() lies one pixel above the middle: a 20-pixel rect
        // starting at 0 gives 9, and the added 1 makes it 10.
        painter.drawPixmap(QPoint(0, labelRect.center().y() - kIconSize / 2 + 1), icon);
    } else {
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(m_label, Qt::ElideRight, width()));
    }
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(barRect(), kBarRadius, kBarRadius);
        painter.fillPath(path, mkColor(theme.appColors().activeTabIndicator));
    }
}

void TabButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap counts on release inside the tab, so moving off it before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_onTap) {
        event->accept();
        m_onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

SidePanelTabRow::SidePanelTabRow(QWidget *parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_closeButton(new QToolButton(this))
{
    setFixedHeight(kTabRowHeight);
    m_layout->setContentsMargins(10, 0, 4, 0);
    m_layout->setSpacing(4);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(kCloseButtonSize, kCloseButtonSize);
    m_closeButton->setIconSize(QSize(16, 16));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyle(MkShellStyle::instance());
    m_layout->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    // Connected once; the callback is looked up at click time, so setInputs() can replace it
    // without reconnecting.
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (m_onClose) {
            m_onClose();
        }
    });
}

void SidePanelTabRow::setInputs(const QList<Tab> &tabs, const QFont &labelFont,
                                const QString &closeToolTip, std::function<void()> onClose)
{
    // Going from three tabs to two deletes the last button and gives the other two new data. New
    // buttons are inserted just before the close button, which keeps a tab's index in m_tabs equal
    // to its index in the layout; fitTabs() depends on that.
    while (m_tabs.size() > tabs.size()) {
        delete m_tabs.takeLast();
    }
    while (m_tabs.size() < tabs.size()) {
        auto *button = new TabButton(this);
        m_layout->insertWidget(int(m_tabs.size()), button, 1);
        m_tabs.append(button);
    }
    for (qsizetype index = 0; index < tabs.size(); ++index) {
        m_tabs[index]->setInputs(tabs[index].label, tabs[index].icon, tabs[index].selected,
                                 labelFont, tabs[index].onTap);
    }
    // Must follow the loop above: it measures the new labels, and setCompact() renews the tooltips
    // from them.
    fitTabs();
    // Without tabs the close button stays at the end of the row.
    m_layout->setStretch(m_layout->indexOf(m_closeButton), tabs.isEmpty() ? 1 : 0);
    m_layout->setAlignment(m_closeButton, Qt::AlignRight | Qt::AlignVCenter);
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    m_closeButton->setIcon(mkMaterialIcon(QStringLiteral("close"),
                                          mkColor(scheme.onSurfaceVariant)));
    m_closeButton->setToolTip(mkPlainToolTip(closeToolTip));
    m_onClose = std::move(onClose);
}

void SidePanelTabRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTabs();
}

void SidePanelTabRow::fitTabs()
{
    const QMargins margins = m_layout->contentsMargins();
    // One gap after each tab, the last one before the close button.
    const int free = width() - margins.left() - margins.right() - kCloseButtonSize
                     - m_layout->spacing() * int(m_tabs.size());
    // Room for every label plain and the widest bold gain, so that the fit does not depend on
    // which tab is selected.
    int needed = 0;
    int boldGain = 0;
    for (TabButton *tab : m_tabs) {
        needed += tab->labelWidth(false);
        boldGain = std::max(boldGain, tab->labelWidth(true) - tab->labelWidth(false));
    }
    // Plain widths of 40, 60 and 50 with bold gains of 3, 5 and 4 need 150 + 5 = 155 pixels. With
    // 155 free the labels stay; with 154 the row turns compact.
    const bool compact = needed + boldGain > free;
    for (qsizetype index = 0; index < m_tabs.size(); ++index) {
        TabButton *tab = m_tabs[index];
        tab->setCompact(compact);
        // Stretch factors are proportions, not pixels: labelled tabs share the row by the width
        // their text takes, with the selected one measured in bold, while compact tabs get equal
        // shares.
        m_layout->setStretch(int(index),
                             compact ? 1 : std::max(1, tab->labelWidth(tab->isSelected())));
    }
}

QList<TabButton *> SidePanelTabRow::tabButtons() const
{
    return m_tabs;
}

MkTextTheme mkSidePanelTextTheme(const MkThemeData &theme, double scale)
{
    return theme.panelTypography().scale(scale).applyTo(theme.textTheme);
}

void mkCloseSidePanel(MkWorkspaceViewModel &viewModel, WorkspacePanelActions *panelActions,
                      MkWorkspaceSidePanel side)
{
    // The compact layout goes first. A true result means its sliding panel was closed, and the
    // stored panel visibility is then left as it is.
    if (viewModel.closeMobilePanel && viewModel.closeMobilePanel()) {
        return;
    }
    if (panelActions == nullptr) {
        return;
    }
    if (side == MkWorkspaceSidePanel::left) {
        panelActions->setLeftPanelVisible(false);
    } else {
        panelActions->setRightPanelVisible(false);
    }
}

SidePanelHostFrame::SidePanelHostFrame(QWidget *parent)
    : QWidget(parent), m_tabRow(new SidePanelTabRow(this)), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabRow);
    layout->addWidget(m_stack, 1);
}

QWidget *SidePanelHostFrame::currentContent() const
{
    return m_stack->currentWidget();
}

void SidePanelHostFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(),
                     mkColor(MkViewContext::themeOf(this).appColors().sidePanelBackground));
}

void SidePanelHostFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Theme colours and fonts are read while refreshing, so a palette change needs a new pass. The
    // event may come before any inputs are set, so an override must cope with that, as
    // MkRightPanel does by returning when it has no view model.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}
