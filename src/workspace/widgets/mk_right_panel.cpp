/*
 * Feeds the right side panel from the page's inputs and the workspace view model. setInputs()
 * stores the inputs, follows the model and runs refresh(), which rebuilds the tabs, hands fresh
 * inputs to the active tab's panel alone and brings that panel to the front. Tab clicks and the
 * close button go to the model or the panel actions rather than to the widgets. The help and
 * recall coroutines reach the folder panels as callbacks; a local path is first made
 * workspace-relative, then takes the same route as a cloud path.
 */
#include "workspace/widgets/mk_right_panel.h"

#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "theme/mk_theme_font.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/file_search/mk_file_search_panel.h"
#include "workspace/panels/file_search/mk_full_text_search_panel.h"
#include "workspace/panels/mk_folder_panel.h"
#include "workspace/widgets/mk_side_panel_tab_row.h"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <tuple>

namespace {

constexpr int kHelpMenuDividerHeight = 16;

// The divider between the help menu's guides and its legal entries.
void addHelpMenuDivider(MkPopupMenu &menu)
{
    // The menu is the action's parent, and setDefaultWidget() gives the widget to the action, so
    // neither needs deleting here.
    auto *divider = new QWidget(&menu);
    divider->setFixedHeight(kHelpMenuDividerHeight);
    auto *action = new QWidgetAction(&menu);
    action->setDefaultWidget(divider);
    MkPopupMenu::markInert(action);
    menu.addAction(action);
}

} // namespace

const QStringList &MkRightPanel::helpMenuValues()
{
    // openFolderHelp() reads these by position, both when it labels the entries and when it
    // matches the choice. A value inserted in the middle shifts the later ones, so both index
    // lists there must change with it. Values must also stay distinct, since the first equal one
    // decides what runs.
    static const QStringList values = {
        QStringLiteral("welcome"),         QStringLiteral("quickStart"),
        QStringLiteral("markdownReference"), QStringLiteral("welcomeTour"),
        QStringLiteral("thirdPartyLicenses"), QStringLiteral("about"),
    };
    return values;
}

MkRightPanel::MkRightPanel(QWidget *parent)
    : SidePanelHostFrame(parent)
    , m_folder(new FolderPanel(stack()))
    , m_cloudFolder(new MkCloudFolderPanel(stack()))
    , m_fileSearch(new FileSearchPanel(stack()))
    , m_fullTextSearch(new FullTextSearchPanel(stack()))
{
    for (QWidget *panel :
         std::initializer_list<QWidget *>{m_folder, m_cloudFolder, m_fileSearch, m_fullTextSearch}) {
        stack()->addWidget(panel);
    }
}

MkRightPanel::~MkRightPanel() = default;

void MkRightPanel::setInputs(Inputs inputs)
{
    // Stored first, because viewModel() reads the bindings from m_inputs. The direct refresh()
    // below is needed for inputs that change while the view model stays the same.
    m_inputs = std::move(inputs);
    MkWorkspaceViewModel *model = viewModel();
    m_viewModelSubscription.follow(model, this, [this] { refresh(); });
    refresh();
}

MkWorkspaceViewModel *MkRightPanel::viewModel() const
{
    return m_inputs.bindings != nullptr ? &m_inputs.bindings->coreBindings.viewModel : nullptr;
}

void MkRightPanel::close()
{
    if (MkWorkspaceViewModel *model = viewModel()) {
        mkCloseSidePanel(*model, m_inputs.bindings->panelActions, MkWorkspaceSidePanel::right);
    }
}

