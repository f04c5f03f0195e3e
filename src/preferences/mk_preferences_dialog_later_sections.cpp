// The sections of the workspace panels, the recall model, the database, diagnostics and help,
// in the plain form that the next steps give their final look. Each is made in a holder and
// made again when the interface language changes.

#include "preferences/mk_preferences_dialog.h"

#include "foundation/mk_text.h"
#include "help/mk_product_links.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "srs/scheduling/mk_review_model_registry.h"
#include "ui/mk_view_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds the contents of the workspace, recall, database, diagnostics and help sections inside
// holder widgets that outlive their controls. makeLaterSection creates and registers an empty
// holder; fillLaterSection empties it and builds the controls anew from m_current and the current
// localization. Edits to the settings update m_current first and then start the matching
// operation. Long-running work is tracked by flags on the dialog rather than on the buttons, so
// refreshInputDependentControls and showLegacyImportStatus can put a rebuilt section into the
// right state.
QString panelTitle(const AppLocalizations &texts, MkWorkspacePanel panel)
{
    switch (panel) {
    case MkWorkspacePanel::outline:
        return texts.panelOutline();
    case MkWorkspacePanel::recall:
        return texts.panelRecall();
    case MkWorkspacePanel::todo:
        return texts.panelTodo();
    case MkWorkspacePanel::folder:
        return texts.panelFolder();
    case MkWorkspacePanel::files:
        return texts.panelFiles();
    case MkWorkspacePanel::fulltext:
        return texts.panelFulltext();
    }
    // Reached only by a value outside the cases above; the title is then empty.
    return {};
}

// The state is set before the caller can connect to the box, so building a section does not fire
// toggled and save a setting nobody changed.
QCheckBox *addCheckBox(QFormLayout *form, const QString &label, bool checked)
{
    auto *box = new QCheckBox(label);
    box->setChecked(checked);
    form->addRow(box);
    return box;
}

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    // Plain text keeps Qt from detecting markup in the string and rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The holder must already have a QVBoxLayout, since the cast is not checked. The form is attached
// before it has rows, so widgets added later become children of the holder without an explicit
// parent.
QFormLayout *newForm(QWidget *holder)
{
    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    static_cast<QVBoxLayout *>(holder->layout())->addLayout(form);
    return form;
}

QStringList excludePatternsOf(const QList<WorkspaceIndexExcludeRule> &rules)
{
    QStringList patterns;
    for (const WorkspaceIndexExcludeRule &rule : rules) {
        patterns.append(rule.pattern());
    }
    return patterns;
}

// Empties a holder; what a control of it is still reporting goes on until it returns.
void clearHolder(QWidget *holder)
{
    QLayout *layout = holder->layout();
    // takeAt(0) removes the item it returns, so the loop ends once the layout is empty. The layout
    // hands over ownership, hence the delete at the end of each pass.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater waits for the event loop, so the widget is hidden now; otherwise the old
            // controls could still show beside the new ones.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Handles one level of nesting, which matches newForm: a form directly in the holder's
            // layout, with widgets in its rows. Deleting a layout does not delete the widgets it
            // arranged, so they are taken out one by one.
            while (QLayoutItem *innerItem = inner->takeAt(0)) {
                if (QWidget *widget = innerItem->widget()) {
                    widget->hide();
                    widget->deleteLater();
                }
                delete innerItem;
            }
        }
        delete item;
    }
}

} // namespace

// Returns an empty holder and records it under the category's numeric value, where
// fillLaterSection looks it up. The controls appear only after that call.
QWidget *PreferencesDialog::makeLaterSection(PreferencesCategory category, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_laterSections.at(std::size_t(category)) = holder;
    return holder;
}

