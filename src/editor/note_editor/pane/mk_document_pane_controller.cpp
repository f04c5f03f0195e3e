/*
 * Keeps one editor pane and the document behind it in step. The adapter holds the editor, the
 * monitor holds the document's backing and its state on disk, and opening, reloading and closing
 * pass through load, which hands the text to the adapter and takes the resulting revision as the
 * saved one. Signals from both sides come back to onEditorChanged and onOpenFileStateChanged,
 * which tell the listeners and, if the pane is clean and responsive, take over a version changed
 * on disk. Waits can outlast the pane, so coroutines that go on to use members hold a QPointer and
 * then test m_disposed. After dispose the editor is no longer handed out and no change is
 * signalled.
 */
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include "config/mk_app_config.h"
#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_cross_block_markdown.h"
#include "editor/mk_editor/view_model/helpers/mk_selected_text.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/note_editor/mk_editor_adapter.h"
#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/mk_note_editor_backend.h"
#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/outline/mk_txt_outline.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_log_catch.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QFileInfo>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace {

const QString kPaneLogArea = QStringLiteral("app");
const QString kUntitled = QStringLiteral("Untitled");
// A remembered offset this close to the current one is not worth a jump.
constexpr double kScrollRestoreTolerance = 0.5;

// The first occurrence of a symbol is kept and the order stays: *, _, * becomes *, _.
QStringList withoutRepeats(const QStringList &symbols)
{
    QStringList unique;
    for (const QString &symbol : symbols) {
        if (!unique.contains(symbol)) {
            unique.append(symbol);
        }
    }
    return unique;
}

QSet<QString> symbolSet(const QStringList &symbols)
{
    return {symbols.begin(), symbols.end()};
}

// Null means that there is no editor or that its document is not a raw one; callers use the result
// as the test for raw documents.
MkRawDocumentProcessor *rawProcessorOf(const MkDocumentEditor *editor)
{
    if (!editor) {
        return nullptr;
    }
    return dynamic_cast<MkRawDocumentProcessor *>(editor->document().processor().get());
}


} // namespace

QList<MkOutlineRule> MkDocumentPaneController::defaultRawOutlineRules()
{
    return MkTxtOutline::defaultRules();
}

MkDocumentPaneController::MkDocumentPaneController(
    MkEditorServices &services, std::optional<QList<MkOutlineRule>> rawOutlineRules,
    const MkTimerFactory &timers, const MkSafeFileOperations &safeFiles, QObject *parent)
    : QObject(parent),
      m_editorServices(services),
      m_safeFiles(safeFiles),
      m_openFileMonitor(std::make_unique<MkOpenFileMonitor>(timers)),
      m_openToken(std::make_shared<const MkDocumentOpenToken>()),
      m_docType(MkDocTypes::markdown()),
      m_autoPairMarkdownSyntaxSymbols(withoutRepeats(MkAppConfig::defaultAutoPairSymbols())),
      m_lookupUrlTemplate(MkAppConfig::defaultLookupUrlTemplate()),
      m_onlineSearchUrlTemplate(MkAppConfig::defaultOnlineSearchUrlTemplate()),
      m_rawOutlineRules(rawOutlineRules ? *std::move(rawOutlineRules) : defaultRawOutlineRules())
{
    m_editorAdapter = createNoteEditorAdapter(services);
    installAdapterHandlers();
    connect(m_editorAdapter.get(), &NoteEditorAdapter::changed, this,
            &MkDocumentPaneController::onEditorChanged);
    connect(m_openFileMonitor.get(), &MkOpenFileMonitor::changed, this,
            &MkDocumentPaneController::onOpenFileStateChanged);
}

MkDocumentPaneController::~MkDocumentPaneController()
{
    // Disposing first cuts the connections to the adapter and the monitor before any member is
    // destroyed, so neither can signal into a half-destroyed pane.
    dispose();
}

