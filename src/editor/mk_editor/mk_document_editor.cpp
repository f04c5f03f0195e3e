/*
 * Ties a document to its view model and view and runs commands, undo and redo on it. A command
 * runs inside a history transaction; the changes it leaves on the root are then taken once, handed
 * to the history and used to refresh the view. When the caret leaves a paragraph whose text is a
 * table of contents or horizontal rule marker, the paragraph is converted, either within the
 * command's step or, for caret moves from elsewhere, in a step of its own. Flags keep the caret
 * listener quiet while the editor itself causes the notifications.
 */
#include "editor/mk_editor/mk_document_editor.h"

#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/blocks/mk_toc_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_block_markdown.h"
#include "logging/mk_app_logger.h"
#include "spell_check/mk_custom_dictionary_controller.h"

#include <exception>

namespace {

// The parameters are taken by value because a coroutine keeps its own copies across the
// suspension, while references could outlive the caller's objects.
QCoro::Task<bool> addWordToDictionary(QPointer<MkCustomDictionaryController> controller,
                                      QString word)
{
    // The controller may have been destroyed since the callback was made; the guarded pointer is
    // then null and the word counts as not added.
    if (!controller) {
        co_return false;
    }
    const bool added = co_await controller->addWord(std::move(word));
    co_return added;
}

// Gives none for a missing caret and for a node without a parent, such as the root or a detached
// node, so callers can compare two carets without further checks.
std::optional<QString> topBlockIdOf(const std::optional<DocumentPosition> &position)
{
    if (!position || !position->node() || !position->node()->parent()) {
        return std::nullopt;
    }
    const MkNode::Ptr topBlock = topBlockNodeOf(*position->node());
    return topBlock ? std::optional<QString>(topBlock->id()) : std::nullopt;
}

// Chooses the kind that beginTransaction receives. Only text insertion and plain deletion in one
// direction have a kind; all other commands pass none.
std::optional<MkHistoryMergeKind> mergeKindFor(const MkViewCommand &command)
{
    if (dynamic_cast<const InsertTextCommand *>(&command)) {
        return MkHistoryMergeKind::typing;
    }
    if (const auto *deletion = dynamic_cast<const DeleteTextCommand *>(&command)) {
        switch (deletion->direction()) {
        case DeleteDirection::backward:
            return MkHistoryMergeKind::deleteBackward;
        case DeleteDirection::forward:
            return MkHistoryMergeKind::deleteForward;
        // Deleting a word passes no kind, unlike the other two directions.
        case DeleteDirection::wordBackward:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

// The order matters: the view takes a reference to the view model, so that is built first, and the
// change signal is connected last, so nothing emitted during construction reaches the caret
// listener. The document and the services are held by reference and must outlive the editor's use
// of them.
MkDocumentEditor::MkDocumentEditor(MkDocument &document, MkEditorServices &editorServices,
                                   MkDocumentEditorOptions options)
    : m_document(document), m_editorServices(editorServices), m_scope(std::move(options.scope))
{
    MkCustomDictionaryController *customDictionary =
        m_editorServices.customDictionaryController.data();
    // Passes m_scope because options.scope has already been moved from. Without a spell checker in
    // the options, one is made from the assets with the same dictionary controller.
    m_documentViewModel = std::make_unique<MkDocumentViewModel>(
        customDictionary, m_document, m_scope,
        options.spellChecker ? std::move(*options.spellChecker)
                             : MkDocumentSpellChecker::fromAssets(customDictionary));

    MkDocumentViewCallbacks callbacks;
    callbacks.execute = [this](const MkViewCommand &command) { execute(command); };
    callbacks.undo = [this]() { return undo(); };
    callbacks.redo = [this]() { return redo(); };
    callbacks.keyEventNormalizer = m_editorServices.keyEventNormalizer;
    // Both engine lookups below run when the view calls them, not during construction, and reach
    // the services through this pointer.
    MkEditorServices *services = &m_editorServices;
    callbacks.obtainMermaidRenderEngine = [services]() -> MkMermaidRenderEngine & {
        return services->mermaidRenderEngine();
    };
    callbacks.peekMermaidRenderEngine = [services]() {
        return services->existingMermaidRenderEngine();
    };
    callbacks.svgPictures = m_editorServices.svgPictures;
    callbacks.openAnchor = m_editorServices.onOpenAnchor;
    callbacks.workspaceRequestHandler = m_editorServices.onWorkspaceRequest;
    // Without a controller addDictionaryWord is left as it was. The lambda captures the guarded
    // pointer, so a controller destroyed later makes the call answer false.
    if (const QPointer<MkCustomDictionaryController> controller =
            m_editorServices.customDictionaryController) {
        callbacks.addDictionaryWord = [controller](QString word) {
            return addWordToDictionary(controller, std::move(word));
        };
    }
    callbacks.reviewScheduleProvider = m_editorServices.initialScheduleProvider;
    callbacks.clipboard = m_editorServices.clipboard;
    callbacks.urlOpener = m_editorServices.urlOpener;
    callbacks.pluginRegistrationController = m_editorServices.pluginRegistrationController;
    callbacks.initialScrollTargetNodeId = std::move(options.initialScrollTargetNodeId);
    callbacks.realizeInitialViewport = options.realizeInitialViewport;
    m_documentView =
        std::make_unique<MkDocumentView>(m_document, *m_documentViewModel, std::move(callbacks));

    // Taken before connecting, so the first notification is compared with the starting caret.
    m_lastCaretPosition = caretPosition();
    connect(m_documentViewModel.get(), &MkDocumentViewModel::changed, this,
            &MkDocumentEditor::onViewModelChanged);
}

MkDocumentEditor::~MkDocumentEditor()
{
    // Does nothing when the owner has already called dispose.
    dispose();
}

std::unique_ptr<MkDocumentEditor>
MkDocumentEditor::fromMarkdownFragment(const QString &source, qsizetype start, qsizetype end,
                                       MkEditorServices &editorServices,
                                       std::optional<QString> sourcePath, bool realizeNow)
{
    return fromMarkdownFragment(source, start, end, editorServices, std::move(sourcePath),
                                realizeNow, MkDocument::defaultClock());
}

// Builds a document of three parts: the raw text before the window, the parsed blocks of the
// window and the raw text after it. The returned editor owns this document, unlike one constructed
// on a document from outside.
std::unique_ptr<MkDocumentEditor>
MkDocumentEditor::fromMarkdownFragment(const QString &source, qsizetype start, qsizetype end,
                                       MkEditorServices &editorServices,
                                       std::optional<QString> sourcePath, bool realizeNow,
                                       const MkClock &clock)
{
    // Only the asset map is taken: an asset block after the window stays in the trailing text.
    const MkExtractedAssets extracted = MkMarkdownAssetCodec::extractAssetBlock(source);
    const qsizetype length = source.size();
    // The start is limited first and the end cannot fall before it: with length 10, start 12 and
    // end 5 both become 10, an empty window.
    const qsizetype windowStart = std::clamp<qsizetype>(start, 0, length);
    const qsizetype windowEnd = std::clamp<qsizetype>(end, windowStart, length);

    // The line break in front of an empty window moves to the trailing text, so text typed into
    // the window starts a line of its own.
    qsizetype cut = windowStart;
    // For "a\r\nb" with an empty window at 3, the cut becomes 1: the leading piece is "a" and the
    // trailing piece "\r\nb". A window that holds text keeps its cut at its start.
    if (windowStart == windowEnd && windowStart > 0) {
        const QChar before = source.at(windowStart - 1);
        if (before == QLatin1Char('\n')) {
            // A carriage return and line feed move together, so the pair is not split between the
            // pieces.
            cut = windowStart >= 2 && source.at(windowStart - 2) == QLatin1Char('\r')
                ? windowStart - 2
                : windowStart - 1;
        } else if (before == QLatin1Char('\r')) {
            cut = windowStart - 1;
        }
    }

    // Both raw pieces share the source: the text around a small window is never copied.
    const QString rootId = createNodeId();
    // The cut lies before the window only when the window is empty and a break was moved. In
    // either case the leading piece, the window and the trailing piece cover the source without
    // gap or overlap.
    const qsizetype trailingStart = cut < windowStart ? cut : windowEnd;
    auto leading = std::make_shared<MkRawMarkdownNode>(createNodeId(), source, 0, cut);
    auto trailing = std::make_shared<MkRawMarkdownNode>(createNodeId(), source, trailingStart,
                                                        length - trailingStart);
    // Both raw pieces are added even when they are empty, since the scope below needs their ids.
    QList<MkNode::Ptr> blocks{leading};
    blocks.append(
        MkMarkdownDocumentCodec::parseNodes(source.mid(windowStart, windowEnd - windowStart)));
    blocks.append(trailing);

    // One processor serves the sections, the root and the document, so they all work with the same
    // node content.
    const std::shared_ptr<MkDocumentProcessor> processor = MkDocument::defaultProcessor();
    const std::shared_ptr<const MkNodeContent> nodeContent = processor->contents().node();
    QList<MkNode::Ptr> sections;
    for (const auto &section : packTopBlockNodesIntoSections(blocks, nodeContent)) {
        sections.append(section);
    }
    auto root = MkDocumentRootNode::create(std::move(sections), rootId, nodeContent);
    auto document =
        std::make_unique<MkDocument>(true, root, std::move(sourcePath), processor, clock);
    // The assets were collected from the entire source, so a block in the window can use data that
    // is defined outside it.
    for (const auto &[id, dataUri] : extracted.assets) {
        root->assetStore().addDataUri(id, dataUri);
    }
    normalizeEmbeddedMediaNodes(*root);

    MkDocumentEditorOptions options;
    // Gives the scope the ids of the two raw pieces, which sets them apart from the blocks of the
    // window.
    options.scope = MkDocumentScope(QSet<QString>{leading->id(), trailing->id()});
    // The editor keeps this reference. Moving the owning pointer into the editor later does not
    // move the document itself, so the reference stays valid.
    MkDocument &documentRef = *document;
    std::unique_ptr<MkDocumentEditor> editor(
        new MkDocumentEditor(documentRef, editorServices, std::move(options)));
    editor->m_ownedDocument = std::move(document);
    if (realizeNow) {
        editor->m_documentView->realizeScopedContentNow();
    }
    return editor;
}

bool MkDocumentEditor::canUndo() const
{
    return !m_document.history().undoStack().isEmpty();
}

bool MkDocumentEditor::canRedo() const
{
    return !m_document.history().redoStack().isEmpty();
}

std::optional<DocumentPosition> MkDocumentEditor::caretPosition() const
{
    return m_documentViewModel->rootNodeViewModel().caretPosition();
}

// Runs one command as one history transaction, including the exit shortcut it may trigger.
// Preparing the blocks comes first, then the old caret is noted, because the shortcut needs the
// block the caret stood in before the command.
void MkDocumentEditor::execute(const MkViewCommand &command)
{
    m_documentView->ensureCaretTopBlockRealized();
    // Commands read and change whole blocks.
    m_documentView->readPartlyReadBlocksWhole();
    const std::optional<DocumentPosition> caretBefore = caretPosition();

    const auto *deletion = dynamic_cast<const DeleteTextCommand *>(&command);
    // Inserted text clears only the record of the last correction and keeps the typing state;
    // backspace does the reverse, and any other command clears both.
    if (dynamic_cast<const InsertTextCommand *>(&command)) {
        resetLastAutocorrectionState(*m_documentView);
    } else if (deletion && deletion->direction() == DeleteDirection::backward) {
        // Backspace may still revert the last correction.
        resetAutocorrectTypingState(*m_documentView);
    } else {
        resetAutocorrectTypingState(*m_documentView);
        resetLastAutocorrectionState(*m_documentView);
    }

    MkDocumentHistory &history = m_document.history();
    // Opened before the command runs, with the selection as it stands now, which is the one undo
    // returns to.
    history.beginTransaction(m_documentViewModel->selection(), mergeKindFor(command));
    // Makes onViewModelChanged ignore caret moves caused by the command; the shortcut for them is
    // applied below.
    m_isExecutingCommand = true;
    try {
        m_documentViewModel->runCaretAction([&]() { command.execute(*m_documentView); });
    } catch (...) {
        // The flag has to be cleared before rethrowing, or the caret listener would stay silent
        // from then on. This path neither raises the revision nor emits changed.
        history.cancelTransaction();
        m_isExecutingCommand = false;
        throw;
    }
    m_isExecutingCommand = false;

    // The transaction is still open, so the conversion is undone together with the command that
    // moved the caret.
    const bool replaced = applyExitBlockShortcut(caretBefore, caretPosition());
    // Taken after the shortcut, so that the replacement is among the changes given to the history
    // and the view.
    const MkDocumentChanges changes = m_document.root()->takeChanges();
    // A conversion counts as recorded even when the command itself is not of the recorded type.
    const bool recorded = replaced || dynamic_cast<const MkRecordedHistoryCommand *>(&command);
    history.finishTransaction(recorded, changes, m_documentViewModel->selection());
    // Taken before the refresh, whose notification reaches the caret listener: the shortcut
    // for this caret move has just been applied and must not run again as a step of its own.
    m_lastCaretPosition = caretPosition();
    // A command that only moves the caret leaves the revision as it is, yet changed is still
    // emitted.
    if (changes.hasChanges()) {
        ++m_revision;
        m_documentView->refreshDocumentViewModel(changes);
    }
    Q_EMIT changed();
}

// Works on the block of the previous caret and answers true only when it was replaced. The caller
// must have a transaction open and takes the changes afterwards.
bool MkDocumentEditor::applyExitBlockShortcut(const std::optional<DocumentPosition> &previousCaret,
                                              const std::optional<DocumentPosition> &currentCaret)
{
    if (!previousCaret || !previousCaret->node() || !previousCaret->node()->parent()) {
        return false;
    }
    const MkNode::Ptr topBlock = topBlockNodeOf(*previousCaret->node());
    auto *paragraph = dynamic_cast<MkParagraphNode *>(topBlock.get());
    // The block may have been detached by the command, so its parent is checked here; headings and
    // other kinds of block are left alone.
    if (!paragraph || !paragraph->parent() || paragraph->headingLevel()) {
        return false;
    }
    // Still in the same block, so nothing was left. A missing current caret differs from any id
    // and therefore counts as leaving.
    if (topBlockIdOf(currentCaret) == paragraph->id()) {
        return false;
    }
    // Three hyphens, for example, are a horizontal rule in Markdown, while ordinary text parses to
    // another kind of node and stays a paragraph.
    const MkNode::Ptr parsed =
        MkMarkdownDocumentCodec::parseSingleLine(richTextBlockMarkdown(*paragraph));
    if (!dynamic_cast<MkTocNode *>(parsed.get())
        && !dynamic_cast<MkHorizontalRuleNode *>(parsed.get())) {
        return false;
    }
    // The paragraph is a plain pointer into topBlock, which keeps the node alive while it is taken
    // out of the tree.
    replaceTopBlockNode(*paragraph, parsed);
    return true;
}

// Handles caret moves made outside execute by comparing the block of the remembered caret with the
// present one.
void MkDocumentEditor::onViewModelChanged()
{
    if (m_isExecutingCommand || m_isApplyingStandaloneShortcut || m_isDisposed) {
        return;
    }
    const std::optional<DocumentPosition> previous = m_lastCaretPosition;
    const std::optional<DocumentPosition> current = caretPosition();
    // Stored before the shortcut runs, so a nested notification does not see the same move again.
    m_lastCaretPosition = current;
    // Moves within one block end here, and so do two carets that both have no top block.
    if (topBlockIdOf(previous) == topBlockIdOf(current)) {
        return;
    }
    applyStandaloneExitBlockShortcut(previous);
}

// Runs inside a view-model notification, which carries no exception: failures are logged.
void MkDocumentEditor::applyStandaloneExitBlockShortcut(
    const std::optional<DocumentPosition> &previousCaret)
{
    MkDocumentHistory &history = m_document.history();
    // The view model already holds the new caret, so the old one is used as a collapsed selection;
    // undoing the conversion can then return to the line that was left.
    const std::optional<DocumentSelection> selectionBefore = previousCaret
        ? std::optional<DocumentSelection>(DocumentSelection(*previousCaret, *previousCaret))
        : m_documentViewModel->selection();
    // Declared outside the try block because it is needed after it; every failure returns before
    // it is read.
    std::optional<MkDocumentChanges> changes;
    try {
        history.beginTransaction(selectionBefore);
        const bool replaced = [&]() {
            try {
                return applyExitBlockShortcut(previousCaret, caretPosition());
            } catch (...) {
                // Closes the transaction when the conversion fails, then passes the error to the
                // outer handler, which logs it.
                history.cancelTransaction();
                throw;
            }
        }();
        changes = m_document.root()->takeChanges();
        history.finishTransaction(replaced, *changes, m_documentViewModel->selection());
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("Could not convert the line the caret left: %1")
                               .arg(QString::fromUtf8(error.what())),
                           QStringLiteral("editor"));
        return;
    }
    // Most caret moves convert nothing and end here, without a new revision or a signal.
    if (!changes->hasChanges()) {
        return;
    }
    // Raised before the refresh, because the document has changed even if updating the view fails;
    // changed is emitted in that case too.
    ++m_revision;
    // The refresh can notify the caret listener, which must not start another conversion from
    // within this one.
    m_isApplyingStandaloneShortcut = true;
    try {
        m_documentView->refreshDocumentViewModel(*changes);
    } catch (const std::exception &error) {
        MkAppLogger::error(QStringLiteral("Could not refresh the document view: %1")
                               .arg(QString::fromUtf8(error.what())),
                           QStringLiteral("editor"));
    }
    m_isApplyingStandaloneShortcut = false;
    Q_EMIT changed();
}

bool MkDocumentEditor::undo()
{
    // Checked first, so an empty stack does not cause blocks to be read in full.
    if (!canUndo()) {
        return false;
    }
    // A step's stored selection may name any offset of a block.
    m_documentView->readPartlyReadBlocksWhole();
    if (!m_document.history().takeUndo()) {
        return false;
    }
    return finishReplay(true);
}

bool MkDocumentEditor::redo()
{
    if (!canRedo()) {
        return false;
    }
    // Comes before the replay as in undo, since the selection stored for after the step can also
    // lie anywhere in a block.
    m_documentView->readPartlyReadBlocksWhole();
    if (!m_document.history().takeRedo()) {
        return false;
    }
    return finishReplay(false);
}

// Shared end of undo and redo: restores the selection of the replayed step and then refreshes the
// view. It relies on a successful take just before, since it reads the last entry of the opposite
// stack.
bool MkDocumentEditor::finishReplay(bool isUndo)
{
    MkDocumentHistory &history = m_document.history();
    // The replayed step now stands on top of the other stack.
    const auto &stack = isUndo ? history.redoStack() : history.undoStack();
    const std::shared_ptr<MkDocumentTransaction> step = stack.last();
    // Undo returns to the selection from before the step, redo to the one from after it.
    const std::optional<MkStoredDocumentSelection> &stored =
        isUndo ? step->selectionBefore() : step->selectionAfter();
    if (stored) {
        // Resolved against the tree as it is after the replay. When that gives nothing, or the
        // result lies outside the scope, the present selection is kept.
        const std::optional<DocumentSelection> selection = stored->resolve(*m_document.root());
        if (selection && m_documentViewModel->rootNodeViewModel().isSelectionInScope(*selection)) {
            m_documentViewModel->setSelectionSilently(*selection);
        }
    }
    // Taking the changes here also keeps them from being counted with the next command.
    const MkDocumentChanges changes = m_document.root()->takeChanges();
    if (changes.hasChanges()) {
        ++m_revision;
        m_documentView->refreshDocumentViewModel(changes);
    }
    Q_EMIT changed();
    return true;
}

bool MkDocumentEditor::cancelSelection()
{
    return m_documentView->cancelSelection();
}

void MkDocumentEditor::rebindSourcePath(const std::optional<QString> &path)
{
    m_documentView->rebindSourcePath(path);
}

void MkDocumentEditor::setEditable(bool editable)
{
    m_documentView->setEditable(editable);
}

void MkDocumentEditor::setSpellCheckEnabled(bool enabled)
{
    // Set first, so the blocks realized below are handled with the new setting.
    m_documentViewModel->setSpellCheckEnabled(enabled);
    if (enabled) {
        // The visible blocks are checked now rather than in the next frame.
        m_documentView->realizeViewportDemandNow();
    }
}

void MkDocumentEditor::setAutoCorrectTypingEnabled(bool enabled)
{
    m_documentView->setAutoCorrectTypingEnabled(enabled);
}

void MkDocumentEditor::setAutoPairMarkdownSyntaxEnabled(bool enabled)
{
    m_documentView->setAutoPairMarkdownSyntaxEnabled(enabled);
}

void MkDocumentEditor::setAutoPairMarkdownSyntaxSymbols(const QSet<QString> &symbols)
{
    m_documentView->setAutoPairMarkdownSyntaxSymbols(symbols);
}

void MkDocumentEditor::setContextMenuPreferences(const MkContextMenuPreferences &preferences)
{
    m_documentView->setContextMenuPreferences(preferences);
}

void MkDocumentEditor::setLookupUrlTemplate(const QString &urlTemplate)
{
    m_documentView->setLookupUrlTemplate(urlTemplate);
}

void MkDocumentEditor::setOnlineSearchUrlTemplate(const QString &urlTemplate)
{
    m_documentView->setOnlineSearchUrlTemplate(urlTemplate);
}

void MkDocumentEditor::setDocActionResolver(MkDocActionResolver resolver)
{
    m_documentView->setDocActionResolver(std::move(resolver));
}

void MkDocumentEditor::setEditModeRequestHandler(std::function<void()> handler)
{
    m_documentView->setEditModeRequestHandler(std::move(handler));
}

void MkDocumentEditor::setViewModeRequestHandler(std::function<void()> handler)
{
    m_documentView->setViewModeRequestHandler(std::move(handler));
}

void MkDocumentEditor::setSaveMediaRequestHandler(MkMediaRequestHandler handler)
{
    // Kept by the view model, like the other media handlers, the path resolver and the link opener
    // below, whereas the setters above hand theirs to the view.
    m_documentViewModel->setSaveMediaHandler(std::move(handler));
}

void MkDocumentEditor::setMoveEmbeddedMediaRequestHandler(MkMediaRequestHandler handler)
{
    m_documentViewModel->setMoveEmbeddedMediaHandler(std::move(handler));
}

void MkDocumentEditor::setViewImageRequestHandler(MkMediaRequestHandler handler)
{
    m_documentViewModel->setViewImageHandler(std::move(handler));
}

void MkDocumentEditor::setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver)
{
    m_documentViewModel->setAsyncResourcePathResolver(std::move(resolver));
}

void MkDocumentEditor::setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener)
{
    m_documentViewModel->setAsyncMarkdownLinkOpener(std::move(opener));
}

// Shuts the editor down once; later calls return at once. The view goes before the view model
// because it was built on a reference to it.
void MkDocumentEditor::dispose()
{
    if (m_isDisposed) {
        return;
    }
    // Set before anything is torn down, so a notification arriving meanwhile is ignored by the
    // caret listener.
    m_isDisposed = true;
    disconnect(m_documentViewModel.get(), nullptr, this, nullptr);
    m_documentView->dispose();
    m_documentViewModel->dispose();
    // Drops the listeners connected to changed so far, after both parts have been shut down.
    disconnect(this, &MkDocumentEditor::changed, nullptr, nullptr);
}
