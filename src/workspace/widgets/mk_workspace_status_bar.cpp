/*
 * Shows its inputs and the view model's state in widgets that are built once, in the constructor.
 * setInputs(), view model notifications and palette changes all lead to refresh(), which pushes
 * every text, icon, font and colour into the children again, so nothing has to be tracked for
 * changes. The static functions turn a sync state into label, glyph and tooltip, and the nested
 * indicator uses them to draw itself. Clicks go the other way, through the callbacks in the
 * inputs; the bar does not change panel visibility itself.
 */
#include "workspace/widgets/mk_workspace_status_bar.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_view_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kLabelInsetLeft = 4;
constexpr int kLabelInsetRight = 8;
constexpr int kSyncGap = 8;
constexpr int kSyncIconGap = 3;

// A value of 0 counts as a colour the scheme does not set, and onSurface takes its place.
QColor statusForegroundOf(const MkColorScheme &scheme)
{
    return mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
}

MkMaterialIconStyle syncIconStyle(MkCloudDocumentSyncState state)
{
    return state == MkCloudDocumentSyncState::syncing ? MkMaterialIconStyle::filled
                                                      : MkMaterialIconStyle::outlined;
}

// Both buttons use the same glyph; the right one gets it flipped horizontally, so that the two are
// mirror images.
QIcon panelToggleIcon(const QColor &color, bool mirrored, qreal ratio)
{
    QPixmap pixmap = mkMaterialIconPixmap(QStringLiteral("vertical_split"),
                                          WorkspaceStatusBar::kButtonIconSize, color, ratio,
                                          MkMaterialIconStyle::outlined);
    if (mirrored) {
        // The ratio is carried over the conversion through QImage. A pixmap left at ratio 1 would
        // count as twice its intended size on a screen with ratio 2.
        const qreal pixmapRatio = pixmap.devicePixelRatio();
        pixmap = QPixmap::fromImage(pixmap.toImage().mirrored(true, false));
        pixmap.setDevicePixelRatio(pixmapRatio);
    }
    return QIcon(pixmap);
}

} // namespace

// The sync state of the document: a 14-pixel icon, a gap of 3 and the state's label, in the
// error colour for a conflict or an unknown state.
class WorkspaceStatusBar::CloudDocumentSyncIndicator final : public QWidget
{
public:
    explicit CloudDocumentSyncIndicator(QWidget *parent)
        : QWidget(parent), m_icon(new QLabel(this)), m_label(new MkElidedLabel(this))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kSyncIconGap);
        m_icon->setFixedSize(kSyncIconSize, kSyncIconSize);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
        layout->addWidget(m_label, 0, Qt::AlignVCenter);
        // Maximum lets the indicator shrink below its size hint but not grow beyond it, so spare
        // width goes to the document label.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // setStyle() does not take ownership, so one shared style object can serve many widgets.
        setStyle(MkShellStyle::instance());
    }

    // The colour and the device pixel ratio are baked into the pixmap here, so this has to be
    // called again when the theme changes; refresh() does so.
    void setStatus(const MkCloudDocumentSyncStatus &status, const MkThemeData &theme,
                   const QFont &font)
    {
        const bool error = status.state == MkCloudDocumentSyncState::conflicted
            || status.state == MkCloudDocumentSyncState::unavailable;
        const QColor color =
            error ? mkColor(theme.colorScheme.error) : statusForegroundOf(theme.colorScheme);
        m_icon->setPixmap(mkMaterialIconPixmap(syncStateIconName(status.state), kSyncIconSize,
                                               color, devicePixelRatioF(),
                                               syncIconStyle(status.state)));
        m_label->setFont(font);
        m_label->setTextColor(color);
        m_label->setText(syncStateLabel(status.state));
        setToolTip(mkPlainToolTip(syncToolTip(status)));
    }

    QLabel *icon() const { return m_icon; }
    MkElidedLabel *label() const { return m_label; }

private:
    QLabel *m_icon;
    MkElidedLabel *m_label;
};