// Can be called repeatedly. A category whose holder has not been made is skipped, so
// makeLaterSection has to come first.
void PreferencesDialog::fillLaterSection(PreferencesCategory category)
{
    QWidget *holder = m_laterSections.at(std::size_t(category));
    if (holder == nullptr) {
        return;
    }
    clearHolder(holder);
    switch (category) {
    case PreferencesCategory::workspace:
        // The old boxes are already queued for deletion, so their pointers are dropped before new
        // ones are stored.
        m_panelBoxes.fill(nullptr);
        fillWorkspaceSection(holder);
        break;
    case PreferencesCategory::recall:
        fillRecallSection(holder);
        break;
    case PreferencesCategory::database:
        // These four pointers are cleared together because the refresh functions treat null as
        // "not built". Left in place, they would point to widgets that are about to be deleted.
        m_rebuildButton = nullptr;
        m_maintenanceButton = nullptr;
        m_legacyImportButton = nullptr;
        m_legacyImportLabel = nullptr;
        fillDatabaseSection(holder);
        break;
    case PreferencesCategory::diagnostics:
        fillDiagnosticsSection(holder);
        break;
    default:
        break;
    }
    // New controls start with default text and state; this call brings them in line with the
    // callbacks and with any operation still running.
    refreshInputDependentControls();
}

// Uses its own holder, m_helpSection, instead of the per-category table, and does nothing until
// that holder exists.
void PreferencesDialog::fillHelpSection()
{
    if (m_helpSection == nullptr) {
        return;
    }
    clearHolder(m_helpSection);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFormLayout *form = newForm(m_helpSection);
    // Each title is paired with a pointer to a member of HelpActions, not with the callback
    // itself. The callback is looked up in m_inputs at the click, so the buttons keep working with
    // new callbacks after setInputs without being rebuilt.
    const std::array<std::pair<QString, std::function<void()> HelpActions::*>, 9> entries{{
        {texts.menuWelcome(), &HelpActions::openWelcome},
        {texts.menuQuickStart(), &HelpActions::openQuickStart},
        {texts.menuMarkdownReference(), &HelpActions::openMarkdownReference},
        {texts.menuWelcomeTour(), &HelpActions::showWelcomeTour},
        {MkProductLinks::build().homePage, &HelpActions::openWebsite},
        {MkProductLinks::build().supportEmail, &HelpActions::contactSupport},
        {texts.aboutLicenseAgreement(), &HelpActions::openLicenseAgreement},
        {texts.menuThirdPartyLicenses(), &HelpActions::showThirdPartyLicenses},
        {texts.menuAbout(), &HelpActions::showAbout},
    }};
    for (const auto &[title, action] : entries) {
        auto *button = new QPushButton(title);
        button->setFlat(true);
        form->addRow(button);
        connect(button, &QPushButton::clicked, this, [this, action] {
            // Copied: the action closes this window.
            if (const std::function<void()> run = m_inputs.help.*action) {
                run();
            }
        });
    }
}

// Shows one box per entry of kMkWorkspacePanels, checked if the panel is in the dialog's enabled
// list.
void PreferencesDialog::fillWorkspaceSection(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFormLayout *form = newForm(panel);
    form->addRow(plainLabel(texts.preferencesPanelsDescription()));
    for (MkWorkspacePanel workspacePanel : kMkWorkspacePanels) {
        QCheckBox *box = addCheckBox(form, panelTitle(texts, workspacePanel),
                                     m_current.enabledWorkspacePanels.contains(workspacePanel));
        m_panelBoxes.at(static_cast<std::size_t>(workspacePanel)) = box;
        connect(box, &QCheckBox::toggled, this, [this, workspacePanel](bool on) {
            m_current.enabledWorkspacePanels.removeAll(workspacePanel);
            if (on) {
                m_current.enabledWorkspacePanels.append(workspacePanel);
            }
            if (m_inputs.operations.applyWorkspacePanelEnabled) {
                // Only the changed panel and its new state are passed on, not the whole list.
                start(m_inputs.operations.applyWorkspacePanelEnabled(workspacePanel, on));
            }
        });
    }
}

