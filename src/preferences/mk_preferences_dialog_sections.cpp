// The dialog's workspace, recall, database, diagnostics and help sections and the operations
// behind them.

#include "preferences/mk_preferences_dialog.h"

#include "foundation/mk_text.h"
#include "help/mk_product_links.h"
#include "l10n/mk_app_localizations.h"
#include "preferences/sections/mk_database_preferences_section.h"
#include "preferences/sections/mk_diagnostics_preferences_section.h"
#include "preferences/sections/mk_help_preferences_section.h"
#include "preferences/sections/mk_recall_preferences_section.h"
#include "preferences/sections/mk_workspace_panels_preferences_section.h"
#include "ui/mk_view_context.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A backslash before every backslash, "*" and "?", backslashes first.
QString escapeExcludePattern(const QString &pattern)
{
    // A single pass into a new string, so an inserted backslash is not met again and escaped
    // twice. For example, a*b\c becomes a\*b\\c.
    QString escaped;
    for (const QChar character : pattern) {
        if (character == QLatin1Char('\\') || character == QLatin1Char('*')
            || character == QLatin1Char('?')) {
            escaped.append(QLatin1Char('\\'));
        }
        escaped.append(character);
    }
    return escaped;
}

} // namespace

// Each maker stores its new section in a member before returning it, so a second call for the same
// category leaves that member pointing at the newest section.
QWidget *PreferencesDialog::makeSection(PreferencesCategory category, QWidget *parent)
{
    switch (category) {
    case PreferencesCategory::workspace:
        return makeWorkspacePanelsSection(parent);
    case PreferencesCategory::recall:
        return makeRecallSection(parent);
    case PreferencesCategory::database:
        return makeDatabaseSection(parent);
    case PreferencesCategory::diagnostics:
        return makeDiagnosticsSection(parent);
    default:
        // A category without a case of its own gets an empty widget rather than null, so the
        // caller can use the result unchecked.
        return new QWidget(parent);
    }
}

WorkspacePanelsPreferencesSection *PreferencesDialog::makeWorkspacePanelsSection(QWidget *parent)
{
    // The callback holds the dialog as a plain pointer, as do those of the other sections, so no
    // section may outlive the dialog.
    m_workspacePanels = new WorkspacePanelsPreferencesSection(
        [this](MkWorkspacePanel panel, bool on) { setWorkspacePanelEnabled(panel, on); }, parent);
    return m_workspacePanels;
}

DatabasePreferencesSection *PreferencesDialog::makeDatabaseSection(QWidget *parent)
{
    DatabasePreferencesSection::Operations operations;
    operations.addWorkspaceExcludeRule = [this] { addWorkspaceExcludeRule(); };
    operations.removeWorkspaceExcludeRule = [this](const QString &pattern) {
        removeWorkspaceExcludeRule(pattern);
    };
    operations.rebuildSearchIndex = [this] { rebuildSearchIndex(); };
    operations.showReviewHistoryMaintenance = [this] {
        // Looked up at the moment of use and copied, so the function stays valid even if the call
        // replaces the dialog's inputs. When none is set, nothing happens.
        if (const std::function<QCoro::Task<void>()> show = m_inputs.showReviewHistoryMaintenance) {
            start(show());
        }
    };
    operations.requestLegacyReviewHistoryImport = [this] { requestLegacyReviewHistoryImport(); };
    m_database = new DatabasePreferencesSection(std::move(operations),
                                                m_workspaceExcludePatternField, parent);
    return m_database;
}

DiagnosticsPreferencesSection *PreferencesDialog::makeDiagnosticsSection(QWidget *parent)
{
    m_diagnostics = new DiagnosticsPreferencesSection(
        [this] {
            if (const std::function<QCoro::Task<void>()> open = m_inputs.openLogFolder) {
                start(open());
            }
        },
        parent);
    return m_diagnostics;
}

HelpPreferencesSection *PreferencesDialog::makeHelpSection(QWidget *parent)
{
    // Each reads the dialog's callback when tapped, so a rebuild's new callbacks count.
    const auto help = [this](std::function<void()> HelpActions::*action) {
        // The member pointer records which action to run, not its present value. The local copy
        // keeps the function alive while it runs, and an unset action makes the tap do nothing.
        return [this, action] {
            if (const std::function<void()> run = m_inputs.help.*action) {
                run();
            }
        };
    };
    HelpPreferencesSection::Actions actions;
    actions.openWelcome = help(&HelpActions::openWelcome);
    actions.openQuickStart = help(&HelpActions::openQuickStart);
    actions.openMarkdownReference = help(&HelpActions::openMarkdownReference);
    actions.showWelcomeTour = help(&HelpActions::showWelcomeTour);
    actions.openWebsite = help(&HelpActions::openWebsite);
    actions.contactSupport = help(&HelpActions::contactSupport);
    actions.openLicenseAgreement = help(&HelpActions::openLicenseAgreement);
    actions.showThirdPartyLicenses = help(&HelpActions::showThirdPartyLicenses);
    actions.showAbout = help(&HelpActions::showAbout);
    const MkProductLinks &links = MkProductLinks::build();
    m_help = new HelpPreferencesSection(std::move(actions), links.homePage, links.supportEmail,
                                        parent);
    return m_help;
}

