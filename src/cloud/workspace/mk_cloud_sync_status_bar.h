#pragma once

#include "cloud/mk_cloud_sync_status.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MkCircularProgressIndicator;
class QHBoxLayout;
class QLabel;

// One count of the cloud sync status bar: an 18 px glyph (or a spinner while busy), 4 px and the
// count, all in one colour; the label is its tooltip.
class CloudSyncCount final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSlotSize = 18;
    static constexpr int kGap = 4;

    // `iconName` an outlined glyph; `colour` none: the theme's text colour.
    CloudSyncCount(const QString &iconName, int count, const QString &label, bool busy,
                   std::optional<QColor> colour, QWidget *parent = nullptr);

    const QString &iconName() const { return m_iconName; }
    int count() const { return m_count; }
    const QString &label() const { return m_label; }
    bool isBusy() const { return m_busy; }
    const std::optional<QColor> &colour() const { return m_colour; }
    QLabel *countText() const { return m_countText; }

private:
    QString m_iconName;
    int m_count;
    QString m_label;
    bool m_busy;
    std::optional<QColor> m_colour;
    QLabel *m_countText;
};

// The row under the cloud folder list that sums up the sync worker's state: offline, the
// pending changes (synchronising, pending or waiting to retry) and the conflicts, then a
// chevron. The whole bar is one button that opens the sync queue.
class CloudSyncStatusBar final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kHeight = 36;
    static constexpr int kSidePadding = 12;
    static constexpr int kIconSize = 18;
    static constexpr int kGroupGap = 14;

    explicit CloudSyncStatusBar(QWidget *parent = nullptr);

    // `open` none: a click does nothing.
    void setStatus(const MkCloudSyncStatus &status, std::function<void()> open);
    const MkCloudSyncStatus &status() const { return m_status; }

    // What the bar shows, in order; the offline glyph and the chevron are labels.
    QLabel *offlineIcon() const { return m_offline; }
    CloudSyncCount *pendingCount() const { return m_pending; }
    CloudSyncCount *conflictCount() const { return m_conflicts; }
    QLabel *chevron() const { return m_chevron; }
    // The spaces between the groups: after the offline glyph, between the two counts.
    int offlineGap() const;
    int countsGap() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    MkCloudSyncStatus m_status;
    std::function<void()> m_open;
    QHBoxLayout *m_layout;
    QLabel *m_offline = nullptr;
    CloudSyncCount *m_pending = nullptr;
    CloudSyncCount *m_conflicts = nullptr;
    QLabel *m_chevron = nullptr;
    int m_offlineGap = 0;
    int m_countsGap = 0;
};
