#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"
#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/mk_block_syntax_index_cache.h"
#include "editor/mk_editor/view_model/syntax/mk_link_reference_definition_index_cache.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_index_cache.h"

#include <QObject>
#include <QSet>

#include <memory>

#include <optional>

class MkMermaidRenderEngine;
class MkDocumentSearchModel;

// The view object of one open note. For now it holds the note, its view model, the three
// syntax caches, the editor's settings and handlers and the callbacks of its editor, and keeps
// the caches in step with each edit's change set; node views, the lazy viewport and the layout
// oracle grow here. Notifies `changed()` whenever its view model does.
class MkDocumentView : public QObject
{
    Q_OBJECT

public:
    MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel,
                   MkDocumentViewCallbacks callbacks = {});
    ~MkDocumentView() override;

    static const QSet<QString> &defaultAutoPairMarkdownSyntaxSymbols();

    MkDocument &document() const { return m_document; }
    MkDocumentViewModel &documentViewModel() const { return m_documentViewModel; }
    MkRichTextSyntaxIndexCache &richTextSyntaxIndexes() { return m_richTextSyntaxIndexes; }
    MkBlockSyntaxIndexCache &blockSyntaxIndex() { return m_blockSyntaxIndex; }
    MkLinkReferenceDefinitionIndexCache &linkReferenceDefinitions()
    {
        return m_linkReferenceDefinitions;
    }

    // With a change set: drops the syntax indexes it touches, applies it to the view model and
    // the caches, then notifies once. Without one: clears the caches and rebuilds the view
    // models, then notifies once.
    void refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes = std::nullopt);

    // ---- the editor's callbacks ----
    const MkDocumentViewCallbacks &callbacks() const { return m_callbacks; }
    // Runs a command through the editor's history transaction; nothing without an editor.
    void execute(const MkViewCommand &command) const;
    bool undo() const { return m_callbacks.undo && m_callbacks.undo(); }
    bool redo() const { return m_callbacks.redo && m_callbacks.redo(); }
    MkKeyEventNormalizer *keyEventNormalizer() const { return m_callbacks.keyEventNormalizer; }
    // The services' engine, made on first use; none when the view has no editor services.
    MkMermaidRenderEngine *getOrCreateMermaidRenderEngine() const;
    MkMermaidRenderEngine *peekMermaidRenderEngine() const;
    const MkReviewScheduleProvider &reviewScheduleProvider() const
    {
        return m_callbacks.reviewScheduleProvider;
    }
    // The application's clipboard, address opener and plug-in registrations, which outlive the
    // view: copies and look-ups finish on their own after the command returns.
    MkClipboard &clipboard() const;
    MkUrlOpener &urlOpener() const;
    MkPluginRegistrationController &pluginRegistrationController() const;

    // ---- settings and handlers ----
    bool editable() const { return m_documentViewModel.editable(); }
    void setEditable(bool editable);
    void rebindSourcePath(const std::optional<QString> &path);
    bool cancelSelection();

    bool autoPairMarkdownSyntaxEnabled() const { return m_autoPairMarkdownSyntaxEnabled; }
    void setAutoPairMarkdownSyntaxEnabled(bool enabled)
    {
        m_autoPairMarkdownSyntaxEnabled = enabled;
    }
    const QSet<QString> &autoPairMarkdownSyntaxSymbols() const
    {
        return m_autoPairMarkdownSyntaxSymbols;
    }
    void setAutoPairMarkdownSyntaxSymbols(QSet<QString> symbols)
    {
        m_autoPairMarkdownSyntaxSymbols = std::move(symbols);
    }
    bool autoCorrectTypingEnabled() const { return m_autoCorrectTypingEnabled; }
    void setAutoCorrectTypingEnabled(bool enabled) { m_autoCorrectTypingEnabled = enabled; }
    const MkContextMenuPreferences &contextMenuPreferences() const
    {
        return m_contextMenuPreferences;
    }
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences)
    {
        m_contextMenuPreferences = preferences;
    }
    const QString &lookupUrlTemplate() const { return m_lookupUrlTemplate; }
    // Trimmed; a blank template restores the built-in one.
    void setLookupUrlTemplate(const QString &urlTemplate);
    const QString &onlineSearchUrlTemplate() const { return m_onlineSearchUrlTemplate; }
    void setOnlineSearchUrlTemplate(const QString &urlTemplate);
    const MkDocActionResolver &docActionResolver() const { return m_docActionResolver; }
    void setDocActionResolver(MkDocActionResolver resolver)
    {
        m_docActionResolver = std::move(resolver);
    }
    const std::function<void()> &editModeRequestHandler() const
    {
        return m_editModeRequestHandler;
    }
    void setEditModeRequestHandler(std::function<void()> handler)
    {
        m_editModeRequestHandler = std::move(handler);
    }
    const std::function<void()> &viewModeRequestHandler() const
    {
        return m_viewModeRequestHandler;
    }
    void setViewModeRequestHandler(std::function<void()> handler)
    {
        m_viewModeRequestHandler = std::move(handler);
    }

    // ---- autocorrect records of the typing commands ----
    std::optional<MkTypingAutocorrectState> &typingAutocorrectState()
    {
        return m_typingAutocorrectState;
    }
    std::optional<MkLastAutocorrectionState> &lastAutocorrectionState()
    {
        return m_lastAutocorrectionState;
    }
    // Whether autocorrect already asked the spell checker once, which starts its dictionary load.
    bool &autocorrectDictionaryWarmedUp() { return m_autocorrectDictionaryWarmedUp; }

    // ---- in-document search ----
    // The find bar's operations; the matches live in the root view model.
    MkDocumentSearchModel &searchModel() const { return *m_searchModel; }
    void updateSearchQuery(const QString &query, std::optional<qsizetype> activeIndex = std::nullopt,
                           std::optional<bool> caseSensitive = std::nullopt,
                           std::optional<bool> wholeWord = std::nullopt);
    void clearSearch();
    void activateNextSearchMatch(bool backward);
    void replaceActiveSearchMatch(const QString &replacement);
    void replaceAllSearchMatches(const QString &replacement);
    void setSearchCaseSensitive(bool caseSensitive);
    void setSearchWholeWord(bool wholeWord);
    std::optional<QString> selectedSearchText() const;

    // ---- the layout oracle ----
    // The laid-out document that answers the commands' layout questions; none until node views
    // exist (every answer is then none). Not owned.
    void setLayoutOracle(const MkDocumentLayoutOracle *oracle) { m_layoutOracle = oracle; }
    const MkDocumentLayoutOracle *layoutOracle() const { return m_layoutOracle; }
    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const;
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                             QPointF globalPoint) const;
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                             QPointF globalPoint) const;
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                        CaretLineBoundary boundary) const;
    // The next or previous text block that the scope does not hide.
    std::shared_ptr<MkTextNode> nextScopedTextNode(const MkNode &node) const;
    std::shared_ptr<MkTextNode> previousScopedTextNode(const MkNode &node) const;
    // Scrolling the caret into view and anchoring the viewport belong to the scroll controllers,
    // which this view does not have yet; until then both ask nothing of anyone.
    void requestCaretReveal() {}
    void beginUserViewportAnchor() {}

    // ---- realisation ----
    // Gives every top block inside the scope its view models at once (a fragment editor).
    void realizeScopedContentNow();
    // Realises what the viewport asks for without waiting for a frame. Until the lazy viewport
    // exists every top block already has view models, so this only counts its calls.
    void realizeViewportDemandNow();
    int realizeViewportDemandCount() const { return m_realizeViewportDemandCount; }
    // Gives the caret's top block its view models, which commands need to map its offsets.
    // Until the lazy viewport keeps the caret's block realised, the editor asks this before
    // each command.
    void ensureCaretTopBlockRealized();

    bool isDisposed() const { return m_isDisposed; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void refreshSyntaxIndexesForDocumentChanges(const MkDocumentChanges &changes);
    MkSyntaxNodeLookup nodeLookup() const;

    MkDocument &m_document;
    MkDocumentViewModel &m_documentViewModel;
    MkDocumentViewCallbacks m_callbacks;
    MkDocActionResolver m_docActionResolver;
    bool m_autoPairMarkdownSyntaxEnabled = true;
    QSet<QString> m_autoPairMarkdownSyntaxSymbols;
    bool m_autoCorrectTypingEnabled = true;
    MkContextMenuPreferences m_contextMenuPreferences;
    QString m_lookupUrlTemplate;
    QString m_onlineSearchUrlTemplate;
    std::function<void()> m_editModeRequestHandler;
    std::function<void()> m_viewModeRequestHandler;
    std::optional<MkTypingAutocorrectState> m_typingAutocorrectState;
    std::optional<MkLastAutocorrectionState> m_lastAutocorrectionState;
    bool m_autocorrectDictionaryWarmedUp = false;
    const MkDocumentLayoutOracle *m_layoutOracle = nullptr;
    int m_realizeViewportDemandCount = 0;
    bool m_isDisposed = false;
    MkRichTextSyntaxIndexCache m_richTextSyntaxIndexes;
    MkBlockSyntaxIndexCache m_blockSyntaxIndex;
    MkLinkReferenceDefinitionIndexCache m_linkReferenceDefinitions;
    std::unique_ptr<MkDocumentSearchModel> m_searchModel;
};
