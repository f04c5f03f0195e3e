/*
 * Builds the preferences page for a workspace's excluded paths, index rebuild, review-history
 * maintenance and legacy import. The constructor lays the widgets out once, without texts, and
 * ties them to the callbacks kept in m_operations. update() then writes texts, icons, enabled
 * states and visibility from one Values snapshot. A click on the rebuild or maintenance button
 * only runs its callback, so the owner has to call update() again to show the result. Until the
 * first update() the labels and buttons are blank.
 */
#include "preferences/sections/mk_database_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "preferences/sections/mk_legacy_review_history_import_control.h"
#include "preferences/sections/mk_workspace_path_patterns_preferences_section.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Only the font's weight is changed, so size and family stay those the label started with. The
// plain text format stops Qt from reading markup in a text.
QLabel *subLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

DatabasePreferencesSection::DatabasePreferencesSection(Operations operations,
                                                       QLineEdit *patternField, QWidget *parent)
    : QWidget(parent), m_operations(std::move(operations))
{
    // Turns a pointer to one of the parameterless members of Operations into a click handler. The
    // member is looked up at the time of the click, and an empty one makes the click do nothing.
    const auto call = [this](std::function<void()> Operations::*operation) {
        return [this, operation] {
            // Runs a copy, so the callable stays alive until it returns even if m_operations is
            // replaced or destroyed by what it does.
            if (const std::function<void()> run = m_operations.*operation) {
                run();
            }
        };
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_description = mkPreferencesDescription(this);
    layout->addWidget(m_description);

    m_indexingHeading = mkPreferencesHeading(this);
    layout->addWidget(m_indexingHeading);
    QVBoxLayout *indexing = mkPreferencesIndentedGroup(layout);
    m_excludedLabel = subLabel(this);
    indexing->addWidget(m_excludedLabel);
    // Removal has to pass on which pattern was meant, so it gets its own lambda; call() serves
    // only operations without arguments.
    m_patterns = new WorkspacePathPatternsPreferencesSection(
        patternField, call(&Operations::addWorkspaceExcludeRule),
        [this](const QString &pattern) {
            if (m_operations.removeWorkspaceExcludeRule) {
                m_operations.removeWorkspaceExcludeRule(pattern);
            }
        },
        this);
    indexing->addWidget(m_patterns);
    indexing->addSpacing(6);
    m_maintenanceLabel = subLabel(this);
    indexing->addWidget(m_maintenanceLabel);
    m_maintenanceDescription = mkPreferencesDescription(this);
    indexing->addWidget(m_maintenanceDescription);
    // The progress ring shares a row with the button, and the stretch at the end keeps both at the
    // left.
    auto *rebuildRow = new QHBoxLayout;
    m_rebuildProgress = new MkCircularProgressIndicator(18, this);
    m_rebuild = new QPushButton(this);
    connect(m_rebuild, &QPushButton::clicked, this, call(&Operations::rebuildSearchIndex));
    rebuildRow->addWidget(m_rebuild);
    rebuildRow->addWidget(m_rebuildProgress);
    rebuildRow->addStretch(1);
    indexing->addLayout(rebuildRow);

    m_historyHeading = mkPreferencesHeading(this);
    layout->addWidget(m_historyHeading);
    QVBoxLayout *history = mkPreferencesIndentedGroup(layout);
    m_historyDescription = mkPreferencesDescription(this);
    history->addWidget(m_historyDescription);
    // Despite the similar name, m_maintenanceLabel heads the index rebuild above, while this
    // button belongs to the review history.
    m_maintenance = new QPushButton(this);
    connect(m_maintenance, &QPushButton::clicked, this,
            call(&Operations::showReviewHistoryMaintenance));
    history->addWidget(m_maintenance, 0, Qt::AlignLeft);
    history->addSpacing(6);
    m_legacyLabel = subLabel(this);
    history->addWidget(m_legacyLabel);
    m_legacyDescription = mkPreferencesDescription(this);
    history->addWidget(m_legacyDescription);
    m_legacyImport = new LegacyReviewHistoryImportControl(
        call(&Operations::requestLegacyReviewHistoryImport), this);
    history->addWidget(m_legacyImport);
}

// Rewrites everything from the given values on each call, so it can be repeated after a change of
// language, theme or state.
void DatabasePreferencesSection::update(const Values &values)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor accent = mkColor(MkViewContext::themeOf(this).colorScheme.primary);
    m_description->setText(texts.preferencesDatabaseDescription());
    m_indexingHeading->setText(texts.preferencesFileIndexing());
    m_excludedLabel->setText(texts.preferencesIndexExcludedPaths());
    m_patterns->update(values.patterns);
    m_maintenanceLabel->setText(texts.preferencesIndexMaintenance());
    m_maintenanceDescription->setText(texts.preferencesIndexMaintenanceDescription());
    // A running rebuild shows in four places that must agree: the button's text, its missing icon,
    // its disabled state and the visible ring.
    m_rebuild->setText(values.isRebuilding ? texts.preferencesRebuildingSearchIndex()
                                           : texts.preferencesRebuildSearchIndex());
    m_rebuild->setIcon(values.isRebuilding ? QIcon()
                                           : mkMaterialIcon(QStringLiteral("refresh"), accent));
    // With canRebuild true and isRebuilding true the button is disabled, which keeps a second
    // rebuild from being started by a click during the first.
    m_rebuild->setEnabled(values.canRebuild && !values.isRebuilding);
    m_rebuildProgress->setColor(accent);
    m_rebuildProgress->setVisible(values.isRebuilding);
    m_historyHeading->setText(texts.preferencesReviewHistory());
    m_historyDescription->setText(texts.preferencesReviewHistoryDescription());
    m_maintenance->setText(texts.preferencesManageReviewHistory());
    m_maintenance->setIcon(mkMaterialIcon(QStringLiteral("history"), accent));
    // Without a maintenance dialog there is nothing to offer.
    m_maintenance->setVisible(values.canShowReviewHistoryMaintenance);
    m_legacyLabel->setText(texts.preferencesLegacyReviewImport());
    m_legacyDescription->setText(texts.preferencesLegacyReviewImportDescription());
    // The import control receives the optional status as it is, empty or not, together with the
    // flag for a request under way.
    m_legacyImport->update(values.legacyImportStatus, values.isRequestingLegacyImport);
}
