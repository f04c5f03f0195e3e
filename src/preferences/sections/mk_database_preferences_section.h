/*
 * Declares the page for a workspace's derived data, which holds no settings of its own. The owner
 * passes in callbacks once, through Operations, and the state to show as often as it changes,
 * through Values and update(). User actions leave through the callbacks, and their effects come
 * back only with the next update().
 */
#pragma once

#include "startup/mk_legacy_review_history_import_status.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class LegacyReviewHistoryImportControl;
class MkCircularProgressIndicator;
class QLabel;
class QLineEdit;
class QPushButton;
class WorkspacePathPatternsPreferencesSection;

// Derived data of the current workspace: the paths kept out of its index, the rebuild of its
// indexes, review-history maintenance and the legacy import.
class DatabasePreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    // What the page can ask its owner to do. Each member may be left empty; the matching control
    // then does nothing when used.
    struct Operations
    {
        // Carries no pattern, unlike the removal, so the receiver has to find the new rule's text
        // itself.
        std::function<void()> addWorkspaceExcludeRule;
        std::function<void(const QString &pattern)> removeWorkspaceExcludeRule;
        std::function<void()> rebuildSearchIndex;
        std::function<void()> showReviewHistoryMaintenance;
        std::function<void()> requestLegacyReviewHistoryImport;
    };
    // One complete snapshot for update(); a member left at its default is shown as such, not as
    // unchanged.
    struct Values
    {
        // The patterns of the enabled rules, in order.
        QStringList patterns;
        // Enables the rebuild button only while isRebuilding is false.
        bool canRebuild = false;
        bool isRebuilding = false;
        // When false, the maintenance button is hidden, not just disabled.
        bool canShowReviewHistoryMaintenance = false;
        std::optional<MkLegacyReviewHistoryImportStatus> legacyImportStatus;
        bool isRequestingLegacyImport = false;
    };

    // The pattern field comes from the caller and is handed straight on to the path patterns part.
    DatabasePreferencesSection(Operations operations, QLineEdit *patternField,
                               QWidget *parent = nullptr);

    void update(const Values &values);

    WorkspacePathPatternsPreferencesSection *pathPatterns() const { return m_patterns; }
    QPushButton *rebuildButton() const { return m_rebuild; }
    MkCircularProgressIndicator *rebuildProgress() const { return m_rebuildProgress; }
    QPushButton *maintenanceButton() const { return m_maintenance; }
    LegacyReviewHistoryImportControl *legacyImport() const { return m_legacyImport; }

private:
    Operations m_operations;
    QLabel *m_description = nullptr;
    QLabel *m_indexingHeading = nullptr;
    QLabel *m_excludedLabel = nullptr;
    WorkspacePathPatternsPreferencesSection *m_patterns = nullptr;
    QLabel *m_maintenanceLabel = nullptr;
    QLabel *m_maintenanceDescription = nullptr;
    QPushButton *m_rebuild = nullptr;
    MkCircularProgressIndicator *m_rebuildProgress = nullptr;
    QLabel *m_historyHeading = nullptr;
    QLabel *m_historyDescription = nullptr;
    QPushButton *m_maintenance = nullptr;
    QLabel *m_legacyLabel = nullptr;
    QLabel *m_legacyDescription = nullptr;
    LegacyReviewHistoryImportControl *m_legacyImport = nullptr;
};
