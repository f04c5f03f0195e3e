/*
 * Drives find and replace for one editor: it creates the search bar on first need, keeps whether
 * search is open and whether the replace row shows, and turns the bar's clicks and keys into calls
 * on the document view. The view is not stored but asked for through a callback at each step, so
 * an operation acts on the current one or skips its view work when there is none. Open, close and
 * replace-row changes set their flags first and then report through onChanged, so the listener
 * reads the new state.
 */
#include "editor/mk_editor/view/widget/document/mk_document_search_controller.h"

#include "editor/mk_editor/view/event/mk_editor_key_event.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"
#include "key_commands/mk_key_event_normalizer.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>

namespace {

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

MkDocumentSearchController::MkDocumentSearchController(Callbacks callbacks, QWidget *host)
    : m_callbacks(std::move(callbacks)), m_host(host)
{
}

MkDocumentSearchController::~MkDocumentSearchController()
{
    dispose();
}

// Null once disposed or when the host reports itself unmounted; a missing isMounted callback
// counts as mounted. Callers must check the result each time.
MkDocumentView *MkDocumentSearchController::currentView() const
{
    if (m_disposed || (m_callbacks.isMounted && !m_callbacks.isMounted())) {
        return nullptr;
    }
    return m_callbacks.view ? m_callbacks.view() : nullptr;
}

void MkDocumentSearchController::changed()
{
    if (m_callbacks.onChanged) {
        m_callbacks.onChanged();
    }
}

// Creates the bar hidden, and on every call hands it the current view and replace state. The
// explicit refresh() is needed because setView() skips its own when the view is unchanged.
MkDocumentSearchBar &MkDocumentSearchController::buildBar()
{
    if (!m_bar) {
        MkDocumentSearchBar::Callbacks callbacks;
        callbacks.onKeyEvent = [this](QKeyEvent &event) { return handleKeyEvent(event); };
        callbacks.onShowReplace = [this] { showReplace(); };
        callbacks.onClose = [this] { close(); };
        callbacks.onReplace = [this] { replaceActive(); };
        callbacks.onReplaceAll = [this] { replaceAll(); };
        m_bar = new MkDocumentSearchBar(std::move(callbacks), m_host);
        m_bar->hide();
    }
    m_bar->setView(currentView());
    m_bar->setShowReplace(m_isReplaceVisible);
    m_bar->refresh();
    return *m_bar;
}

QLineEdit &MkDocumentSearchController::searchField()
{
    return buildBar().searchField();
}

QLineEdit &MkDocumentSearchController::replaceField()
{
    return buildBar().replaceField();
}

void MkDocumentSearchController::openSearch()
{
    if (m_disposed) {
        return;
    }
    // The bar must exist before seedFromSelection(), which uses m_bar unchecked.
    buildBar();
    seedFromSelection();
    m_isOpen = true;
    changed();
    focusSearchAfterFrame();
}

void MkDocumentSearchController::openReplace()
{
    if (m_disposed) {
        return;
    }
    // Set before openSearch() so that its buildBar() call already shows the replace row.
    m_isReplaceVisible = true;
    openSearch();
}

// A query of nothing but whitespace is ignored, though any other is searched untrimmed. Unlike
// openSearch(), this leaves the keyboard focus where it is.
void MkDocumentSearchController::showMatches(const QString &query, const QString &fromTopBlockId)
{
    if (m_disposed || query.trimmed().isEmpty()) {
        return;
    }
    buildBar();
    m_bar->searchField().setText(query);
    if (MkDocumentView *view = currentView()) {
        if (fromTopBlockId.isEmpty()) {
            view->updateSearchQuery(query);
        } else {
            view->updateSearchQueryFromTopBlock(query, fromTopBlockId);
        }
    }
    m_isOpen = true;
    changed();
}

// With nothing selected, the field and the query keep what they had. setText() does not emit the
// field's edit signal, so the query is passed to the view explicitly.
void MkDocumentSearchController::seedFromSelection()
{
    MkDocumentView *view = currentView();
    if (!view) {
        return;
    }
    const std::optional<QString> selected = view->selectedSearchText();
    if (!selected || selected->isEmpty()) {
        return;
    }
    m_bar->searchField().setText(*selected);
    view->updateSearchQuery(*selected);
}

void MkDocumentSearchController::focusSearchAfterFrame()
{
    // The bar is placed and shown by the editor's rebuild; the focus waits for the loop's next
    // turn so it lands on a visible field.
    QMetaObject::invokeMethod(
        m_bar,
        [this] {
            // Search may have been closed or the controller disposed before the queued call runs,
            // so everything is checked again. With the bar as context object, Qt drops the call if
            // the bar is deleted first.
            if (m_disposed || !m_bar || !m_isOpen
                || (m_callbacks.isMounted && !m_callbacks.isMounted())) {
                return;
            }
            m_bar->searchField().setFocus(Qt::OtherFocusReason);
            m_bar->searchField().selectAll();
        },
        Qt::QueuedConnection);
}

// Clearing the fields does not start a new search, since the bar reacts only to user edits. Focus
// returns to the document last, after the listener has seen the closed state.
void MkDocumentSearchController::close()
{
    if (m_disposed) {
        return;
    }
    MkDocumentView *view = currentView();
    if (view) {
        view->clearSearch();
    }
    if (m_bar) {
        m_bar->searchField().clear();
        m_bar->replaceField().clear();
    }
    m_isOpen = false;
    m_isReplaceVisible = false;
    changed();
    if (view) {
        view->focusNode().requestFocus();
    }
}

void MkDocumentSearchController::showReplace()
{
    m_isReplaceVisible = true;
    changed();
    if (m_bar) {
        // The row has to be visible before its field can take the focus.
        m_bar->setShowReplace(true);
        m_bar->replaceField().setFocus(Qt::OtherFocusReason);
    }
}

// The bar is refreshed because the match count may have changed, and focus moves to the find
// field, where Enter steps through the matches.
void MkDocumentSearchController::replaceActive()
{
    if (MkDocumentView *view = currentView(); view && m_bar) {
        view->replaceActiveSearchMatch(m_bar->replaceField().text());
    }
    if (m_bar) {
        m_bar->refresh();
        m_bar->searchField().setFocus(Qt::OtherFocusReason);
    }
}

void MkDocumentSearchController::replaceAll()
{
    if (MkDocumentView *view = currentView(); view && m_bar) {
        view->replaceAllSearchMatches(m_bar->replaceField().text());
    }
    if (m_bar) {
        m_bar->refresh();
        m_bar->searchField().setFocus(Qt::OtherFocusReason);
    }
}

bool MkDocumentSearchController::handleKeyEvent(QKeyEvent &event)
{
    MkDocumentView *view = currentView();
    if (!view || !m_bar) {
        return false;
    }
    const std::optional<MkEditorKeyEvent> key = MkEditorKeyEvent::fromQKeyEvent(event);
    if (!key) {
        return false;
    }
    const int logicalKey = key->logicalKey();
    if (event.type() == QEvent::ShortcutOverride) {
        // Read from the event: the normaliser would record the override as the press after it.
        const MkKeyEventModifiers modifiers = MkKeyEventModifiers::fromQt(event.modifiers());
        // Claims the same keys that are handled as presses below, so that they arrive here and not
        // at a shortcut; the two sets must be kept in step.
        return logicalKey == Qt::Key_Escape || isEnterKey(logicalKey)
            || (logicalKey == Qt::Key_H && modifiers.control);
    }
    // Asked for every event, releases too: the normaliser follows the modifier keys.
    MkKeyEventNormalizer *normalizer = view->keyEventNormalizer();
    const MkKeyEventModifiers modifiers = normalizer
        ? normalizer->modifiersFor(key->key)
        : MkKeyEventModifiers::fromQt(event.modifiers());
    if (!key->isDown()) {
        return false;
    }
    if (logicalKey == Qt::Key_Escape) {
        close();
        return true;
    }
    if (isEnterKey(logicalKey)) {
        // Ctrl+Enter replaces the active match and Ctrl+Shift+Enter all of them, but only from the
        // replace field. Any other Enter steps through the matches, backwards with Shift.
        if (m_bar->replaceField().hasFocus() && modifiers.control) {
            if (modifiers.shift) {
                replaceAll();
            } else {
                replaceActive();
            }
        } else {
            view->activateNextSearchMatch(modifiers.shift);
            m_bar->refresh();
        }
        return true;
    }
    if (logicalKey == Qt::Key_H && modifiers.control) {
        showReplace();
        return true;
    }
    return false;
}

// Tests the bar's full rectangle, its rounded corners included but not its shadow; a hidden bar
// contains no point.
bool MkDocumentSearchController::containsGlobalPosition(QPointF globalPoint) const
{
    if (!m_bar || !m_bar->isVisible()) {
        return false;
    }
    return m_bar->rect().contains(m_bar->mapFromGlobal(globalPoint).toPoint());
}

void MkDocumentSearchController::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before the bar is deleted, so that callbacks arriving during the deletion find no view.
    // The destructor calls this too, and a second call returns early.
    m_disposed = true;
    m_isOpen = false;
    delete m_bar.data();
}