// Builds the row of left button, label area, pending command and right button. The label area is a
// widget of its own, so that the document label and the sync indicator share one stretch of the
// row.
WorkspaceStatusBar::WorkspaceStatusBar(QWidget *parent)
    : QWidget(parent)
    , m_leftButton(new QToolButton(this))
    , m_rightButton(new QToolButton(this))
    , m_documentLabel(new EndAlignedScrollText(this))
    , m_syncIndicator(new CloudDocumentSyncIndicator(this))
    , m_pendingCommand(new MkElidedLabel(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    for (QToolButton *button : {m_leftButton, m_rightButton}) {
        button->setAutoRaise(true);
        button->setFixedSize(kButtonWidth, kHeight);
        button->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyle(MkShellStyle::instance());
    }

    auto *labelArea = new QWidget(this);
    auto *labelRow = new QHBoxLayout(labelArea);
    labelRow->setContentsMargins(kLabelInsetLeft, 0, kLabelInsetRight, 0);
    labelRow->setSpacing(kSyncGap);
    labelRow->addWidget(m_documentLabel, 1);
    labelRow->addWidget(m_syncIndicator, 0);
    // Hidden until refresh() finds a sync status in the inputs.
    m_syncIndicator->hide();
    // Ignored keeps a long document label from forcing the bar wider; the width comes from the
    // stretch factors instead. The pending command below has the same policy for the same reason.
    labelArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_pendingCommand->setTextAlignment(Qt::AlignHCenter);
    m_pendingCommand->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    layout->addWidget(m_leftButton);
    // Stretch 2 against 1 divides what the fixed buttons leave. In a bar 664 wide the buttons take
    // 64, the label area gets 400 and the pending command 200.
    layout->addWidget(labelArea, 2);
    layout->addWidget(m_pendingCommand, 1, Qt::AlignVCenter);
    layout->addWidget(m_rightButton);

    // The callback is looked up at the click, so this one connection serves whatever inputs are
    // set later. The test is needed because calling an empty std::function throws.
    connect(m_leftButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onToggleLeftPanel) {
            m_inputs.onToggleLeftPanel();
        }
    });
    connect(m_rightButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onToggleRightPanel) {
            m_inputs.onToggleRightPanel();
        }
    });
    // With default inputs this gives both buttons their icons and the tooltips for showing a
    // panel, and leaves the texts empty.
    refresh();
}

// The child widgets belong to their Qt parents, so nothing is deleted by hand.
WorkspaceStatusBar::~WorkspaceStatusBar() = default;

void WorkspaceStatusBar::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    // Reads the pointer from m_inputs, since the parameter has been moved from.
    m_viewModelSubscription.follow(m_inputs.viewModel, this, [this] { refresh(); });
    // The label and the sync status do not come from the view model, so new inputs need a refresh
    // even when the view model is the same.
    refresh();
}

QString WorkspaceStatusBar::syncStateLabel(MkCloudDocumentSyncState state)
{
    // There is no default label, so a compiler can point out an enumerator that lacks a case. The
    // unavailable state, like a value outside the enumeration, ends at the return below the
    // switch.
    switch (state) {
    case MkCloudDocumentSyncState::synchronized:
        return QStringLiteral("Synchronized");
    case MkCloudDocumentSyncState::queued:
        return QStringLiteral("Queued");
    case MkCloudDocumentSyncState::syncing:
        return QStringLiteral("Syncing");
    case MkCloudDocumentSyncState::retrying:
        return QStringLiteral("Retrying");
    case MkCloudDocumentSyncState::conflicted:
        return QStringLiteral("Conflict");
    case MkCloudDocumentSyncState::unavailable:
        break;
    }
    return QStringLiteral("Status unavailable");
}