QCoro::Task<std::optional<QString>> MkRightPanel::openFolderHelp(QWidget *anchor)
{
    const QPointer<MkRightPanel> self = this;
    const QPointer<QWidget> guardedAnchor = anchor;
    if (anchor == nullptr || !anchor->isVisible() || anchor->window() == nullptr) {
        co_return std::nullopt;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(anchor);
    const QStringList &values = helpMenuValues();
    MkPopupMenu menu(anchor);
    mkPopupMenuItem(&menu, texts.menuWelcome(), values[0]);
    mkPopupMenuItem(&menu, texts.menuQuickStart(), values[1]);
    mkPopupMenuItem(&menu, texts.menuMarkdownReference(), values[2]);
    mkPopupMenuItem(&menu, texts.menuWelcomeTour(), values[3]);
    addHelpMenuDivider(menu);
    mkPopupMenuItem(&menu, texts.menuThirdPartyLicenses(), values[4]);
    mkPopupMenuItem(&menu, texts.menuAbout(), values[5]);
    // Opens from the anchor's top-right corner.
    const std::optional<QString> chosen =
        menu.execAs<QString>(anchor->mapToGlobal(QPoint(anchor->width(), 0)));
    // The menu ran its own event loop: the page may have gone meanwhile.
    if (!chosen || self == nullptr || guardedAnchor == nullptr) {
        co_return std::nullopt;
    }
    // Read only after the menu has closed, so bindings handed in while it was open are the ones
    // used. Without help actions nothing runs, yet the chosen value is still returned.
    WorkspaceHelpActions *help =
        m_inputs.bindings != nullptr ? m_inputs.bindings->helpActions : nullptr;
    if (help != nullptr) {
        if (*chosen == values[0]) {
            co_await help->openWelcome();
        } else if (*chosen == values[1]) {
            co_await help->openQuickStart();
        } else if (*chosen == values[2]) {
            co_await help->openMarkdownReference();
        } else if (*chosen == values[3]) {
            co_await help->showWelcomeTour();
        } else if (*chosen == values[4]) {
            co_await help->showThirdPartyLicenses();
        } else if (*chosen == values[5]) {
            co_await help->showAbout();
        }
    }
    co_return chosen;
}

QCoro::Task<void> MkRightPanel::runFolderHelp(QWidget *anchor)
{
    // Drops the chosen value, which gives the folder panels a plain task to await.
    co_await openFolderHelp(anchor);
}

QCoro::Task<void> MkRightPanel::recallLocalPath(QString path, bool isFolder)
{
    MkWorkspaceViewModel *model = viewModel();
    const std::optional<MkWorkspaceConfig> workspace =
        model != nullptr ? model->activeLocalWorkspace() : std::nullopt;
    if (!workspace) {
        co_return;
    }
    // A path outside the root names no indexed file.
    const std::optional<QString> relative =
        mkRelativePathWithinRoot(path, workspace->rootDirectory());
    if (!relative) {
        co_return;
    }
    // The root itself comes back as "." and becomes the empty path, which recallIndexedPath()
    // takes as the whole workspace when isFolder is set. Backslashes become slashes because the
    // folder test there looks for "/".
    QString indexed = *relative;
    indexed.replace(u'\\', u'/');
    if (indexed == QStringLiteral(".")) {
        indexed.clear();
    }
    co_await recallIndexedPath(indexed, isFolder);
}

QCoro::Task<void> MkRightPanel::recallIndexedPath(QString path, bool isFolder)
{
    const WorkspacePageBindings *bindings = m_inputs.bindings;
    ReviewWorkspaceActions *review = bindings != nullptr ? bindings->reviewActions : nullptr;
    if (review == nullptr) {
        co_return;
    }
    // The target and the card file paths go through the same normalization, otherwise the
    // comparisons below could miss equal paths.
    const QString target = normalizeReviewExclusionPath(path);
    const std::optional<MkWorkspaceConfig> workspace =
        bindings->coreBindings.viewModel.activeLocalWorkspace();
    // Exclusions come from the local workspace. Without one, both lists are empty and exclude no
    // card file.
    const QStringList excludedFiles =
        workspace ? workspace->recallExcludedFilePaths() : QStringList();
    const QStringList excludedFolders =
        workspace ? workspace->recallExcludedFolderPaths() : QStringList();
    QStringList files;
    const QList<SrsCardFileStat> cardFiles =
        bindings->coreBindings.searchController.runLoadSrsCardFiles();
    for (const SrsCardFileStat &file : cardFiles) {
        if (isReviewFileExcluded(file.filePath, excludedFiles, excludedFolders)) {
            continue;
        }
        const QString normalized = normalizeReviewExclusionPath(file.filePath);
        // The added slash keeps the match on folder boundaries: the folder "math" takes
        // "math/a.md" but not "mathematics/b.md". An empty target would give the prefix "/", so it
        // is tested separately and takes every file. A plain file has to match exactly.
        const bool taken = normalized == target
            || (isFolder
                && (target.isEmpty() || normalized.startsWith(target + QStringLiteral("/"))));
        // The path is passed on as the search controller gave it, not in normalized form, and a
        // path listed twice is recalled once.
        if (taken && !files.contains(file.filePath)) {
            files.append(file.filePath);
        }
    }
    if (!files.isEmpty()) {
        co_await review->startCustomRecall(files);
    }
}

void MkRightPanel::refresh()
{
    MkWorkspaceViewModel *model = viewModel();
    if (model == nullptr || m_refreshing) {
        return;
    }
    // Setting a panel's inputs can notify the view model, which lands here again.
    m_refreshing = true;
    // No return may be added between here and the reset at the end, or every later refresh would
    // be dropped. A nested call is skipped, not queued.
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkTextTheme panelText = mkSidePanelTextTheme(theme, m_inputs.state.documentZoomScale);
    const QFont panelFont = mkFontFromTextStyle(panelText.bodyMedium, QWidget::font());
    // Set on the stack so that the panels inherit the zoomed font. The comparison avoids sending
    // font changes through them on each refresh.
    if (stack()->font() != panelFont) {
        stack()->setFont(panelFont);
    }

    QList<SidePanelTabRow::Tab> tabs;
    // The icons are those of the panels' menu entries.
    const std::tuple<MkRightPanelTab, QString, QString> labels[] = {
        {MkRightPanelTab::files, texts.panelFolder(), QStringLiteral("folder")},
        {MkRightPanelTab::search, texts.panelFiles(), QStringLiteral("manage_search")},
        {MkRightPanelTab::fullTextSearch, texts.panelFulltext(), QStringLiteral("article")},
    };
    for (const auto &[tab, label, icon] : labels) {
        if (model->isRightPanelTabEnabled(tab)) {
            // A tap only tells the model which tab is active. The stack switches when refresh()
            // next runs and reads that tab back.
            tabs.append({label, icon, model->activeRightPanelTab() == tab,
                         [model, tab] { model->setActiveRightPanelTab(tab); }});
        }
    }
    tabRow()->setInputs(tabs, mkFontFromTextStyle(panelText.labelLarge, QWidget::font()),
                        texts.tooltipHideRightPanel(), [this] { close(); });

    const auto openHelp = [this](QWidget *anchor) { return runFolderHelp(anchor); };
    // Only the active panel gets new inputs; the others keep their last ones until their tab is
    // chosen. Inputs are set before the panel is raised, so it does not appear with old content.
    switch (model->activeRightPanelTab()) {
    case MkRightPanelTab::fullTextSearch:
        m_fullTextSearch->setInputs({model});
        stack()->setCurrentWidget(m_fullTextSearch);
        break;
    case MkRightPanelTab::search:
        m_fileSearch->setInputs({model});
        stack()->setCurrentWidget(m_fileSearch);
        break;
    case MkRightPanelTab::files:
        if (const std::optional<MkCloudWorkspaceConfig> cloud = model->activeCloudWorkspace()) {
            m_cloudFolder->setInputs({cloud, bindings.cloudWorkspaceActions,
                                      m_inputs.state.cloudDocumentRemotePath,
                                      [this](QString path, bool isFolder) {
                                          // Cloud paths skip recallLocalPath(), which would stop
                                          // at once without a local workspace.
                                          return recallIndexedPath(std::move(path), isFolder);
                                      },
                                      openHelp});
            stack()->setCurrentWidget(m_cloudFolder);
        } else {
            OpenedNoteActions *opened = bindings.openedNoteActions;
            DailyNoteActions *daily = bindings.dailyNoteActions;
            // Filled by position, so the order must follow the fields of FolderPanel::Inputs.
            // openFile and combineDailyNotes are assigned by name below, and stay empty when their
            // actions are absent. Both lambdas hold raw action pointers, which must stay valid
            // while the panel keeps these inputs.
            FolderPanel::Inputs inputs{model, m_inputs.state.localDocumentPath, {}, {},
                                       [this](QString path, bool isFolder) {
                                           return recallLocalPath(std::move(path), isFolder);
                                       },
                                       openHelp};
            if (opened != nullptr) {
                inputs.openFile = [opened] { return opened->openSourceFile(); };
            }
            if (daily != nullptr) {
                inputs.combineDailyNotes = [daily](QString folder) {
                    return daily->combineDailyNotesIntoMonthlyNotes(std::move(folder));
                };
            }
            m_folder->setInputs(std::move(inputs));
            stack()->setCurrentWidget(m_folder);
        }
        break;
    }
    update();
    m_refreshing = false;
}
