#include "workspace/mk_workspace_view_model.h"

#include "foundation/mk_text.h"
#include "search/index/mk_search_index.h"

#include <algorithm>
#include <tuple>

namespace {

// A tab's position here equals its enum value, which also indexes the arrays of enabled flags.
// Reordering the enum or one of these lists alone would pair tabs with the wrong flags.
constexpr std::array kLeftTabs = {MkLeftPanelTab::outline, MkLeftPanelTab::review,
                                  MkLeftPanelTab::todo, MkLeftPanelTab::notes};
constexpr std::array kRightTabs = {MkRightPanelTab::files, MkRightPanelTab::search,
                                   MkRightPanelTab::fullTextSearch};

// Both arrays share `count`, so a tab list and a flag array of different lengths do not compile.
// The files, search and full-text tabs with the flags true, false, true give files and full-text,
// in that order.
template<typename Tab, std::size_t count>
QList<Tab> tabsWhere(const std::array<Tab, count> &tabs, const std::array<bool, count> &enabled)
{
    QList<Tab> list;
    for (std::size_t index = 0; index < count; ++index) {
        if (enabled[index]) {
            list.append(tabs[index]);
        }
    }
    return list;
}

// A side without tabs is hidden; a side whose tab went away shows its first available one.
template<typename Tab>
void fixUpSide(const QList<Tab> &available, bool &visible, Tab &active)
{
    // With no tab left, `active` keeps its old value, and a later call replaces it if it is still
    // unavailable. The side is not shown again by itself when a tab returns.
    if (available.isEmpty()) {
        visible = false;
    } else if (!available.contains(active)) {
        // For example, when outline is active and gets disabled while the other three tabs stay
        // enabled, review becomes the active tab.
        active = available.first();
    }
}

// Shows or hides one panel; showing it hides the other unless both may be open. False when
// nothing changed.
bool applyPanelVisibility(bool &panel, bool &other, bool hasTabs, bool visible,
                          bool allowBothPanels)
{
    // Tested before the other panel is touched, so a refused request leaves both panels as they
    // were.
    if (visible && !hasTabs) {
        return false;
    }
    bool otherChanged = false;
    if (visible && !allowBothPanels && other) {
        other = false;
        otherChanged = true;
    }
    // The panel may already be in the wanted state while the other one was just hidden. With both
    // open, showing one without `allowBothPanels` gives true although `panel` itself keeps its
    // value.
    if (visible == panel) {
        return otherChanged;
    }
    panel = visible;
    return true;
}

bool sameLocalWorkspaces(const QList<MkWorkspaceConfig> &a, const QList<MkWorkspaceConfig> &b)
{
    // This form of `std::equal` compares the lengths too, and the order counts: the same
    // workspaces in another order are a change. `setLocalWorkspaces` returns early when this gives
    // true, so a change in a field that is not compared here would not reach the model on its own.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const MkWorkspaceConfig &left, const MkWorkspaceConfig &right) {
                          return left.id() == right.id() && left.name() == right.name()
                              && left.rootDirectory() == right.rootDirectory()
                              && left.recentFiles() == right.recentFiles()
                              && left.recallExcludedFilePaths() == right.recallExcludedFilePaths()
                              && left.recallExcludedFolderPaths()
                                     == right.recallExcludedFolderPaths();
                      });
}

// Ranges compare by their instants, whatever time zone each end carries.
bool sameDateRange(const std::optional<FileModifiedDateRange> &a,
                   const std::optional<FileModifiedDateRange> &b)
{
    // Two absent ranges are the same; one absent and one present are not.
    if (!a || !b) {
        return !a && !b;
    }
    // For example, 10:00 UTC and 12:00 at UTC+2 are the same moment, so they do not trigger a new
    // search.
    return a->startInclusive().isAtSameMomentAs(b->startInclusive())
        && a->endExclusive().isAtSameMomentAs(b->endExclusive());
}

