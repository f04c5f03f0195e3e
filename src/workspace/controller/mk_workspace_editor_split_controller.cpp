/*
 * Divides open documents between a primary and a secondary pane and keeps the documents controller
 * switched to the selected tab of the active pane. Each pane is an ordered list of guarded
 * pointers with a selected index, and it drops dead tabs when it is read. The split is not stored:
 * it exists while the secondary list has a tab. A change first settles the lists, then the active
 * pane index, then switches the documents controller, and emits changed() last, so listeners read
 * a finished state. Only references are held here; closing a document happens elsewhere.
 */
#include "workspace/controller/mk_workspace_editor_split_controller.h"

#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <QPointer>

#include <algorithm>

// ---- pane tabs ----

void WorkspaceEditorSplitController::PaneTabs::prune() const
{
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (int index = int(m_tabs.size()) - 1; index >= 0; --index) {
        const QPointer<MkDocumentPaneController> &tab = m_tabs.at(index);
        if (tab && !tab->isDisposed()) {
            continue;
        }
        m_tabs.removeAt(index);
        // Keeps the same document selected when an earlier tab goes: with A, B, C and C selected
        // (2), losing A makes the index 1, still C. If the selected tab itself goes, the index
        // stays and its right neighbour takes over.
        if (index < m_selectedIndex) {
            --m_selectedIndex;
        }
    }
    // Reached when the selected tab was the last one: with A, B, C and C selected, losing C leaves
    // index 2 for two tabs, so it becomes 1. An empty list gives 0.
    if (m_selectedIndex >= int(m_tabs.size())) {
        m_selectedIndex = std::max(0, int(m_tabs.size()) - 1);
    }
}

MkDocumentPaneController *WorkspaceEditorSplitController::PaneTabs::activeController() const
{
    // Pruning first brings the selected index back into range, which at() below relies on.
    prune();
    if (m_tabs.isEmpty()) {
        return nullptr;
    }
    return m_tabs.at(m_selectedIndex);
}

bool WorkspaceEditorSplitController::PaneTabs::isEmpty() const
{
    prune();
    return m_tabs.isEmpty();
}

// Returns a copy, so the caller can change the panes while walking it. The pointers in it are
// plain and hold only as long as the documents do.
QList<MkDocumentPaneController *> WorkspaceEditorSplitController::PaneTabs::controllers() const
{
    prune();
    QList<MkDocumentPaneController *> list;
    list.reserve(m_tabs.size());
    for (const QPointer<MkDocumentPaneController> &tab : m_tabs) {
        list.append(tab.data());
    }
    return list;
}

// Compares by address. A null pane gives -1, because pruning has just removed the cleared
// pointers.
int WorkspaceEditorSplitController::PaneTabs::indexOf(const MkDocumentPaneController *pane) const
{
    prune();
    for (int index = 0; index < int(m_tabs.size()); ++index) {
        if (m_tabs.at(index) == pane) {
            return index;
        }
    }
    return -1;
}

bool WorkspaceEditorSplitController::PaneTabs::contains(const MkDocumentPaneController *pane) const
{
    return indexOf(pane) >= 0;
}

// A tab already in the list is only selected: it keeps its position and `after` is ignored.
void WorkspaceEditorSplitController::PaneTabs::activate(MkDocumentPaneController &pane,
                                                        MkDocumentPaneController *after)
{
    const int existing = indexOf(&pane);
    if (existing >= 0) {
        m_selectedIndex = existing;
        return;
    }
    const int afterIndex = after ? indexOf(after) : -1;
    // With A, B, C and `after` being A, the new tab goes to index 1, giving A, X, B, C. Without
    // `after`, or when it is not in this pane, the tab goes to the end.
    const int insertAt = afterIndex >= 0 ? afterIndex + 1 : int(m_tabs.size());
    m_tabs.insert(insertAt, &pane);
    m_selectedIndex = insertAt;
}

