/*
 * Turns a cloud sync status into a clickable row of glyphs and counts. setStatus stores the status
 * and the click handler and then calls rebuild, which throws away the old row and creates a new
 * one from the stored status. The count widgets are built once and not updated, so a changed
 * number means new widgets, and pointers taken from the bar's getters dangle after the next
 * setStatus. Colours and fonts are read from the theme while the row is built, whereas the
 * background is looked up again at each paint.
 */
#include "cloud/workspace/mk_cloud_sync_status_bar.h"

#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>

namespace {

// Renders the glyph once, at the parent's current device pixel ratio, so the parent must not be
// null. The label belongs to the parent and bears the glyph's name as its object name.
QLabel *syncStatusGlyph(QWidget *parent, const QString &name, int size, const QColor &colour,
                        MkMaterialIconStyle style = MkMaterialIconStyle::outlined)
{
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(mkMaterialIconPixmap(name, size, colour, parent->devicePixelRatioF(), style));
    label->setObjectName(name);
    return label;
}

} // namespace

CloudSyncCount::CloudSyncCount(const QString &iconName, int count, const QString &label, bool busy,
                               std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), m_iconName(iconName), m_count(count), m_label(label), m_busy(busy),
      m_colour(std::move(colour)), m_countText(new QLabel(QString::number(count), this))
{
    // Without a parent the widget resolves the theme through itself.
    const MkThemeData &theme = MkViewContext::themeOf(parent != nullptr ? parent : this);
    const QColor ink = m_colour.value_or(mkColor(theme.colorScheme.onSurfaceVariant));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    if (m_busy) {
        auto *spinner = new MkCircularProgressIndicator(kSlotSize, this);
        spinner->setColor(ink);
        spinner->setFixedSize(kSlotSize, kSlotSize);
        layout->addWidget(spinner);
    } else {
        layout->addWidget(syncStatusGlyph(this, iconName, kSlotSize, ink));
    }
    m_countText->setFont(mkFontFromTextStyle(theme.textTheme.labelMedium, font()));
    QPalette colours = m_countText->palette();
    // QLabel draws plain text in the WindowText role, so this gives the number the same ink as the
    // glyph or spinner.
    colours.setColor(QPalette::WindowText, ink);
    m_countText->setPalette(colours);
    layout->addWidget(m_countText);
    setToolTip(label);
    // Reads as "Conflicts: 3" for three conflicts, since the glyph alone carries no text.
    setAccessibleName(label + QStringLiteral(": ") + QString::number(count));
}

CloudSyncStatusBar::CloudSyncStatusBar(QWidget *parent)
    : QAbstractButton(parent), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    m_layout->setSpacing(0);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Open cloud sync queue"));
    // The handler is looked up at click time, so setStatus can replace it without connecting
    // again.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_open) {
            m_open();
        }
    });
}

// Both fields are stored before the rebuild, which takes all its values from m_status.
void CloudSyncStatusBar::setStatus(const MkCloudSyncStatus &status, std::function<void()> open)
{
    m_status = status;
    m_open = std::move(open);
    rebuild();
}

int CloudSyncStatusBar::offlineGap() const
{
    return m_offlineGap;
}

int CloudSyncStatusBar::countsGap() const
{
    return m_countsGap;
}

QSize CloudSyncStatusBar::sizeHint() const
{
    return {m_layout->sizeHint().width(), kHeight};
}

// Lays the row out from left to right. Offline with 3 pending, 1 conflict and no retry gives
// cloud_off, 14 px, schedule 3, 14 px, warning 1, the stretch and the chevron; connected with
// nothing pending or in conflict leaves just the stretch and the chevron.
void CloudSyncStatusBar::rebuild()
{
    // A layout item does not own its widget, so both are deleted. Spacers and the stretch have no
    // widget, and deleting null does nothing.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_offline = nullptr;
    m_pending = nullptr;
    m_conflicts = nullptr;
    m_offlineGap = 0;
    m_countsGap = 0;

    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QColor ink = mkColor(theme.colorScheme.onSurfaceVariant);
    const bool connected = m_status.isConnected();
    const int pending = m_status.pendingCount();
    const int conflicts = m_status.conflictCount();
    if (!connected) {
        m_offline = syncStatusGlyph(this, QStringLiteral("cloud_off"), kIconSize, ink);
        m_offline->setToolTip(QStringLiteral("Offline"));
        m_layout->addWidget(m_offline);
        // The gap is added only when a count follows; the chevron needs none, as the stretch
        // separates it.
        if (pending > 0 || conflicts > 0) {
            m_offlineGap = kGroupGap;
            m_layout->addSpacing(kGroupGap);
        }
    }
    if (pending > 0) {
        // Retrying is tested before the connection, so an offline bar with a retry due shows
        // sync_problem rather than schedule. The spinner is left for the connected case without a
        // retry.
        if (m_status.isRetrying()) {
            m_pending = new CloudSyncCount(QStringLiteral("sync_problem"), pending,
                                           QStringLiteral("Waiting to retry"), false, std::nullopt, this);
        } else if (!connected) {
            m_pending = new CloudSyncCount(QStringLiteral("schedule"), pending,
                                           QStringLiteral("Pending changes"), false, std::nullopt, this);
        } else {
            m_pending = new CloudSyncCount(QStringLiteral("sync"), pending,
                                           QStringLiteral("Synchronizing changes"), true, std::nullopt,
                                           this);
        }
        m_layout->addWidget(m_pending);
    }
    if (pending > 0 && conflicts > 0) {
        m_countsGap = kGroupGap;
        m_layout->addSpacing(kGroupGap);
    }
    if (conflicts > 0) {
        m_conflicts = new CloudSyncCount(QStringLiteral("warning"), conflicts,
                                         QStringLiteral("Conflicts"), false,
                                         mkColor(theme.colorScheme.error), this);
        m_layout->addWidget(m_conflicts);
    }
    // Takes up the spare width and so keeps the chevron at the right edge.
    m_layout->addStretch(1);
    m_chevron = syncStatusGlyph(this, QStringLiteral("chevron_right"), kIconSize, ink,
                                MkMaterialIconStyle::filled);
    m_layout->addWidget(m_chevron);
}

// QAbstractButton leaves painting to its subclasses, so the bar fills its own background; the
// child widgets are drawn over it.
void CloudSyncStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    painter.fillRect(rect(), mkColor(theme.colorScheme.surfaceContainerHighest));
}