// 100 becomes 220, 600 becomes 480 and 300 stays 300.
double clampedPanelWidth(double width)
{
    return std::clamp(width, MkWorkspaceViewModel::kMinPanelWidth,
                      MkWorkspaceViewModel::kMaxPanelWidth);
}

} // namespace

MkWorkspaceViewModel::MkWorkspaceViewModel(const MkClock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

MkWorkspaceViewModel::~MkWorkspaceViewModel() = default;

// Panels and tabs ---------------------------------------------------------------------------

bool MkWorkspaceViewModel::isLeftPanelTabEnabled(MkLeftPanelTab tab) const
{
    return m_enabledLeftPanelTabs[static_cast<std::size_t>(tab)];
}

bool MkWorkspaceViewModel::isRightPanelTabEnabled(MkRightPanelTab tab) const
{
    return m_enabledRightPanelTabs[static_cast<std::size_t>(tab)];
}

QList<MkLeftPanelTab> MkWorkspaceViewModel::enabledLeftPanelTabs() const
{
    return tabsWhere(kLeftTabs, m_enabledLeftPanelTabs);
}

QList<MkRightPanelTab> MkWorkspaceViewModel::enabledRightPanelTabs() const
{
    return tabsWhere(kRightTabs, m_enabledRightPanelTabs);
}

// Repairs both sides without notifying, so that the caller can finish its other updates and notify
// once.
void MkWorkspaceViewModel::fixUpPanelTabs()
{
    fixUpSide(availableLeftPanelTabs(), m_leftPanelVisible, m_activeLeftPanelTab);
    fixUpSide(availableRightPanelTabs(), m_rightPanelVisible, m_activeRightPanelTab);
}

void MkWorkspaceViewModel::setLeftPanelTabEnabled(MkLeftPanelTab tab, bool enabled)
{
    // A reference into the member array, so the assignment below is the actual store. It has to
    // come before the fix-up, which reads the flags to find the available tabs.
    bool &slot = m_enabledLeftPanelTabs[static_cast<std::size_t>(tab)];
    if (slot != enabled) {
        slot = enabled;
        fixUpSide(availableLeftPanelTabs(), m_leftPanelVisible, m_activeLeftPanelTab);
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setRightPanelTabEnabled(MkRightPanelTab tab, bool enabled)
{
    bool &slot = m_enabledRightPanelTabs[static_cast<std::size_t>(tab)];
    if (slot != enabled) {
        slot = enabled;
        fixUpSide(availableRightPanelTabs(), m_rightPanelVisible, m_activeRightPanelTab);
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setActiveLeftPanelTab(MkLeftPanelTab tab)
{
    // Panel visibility is not tested: the tab of a hidden panel can be changed, and
    // `runRecallCheck` then calls nothing until the panel is shown.
    if (!isLeftPanelTabAvailable(tab) || tab == m_activeLeftPanelTab) {
        return;
    }
    m_activeLeftPanelTab = tab;
    runRecallCheck();
    notifyListeners();
}

void MkWorkspaceViewModel::setActiveRightPanelTab(MkRightPanelTab tab)
{
    // Choosing the active tab again does nothing while the panel is visible. While it is hidden
    // the call goes through, so that the focus request is raised even though the tab stays the
    // same.
    if (!isRightPanelTabEnabled(tab) || (tab == m_activeRightPanelTab && m_rightPanelVisible)) {
        return;
    }
    m_activeRightPanelTab = tab;
    requestRightTabFocus(tab);
    notifyListeners();
}

// Each flag stays set until its consume method reads it or the workspace is reset, so a request
// raised while the panel is hidden waits there. Raising one request does not withdraw the others.
void MkWorkspaceViewModel::requestRightTabFocus(MkRightPanelTab tab)
{
    switch (tab) {
    case MkRightPanelTab::files:
        m_folderListFocusRequest = true;
        break;
    case MkRightPanelTab::search:
        m_fileSearchFocusRequest = true;
        break;
    case MkRightPanelTab::fullTextSearch:
        m_fullTextSearchFocusRequest = true;
        break;
    }
}

void MkWorkspaceViewModel::setLeftPanelVisible(bool visible)
{
    // Hiding is possible with any set of tabs, showing only with at least one.
    if ((visible && availableLeftPanelTabs().isEmpty()) || visible == m_leftPanelVisible) {
        return;
    }
    m_leftPanelVisible = visible;
    // Needs the visibility stored above, which it reads from the member. It runs before the
    // notification, so listeners also see what the callback changed.
    runRecallCheck();
    notifyListeners();
}

void MkWorkspaceViewModel::setRightPanelVisible(bool visible)
{
    if ((visible && availableRightPanelTabs().isEmpty()) || visible == m_rightPanelVisible) {
        return;
    }
    m_rightPanelVisible = visible;
    notifyListeners();
}

void MkWorkspaceViewModel::setLeftPanelVisibleForLayout(bool visible, bool allowBothPanels)
{
    // The first argument is the panel to change and the second the one that may have to give way;
    // the right-hand counterpart swaps them.
    if (applyPanelVisibility(m_leftPanelVisible, m_rightPanelVisible,
                             !availableLeftPanelTabs().isEmpty(), visible, allowBothPanels)) {
        runRecallCheck();
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setRightPanelVisibleForLayout(bool visible, bool allowBothPanels)
{
    // No recall check is needed here: this call can hide the left panel but not show it, so it
    // cannot open the recall panel.
    if (applyPanelVisibility(m_rightPanelVisible, m_leftPanelVisible,
                             !availableRightPanelTabs().isEmpty(), visible, allowBothPanels)) {
        notifyListeners();
    }
}

void MkWorkspaceViewModel::toggleLeftPanelForLayout(bool allowBothPanels)
{
    // The target is derived from this panel alone. With the left panel hidden and the right one
    // open, toggling without `allowBothPanels` shows the left and hides the right.
    setLeftPanelVisibleForLayout(!m_leftPanelVisible, allowBothPanels);
}

void MkWorkspaceViewModel::toggleRightPanelForLayout(bool allowBothPanels)
{
    setRightPanelVisibleForLayout(!m_rightPanelVisible, allowBothPanels);
}

void MkWorkspaceViewModel::setLeftPanelWidth(double width)
{
    // Clamped before the comparison, so dragging past a limit stays quiet: at a width of 480, a
    // request for 500 becomes 480 and nothing is sent.
    const double clamped = clampedPanelWidth(width);
    if (clamped != m_leftPanelWidth) {
        m_leftPanelWidth = clamped;
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setRightPanelWidth(double width)
{
    const double clamped = clampedPanelWidth(width);
    if (clamped != m_rightPanelWidth) {
        m_rightPanelWidth = clamped;
        notifyListeners();
    }
}

void MkWorkspaceViewModel::revealFileSearch()
{
    revealRightTab(MkRightPanelTab::search);
}

void MkWorkspaceViewModel::revealFullTextSearch()
{
    revealRightTab(MkRightPanelTab::fullTextSearch);
}

// Notifies even when the tab was already showing, because the focus request is new and a view has
// to come and consume it. The left panel is left alone, whatever the layout.
void MkWorkspaceViewModel::revealRightTab(MkRightPanelTab tab)
{
    if (!isRightPanelTabEnabled(tab)) {
        return;
    }
    m_rightPanelVisible = true;
    m_activeRightPanelTab = tab;
    requestRightTabFocus(tab);
    // Called once the visibility, the tab and the focus request are stored, so whatever the
    // callback reads is up to date.
    if (revealMobileRightPanel) {
        revealMobileRightPanel();
    }
    notifyListeners();
}

bool MkWorkspaceViewModel::consumeFolderListFocusRequest()
{
    // Reads and clears in one step: if several views ask, only the first gets true until the next
    // request is raised.
    return std::exchange(m_folderListFocusRequest, false);
}

bool MkWorkspaceViewModel::consumeFileSearchFocusRequest()
{
    return std::exchange(m_fileSearchFocusRequest, false);
}

bool MkWorkspaceViewModel::consumeFullTextSearchFocusRequest()
{
    return std::exchange(m_fullTextSearchFocusRequest, false);
}

// Looks at the present state and not at a transition, so callers run it only after they have
// changed something. Otherwise it would report the panel as opened again.
void MkWorkspaceViewModel::runRecallCheck()
{
    if (m_leftPanelVisible && m_activeLeftPanelTab == MkLeftPanelTab::review
        && notifyRecallPanelOpened) {
        notifyRecallPanelOpened();
    }
}

// `field` has to be one of this object's members, since the value is stored through the reference
// before listeners are told. The result says whether it changed.
bool MkWorkspaceViewModel::setRecallSection(bool &field, bool visible)
{
    if (field == visible) {
        return false;
    }
    field = visible;
    notifyListeners();
    return true;
}

void MkWorkspaceViewModel::setRecallCurrentNoteSectionVisible(bool visible)
{
    setRecallSection(m_recallCurrentNoteSectionVisible, visible);
}

void MkWorkspaceViewModel::setRecallIncludedSectionVisible(bool visible)
{
    setRecallSection(m_recallIncludedSectionVisible, visible);
}

void MkWorkspaceViewModel::setRecallExcludedSectionVisible(bool visible)
{
    setRecallSection(m_recallExcludedSectionVisible, visible);
}

void MkWorkspaceViewModel::setPendingKeyCommand(const std::optional<QString> &text)
{
    // An absent command and a present but empty text compare as different, so going from one to
    // the other notifies.
    if (text != m_pendingKeyCommand) {
        m_pendingKeyCommand = text;
        notifyListeners();
    }
}

// Workspaces --------------------------------------------------------------------------------

const MkWorkspaceConfig *MkWorkspaceViewModel::findActiveLocalWorkspace() const
{
    // A cloud id takes precedence over the local one. The local id is kept meanwhile, and that is
    // what makes the same local workspace active again once the cloud id is cleared.
    if (m_activeCloudWorkspaceId || !m_lastActiveLocalWorkspaceId) {
        return nullptr;
    }
    for (const MkWorkspaceConfig &workspace : m_localWorkspaces) {
        if (workspace.id() == *m_lastActiveLocalWorkspaceId) {
            return &workspace;
        }
    }
    return nullptr;
}

const MkCloudWorkspaceConfig *MkWorkspaceViewModel::findActiveCloudWorkspace() const
{
    if (!m_activeCloudWorkspaceId) {
        return nullptr;
    }
    for (const MkCloudWorkspaceConfig &workspace : m_cloudWorkspaces) {
        if (workspace.id() == *m_activeCloudWorkspaceId) {
            return &workspace;
        }
    }
    return nullptr;
}

std::optional<MkWorkspaceConfig> MkWorkspaceViewModel::activeLocalWorkspace() const
{
    const MkWorkspaceConfig *local = findActiveLocalWorkspace();
    // Copies the entry, so the caller can keep it after the lists change, which the pointer would
    // not survive.
    return local ? std::optional<MkWorkspaceConfig>(*local) : std::nullopt;
}

std::optional<MkCloudWorkspaceConfig> MkWorkspaceViewModel::activeCloudWorkspace() const
{
    const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace();
    return cloud ? std::optional<MkCloudWorkspaceConfig>(*cloud) : std::nullopt;
}

bool MkWorkspaceViewModel::hasActiveWorkspace() const
{
    return findActiveLocalWorkspace() || findActiveCloudWorkspace();
}

std::optional<QString> MkWorkspaceViewModel::searchRootDirectory() const
{
    // While a cloud workspace is active the lookup finds no local one, so there is no search root
    // then.
    if (const MkWorkspaceConfig *local = findActiveLocalWorkspace()) {
        return local->rootDirectory();
    }
    return std::nullopt;
}

std::optional<QString> MkWorkspaceViewModel::activeWorkspaceLocationLabel() const
{
    if (const MkWorkspaceConfig *local = findActiveLocalWorkspace()) {
        return local->rootDirectory();
    }
    if (const MkCloudWorkspaceConfig *cloud = findActiveCloudWorkspace()) {
        return cloud->displayRootPath();
    }
    return std::nullopt;
}

void MkWorkspaceViewModel::setLocalWorkspaces(const std::optional<QString> &lastActiveLocalWorkspaceId,
                                              const QList<MkWorkspaceConfig> &workspaces,
                                              bool activate, bool selectFallback)
{
    std::optional<QString> resolved;
    // An id counts only if it is in the new list, not in the stored one, which is about to be
    // replaced.
    const bool known = lastActiveLocalWorkspaceId
                    && std::any_of(workspaces.cbegin(), workspaces.cend(),
                                   [&](const MkWorkspaceConfig &workspace) {
                                       return workspace.id() == *lastActiveLocalWorkspaceId;
                                   });
    // With workspaces A and B, a request for B gives B. A request for an unlisted C gives A with
    // `selectFallback` and none without it, and an empty list gives none in both cases.
    if (known) {
        resolved = lastActiveLocalWorkspaceId;
    } else if (selectFallback && !workspaces.isEmpty()) {
        resolved = workspaces.first().id();
    }
    // The cloud id is cleared or kept here, not chosen. Without `activate`, the local list can be
    // updated in the background while a cloud workspace stays active.
    const std::optional<QString> cloudId = activate ? std::nullopt : m_activeCloudWorkspaceId;
    // Comparing the lists alone would not do: activating the same local workspace over a cloud one
    // leaves the list as it is, yet has to go through.
    if (sameLocalWorkspaces(workspaces, m_localWorkspaces) && resolved == m_lastActiveLocalWorkspaceId
        && cloudId == m_activeCloudWorkspaceId) {
        return;
    }
    m_localWorkspaces = workspaces;
    m_lastActiveLocalWorkspaceId = resolved;
    m_activeCloudWorkspaceId = cloudId;
    // Runs after the list and both ids are stored, and the notification follows last, so no
    // listener sees a new list with an old id.
    fixUpPanelTabs();
    restoreActiveRecentDocuments();
    notifyListeners();
}

void MkWorkspaceViewModel::setCloudWorkspaces(const std::optional<QString> &activeCloudWorkspaceId,
                                              const QList<MkCloudWorkspaceConfig> &workspaces)
{
    // Unlike the local list there is no fallback to the first entry: an unknown id becomes none,
    // and the last active local workspace is then the active one.
    const bool known = activeCloudWorkspaceId
                    && std::any_of(workspaces.cbegin(), workspaces.cend(),
                                   [&](const MkCloudWorkspaceConfig &workspace) {
                                       return workspace.id() == *activeCloudWorkspaceId;
                                   });
    const std::optional<QString> kept = known ? activeCloudWorkspaceId : std::nullopt;
    if (workspaces == m_cloudWorkspaces && kept == m_activeCloudWorkspaceId) {
        return;
    }
    m_cloudWorkspaces = workspaces;
    m_activeCloudWorkspaceId = kept;
    fixUpPanelTabs();
    restoreActiveRecentDocuments();
    notifyListeners();
}

void MkWorkspaceViewModel::setActiveCloudWorkspaceId(const std::optional<QString> &id)
{
    // The id is looked up in the stored list, so a new cloud workspace has to be added through
    // `setCloudWorkspaces` first. An unlisted id acts like none and leaves the cloud workspace.
    const bool known = id && std::any_of(m_cloudWorkspaces.cbegin(), m_cloudWorkspaces.cend(),
                                         [&](const MkCloudWorkspaceConfig &workspace) {
                                             return workspace.id() == *id;
                                         });
    const std::optional<QString> kept = known ? id : std::nullopt;
    if (kept == m_activeCloudWorkspaceId) {
        return;
    }
    m_activeCloudWorkspaceId = kept;
    fixUpPanelTabs();
    restoreActiveRecentDocuments();
    notifyListeners();
}

void MkWorkspaceViewModel::resetForWorkspaceSwitch()
{
    m_folderPanelModel.setFiles(std::nullopt, {});
    m_folderPanelModel.clearClipboard();
    // The fields are reset directly and not through their setters, each of which would recompute
    // and notify on its own. One notification at the end covers them all.
    m_searchQuery.clear();
    m_fullTextQuery.clear();
    m_fileSearchModifiedDateRange.reset();
    m_fullTextSearchModifiedDateRange.reset();
    m_searchResults.clear();
    m_fullTextResults.clear();
    // The two trees start differently, as in the member initialisers: file results unfolded,
    // full-text results folded.
    m_fileSearchFolded = false;
    m_fullTextSearchFolded = true;
    // Stored node states are keyed by strings, so a state left over here could apply to a node
    // with the same key in the next workspace.
    m_fileSearchExpandedNodes.clear();
    m_fullTextSearchExpandedNodes.clear();
    searchSelectedIndex = -1;
    m_folderListFocusRequest = false;
    m_fileSearchFocusRequest = false;
    m_fullTextSearchFocusRequest = false;
    clearTodoData();
    m_recentFiles.clear();
    m_recentDocuments.clear();
    m_touchCoordinator.clear();
    notifyListeners();
}

// Folder listing ----------------------------------------------------------------------------

void MkWorkspaceViewModel::setFiles(const std::optional<QString> &directory,
                                    const QList<WorkspaceFileEntry> &entries)
{
    m_folderPanelModel.setFiles(directory, entries);
    notifyListeners();
}

void MkWorkspaceViewModel::setFolderSelectedIndex(int index)
{
    // Does not notify, so a view that changes the selection has to update its own display.
    m_folderPanelModel.setSelectedIndex(index);
}

void MkWorkspaceViewModel::setFolderClipboard(MkFolderClipboardOperation operation,
                                              const QString &path)
{
    m_folderPanelModel.setClipboard(operation, path);
    notifyListeners();
}

void MkWorkspaceViewModel::clearFolderClipboard()
{
    if (!hasFolderClipboard()) {
        return;
    }
    m_folderPanelModel.clearClipboard();
    notifyListeners();
}

void MkWorkspaceViewModel::toggleShowDotFiles()
{
    m_folderPanelModel.toggleShowDotFiles();
    notifyListeners();
}

// Searches and the index --------------------------------------------------------------------

void MkWorkspaceViewModel::setFullTextSearchIndex(std::shared_ptr<SearchIndex> index)
{
    m_fullTextSearchIndex = std::move(index);
    recomputeFullTextResults();
    recomputeFileSearchResults();
    loadTodoData();
    notifyListeners();
}

void MkWorkspaceViewModel::setFullTextIndexing(bool running)
{
    if (running != m_fullTextIndexing) {
        m_fullTextIndexing = running;
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setFullTextIndexScanCount(const std::optional<qint64> &count)
{
    // No count and a count of 0 are different values, so going from one to the other notifies.
    if (count != m_fullTextIndexScanCount) {
        m_fullTextIndexScanCount = count;
        notifyListeners();
    }
}

void MkWorkspaceViewModel::setSearchQuery(const QString &text)
{
    if (text == m_searchQuery) {
        return;
    }
    m_searchQuery = text;
    // The selection is a position in the old results and would point at an unrelated file in the
    // new ones; -1 lies outside any list.
    searchSelectedIndex = -1;
    recomputeFileSearchResults();
    notifyListeners();
}

void MkWorkspaceViewModel::setFileSearchModifiedDateRange(
    const std::optional<FileModifiedDateRange> &range)
{
    // A range with the same instants but other time zones is dropped here, and the stored one
    // stays.
    if (sameDateRange(range, m_fileSearchModifiedDateRange)) {
        return;
    }
    m_fileSearchModifiedDateRange = range;
    searchSelectedIndex = -1;
    recomputeFileSearchResults();
    notifyListeners();
}

void MkWorkspaceViewModel::setFullTextQuery(const QString &text)
{
    if (text == m_fullTextQuery) {
        return;
    }
    m_fullTextQuery = text;
    recomputeFullTextResults();
    notifyListeners();
}

void MkWorkspaceViewModel::setFullTextSearchModifiedDateRange(
    const std::optional<FileModifiedDateRange> &range)
{
    if (sameDateRange(range, m_fullTextSearchModifiedDateRange)) {
        return;
    }
    m_fullTextSearchModifiedDateRange = range;
    recomputeFullTextResults();
    notifyListeners();
}

void MkWorkspaceViewModel::refreshSearchResults()
{
    // Leaves `searchSelectedIndex` as it is, unlike a new query or a new date range, which reset
    // it.
    recomputeFileSearchResults();
    recomputeFullTextResults();
    notifyListeners();
}

void MkWorkspaceViewModel::recomputeFileSearchResults()
{
    // A query typed before an index is attached is kept, and `setFullTextSearchIndex` runs it
    // later. A date range without query text finds nothing.
    if (!m_fullTextSearchIndex || mkIsBlank(m_searchQuery)) {
        m_searchResults.clear();
        return;
    }
    // A date range lists every file modified in it; without one the panel shows the best 80.
    const std::optional<qsizetype> limit =
        m_fileSearchModifiedDateRange ? std::nullopt : std::optional<qsizetype>(kFileSearchLimit);
    m_searchResults =
        m_fullTextSearchIndex->searchFiles(m_searchQuery, limit, m_fileSearchModifiedDateRange);
}

void MkWorkspaceViewModel::recomputeFullTextResults()
{
    // The old results have to be cleared here, or emptying the query would leave the last matches
    // on display.
    if (!m_fullTextSearchIndex || mkIsBlank(m_fullTextQuery)) {
        m_fullTextResults.clear();
        return;
    }
    m_fullTextResults =
        m_fullTextSearchIndex->query(m_fullTextQuery, m_fullTextSearchModifiedDateRange);
}

bool MkWorkspaceViewModel::isFileSearchNodeExpanded(const QString &key) const
{
    // The hash holds only nodes that were toggled; the others follow the fold state, so with
    // `m_fileSearchFolded` false an untouched node is expanded.
    return m_fileSearchExpandedNodes.value(key, !m_fileSearchFolded);
}

void MkWorkspaceViewModel::toggleFileSearchNodeExpanded(const QString &key)
{
    // Stores the opposite of what is shown now, whether that came from the hash or from the
    // default. An untouched node in an unfolded tree is stored as false, and a second toggle
    // stores true.
    m_fileSearchExpandedNodes.insert(key, !isFileSearchNodeExpanded(key));
}

void MkWorkspaceViewModel::toggleFileSearchFolded()
{
    m_fileSearchFolded = !m_fileSearchFolded;
    // Without this, nodes toggled one by one would keep their state and not follow the new fold
    // state.
    m_fileSearchExpandedNodes.clear();
}

bool MkWorkspaceViewModel::isFullTextSearchNodeExpanded(const QString &key) const
{
    // A plain `value` with a default would also work, but here the default depends on the key and
    // is worked out only when nothing is stored.
    if (const auto stored = m_fullTextSearchExpandedNodes.constFind(key);
        stored != m_fullTextSearchExpandedNodes.cend()) {
        return *stored;
    }
    // While folded, the key "dir:notes" is expanded and a key without the prefix is collapsed;
    // unfolded, both are expanded. Folding thus does not collapse folders, only toggling one does.
    return key.startsWith(QStringLiteral("dir:")) || !m_fullTextSearchFolded;
}

void MkWorkspaceViewModel::toggleFullTextSearchNodeExpanded(const QString &key)
{
    m_fullTextSearchExpandedNodes.insert(key, !isFullTextSearchNodeExpanded(key));
}

void MkWorkspaceViewModel::toggleFullTextSearchFolded()
{
    m_fullTextSearchFolded = !m_fullTextSearchFolded;
    // Drops the states of folders too, so a folder collapsed by hand opens again with either fold
    // state.
    m_fullTextSearchExpandedNodes.clear();
}

// Todos -------------------------------------------------------------------------------------

void MkWorkspaceViewModel::clearTodoData()
{
    // Does not notify, because it is one step of a reset or reload whose caller decides about
    // that.
    m_overdueTodos.clear();
    m_upcomingTodos.clear();
    m_unscheduledTodos.clear();
    m_doneTodos.clear();
    m_cancelledTodos.clear();
    m_todoStats = TodoStats();
}

TodoStats MkTodoLists::stats() const
{
    TodoStats stats;
    stats.overdueTodos = overdue.size();
    stats.upcomingTodos = upcoming.size();
    stats.unscheduledTodos = unscheduled.size();
    stats.doneTodos = done.size();
    stats.cancelledTodos = cancelled.size();
    stats.totalTodos = stats.overdueTodos + stats.upcomingTodos + stats.unscheduledTodos
        + stats.doneTodos + stats.cancelledTodos;
    return stats;
}

MkTodoLists MkWorkspaceViewModel::sortTodos(const QList<TodoItem> &todos, const MkClock &clock)
{
    MkTodoLists lists;
    for (const TodoItem &todo : todos) {
        switch (todo.status()) {
        case TodoStatus::cancelled:
            lists.cancelled.append(todo);
            break;
        case TodoStatus::done:
            lists.done.append(todo);
            break;
        case TodoStatus::todo:
            if (!todo.dueDate()) {
                lists.unscheduled.append(todo);
            } else if (todo.isOverdue(clock)) {
                lists.overdue.append(todo);
            } else {
                lists.upcoming.append(todo);
            }
            break;
        }
    }
    return lists;
}

void MkWorkspaceViewModel::refreshTodoData()
{
    // The lists are shared, so keeping the old ones to compare copies nothing.
    const auto before = std::make_tuple(m_todoStats, m_overdueTodos, m_upcomingTodos,
                                        m_unscheduledTodos, m_doneTodos, m_cancelledTodos);
    // This clears and refills the members. The copies above keep the old content, since changing
    // an implicitly shared list detaches it from its other holders.
    loadTodoData();
    if (before != std::tie(m_todoStats, m_overdueTodos, m_upcomingTodos, m_unscheduledTodos,
                           m_doneTodos, m_cancelledTodos)) {
        notifyListeners();
    }
}

void MkWorkspaceViewModel::loadTodoData()
{
    clearTodoData();
    if (!m_fullTextSearchIndex) {
        return;
    }
    // The overdue split is made at load time with the model's clock. It does not move on by itself
    // as time passes, only with the next load.
    MkTodoLists lists = sortTodos(m_fullTextSearchIndex->loadAllTodos(), m_clock);
    m_overdueTodos = std::move(lists.overdue);
    m_upcomingTodos = std::move(lists.upcoming);
    m_unscheduledTodos = std::move(lists.unscheduled);
    m_doneTodos = std::move(lists.done);
    m_cancelledTodos = std::move(lists.cancelled);
    // The totals are read from the index and not counted from the lists with `MkTodoLists::stats`,
    // so lists and totals come from two separate reads.
    m_todoStats = m_fullTextSearchIndex->loadTodoStats();
}