RecallPreferencesSection *PreferencesDialog::makeRecallSection(QWidget *parent)
{
    m_recall = new RecallPreferencesSection(
        [this](const ReviewModelProfile &profile) { setDefaultReviewModelProfile(profile); },
        parent);
    return m_recall;
}

void PreferencesDialog::setDefaultReviewModelProfile(const ReviewModelProfile &profile)
{
    // The choice is stored and shown first, and only then handed to the operation, so the dialog
    // does not wait for the task. Nothing here takes the choice back if the task fails.
    m_current.defaultReviewModelProfile = profile;
    rebuild();
    if (auto apply = m_inputs.operations.applyDefaultReviewModelProfile) {
        start(apply(profile));
    }
}

void PreferencesDialog::setWorkspacePanelEnabled(MkWorkspacePanel panel, bool on)
{
    // Removing first keeps the panel in the list at most once, even when it is switched on twice.
    // Switching on A in the list A, B gives B, A; switching it off gives B.
    m_current.enabledWorkspacePanels.removeAll(panel);
    if (on) {
        m_current.enabledWorkspacePanels.append(panel);
    }
    rebuild();
    if (auto apply = m_inputs.operations.applyWorkspacePanelEnabled) {
        start(apply(panel, on));
    }
}

// ---- the database section ----

QList<WorkspaceIndexExcludeRule>
PreferencesDialog::displayExcludeRules(const QList<WorkspaceIndexExcludeRule> &rules)
{
    // Builds a converted copy and leaves the given rules alone. A file name rule with the text a*b
    // is shown as the path pattern *a\*b*: the outer stars match anything around it, while the
    // escaped one stays a literal star. The id and the enabled state carry over.
    QList<WorkspaceIndexExcludeRule> shown;
    for (const WorkspaceIndexExcludeRule &rule : rules) {
        if (rule.type() == WorkspaceIndexExcludeRuleType::fileNameContains) {
            shown.append(WorkspaceIndexExcludeRule(
                rule.id(), WorkspaceIndexExcludeRuleType::pathPattern,
                QLatin1Char('*') + escapeExcludePattern(rule.pattern()) + QLatin1Char('*'),
                rule.enabled()));
        } else {
            shown.append(rule);
        }
    }
    return shown;
}

void PreferencesDialog::addWorkspaceExcludeRule()
{
    const QString pattern = mkTrim(m_workspaceExcludePatternField->text());
    if (pattern.isEmpty()) {
        return;
    }
    const QList<WorkspaceIndexExcludeRule> &rules = m_current.workspaceIndexExcludeRules;
    const bool known = std::any_of(rules.cbegin(), rules.cend(), [&](const WorkspaceIndexExcludeRule &rule) {
        return rule.enabled() && rule.type() == WorkspaceIndexExcludeRuleType::pathPattern
               && rule.pattern().compare(pattern, Qt::CaseInsensitive) == 0;
    });
    if (known) {
        // The field is emptied as after a successful addition, but the list is unchanged, so there
        // is nothing to rebuild or apply.
        m_workspaceExcludePatternField->clear();
        return;
    }
    // The name above refers to the live list, so the new rule goes into a copy, which is then both
    // stored and handed to the operation.
    QList<WorkspaceIndexExcludeRule> next = rules;
    next.append(WorkspaceIndexExcludeRule(QStringLiteral("path-pattern-") + pattern.toLower(),
                                          WorkspaceIndexExcludeRuleType::pathPattern, pattern,
                                          true));
    m_current.workspaceIndexExcludeRules = next;
    m_workspaceExcludePatternField->clear();
    rebuild();
    if (auto apply = m_inputs.operations.applyWorkspaceIndexExcludeRules) {
        start(apply(next));
    }
}