// Silent once disposed, so callers need no test of their own before notifying.
void MkDocumentPaneController::notifyListeners()
{
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

// Mode requests coming from the editor go through setInteractionMode, so the pane's mode and the
// adapter's change together. The handlers capture this pane, and dispose takes the two mode
// handlers out again.
void MkDocumentPaneController::installAdapterHandlers()
{
    m_editorAdapter->setEditModeRequestHandler(
        [this] { setInteractionMode(NoteInteractionMode::edit); });
    m_editorAdapter->setViewModeRequestHandler(
        [this] { setInteractionMode(NoteInteractionMode::view); });
    m_editorAdapter->setSaveMediaRequestHandler(
        [this](MkInlineImageNodeViewModel &viewModel) { onSaveMediaRequest(viewModel); });
    refreshMoveEmbeddedMediaHandler();
    m_editorAdapter->setDocActionResolver(
        [this](MkDocActionId id, const std::optional<DocumentPosition> &position) {
            return resolveDocAction(id, position);
        });
}

// Has to be called after every change of m_filePath, as the opening and closing methods do;
// otherwise the adapter would keep a handler for a file that is gone, or lack one for a file just
// opened.
void MkDocumentPaneController::refreshMoveEmbeddedMediaHandler()
{
    // Moving a medium out of the note needs a folder beside the note's file.
    if (m_filePath) {
        m_editorAdapter->setMoveEmbeddedMediaRequestHandler(
            [this](MkInlineImageNodeViewModel &viewModel) {
                onMoveEmbeddedMediaRequest(viewModel);
            });
    } else {
        m_editorAdapter->setMoveEmbeddedMediaRequestHandler({});
    }
}

// ---- settings ----

void MkDocumentPaneController::setSpellCheckEnabled(bool enabled, bool notify)
{
    // An unchanged value reaches neither the adapter nor the listeners. With `notify` false the
    // adapter still gets a new value, and telling the listeners is left to the caller.
    if (m_spellCheckEnabled == enabled) {
        return;
    }
    m_spellCheckEnabled = enabled;
    m_editorAdapter->setSpellCheckEnabled(enabled);
    if (notify) {
        notifyListeners();
    }
}

void MkDocumentPaneController::setAutoPairMarkdownSyntaxEnabled(bool enabled, bool notify)
{
    if (m_autoPairMarkdownSyntaxEnabled == enabled) {
        return;
    }
    m_autoPairMarkdownSyntaxEnabled = enabled;
    m_editorAdapter->setAutoPairMarkdownSyntaxEnabled(enabled);
    if (notify) {
        notifyListeners();
    }
}

void MkDocumentPaneController::setAutoPairMarkdownSyntaxSymbols(const QStringList &symbols,
                                                                bool notify)
{
    const QStringList unique = withoutRepeats(symbols);
    // Compared as sets, so a new order or a repeat is no change: with *, _ in force, the list _,
    // *, _ returns here and the stored order stays as it was.
    if (symbolSet(unique) == symbolSet(m_autoPairMarkdownSyntaxSymbols)) {
        return;
    }
    m_autoPairMarkdownSyntaxSymbols = unique;
    m_editorAdapter->setAutoPairMarkdownSyntaxSymbols(symbolSet(unique));
    if (notify) {
        notifyListeners();
    }
}

void MkDocumentPaneController::setAutoCorrectTypingEnabled(bool enabled, bool notify)
{
    if (m_autoCorrectTypingEnabled == enabled) {
        return;
    }
    m_autoCorrectTypingEnabled = enabled;
    m_editorAdapter->setAutoCorrectTypingEnabled(enabled);
    if (notify) {
        notifyListeners();
    }
}

void MkDocumentPaneController::setContextMenuPreferences(
    const MkContextMenuPreferences &preferences)
{
    if (m_contextMenuPreferences == preferences) {
        return;
    }
    m_contextMenuPreferences = preferences;
    // The adapter is told but notifyListeners is not called; the two URL template setters below do
    // the same.
    m_editorAdapter->setContextMenuPreferences(preferences);
}

void MkDocumentPaneController::setLookupUrlTemplate(const QString &urlTemplate)
{
    // The default is put in before the comparison, so what is compared and stored is the template
    // in force, not the argument as given.
    const QString value =
        MkEditorAdapter::urlTemplateOrDefault(urlTemplate, MkAppConfig::defaultLookupUrlTemplate());
    if (m_lookupUrlTemplate == value) {
        return;
    }
    m_lookupUrlTemplate = value;
    m_editorAdapter->setLookupUrlTemplate(value);
}

void MkDocumentPaneController::setOnlineSearchUrlTemplate(const QString &urlTemplate)
{
    const QString value =
        MkEditorAdapter::urlTemplateOrDefault(urlTemplate,
                                              MkAppConfig::defaultOnlineSearchUrlTemplate());
    if (m_onlineSearchUrlTemplate == value) {
        return;
    }
    m_onlineSearchUrlTemplate = value;
    m_editorAdapter->setOnlineSearchUrlTemplate(value);
}

void MkDocumentPaneController::setKeymap(MkResolvedKeymap keymap)
{
    m_editorAdapter->setKeymap(std::move(keymap));
}

void MkDocumentPaneController::setKeyCommandPendingHandler(
    std::function<void(const QString &)> handler)
{
    m_editorAdapter->setKeyCommandPendingHandler(std::move(handler));
}

void MkDocumentPaneController::setWorkspaceKeyCommandHandler(
    std::function<bool(const QString &)> handler)
{
    m_editorAdapter->setWorkspaceKeyCommandHandler(std::move(handler));
}

void MkDocumentPaneController::setViewImageRequestHandler(MkMediaRequestHandler handler)
{
    m_editorAdapter->setViewImageRequestHandler(std::move(handler));
}

void MkDocumentPaneController::setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener)
{
    m_editorAdapter->setAsyncMarkdownLinkOpener(std::move(opener));
}

void MkDocumentPaneController::setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver)
{
    // Copied before the move in the next line, which leaves the parameter without a usable value.
    m_asyncResourcePathResolver = resolver;
    m_editorAdapter->setAsyncResourcePathResolver(std::move(resolver));
}

void MkDocumentPaneController::setRawOutlineRules(const QList<MkOutlineRule> &rules)
{
    // Kept even when no raw document is open, because createProcessor applies the stored rules to
    // the next raw document loaded.
    m_rawOutlineRules = rules;
    MkDocumentEditor *current = editor();
    if (MkRawDocumentProcessor *raw = rawProcessorOf(current)) {
        m_outlineRuleError = raw->txtOutline().replaceRules(m_rawOutlineRules);
        // The view is rebuilt only when replaceRules reported no error; otherwise the error is
        // kept and the view stays as it is.
        if (!m_outlineRuleError) {
            current->documentView().refreshDocumentViewModel();
            // The outline changed without an edit, so the adapter's signal is sent by hand for
            // those who listen to the adapter rather than to the pane.
            Q_EMIT m_editorAdapter->changed();
        }
    } else {
        // An error from an earlier raw document says nothing about the present one.
        m_outlineRuleError.reset();
    }
    notifyListeners();
}

// ---- interaction mode ----

void MkDocumentPaneController::setInteractionMode(NoteInteractionMode mode, bool notify)
{
    // Both modes are compared, so a call with the pane's own mode still goes through when the
    // adapter has come to differ from it.
    if (m_interactionMode == mode && m_editorAdapter->interactionMode() == mode) {
        return;
    }
    m_interactionMode = mode;
    applyInteractionModeProjection(mode);
    if (notify) {
        notifyListeners();
    }
}

