#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class MkClock;
class MkDocument;
class MkDocumentView;
class MkDocumentViewModel;
class MkViewCommand;
struct MkEditorServices;

struct MkDocumentEditorOptions
{
    std::optional<QString> initialScrollTargetNodeId;
    bool realizeInitialViewport = false;
    MkDocumentScope scope;
    // The spell checker of the view model; the application's dictionary when none is given.
    std::optional<MkDocumentSpellChecker> spellChecker;
};

// The editor of one open note: it owns the note's view model and document view, runs every
// editing command inside one history transaction, hands the change set to the view, replays
// undo and redo and counts revisions. Listeners connect to `changed()`, emitted after every
// command (even one that changed nothing), applied shortcut and replay. Settings take effect at
// once and notify nobody.
class MkDocumentEditor : public QObject
{
    Q_OBJECT

public:
    // Fails with "Document has no text node." when the note cannot get a text block.
    MkDocumentEditor(MkDocument &document, MkEditorServices &editorServices,
                     MkDocumentEditorOptions options = {});
    ~MkDocumentEditor() override;

    // An editor over [start, end) of a Markdown source (both clamped); the text before and after
    // stands in two hidden raw Markdown blocks. The editor owns the document it builds.
    static std::unique_ptr<MkDocumentEditor>
    fromMarkdownFragment(const QString &source, qsizetype start, qsizetype end,
                         MkEditorServices &editorServices, std::optional<QString> sourcePath,
                         bool realizeNow, const MkClock &clock);
    static std::unique_ptr<MkDocumentEditor>
    fromMarkdownFragment(const QString &source, qsizetype start, qsizetype end,
                         MkEditorServices &editorServices, std::optional<QString> sourcePath = {},
                         bool realizeNow = false);

    MkDocument &document() const { return m_document; }
    MkDocumentViewModel &documentViewModel() const { return *m_documentViewModel; }
    MkDocumentView &documentView() const { return *m_documentView; }
    MkEditorServices &editorServices() const { return m_editorServices; }
    const MkDocumentScope &scope() const { return m_scope; }
    int revision() const { return m_revision; }
    const std::optional<DocumentPosition> &lastCaretPosition() const
    {
        return m_lastCaretPosition;
    }
    bool canUndo() const;
    bool canRedo() const;

    // The only way a command changes the document. A command's exception reaches the caller;
    // its step is dropped from the history and what it changed reaches the views with the next
    // change set taken.
    void execute(const MkViewCommand &command);
    // True when a step was replayed.
    bool undo();
    bool redo();
    bool cancelSelection();
    void rebindSourcePath(const std::optional<QString> &path);

    // ---- settings and handlers ----
    void setEditable(bool editable);
    void setSpellCheckEnabled(bool enabled);
    void setAutoCorrectTypingEnabled(bool enabled);
    void setAutoPairMarkdownSyntaxEnabled(bool enabled);
    void setAutoPairMarkdownSyntaxSymbols(const QSet<QString> &symbols);
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences);
    void setLookupUrlTemplate(const QString &urlTemplate);
    void setOnlineSearchUrlTemplate(const QString &urlTemplate);
    void setDocActionResolver(MkDocActionResolver resolver);
    void setEditModeRequestHandler(std::function<void()> handler);
    void setViewModeRequestHandler(std::function<void()> handler);
    void setSaveMediaRequestHandler(MkMediaRequestHandler handler);
    void setMoveEmbeddedMediaRequestHandler(MkMediaRequestHandler handler);
    void setViewImageRequestHandler(MkMediaRequestHandler handler);
    void setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver);
    void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener);

    bool isDisposed() const { return m_isDisposed; }
    // Disposes the view and the view model; the editor services stay alive.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    MkDocumentEditor(std::unique_ptr<MkDocument> ownedDocument, MkEditorServices &editorServices,
                     MkDocumentEditorOptions options);

    std::optional<DocumentPosition> caretPosition() const;
    // Turns the body paragraph that the caret has just left into a rule or a table of contents
    // when its text now reads as one. True when it replaced the paragraph.
    bool applyExitBlockShortcut(const std::optional<DocumentPosition> &previousCaret,
                                const std::optional<DocumentPosition> &currentCaret);
    void onViewModelChanged();
    void applyStandaloneExitBlockShortcut(const std::optional<DocumentPosition> &previousCaret);
    bool finishReplay(bool isUndo);

    // Declared first so that it outlives the view model and the view built over it.
    std::unique_ptr<MkDocument> m_ownedDocument;
    MkDocument &m_document;
    MkEditorServices &m_editorServices;
    MkDocumentScope m_scope;
    std::unique_ptr<MkDocumentViewModel> m_documentViewModel;
    std::unique_ptr<MkDocumentView> m_documentView;
    int m_revision = 0;
    std::optional<DocumentPosition> m_lastCaretPosition;
    bool m_isExecutingCommand = false;
    bool m_isApplyingStandaloneShortcut = false;
    bool m_isDisposed = false;
};