bool WorkspaceEditorSplitController::PaneTabs::remove(const MkDocumentPaneController &pane)
{
    const int index = indexOf(&pane);
    if (index < 0) {
        return false;
    }
    m_tabs.removeAt(index);
    // One branch at most lowers the index. With A, B, C and C selected, removing A leaves two
    // tabs, so the clamp alone turns 2 into 1, which is C again; a second decrement would select
    // B.
    if (m_selectedIndex >= int(m_tabs.size())) {
        m_selectedIndex = std::max(0, int(m_tabs.size()) - 1);
    } else if (index < m_selectedIndex) {
        --m_selectedIndex;
    }
    return true;
}

MkDocumentPaneController *
WorkspaceEditorSplitController::PaneTabs::firstControllerExcept(
    const MkDocumentPaneController *pane) const
{
    prune();
    for (const QPointer<MkDocumentPaneController> &tab : m_tabs) {
        if (tab != pane) {
            return tab.data();
        }
    }
    return nullptr;
}

// Appends without changing the selection; nulls and tabs already present are skipped, so a
// document is not listed twice.
void WorkspaceEditorSplitController::PaneTabs::addAll(const QList<MkDocumentPaneController *> &panes)
{
    for (MkDocumentPaneController *pane : panes) {
        if (pane && !contains(pane)) {
            m_tabs.append(pane);
        }
    }
    m_selectedIndex = std::clamp(m_selectedIndex, 0, std::max(0, int(m_tabs.size()) - 1));
}

void WorkspaceEditorSplitController::PaneTabs::clear()
{
    m_tabs.clear();
    m_selectedIndex = 0;
}

// ---- controller ----

WorkspaceEditorSplitController::WorkspaceEditorSplitController(
    MkDocumentsController &documentsController, MountedTest isMounted,
    OpenInActivePane openInActivePane, QObject *parent)
    : QObject(parent),
      m_documentsController(documentsController),
      m_isMounted(std::move(isMounted)),
      m_openInActivePane(std::move(openInActivePane))
{
    m_primary.activate(m_documentsController.activeController());
}

WorkspaceEditorSplitController::~WorkspaceEditorSplitController()
{
    dispose();
}

// Derived on each call, so the split can end without a signal when the last secondary document
// dies. m_activePane may then still be 1, which is why readers test both.
bool WorkspaceEditorSplitController::isSplit() const
{
    return !m_secondary.isEmpty();
}

MkDocumentPaneController *WorkspaceEditorSplitController::primaryController() const
{
    if (MkDocumentPaneController *active = m_primary.activeController()) {
        return active;
    }
    // With no tab in the primary pane the active document stands in; null is returned only once
    // the documents controller is disposed.
    return m_documentsController.isDisposed() ? nullptr : &m_documentsController.activeController();
}

MkDocumentPaneController *WorkspaceEditorSplitController::secondaryController() const
{
    return m_secondary.activeController();
}

MkDocumentPaneController *WorkspaceEditorSplitController::activeController() const
{
    if (m_activePane == 1 && isSplit()) {
        return m_secondary.activeController();
    }
    return primaryController();
}

QList<MkDocumentPaneController *> WorkspaceEditorSplitController::paneControllers(int index) const
{
    return index == 1 ? m_secondary.controllers() : m_primary.controllers();
}

void WorkspaceEditorSplitController::showDocumentInActivePane(MkDocumentPaneController &pane)
{
    moveControllerToPane(pane, m_activePane == 1 && isSplit() ? 1 : 0);
}

void WorkspaceEditorSplitController::showDocumentInPane(MkDocumentPaneController &pane, int index,
                                                        MkDocumentPaneController *after)
{
    moveControllerToPane(pane, index, after);
}

// Removing from the other pane before activating keeps a document in one pane at most. The repair
// runs while m_activePane still has its old value, which it uses to choose a tab.
void WorkspaceEditorSplitController::moveControllerToPane(MkDocumentPaneController &pane,
                                                          int index,
                                                          MkDocumentPaneController *after)
{
    const int target = index == 1 ? 1 : 0;
    tabsOf(1 - target).remove(pane);
    tabsOf(target).activate(pane, after);
    repairPaneMembershipAfterRemoval(&pane);
    // With A as the only tab and no split, moving A to pane 1 empties the primary pane, the repair
    // takes A back, and pane 0 stays active.
    m_activePane = target == 1 && m_secondary.isEmpty() ? 0 : target;
    switchToActiveController();
    notifyListeners();
}