// While the flag is up, onEditorChanged does not pass the adapter's signal on. setInteractionMode
// can thus notify once by itself, or not at all when told so. The destructor lowers the flag even
// if the adapter throws.
void MkDocumentPaneController::applyInteractionModeProjection(NoteInteractionMode mode)
{
    struct Projecting
    {
        bool &flag;
        explicit Projecting(bool &f) : flag(f) { flag = true; }
        ~Projecting() { flag = false; }
    } projecting(m_projectingInteractionMode);
    // The adapter makes the editor editable exactly in edit mode and notifies.
    m_editorAdapter->setInteractionMode(mode);
}

void MkDocumentPaneController::toggleInteractionMode()
{
    // Decided before the mode changes. Focus is asked for afterwards, when the editor already
    // accepts input.
    const bool entersEdit = m_interactionMode == NoteInteractionMode::view;
    setInteractionMode(entersEdit ? NoteInteractionMode::edit : NoteInteractionMode::view);
    if (entersEdit) {
        requestFocus();
    }
}

bool MkDocumentPaneController::isEditing() const
{
    // A suspended or reconciling pane does not count as editing, although it keeps its edit mode
    // for later.
    return m_lifecycleState == MkDocumentPaneLifecycleState::responsive
        && m_interactionMode == NoteInteractionMode::edit;
}

// ---- editing and queries ----

MkDocumentEditor *MkDocumentPaneController::editor() const
{
    // Null after dispose. The methods built on this test for null, so late commands do nothing and
    // late queries give their empty value.
    return m_disposed ? nullptr : m_editorAdapter->editor();
}

MkDocumentView *MkDocumentPaneController::documentView() const
{
    MkDocumentEditor *current = editor();
    return current ? &current->documentView() : nullptr;
}

void MkDocumentPaneController::executeCommand(const MkViewCommand &command)
{
    if (MkDocumentEditor *current = editor()) {
        current->execute(command);
    }
}

bool MkDocumentPaneController::undo()
{
    MkDocumentEditor *current = editor();
    return current && current->undo();
}

bool MkDocumentPaneController::redo()
{
    MkDocumentEditor *current = editor();
    return current && current->redo();
}

bool MkDocumentPaneController::canUndo() const
{
    MkDocumentEditor *current = editor();
    return current && current->canUndo();
}

bool MkDocumentPaneController::canRedo() const
{
    MkDocumentEditor *current = editor();
    return current && current->canRedo();
}

bool MkDocumentPaneController::hasSelection() const
{
    MkDocumentEditor *current = editor();
    if (!current) {
        return false;
    }
    const auto &selection = current->documentViewModel().rootNodeViewModel().selection();
    // A bare caret is a collapsed selection and does not count.
    return selection && !selection->isCollapsed();
}

bool MkDocumentPaneController::cancelSelection()
{
    MkDocumentEditor *current = editor();
    return current && current->cancelSelection();
}

std::optional<QString> MkDocumentPaneController::selectedSource() const
{
    const MkDocumentView *view = documentView();
    if (!view) {
        return std::nullopt;
    }
    // The Markdown of a selection that spans blocks is tried first and wins; selected text is the
    // fallback, and nullopt means that neither gave anything.
    if (std::optional<QString> markdown = selectedCrossBlockMarkdown(*view)) {
        return markdown;
    }
    if (const std::optional<SelectedText> text = selectedText(*view)) {
        return text->text();
    }
    return std::nullopt;
}

std::optional<DocumentPosition> MkDocumentPaneController::captureCaretAnchor() const
{
    MkDocumentEditor *current = editor();
    if (!current) {
        return std::nullopt;
    }
    return current->documentViewModel().rootNodeViewModel().caretPosition();
}

std::optional<QRectF>
MkDocumentPaneController::anchorRectFor(const std::optional<DocumentPosition> &position) const
{
    if (m_disposed) {
        return std::nullopt;
    }
    if (position) {
        if (const MkDocumentView *view = documentView()) {
            // A position can lack a rectangle in the present view. In that case, as with no
            // position or no view, the rectangle of the current caret is used.
            if (std::optional<QRectF> rect = view->getCaretRect(*position)) {
                return rect;
            }
        }
    }
    return m_editorAdapter->caretAnchorRect();
}

int MkDocumentPaneController::contentRevision() const
{
    MkDocumentEditor *current = editor();
    // Zero without an editor. load stores this value as the saved revision, and the autosave
    // controller compares successive values to tell edits from other changes.
    return current ? current->revision() : 0;
}

std::optional<int> MkDocumentPaneController::currentCaretLineNumber() const
{
    return m_disposed ? std::nullopt : m_editorAdapter->currentCaretLineNumber();
}

std::optional<MkSourceSelectionBookmark>
MkDocumentPaneController::captureSourceSelectionBookmark() const
{
    return m_disposed ? std::nullopt : m_editorAdapter->captureSourceSelectionBookmark();
}

bool MkDocumentPaneController::restoreSourceSelectionBookmark(
    const MkSourceSelectionBookmark &bookmark)
{
    return !m_disposed && m_editorAdapter->restoreSourceSelectionBookmark(bookmark);
}

std::shared_ptr<MkDocActionHandle>
MkDocumentPaneController::resolveDocAction(MkDocActionId id,
                                           const std::optional<DocumentPosition> &position)
{
    // A document type that does not offer the action yields null; otherwise the action is bound to
    // this pane and to the given position.
    const std::optional<MkDocAction> action = m_docType->actions().action(id);
    if (!action) {
        return nullptr;
    }
    return action->bind(*this, position);
}

QString MkDocumentPaneController::exportSource() const
{
    return m_disposed ? QString() : m_editorAdapter->exportSource();
}

std::optional<QList<MkOutlineRule>> MkDocumentPaneController::outlineRules() const
{
    if (const MkRawDocumentProcessor *raw = rawProcessorOf(editor())) {
        return raw->txtOutline().rules();
    }
    // No value says that the document has no outline rules at all, which differs from a raw
    // document whose list is empty.
    return std::nullopt;
}