// Offers the built-in review models and preselects the one named by the current default profile.
void PreferencesDialog::fillRecallSection(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFormLayout *form = newForm(panel);
    form->addRow(plainLabel(texts.preferencesRecallDescription()));
    auto *model = new QComboBox;
    const ReviewModelRegistry registry = ReviewModelRegistry::builtIn();
    for (const std::shared_ptr<const ReviewModel> &entry : registry.models()) {
        // The id serves both as the visible text and as item data; the handler reads the data, so
        // the text could change without affecting the lookup.
        model->addItem(entry->id(), entry->id());
        if (entry->id() == m_current.defaultReviewModelProfile.model()) {
            model->setCurrentIndex(model->count() - 1);
        }
    }
    form->addRow(plainLabel(texts.preferencesRecallDefaultModel()), model);
    // activated reports choices by the user, not setCurrentIndex calls. It also fires when the
    // same entry is picked again, which is why the handler compares ids.
    connect(model, &QComboBox::activated, this, [this, model](int index) {
        // A fresh registry is built because the one above is gone when the handler runs. It has to
        // stay in scope as long as chosen, a raw pointer obtained from it, is used.
        const ReviewModelRegistry models = ReviewModelRegistry::builtIn();
        const ReviewModel *chosen = models.find(model->itemData(index).toString());
        // Returning here for the current model also protects its parameters, which would otherwise
        // be reset to the defaults below.
        if (chosen == nullptr || chosen->id() == m_current.defaultReviewModelProfile.model()) {
            return;
        }
        QList<double> defaults;
        // The values are collected in the order of the model's parameter list. Switching to
        // another model and back therefore yields the default parameters, not the earlier ones.
        for (const ReviewModelParameter &parameter : chosen->parameters()) {
            defaults.append(parameter.defaultValue);
        }
        m_current.defaultReviewModelProfile = ReviewModelProfile(chosen->id(), defaults);
        if (m_inputs.operations.applyDefaultReviewModelProfile) {
            start(m_inputs.operations.applyDefaultReviewModelProfile(
                m_current.defaultReviewModelProfile));
        }
    });
}