// Returns names for mkMaterialIconPixmap(). The choice between filled and outlined is made apart
// from this, in syncIconStyle().
QString WorkspaceStatusBar::syncStateIconName(MkCloudDocumentSyncState state)
{
    switch (state) {
    case MkCloudDocumentSyncState::synchronized:
        return QStringLiteral("cloud_done");
    case MkCloudDocumentSyncState::queued:
        return QStringLiteral("schedule");
    case MkCloudDocumentSyncState::syncing:
        return QStringLiteral("sync");
    case MkCloudDocumentSyncState::retrying:
        return QStringLiteral("sync_problem");
    case MkCloudDocumentSyncState::conflicted:
        return QStringLiteral("warning");
    case MkCloudDocumentSyncState::unavailable:
        break;
    }
    return QStringLiteral("cloud_off");
}

QString WorkspaceStatusBar::syncToolTip(const MkCloudDocumentSyncStatus &status)
{
    const QString label = syncStateLabel(status.state);
    // Tests whether a message is present, not whether it has text. A conflict with the message
    // "Edited twice" gives "Conflict: Edited twice", and a synchronized document without one gives
    // "Cloud status: Synchronized".
    if (!status.message) {
        return QStringLiteral("Cloud status: ") + label;
    }
    return label + QStringLiteral(": ") + *status.message;
}

// Returned as a plain QWidget because the indicator class is private and defined only in this
// source file, where the conversion to its base is possible.
QWidget *WorkspaceStatusBar::syncIndicator() const
{
    return m_syncIndicator;
}

MkElidedLabel *WorkspaceStatusBar::syncLabel() const
{
    return m_syncIndicator->label();
}

QLabel *WorkspaceStatusBar::syncIcon() const
{
    return m_syncIndicator->icon();
}

// Sets everything from scratch and keeps no earlier values, so it may be called at any time and in
// any number. Without a view model both panels count as hidden and no command is pending.
void WorkspaceStatusBar::refresh()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor foreground = statusForegroundOf(theme.colorScheme);
    const QFont smallFont = mkFontFromTextStyle(theme.textTheme.bodySmall, font());
    const qreal ratio = devicePixelRatioF();
    const MkWorkspaceViewModel *viewModel = m_inputs.viewModel;
    const bool leftVisible = viewModel != nullptr && viewModel->leftPanelVisible();
    const bool rightVisible = viewModel != nullptr && viewModel->rightPanelVisible();

    m_leftButton->setIcon(panelToggleIcon(foreground, false, ratio));
    // The tooltip names what the next click does, so a visible panel gets the text for hiding it.
    // The icon is the same in both states.
    m_leftButton->setToolTip(mkPlainToolTip(leftVisible ? texts.tooltipHideLeftPanel()
                                                        : texts.tooltipShowLeftPanel()));
    m_rightButton->setIcon(panelToggleIcon(foreground, true, ratio));
    m_rightButton->setToolTip(mkPlainToolTip(rightVisible ? texts.tooltipHideRightPanel()
                                                          : texts.tooltipShowRightPanel()));

    m_documentLabel->setTextFont(smallFont);
    m_documentLabel->setTextColor(foreground);
    m_documentLabel->setText(m_inputs.documentLabel);

    if (m_inputs.syncStatus) {
        m_syncIndicator->setStatus(*m_inputs.syncStatus, theme, smallFont);
        m_syncIndicator->show();
    } else {
        // A hidden widget takes no room in a box layout, so the document label gains the
        // indicator's width and the gap beside it.
        m_syncIndicator->hide();
    }

    const std::optional<QString> pending =
        viewModel != nullptr ? viewModel->pendingKeyCommand() : std::nullopt;
    m_pendingCommand->setFont(smallFont);
    m_pendingCommand->setTextColor(foreground);
    // Without a pending command the label is emptied, not hidden. It keeps its share of the row,
    // so the document label does not shift when a key sequence starts or ends.
    m_pendingCommand->setText(pending ? texts.uiPendingCommand(*pending) : QString());
    // The background colour is looked up in paintEvent(), so the bar itself has to be repainted
    // too.
    update();
}

void WorkspaceStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(MkViewContext::themeOf(this).appColors().statusBarBackground));
}

void WorkspaceStatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are pixmaps in a fixed colour and the labels hold colours set by refresh(), so
    // neither would follow a new palette without this call.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}