QList<NoteOutlineItem> MkDocumentPaneController::outlineItems() const
{
    return m_disposed ? QList<NoteOutlineItem>() : m_editorAdapter->outlineItems();
}

MkScrollPosition *MkDocumentPaneController::editorScrollSignal() const
{
    MkDocumentView *view = documentView();
    return view ? &view->scrollController() : nullptr;
}

MkInlineMathMeasurementController *MkDocumentPaneController::inlineMeasurementSignal() const
{
    MkDocumentView *view = documentView();
    return view ? &view->inlineMathMeasurement() : nullptr;
}

bool MkDocumentPaneController::hasPendingInlineMeasurements() const
{
    const MkInlineMathMeasurementController *controller = inlineMeasurementSignal();
    return controller && controller->hasPendingMeasurements();
}

QCoro::Task<MkMermaidRenderResult>
MkDocumentPaneController::renderMermaidForExport(MkBrightness brightness, QString source)
{
    // Uses the shared services and needs no open editor. The source is taken by value, so it lives
    // in the coroutine even if the caller's string is gone before the rendering ends.
    MkMermaidRenderEngine &engine = m_editorServices.mermaidRenderEngine();
    co_return co_await engine.render(brightness, std::move(source));
}

void MkDocumentPaneController::requestFocus()
{
    if (MkDocumentView *view = documentView()) {
        view->focusNode().requestFocus();
    }
}

// ---- document facts ----

bool MkDocumentPaneController::hasOpenedFile() const
{
    // The monitor decides, not m_filePath: a document opened through openSourceDocumentBacking has
    // no local path and still counts as opened.
    return m_openFileMonitor->backing() != nullptr;
}

MkOpenFileState MkDocumentPaneController::openFileState() const
{
    return m_openFileMonitor->state();
}

bool MkDocumentPaneController::canSaveInPlace() const
{
    const std::shared_ptr<MkOpenDocumentBacking> &backing = m_openFileMonitor->backing();
    return backing && backing->canWrite();
}

std::optional<QString> MkDocumentPaneController::openedDocumentDisplayName() const
{
    const std::shared_ptr<MkOpenDocumentBacking> &backing = m_openFileMonitor->backing();
    if (!backing) {
        return std::nullopt;
    }
    return backing->displayName();
}

std::optional<QString> MkDocumentPaneController::openedDocumentIdentity() const
{
    const std::shared_ptr<MkOpenDocumentBacking> &backing = m_openFileMonitor->backing();
    if (!backing) {
        return std::nullopt;
    }
    return backing->identity();
}

std::optional<QString> MkDocumentPaneController::openedDirectory() const
{
    // Only a document opened from a local path has a directory here; for other backings m_filePath
    // is empty.
    if (!m_filePath) {
        return std::nullopt;
    }
    return MkPathRules::host().parent(*m_filePath);
}

void MkDocumentPaneController::setDisplayName(std::optional<QString> name)
{
    if (name == m_displayName) {
        return;
    }
    m_displayName = std::move(name);
    notifyListeners();
}

QString MkDocumentPaneController::title() const
{
    // The display name counts only while a document is open. With the name Plan set for a.md and
    // unsaved edits the title is "Plan *"; without an open document it starts from Untitled again.
    const QString name = m_displayName && openedDocumentDisplayName()
        ? *m_displayName
        : openedDocumentDisplayName().value_or(kUntitled);
    return isDirty() ? name + QStringLiteral(" *") : name;
}

QString MkDocumentPaneController::locationLabel() const
{
    if (m_filePath) {
        return *m_filePath;
    }
    return openedDocumentDisplayName().value_or(kUntitled);
}

QString MkDocumentPaneController::statusLabel() const
{
    // The state on disk comes first and hides the editor's own: a pane with unsaved edits whose
    // file was changed elsewhere reads "Changed on disk", not "Modified". Only the synchronized
    // state goes on to the labels below.
    switch (openFileState()) {
    case MkOpenFileState::unavailable:
        return QStringLiteral("File unavailable");
    case MkOpenFileState::deletedOnDisk:
        return QStringLiteral("Deleted on disk");
    case MkOpenFileState::changedOnDisk:
        return QStringLiteral("Changed on disk");
    case MkOpenFileState::synchronized:
        break;
    }
    if (canSaveInPlace()) {
        return isDirty() ? QStringLiteral("Modified") : QStringLiteral("Saved");
    }
    return isDirty() ? QStringLiteral("Modified · read only") : QStringLiteral("Read only");
}

// ---- scrolling ----

void MkDocumentPaneController::scrollToLineNumber(int line)
{
    // Lines count from zero here, so 0 is accepted and only negative numbers are ignored.
    if (line >= 0 && !m_disposed) {
        m_editorAdapter->scrollToLineNumber(line);
    }
}

void MkDocumentPaneController::scrollToBlockIndex(int index)
{
    if (index >= 0 && !m_disposed) {
        m_editorAdapter->scrollToBlockIndex(index);
    }
}

void MkDocumentPaneController::scrollToHeadingAnchor(const QString &anchor)
{
    if (!m_disposed) {
        m_editorAdapter->scrollToHeadingAnchor(anchor);
    }
}

void MkDocumentPaneController::scrollToNode(const QString &nodeId)
{
    if (MkDocumentView *view = documentView()) {
        view->scrollToNode(nodeId);
    }
}