void PreferencesDialog::removeWorkspaceExcludeRule(const QString &pattern)
{
    QList<WorkspaceIndexExcludeRule> next;
    // Compares the text alone, ignoring case, type and enabled state, so one call can drop several
    // rules. The const view keeps the loop from detaching the shared list.
    for (const WorkspaceIndexExcludeRule &rule : std::as_const(m_current.workspaceIndexExcludeRules)) {
        if (rule.pattern().compare(pattern, Qt::CaseInsensitive) != 0) {
            next.append(rule);
        }
    }
    m_current.workspaceIndexExcludeRules = next;
    rebuild();
    if (auto apply = m_inputs.operations.applyWorkspaceIndexExcludeRules) {
        start(apply(next));
    }
}

void PreferencesDialog::rebuildSearchIndex()
{
    const std::function<QCoro::Task<void>()> rebuildIndex = m_inputs.rebuildSearchIndex;
    // The flag allows one run at a time; a request made during a run is dropped, not queued.
    if (!rebuildIndex || m_isRebuildingSearchIndex) {
        return;
    }
    // Set before the rebuild, so the refreshed dialog can already reflect the running state.
    m_isRebuildingSearchIndex = true;
    rebuild();
    // The lambda captures nothing on purpose: its closure is gone once this statement ends, while
    // parameters are copied into the coroutine's frame and survive its suspensions. The dialog
    // travels as a QPointer, which turns null if it is destroyed meanwhile.
    start([](QPointer<PreferencesDialog> self,
             std::function<QCoro::Task<void>()> rebuildIndex) -> QCoro::Task<void> {
        // The exception is kept aside so that the flag is cleared on success and failure alike;
        // otherwise one failed run would block all later ones.
        std::exception_ptr failure;
        try {
            co_await rebuildIndex();
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            self->m_isRebuildingSearchIndex = false;
            self->rebuild();
        }
        // The handler of detached work logs it; the dialog says nothing.
        if (failure) {
            std::rethrow_exception(failure);
        }
    }(QPointer<PreferencesDialog>(this), rebuildIndex));
}

void PreferencesDialog::loadLegacyReviewHistoryImportStatus()
{
    const std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load =
        m_inputs.legacyReviewHistoryImportStatus;
    // Without a loader the answer is known at once, so no task is started.
    if (!load) {
        m_legacyImportStatus = MkLegacyReviewHistoryImportStatus::unavailable;
        rebuild();
        return;
    }
    start([](QPointer<PreferencesDialog> self,
             std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load)
              -> QCoro::Task<void> {
        // Starts at the value that also stands for failure, so a load that throws replaces an
        // earlier status with unavailable.
        MkLegacyReviewHistoryImportStatus status = MkLegacyReviewHistoryImportStatus::unavailable;
        try {
            status = co_await load();
        } catch (...) {
            // A status that cannot be read offers nothing.
        }
        // Checked after the wait, since the dialog may have been closed while the status was
        // loading.
        if (self) {
            self->m_legacyImportStatus = status;
            self->rebuild();
        }
    }(QPointer<PreferencesDialog>(this), load));
}

void PreferencesDialog::requestLegacyReviewHistoryImport()
{
    const std::function<QCoro::Task<void>()> request = m_inputs.requestLegacyReviewHistoryImport;
    if (!request || m_isRequestingLegacyImport) {
        return;
    }
    // Stays set until the status has been reloaded as well, so a second request cannot start
    // between the two steps.
    m_isRequestingLegacyImport = true;
    rebuild();
    // The status loader is passed in now, because after a suspension the dialog and its inputs may
    // no longer exist.
    start([](QPointer<PreferencesDialog> self, std::function<QCoro::Task<void>()> request,
             std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load)
              -> QCoro::Task<void> {
        bool requested = true;
        try {
            co_await request();
        } catch (...) {
            // Dropped: the reloaded status tells what happened.
            requested = false;
        }
        std::exception_ptr reloadFailure;
        // Stays empty when there is no loader or it throws. The dialog then keeps its earlier
        // status, unlike a plain status load, which falls back to unavailable.
        std::optional<MkLegacyReviewHistoryImportStatus> status;
        try {
            // Runs after a failed request too, since the reloaded status is how the outcome
            // reaches the user.
            if (load) {
                status = co_await load();
            }
        } catch (...) {
            reloadFailure = std::current_exception();
        }
        if (self) {
            if (status) {
                self->m_legacyImportStatus = *status;
            }
            self->m_isRequestingLegacyImport = false;
            self->rebuild();
        }
        // A reload failure is passed on only if the request failed too. If just one of the two
        // steps fails, its exception ends here.
        if (reloadFailure && !requested) {
            std::rethrow_exception(reloadFailure);
        }
    }(QPointer<PreferencesDialog>(this), request, m_inputs.legacyReviewHistoryImportStatus));
}