// Keeps the primary pane filled while there is a document to put in it: first from the secondary
// pane, then from the other open documents. Callers switch and notify afterwards.
void WorkspaceEditorSplitController::repairPaneMembershipAfterRemoval(
    const MkDocumentPaneController *removed)
{
    if (m_primary.isEmpty() && !m_secondary.isEmpty()) {
        MkDocumentPaneController *taken = m_secondary.activeController();
        if (m_activePane == 1) {
            // Keep the tab the user works in where it is.
            if (MkDocumentPaneController *other = m_secondary.firstControllerExcept(taken)) {
                taken = other;
            }
        }
        m_primary.activate(*taken);
        m_secondary.remove(*taken);
    }
    // Both panes are empty here. The document just moved or removed is passed over, and if no
    // other is open the primary pane stays empty.
    if (m_primary.isEmpty() && !m_documentsController.isDisposed()) {
        for (MkDocumentPaneController *candidate : m_documentsController.controllers()) {
            if (candidate != removed) {
                m_primary.activate(*candidate);
                break;
            }
        }
    }
    if (m_secondary.isEmpty() && m_activePane == 1) {
        m_activePane = 0;
    }
}

void WorkspaceEditorSplitController::setActivePane(int index)
{
    if (index == 1 && !isSplit()) {
        return;
    }
    activatePane(index);
}

void WorkspaceEditorSplitController::activatePrimaryPane()
{
    activatePane(0);
}

void WorkspaceEditorSplitController::activatePane(int index)
{
    const int pane = index == 1 && isSplit() ? 1 : 0;
    if (pane == m_activePane) {
        // The pane is unchanged, but the documents controller may have been switched to another
        // document meanwhile, so it is set again; listeners have nothing new to hear.
        switchToActiveController();
        return;
    }
    m_activePane = pane;
    switchToActiveController();
    notifyListeners();
}

QCoro::Task<void> WorkspaceEditorSplitController::toggleSplit()
{
    if (isSplit()) {
        // The secondary tabs join behind the primary ones and the primary selection stays: A, B
        // with B selected plus C gives A, B, C with B selected. They must be copied before the
        // clear.
        m_primary.addAll(m_secondary.controllers());
        m_secondary.clear();
        m_activePane = 0;
        switchToActiveController();
        notifyListeners();
        co_return;
    }
    if (m_documentsController.isDisposed()) {
        co_return;
    }
    m_primary.activate(m_documentsController.activeController());
    MkDocumentPaneController *primary = primaryController();
    // The primary's selected tab stays where it is, so the other side gets another primary tab,
    // else another open document, else a target requested from the documents controller.
    MkDocumentPaneController *picked = m_primary.firstControllerExcept(primary);
    if (!picked) {
        for (MkDocumentPaneController *candidate : m_documentsController.controllers()) {
            if (candidate != primary) {
                picked = candidate;
                break;
            }
        }
    }
    if (!picked) {
        picked = &m_documentsController.openTargetController(true);
    }
    moveControllerToPane(*picked, 1);
}

void WorkspaceEditorSplitController::selectNextTab()
{
    selectRelativeTab(1);
}

void WorkspaceEditorSplitController::selectPreviousTab()
{
    selectRelativeTab(-1);
}

void WorkspaceEditorSplitController::selectRelativeTab(int step)
{
    PaneTabs &tabs = tabsOf(m_activePane == 1 && isSplit() ? 1 : 0);
    MkDocumentPaneController *current = tabs.activeController();
    if (!current) {
        return;
    }
    const int count = int(tabs.controllers().size());
    if (count > 1) {
        // In C++ the remainder keeps the sign, so count is added before the second one. With three
        // tabs, stepping back from 0 gives -1, then 2; stepping on from 2 gives 0.
        const int index = ((tabs.indexOf(current) + step) % count + count) % count;
        tabs.select(index);
        switchToActiveController();
        notifyListeners();
    }
    if (MkDocumentPaneController *shown = tabs.activeController()) {
        shown->requestFocus();
    }
}