void MkDocumentPaneController::revealSearchText(const QString &text,
                                                std::optional<int> blockIndex)
{
    // Blank text or a detached adapter leaves an earlier request in place and signals nothing.
    if (m_disposed || text.trimmed().isEmpty() || !m_editorAdapter->isAttached()) {
        return;
    }
    // Turned into a node id at once, so the stored request names the block itself and does not
    // depend on its index when an editor takes it.
    const std::optional<QString> topBlockId =
        blockIndex ? m_editorAdapter->nodeIdForBlockIndex(*blockIndex) : std::nullopt;
    // Kept until an editor takes it: the one that shows a note just opened is often made later.
    m_searchTextReveal = MkSearchTextReveal{text, topBlockId.value_or(QString())};
    Q_EMIT searchTextRevealRequested();
}

std::optional<MkSearchTextReveal> MkDocumentPaneController::takeSearchTextReveal()
{
    // Reading empties the slot, so a request is carried out once even if several editors answer
    // the signal; the later ones get no value.
    return std::exchange(m_searchTextReveal, std::nullopt);
}

void MkDocumentPaneController::scrollEditorPage(double direction)
{
    if (!m_disposed) {
        m_editorAdapter->scrollEditorPage(direction);
    }
}

void MkDocumentPaneController::scrollEditorLine(double steps)
{
    if (!m_disposed) {
        m_editorAdapter->scrollEditorLine(steps);
    }
}

void MkDocumentPaneController::scrollEditorToBoundary(double direction)
{
    if (!m_disposed) {
        m_editorAdapter->scrollEditorToBoundary(direction);
    }
}

bool MkDocumentPaneController::restoreFallbackViewportOffset(double offset)
{
    MkDocumentView *view = documentView();
    return view && view->restoreFallbackViewportOffset(offset);
}

bool MkDocumentPaneController::hasScrollPosition() const
{
    const MkScrollPosition *position = editorScrollSignal();
    return position && position->hasDimensions();
}

void MkDocumentPaneController::rememberScrollOffset()
{
    if (m_disposed) {
        return;
    }
    // Two records are kept. The bookmark is tied to the text and can be found again after a
    // reload, while the pixel offset is the fallback. The bookmark is overwritten even by an empty
    // result, but the offset keeps its last value while the view has no dimensions.
    m_rememberedViewpoint = m_editorAdapter->captureSourceViewpointBookmark();
    if (hasScrollPosition()) {
        m_rememberedScrollOffset = editorScrollSignal()->pixels();
    }
}

void MkDocumentPaneController::restoreRememberedScrollOffset()
{
    // The bookmark comes first; the offset is used only when there is no bookmark or when its
    // attempts run out.
    if (m_rememberedViewpoint) {
        restoreViewpointAfterAttach(*m_rememberedViewpoint);
    } else if (m_rememberedScrollOffset) {
        restoreScrollOffsetAfterAttach(*m_rememberedScrollOffset);
    }
}

void MkDocumentPaneController::restoreViewpointAfterAttach(
    const MkSourceViewpointBookmark &bookmark, int attempts)
{
    // A post-frame callback of its own: the editor's layout of that frame has placed the blocks.
    MkFrameScheduler::instance().addPostFrameCallback(this, [this, bookmark, attempts] {
        if (m_disposed) {
            return;
        }
        if (m_editorAdapter->restoreSourceViewpointBookmark(bookmark)) {
            return;
        }
        // `attempts` includes the present try. Starting with 3, failures at 3 and 2 each ask for
        // another frame, and a failure at 1 ends here with the pixel offset, if one was
        // remembered.
        if (attempts < 2) {
            if (m_rememberedScrollOffset) {
                restoreScrollOffsetAfterAttach(*m_rememberedScrollOffset);
            }
            return;
        }
        restoreViewpointAfterAttach(bookmark, attempts - 1);
    });
}

void MkDocumentPaneController::restoreScrollOffsetAfterAttach(double offset, int attempts)
{
    MkFrameScheduler::instance().addPostFrameCallback(this, [this, offset, attempts] {
        // Fetched again in each frame, because the view may have been replaced or closed since the
        // callback was registered.
        MkDocumentView *view = documentView();
        if (!view) {
            return;
        }
        MkScrollPosition &position = view->scrollController();
        if (position.hasDimensions()) {
            // The remembered offset may lie beyond a text that has become shorter. With 900
            // remembered and a maximum of 600 the target is 600, and a viewport already standing
            // at 600 is left alone.
            const double target =
                std::clamp<double>(offset, position.minScrollExtent(), position.maxScrollExtent());
            // Within half a pixel the viewport already stands where it stood.
            if (std::abs(position.pixels() - target) < kScrollRestoreTolerance) {
                return;
            }
        }
        if (view->restoreFallbackViewportOffset(offset)) {
            return;
        }
        // A view that could not take the offset yet gets another frame until the attempts are used
        // up; after that the viewport stays where it is.
        if (attempts > 1) {
            restoreScrollOffsetAfterAttach(offset, attempts - 1);
        }
    });
}

// ---- loading ----

std::shared_ptr<MkDocumentProcessor>
MkDocumentPaneController::createProcessor(const MkDocType &docType)
{
    std::shared_ptr<MkDocumentProcessor> processor = docType.createProcessor();
    // The stored rules go in before the adapter sees the processor, so the first outline of the
    // document already follows them. An error is recorded just as in setRawOutlineRules, and a
    // document of another type clears it.
    if (auto *raw = dynamic_cast<MkRawDocumentProcessor *>(processor.get())) {
        m_outlineRuleError = raw->txtOutline().replaceRules(m_rawOutlineRules);
    } else {
        m_outlineRuleError.reset();
    }
    return processor;
}