// Builds the exclude patterns, the index rebuild, the review history button and the legacy import
// row. Visibility, enabled state and import text are not decided here; fillLaterSection calls
// refreshInputDependentControls afterwards for that.
void PreferencesDialog::fillDatabaseSection(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFormLayout *form = newForm(panel);
    form->addRow(plainLabel(texts.preferencesDatabaseDescription()));

    // The patterns kept out of the index, separated by ";".
    auto *patterns =
        new QLineEdit(excludePatternsOf(m_current.workspaceIndexExcludeRules).join(QStringLiteral("; ")));
    patterns->setPlaceholderText(QStringLiteral("node_modules/"));
    patterns->setToolTip(texts.uiPathPatternHelp());
    form->addRow(plainLabel(texts.preferencesIndexExcludedPaths()), patterns);
    // editingFinished can also come from merely leaving the field, so replaceExcludePatterns
    // itself checks whether anything changed.
    connect(patterns, &QLineEdit::editingFinished, this,
            [this, patterns] { replaceExcludePatterns(patterns->text()); });

    m_rebuildButton = new QPushButton(texts.preferencesRebuildSearchIndex());
    form->addRow(plainLabel(texts.preferencesIndexMaintenance()), m_rebuildButton);
    connect(m_rebuildButton, &QPushButton::clicked, this, [this] {
        // The flag belongs to the dialog, so it blocks a second run even if the section was
        // refilled and has a new button in the meantime.
        if (!m_inputs.rebuildSearchIndex || m_isRebuildingSearchIndex) {
            return;
        }
        m_isRebuildingSearchIndex = true;
        refreshInputDependentControls();
        // The dialog may be closed while the rebuild runs. QPointer becomes null when that
        // happens, and the coroutine then leaves the members alone.
        QPointer<PreferencesDialog> self(this);
        std::function<QCoro::Task<void>()> rebuild = m_inputs.rebuildSearchIndex;
        // The lambda captures nothing on purpose. Its closure is a temporary that ends with this
        // statement, while parameters are moved into the coroutine frame and stay valid across
        // co_await. The frame also keeps its own copy of the callback in case setInputs replaces
        // the one in m_inputs.
        start([](QPointer<PreferencesDialog> self,
                 std::function<QCoro::Task<void>()> rebuild) -> QCoro::Task<void> {
            try {
                co_await rebuild();
            } catch (...) {
                // The busy state is reset on failure too, or the button would stay disabled. The
                // exception then goes on to start, which handles the reporting.
                if (self) {
                    self->m_isRebuildingSearchIndex = false;
                    self->refreshInputDependentControls();
                }
                throw;
            }
            if (self) {
                self->m_isRebuildingSearchIndex = false;
                self->refreshInputDependentControls();
            }
        }(self, std::move(rebuild)));
    });

    m_maintenanceButton = new QPushButton(texts.preferencesManageReviewHistory());
    form->addRow(plainLabel(texts.preferencesReviewHistory()), m_maintenanceButton);
    connect(m_maintenanceButton, &QPushButton::clicked, this, [this] {
        // Without a callback a click does nothing; refreshInputDependentControls also hides the
        // button in that case.
        if (const std::function<QCoro::Task<void>()> show = m_inputs.showReviewHistoryMaintenance) {
            start(show());
        }
    });

    // Starts empty; showLegacyImportStatus fills it from the request flag and the last loaded
    // status.
    m_legacyImportLabel = plainLabel(QString());
    m_legacyImportButton = new QPushButton(texts.preferencesLegacyReviewImportAction());
    form->addRow(plainLabel(texts.preferencesLegacyReviewImport()), m_legacyImportLabel);
    form->addRow(QString(), m_legacyImportButton);
    connect(m_legacyImportButton, &QPushButton::clicked, this, [this] {
        if (!m_inputs.requestLegacyReviewHistoryImport || m_isRequestingLegacyImport) {
            return;
        }
        // Set before the display is refreshed, so the button is disabled and the working text
        // shown before the request starts.
        m_isRequestingLegacyImport = true;
        showLegacyImportStatus();
        std::function<QCoro::Task<void>()> request = m_inputs.requestLegacyReviewHistoryImport;
        start([](QPointer<PreferencesDialog> self,
                 std::function<QCoro::Task<void>()> request) -> QCoro::Task<void> {
            // The exception is held back so that success and failure share the same cleanup below,
            // and is rethrown afterwards for start to report.
            std::exception_ptr failure;
            try {
                co_await request();
            } catch (...) {
                failure = std::current_exception();
            }
            if (self) {
                // Cleared before the status is loaded again, because showLegacyImportStatus lets
                // this flag override any status.
                self->m_isRequestingLegacyImport = false;
                self->loadLegacyImportStatus();
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        }(QPointer<PreferencesDialog>(this), std::move(request)));
    });
}

// Rebuilds the rule list from the text, in the order typed. With rules for a/ and b/, the text
// "b/; ;c/" keeps the rule of b/, skips the blank piece, creates a rule for c/ and drops a/. An
// empty text removes every rule.
void PreferencesDialog::replaceExcludePatterns(const QString &text)
{
    QList<WorkspaceIndexExcludeRule> rules;
    const QStringList patterns = text.split(QLatin1Char(';'));
    // Read once and then incremented, so patterns added in one call get different ids: starting at
    // 1000, two new ones become rule-1000 and rule-1001.
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (const QString &raw : patterns) {
        const QString pattern = mkTrim(raw);
        if (pattern.isEmpty()) {
            continue;
        }
        // A pattern that was there keeps its rule (id, type, enabled flag).
        auto kept = std::find_if(m_current.workspaceIndexExcludeRules.cbegin(),
                                 m_current.workspaceIndexExcludeRules.cend(),
                                 [&](const WorkspaceIndexExcludeRule &rule) {
                                     return rule.pattern() == pattern;
                                 });
        if (kept != m_current.workspaceIndexExcludeRules.cend()) {
            rules.append(*kept);
        } else {
            rules.append(WorkspaceIndexExcludeRule(
                QStringLiteral("rule-") + QString::number(stamp++),
                WorkspaceIndexExcludeRuleType::pathPattern, pattern, true));
        }
    }
    // Stops when nothing changed, so leaving the field unedited saves nothing. List comparison
    // respects order, so rearranging the patterns does count as a change.
    if (rules == m_current.workspaceIndexExcludeRules) {
        return;
    }
    m_current.workspaceIndexExcludeRules = rules;
    if (m_inputs.operations.applyWorkspaceIndexExcludeRules) {
        start(m_inputs.operations.applyWorkspaceIndexExcludeRules(rules));
    }
}

// Two descriptions and a button for the log folder. The callback is read at the click, and without
// one the click has no effect.
void PreferencesDialog::fillDiagnosticsSection(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QFormLayout *form = newForm(panel);
    form->addRow(plainLabel(texts.preferencesDiagnosticsDescription()));
    form->addRow(plainLabel(texts.preferencesLogsDescription()));
    auto *open = new QPushButton(texts.preferencesOpenLogFolder());
    form->addRow(plainLabel(texts.preferencesLogs()), open);
    connect(open, &QPushButton::clicked, this, [this] {
        if (const std::function<QCoro::Task<void>()> openLogFolder = m_inputs.openLogFolder) {
            start(openLogFolder());
        }
    });
}

// Adapts the database controls to the present callbacks and running work. Hidden means that the
// callback is absent; disabled means that a rebuild is under way.
void PreferencesDialog::refreshInputDependentControls()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // Categories can be filled before the database section exists, and fillLaterSection calls this
    // for each of them, so null buttons are expected here.
    if (m_rebuildButton == nullptr || m_maintenanceButton == nullptr) {
        return;
    }
    m_rebuildButton->setVisible(bool(m_inputs.rebuildSearchIndex));
    m_rebuildButton->setEnabled(!m_isRebuildingSearchIndex);
    m_rebuildButton->setText(m_isRebuildingSearchIndex ? texts.preferencesRebuildingSearchIndex()
                                                       : texts.preferencesRebuildSearchIndex());
    m_maintenanceButton->setVisible(bool(m_inputs.showReviewHistoryMaintenance));
    showLegacyImportStatus();
}