void WorkspaceEditorSplitController::removeDocumentReference(MkDocumentPaneController &pane)
{
    if (!m_documentsController.isDisposed() && m_documentsController.controllers().contains(&pane)) {
        // The last document stays open, emptied, so only the panes are reset around it.
        resetToActiveDocument();
        return;
    }
    // Read before the removal, after which the selection may already be a neighbour.
    MkDocumentPaneController *wasActive = activeController();
    m_primary.remove(pane);
    m_secondary.remove(pane);
    repairPaneMembershipAfterRemoval(&pane);
    // The switch is skipped only when the secondary pane is active, still has tabs and was showing
    // a different document; its selection has not moved then.
    if (wasActive == &pane || m_activePane == 0 || !isSplit()) {
        switchToActiveController();
    }
    notifyListeners();
}

// The active document ends up as the only tab of the primary pane. Other open documents stay open
// but leave both lists.
void WorkspaceEditorSplitController::resetToActiveDocument()
{
    m_primary.clear();
    m_secondary.clear();
    if (!m_documentsController.isDisposed()) {
        m_primary.activate(m_documentsController.activeController());
    }
    m_activePane = 0;
    m_splitFraction = 0.5;
    m_isResizingSplit = false;
    switchToActiveController();
    notifyListeners();
}

QCoro::Task<void> WorkspaceEditorSplitController::openFileInSplitView(QString path)
{
    if ((m_isMounted && !m_isMounted()) || m_documentsController.isDisposed()) {
        co_return;
    }
    // A file that is already open has its tab moved across instead of being opened twice.
    MkDocumentPaneController *existing = m_documentsController.controllerForPath(path);
    MkDocumentPaneController &target =
        existing ? *existing : m_documentsController.openTargetController(true);
    // The panes change before the open is awaited, so a second request meanwhile finds the
    // target already in the secondary pane.
    moveControllerToPane(target, 1);
    if (existing) {
        existing->requestFocus();
        co_return;
    }
    // The callback gets only the path: the move above made the target the active document, so that
    // is where it opens.
    if (m_openInActivePane) {
        co_await m_openInActivePane(path);
    }
}

void WorkspaceEditorSplitController::resizeSplitBy(double delta, double extent)
{
    // Written as a negation so that NaN is refused along with zero and negative extents, before
    // the division.
    if (!(extent > 0)) {
        return;
    }
    // Delta and extent share a unit: 80 over 800 adds 0.1, so 0.5 becomes 0.6 if the limits allow
    // it.
    m_splitFraction =
        std::clamp(m_splitFraction + delta / extent, kMinimumSplitFraction, kMaximumSplitFraction);
    notifyListeners();
}

void WorkspaceEditorSplitController::setIsResizingSplit(bool resizing)
{
    if (m_isResizingSplit == resizing) {
        return;
    }
    m_isResizingSplit = resizing;
    notifyListeners();
}

// Passes the panes' choice on to the documents controller, so it must run after the lists and
// m_activePane are settled.
void WorkspaceEditorSplitController::switchToActiveController()
{
    if (m_documentsController.isDisposed()) {
        return;
    }
    if (MkDocumentPaneController *active = activeController()) {
        m_documentsController.switchToController(*active);
    }
}

void WorkspaceEditorSplitController::notifyListeners()
{
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

// Can be called more than once, as the destructor calls it too. The flag is set first, so
// notifyListeners emits nothing from then on, and clearing the lists drops references without
// closing documents.
void WorkspaceEditorSplitController::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_primary.clear();
    m_secondary.clear();
    disconnect(this, &WorkspaceEditorSplitController::changed, nullptr, nullptr);
}