void MkDocumentPaneController::load(const QString &text,
                                    const std::shared_ptr<const MkDocType> &docType,
                                    const LoadOptions &options)
{
    m_preloadedSource = text;
    m_docType = docType;
    NoteEditorLoadOptions loadOptions;
    loadOptions.sourcePath = options.sourcePath;
    loadOptions.initialLineNumber = options.initialLineNumber;
    loadOptions.initialBlockIndex = options.initialBlockIndex;
    loadOptions.realizeInitialViewport = options.realizeInitialViewport;
    // The editable window comes from members, not from the options, so callers must set or clear
    // these fields before they call load. A reload keeps its window this way without passing it
    // again.
    loadOptions.editableSourceStart = m_editableSourceStart;
    loadOptions.editableSourceEnd = m_editableSourceEnd;
    loadOptions.eagerlyRealizeEditableSource = m_eagerlyRealizeEditableSource;
    m_editorAdapter->loadSource(text, createProcessor(*docType), loadOptions);
    // Both lines read the revision after loadSource, when it belongs to the new text. That makes
    // the loaded text the saved state and starts the pane without unsaved changes.
    m_semanticProjection.reset(contentRevision());
    m_savedContentRevision = contentRevision();
}

void MkDocumentPaneController::renewOpenToken()
{
    // A new object gives a new identity: a save attempt that holds the former token can tell that
    // the pane has moved on to another opening.
    m_openToken = std::make_shared<const MkDocumentOpenToken>();
}

QCoro::Task<void> MkDocumentPaneController::openSourceFileAtPath(
    QString path, std::shared_ptr<const MkDocType> docType, std::optional<int> initialLineNumber,
    std::optional<int> initialBlockIndex, std::optional<QString> preloadedSource)
{
    // A path that is missing or names a directory leaves the pane with its present document and
    // sends no signal.
    if (!QFileInfo(path).isFile()) {
        co_return;
    }
    // Read before any member is changed, so an exception from the read leaves the former document
    // in place. Text already read by the caller spares a second read.
    const QString text = preloadedSource ? *preloadedSource : mkReadUtf8FileStrict(path);
    if (m_disposed) {
        co_return;
    }
    // Opening the same path again keeps the given display name; another path drops it.
    if (m_filePath != path) {
        m_displayName.reset();
    }
    m_filePath = path;
    m_resourceSourcePath = path;
    // A local file is editable as a whole, so a window left by an earlier document is cleared
    // before load reads these fields.
    m_editableSourceStart.reset();
    m_editableSourceEnd.reset();
    m_eagerlyRealizeEditableSource = false;
    refreshMoveEmbeddedMediaHandler();
    renewOpenToken();
    LoadOptions options;
    options.sourcePath = path;
    options.initialLineNumber = initialLineNumber;
    options.initialBlockIndex = initialBlockIndex;
    options.realizeInitialViewport = true;
    load(text, docType ? docType : MkDocTypes::markdown(), options);
    // Set without a notification of its own; the notifyListeners at the end covers the new mode
    // together with the document.
    setInteractionMode(NoteInteractionMode::view, false);
    QPointer<MkDocumentPaneController> self(this);
    co_await openLocalFileInMonitor(path, text);
    // `self` has to be tested first: if the pane was destroyed during the wait, reading m_disposed
    // would touch freed memory.
    if (!self || m_disposed) {
        co_return;
    }
    notifyListeners();
}

QCoro::Task<void> MkDocumentPaneController::openLocalFileInMonitor(QString path, QString text)
{
    // The pane's own safe file operations write the file, so every local file of the pane is
    // replaced the same crash-safe way.
    auto backing = std::make_shared<MkLocalDocumentBacking>(path, m_safeFiles);
    // Made from the very text the editor was given, so the monitor takes as its starting point
    // what the pane shows and not a later reading of the file.
    MkDocumentBackingSnapshot snapshot = MkDocumentBackingSnapshot::ofText(text);
    co_await m_openFileMonitor->openBacking(std::move(backing), std::move(snapshot));
}

QCoro::Task<void>
MkDocumentPaneController::openMarkdownFileAtPath(QString path, std::optional<int> initialLineNumber,
                                                 std::optional<int> initialBlockIndex)
{
    co_await openSourceFileAtPath(std::move(path), MkDocTypes::markdown(), initialLineNumber,
                                  initialBlockIndex);
}

QCoro::Task<MkOpenSourceFileResult> MkDocumentPaneController::openSourceFile()
{
    MkFileDialogs *dialogs = m_editorServices.fileDialogs;
    if (!dialogs) {
        // Without file dialogs the result is the same as when the user cancels, so callers need no
        // extra case.
        co_return MkOpenSourceFileResult::cancelled;
    }
    QPointer<MkDocumentPaneController> self(this);
    co_await pluginRegistration().ensureRegistered(MkNativePlugin::fileDialogs);
    if (!self || m_disposed) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    MkOpenFileRequest request;
    request.title = QStringLiteral("Open File");
    const std::optional<QString> chosen = co_await dialogs->openFile(request);
    if (!self || m_disposed || !chosen || chosen->isEmpty()) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    const QString path = *chosen;
    // One step settles the type and reads the text. The text is handed on below, so the file is
    // not read a second time and what is shown is what the type was decided on.
    const std::optional<MkResolvedSourceFile> resolved =
        co_await MkDocTypes::resolver().resolveAndReadLocalPath(path);
    if (!self || m_disposed) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    if (!resolved) {
        co_return MkOpenSourceFileResult::unsupportedText;
    }
    try {
        co_await openSourceFileAtPath(path, resolved->docType, std::nullopt, std::nullopt,
                                      resolved->sourceText);
    } catch (const MkFormatException &) {
        // Text that cannot be decoded becomes a result the caller can show; other exceptions pass
        // through to the caller.
        co_return MkOpenSourceFileResult::unsupportedText;
    }
    co_return MkOpenSourceFileResult::opened;
}