// Fetches the status without blocking and shows it on arrival. If the load throws, the assignment
// is not reached and the earlier status stays.
void PreferencesDialog::loadLegacyImportStatus()
{
    if (!m_inputs.legacyReviewHistoryImportStatus) {
        return;
    }
    std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load =
        m_inputs.legacyReviewHistoryImportStatus;
    // As with the rebuild, the dialog pointer and the callback are passed as parameters so that
    // they live in the coroutine frame while it waits.
    start([](QPointer<PreferencesDialog> self,
             std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load)
              -> QCoro::Task<void> {
        const MkLegacyReviewHistoryImportStatus status = co_await load();
        if (self) {
            self->m_legacyImportStatus = status;
            self->showLegacyImportStatus();
        }
    }(QPointer<PreferencesDialog>(this), std::move(load)));
}

void PreferencesDialog::showLegacyImportStatus()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // Checked here as well, since a finished load calls this directly and the section may not have
    // been built.
    if (m_legacyImportLabel == nullptr || m_legacyImportButton == nullptr) {
        return;
    }
    QString text;
    bool canRequest = false;
    // A running request takes precedence over the loaded status, which may date from before the
    // request. With neither, the text is empty and the button disabled.
    if (m_isRequestingLegacyImport) {
        text = texts.preferencesLegacyReviewImportWorking();
    } else if (m_legacyImportStatus) {
        switch (*m_legacyImportStatus) {
        case MkLegacyReviewHistoryImportStatus::available:
            text = texts.preferencesLegacyReviewImportDescription();
            canRequest = true;
            break;
        case MkLegacyReviewHistoryImportStatus::requested:
            text = texts.preferencesLegacyReviewImportRequested();
            break;
        case MkLegacyReviewHistoryImportStatus::completed:
            text = texts.preferencesLegacyReviewImportCompleted();
            break;
        case MkLegacyReviewHistoryImportStatus::unavailable:
            text = texts.preferencesLegacyReviewImportUnavailable();
            break;
        }
    }
    m_legacyImportLabel->setText(text);
    // The button needs both the available status and a callback to run. For example, available
    // without a callback shows the description but leaves the button disabled.
    m_legacyImportButton->setEnabled(canRequest && bool(m_inputs.requestLegacyReviewHistoryImport));
}