QCoro::Task<void> MkDocumentPaneController::openSourceDocumentBacking(
    std::shared_ptr<MkOpenDocumentBacking> backing, MkDocumentBackingSnapshot snapshot,
    std::shared_ptr<const MkDocType> docType, std::optional<QString> resourceSourcePath,
    std::optional<qsizetype> editableSourceStart, std::optional<qsizetype> editableSourceEnd,
    bool eagerlyRealizeEditableSource)
{
    if (m_disposed) {
        co_return;
    }
    // Clearing the path takes away the directory and the handler for moving media out. The path
    // for resources is kept apart from it and may still be set for a document that has no local
    // file of its own.
    m_filePath.reset();
    m_displayName.reset();
    m_resourceSourcePath = resourceSourcePath;
    // Stored before load, which passes the window on to the adapter.
    m_editableSourceStart = editableSourceStart;
    m_editableSourceEnd = editableSourceEnd;
    m_eagerlyRealizeEditableSource = eagerlyRealizeEditableSource;
    refreshMoveEmbeddedMediaHandler();
    renewOpenToken();
    LoadOptions options;
    options.sourcePath = m_resourceSourcePath;
    options.realizeInitialViewport = true;
    load(snapshot.source(), docType ? docType : MkDocTypes::markdown(), options);
    setInteractionMode(NoteInteractionMode::view, false);
    QPointer<MkDocumentPaneController> self(this);
    co_await m_openFileMonitor->openBacking(std::move(backing), std::move(snapshot));
    if (!self || m_disposed) {
        co_return;
    }
    notifyListeners();
}

QCoro::Task<void> MkDocumentPaneController::reloadOpenedSourceFile(
    std::optional<int> initialLineNumber, std::optional<qsizetype> editableSourceStart,
    std::optional<qsizetype> editableSourceEnd)
{
    if (m_disposed || !m_openFileMonitor->backing()) {
        co_return;
    }
    // Caret, scroll position and mode are taken before the wait, while the editor still holds the
    // old text.
    const std::optional<MkSourceSelectionBookmark> selection = captureSourceSelectionBookmark();
    // A line given by the caller wins over the caret's present line.
    const std::optional<int> line =
        initialLineNumber ? initialLineNumber : currentCaretLineNumber();
    rememberScrollOffset();
    const NoteInteractionMode mode = m_interactionMode;

    QPointer<MkDocumentPaneController> self(this);
    // No test for unsaved edits stands here, unlike in applyExternalReloadIfClean: an explicit
    // reload replaces them with the document's current text.
    const std::optional<QString> text = co_await m_openFileMonitor->readAndAcceptCurrent();
    // A missing or unreadable document: the monitor's new state has told the listeners.
    if (!self || m_disposed || !text) {
        co_return;
    }
    // The bounds are replaced as a pair. A start without an end clears the old end, and an end
    // without a start is ignored, so the old window stays.
    if (editableSourceStart) {
        m_editableSourceStart = editableSourceStart;
        m_editableSourceEnd = editableSourceEnd;
    }
    renewOpenToken();
    LoadOptions options;
    options.sourcePath = m_resourceSourcePath;
    options.initialLineNumber = line;
    load(*text, m_docType, options);
    // Possible only after load, since the bookmark is looked for in the new text. The scroll
    // position comes later still, in a callback after a frame has laid the text out.
    if (selection) {
        restoreSourceSelectionBookmark(*selection);
    }
    setInteractionMode(mode, false);
    restoreRememberedScrollOffset();
    notifyListeners();
}

void MkDocumentPaneController::closeSourceFile()
{
    if (m_disposed) {
        return;
    }
    // The closing is not waited for; the pane is emptied at once and a failure can only be logged.
    mkAwaitAndLog(kPaneLogArea, QStringLiteral("Could not close the open document"),
                  m_openFileMonitor->close());
    m_filePath.reset();
    m_displayName.reset();
    m_resourceSourcePath.reset();
    m_editableSourceStart.reset();
    m_editableSourceEnd.reset();
    m_eagerlyRealizeEditableSource = false;
    refreshMoveEmbeddedMediaHandler();
    // A save attempt captured before the closing must not be taken for one of the empty document
    // that follows.
    renewOpenToken();
    load(QString(), MkDocTypes::markdown(), LoadOptions());
    setInteractionMode(NoteInteractionMode::view, false);
    notifyListeners();
}

QCoro::Task<void> MkDocumentPaneController::verifyOpenedFileState()
{
    co_await m_openFileMonitor->verifyNow();
}

// ---- reacting to the editor and the monitor ----

void MkDocumentPaneController::onEditorChanged()
{
    // The projection learns the revision even when the notification is held back below, so a mode
    // change cannot leave it behind the text.
    m_semanticProjection.observeContentRevision(contentRevision());
    if (!m_projectingInteractionMode) {
        notifyListeners();
    }
    // An editor change can leave the pane without unsaved edits, and a disk version that was
    // waiting for this can then be loaded.
    checkReloadCondition();
}

void MkDocumentPaneController::onOpenFileStateChanged()
{
    // Listeners hear of the new state first, before a reload may set it back to synchronized.
    notifyListeners();
    checkReloadCondition();
}

void MkDocumentPaneController::checkReloadCondition()
{
    // Unsaved edits are not replaced by the disk version, and a pane that is not responsive starts
    // no reload from here. The progress flag stops the signals sent during a reload from starting
    // another one.
    if (m_disposed || m_lifecycleState != MkDocumentPaneLifecycleState::responsive
        || m_openFileMonitor->state() != MkOpenFileState::changedOnDisk || isDirty()
        || m_externalReloadInProgress) {
        return;
    }
    mkAwaitAndLog(kPaneLogArea, QStringLiteral("Could not reload the changed document"),
                  applyExternalReloadIfClean());
}

QCoro::Task<void> MkDocumentPaneController::applyExternalReloadIfClean()
{
    // Both are copied before the wait: the text to load, and the identity that shows afterwards
    // whether the pane still has the same document.
    const std::optional<MkDocumentBackingSnapshot> pending =
        m_openFileMonitor->pendingDiskSnapshot();
    const std::optional<QString> identity = openedDocumentIdentity();
    if (m_disposed || !pending || !identity || isDirty() || m_externalReloadInProgress) {
        co_return;
    }
    QPointer<MkDocumentPaneController> self(this);
    // Set only after the checks. The guard below lowers it on every way out, exceptions included,
    // and does nothing if the pane is gone by then.
    m_externalReloadInProgress = true;
    struct ClearFlag
    {
        QPointer<MkDocumentPaneController> pane;
        ~ClearFlag()
        {
            if (pane) {
                pane->m_externalReloadInProgress = false;
            }
        }
    } clearFlag{self};

    const bool accepted = co_await m_openFileMonitor->acceptPendingDiskVersion();
    // The world may have moved during the wait. If the user has typed or another document was
    // opened, the pending text is not loaded over it.
    if (!self || m_disposed || !accepted || openedDocumentIdentity() != identity || isDirty()) {
        co_return;
    }
    // Taken after the wait, unlike in reloadOpenedSourceFile, so the caret and scroll position are
    // those the user has just before the text is replaced.
    const NoteInteractionMode mode = m_interactionMode;
    const std::optional<MkSourceSelectionBookmark> selection = captureSourceSelectionBookmark();
    const std::optional<int> line = currentCaretLineNumber();
    rememberScrollOffset();
    LoadOptions options;
    options.sourcePath = m_resourceSourcePath;
    options.initialLineNumber = line;
    // The open token stays: a save attempt captured before is still current.
    load(pending->source(), m_docType, options);
    if (selection) {
        restoreSourceSelectionBookmark(*selection);
    }
    // Goes straight to the adapter, because the pane's own mode needs no new value and the single
    // notification follows at the end.
    applyInteractionModeProjection(mode);
    restoreRememberedScrollOffset();
    // Read once more after the selection and mode were restored, so a revision raised by those
    // steps would not count as an unsaved edit.
    m_savedContentRevision = contentRevision();
    notifyListeners();
}

// ---- lifecycle ----

QCoro::Task<void> MkDocumentPaneController::suspend()
{
    if (m_disposed) {
        co_return;
    }
    // A second call changes nothing and signals nothing, but it still waits below for running
    // operations.
    if (m_lifecycleState != MkDocumentPaneLifecycleState::suspended) {
        m_lifecycleState = MkDocumentPaneLifecycleState::suspended;
        m_openFileMonitor->suspendVerification();
        notifyListeners();
    }
    if (m_durableOperationsIdle) {
        // The future is held locally because endDurableOperation lets go of the promise member
        // when the last operation ends.
        const QFuture<void> idle = m_durableOperationsIdle->future();
        co_await idle;
    }
}

QCoro::Task<void> MkDocumentPaneController::reactivate()
{
    if (m_disposed || m_lifecycleState == MkDocumentPaneLifecycleState::responsive) {
        co_return;
    }
    QPointer<MkDocumentPaneController> self(this);
    // While reconciling, checkReloadCondition returns early, so a change found by the verification
    // starts no reload of its own; the last step of this method does that and waits for it.
    m_lifecycleState = MkDocumentPaneLifecycleState::reconciling;
    notifyListeners();
    // Responsive again however the verification ends, so a failing storage never leaves the pane
    // deaf to input.
    struct BecomeResponsive
    {
        QPointer<MkDocumentPaneController> pane;
        ~BecomeResponsive()
        {
            if (pane && !pane->m_disposed) {
                pane->m_lifecycleState = MkDocumentPaneLifecycleState::responsive;
                pane->notifyListeners();
            }
        }
    } becomeResponsive{self};
    co_await m_openFileMonitor->resumeAndVerify();
    if (!self || m_disposed) {
        co_return;
    }
    // Loaded before the guard makes the pane responsive, so input is accepted only once the new
    // text is shown.
    if (m_openFileMonitor->state() == MkOpenFileState::changedOnDisk && !isDirty()) {
        co_await applyExternalReloadIfClean();
    }
}

void MkDocumentPaneController::beginDurableOperation()
{
    ++m_durableOperationCount;
    // One promise serves all overlapping operations. With two running the count goes 1, 2, 1, 0,
    // and only the step to 0 releases the waiters of suspend.
    if (!m_durableOperationsIdle) {
        m_durableOperationsIdle = std::make_shared<QPromise<void>>();
        m_durableOperationsIdle->start();
    }
}

void MkDocumentPaneController::endDurableOperation()
{
    --m_durableOperationCount;
    // The promise is missing when dispose has already finished it, so an operation that ends
    // afterwards only lowers the count.
    if (m_durableOperationCount == 0 && m_durableOperationsIdle) {
        // Taken out of the member before it is finished, so code resumed by finish sees no old
        // promise and a new operation starts with a fresh one.
        const std::shared_ptr<QPromise<void>> idle = std::move(m_durableOperationsIdle);
        m_durableOperationsIdle.reset();
        idle->finish();
    }
}

void MkDocumentPaneController::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before anything is taken down, so calls that come back during the teardown find the pane
    // disposed and do nothing.
    m_disposed = true;
    m_editorAdapter->setEditModeRequestHandler({});
    m_editorAdapter->setViewModeRequestHandler({});
    // Cut before the adapter and the monitor are disposed, so signals they may send while closing
    // do not reach this pane.
    disconnect(m_editorAdapter.get(), nullptr, this, nullptr);
    disconnect(m_openFileMonitor.get(), nullptr, this, nullptr);
    m_openFileMonitor->dispose();
    m_editorAdapter->dispose();
    // Waiters of suspend are released; no operation of a disposed pane is waited for.
    if (m_durableOperationsIdle) {
        const std::shared_ptr<QPromise<void>> idle = std::move(m_durableOperationsIdle);
        m_durableOperationsIdle.reset();
        idle->finish();
    }
}
