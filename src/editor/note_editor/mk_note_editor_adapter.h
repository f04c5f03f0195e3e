/*
 * Sets the contract between a pane and its block editor, so that the pane works without knowing
 * the class behind it. A load takes the source, a processor and options; after it the other calls
 * ask about the attached editor or move it, in terms of lines, block indexes, anchors and
 * bookmarks. Settings and handlers go to the adapter and not to an editor, because an editor lasts
 * only until the next load.
 */
#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"
#include "editor/note_editor/mk_note_interaction_mode.h"
#include "editor/note_editor/mk_source_bookmark.h"
#include "editor/outline/mk_note_outline_item.h"
#include "key_commands/mk_resolved_keymap.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Forward declarations are enough because these types appear here only as pointers and references
// or inside a shared_ptr.
class MkDocumentEditor;
class MkDocumentProcessor;
struct MkEditorServices;

// A default-constructed value is an ordinary load: no path, no starting place and no window.
struct NoteEditorLoadOptions
{
    std::optional<QString> sourcePath;
    std::optional<int> initialLineNumber;
    std::optional<int> initialBlockIndex;
    bool realizeInitialViewport = false;
    // A scoped load edits only [editableSourceStart, editableSourceEnd) of the source.
    std::optional<qsizetype> editableSourceStart;
    // Exclusive, and given together with the start: 20 and 60 leave the 40 characters 20 to 59
    // editable. Setting just one of the two makes the load fail.
    std::optional<qsizetype> editableSourceEnd;
    bool eagerlyRealizeEditableSource = false;
};

// The editor backend of a pane: it holds the pane's current block editor, which every load
// replaces, keeps the pane's editor settings for each new editor, and answers questions asked in
// terms of the note's source. `changed()` follows the current editor and its document view.
class NoteEditorAdapter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Virtual because the adapter is owned and deleted through a pointer to this base.
    ~NoteEditorAdapter() override = default;

    // Default arguments follow the static type of the caller's pointer and not the override that
    // runs, so an override has to repeat the same default.
    virtual void loadSource(const QString &source, std::shared_ptr<MkDocumentProcessor> processor,
                            const NoteEditorLoadOptions &options = {}) = 0;
    // The empty Markdown note.
    void loadMarkdown();

    virtual bool isAttached() const = 0;
    // None while no editor is attached.
    virtual MkDocumentEditor *editor() const = 0;
    virtual QString exportSource() const = 0;
    virtual QList<NoteOutlineItem> outlineItems() const = 0;
    virtual std::optional<int> currentCaretLineNumber() const = 0;
    virtual std::optional<QRectF> caretAnchorRect() const = 0;
    // The rectangle is optional as well as the position, so callers need an answer for a place
    // that has no rectangle.
    virtual std::optional<QRectF> anchorRectFor(const std::optional<DocumentPosition> &position) const = 0;

    virtual void scrollToLineNumber(int line) = 0;
    virtual void scrollToBlockIndex(int index) = 0;
    // The top block that a full-text search block index names in the current note.
    virtual std::optional<QString> nodeIdForBlockIndex(int index) const = 0;
    virtual void scrollToHeadingAnchor(const QString &anchor) = 0;
    virtual void scrollEditorPage(double direction) = 0;
    virtual void scrollEditorLine(double direction) = 0;
    virtual void scrollEditorToBoundary(double direction) = 0;

    // Asks the adapter and not the editor, so that the mode outlives a replaced editor.
    virtual NoteInteractionMode interactionMode() const = 0;
    virtual void setInteractionMode(NoteInteractionMode mode) = 0;
    virtual void setSpellCheckEnabled(bool enabled) = 0;
    virtual void setAutoPairMarkdownSyntaxEnabled(bool enabled) = 0;
    virtual void setAutoPairMarkdownSyntaxSymbols(const QSet<QString> &symbols) = 0;
    virtual void setAutoCorrectTypingEnabled(bool enabled) = 0;
    virtual void setContextMenuPreferences(const MkContextMenuPreferences &preferences) = 0;
    virtual void setLookupUrlTemplate(const QString &urlTemplate) = 0;
    virtual void setOnlineSearchUrlTemplate(const QString &urlTemplate) = 0;
    virtual void setKeymap(MkResolvedKeymap keymap) = 0;
    virtual void setKeyCommandPendingHandler(std::function<void(const QString &)> handler) = 0;
    virtual void setWorkspaceKeyCommandHandler(std::function<bool(const QString &)> handler) = 0;
    virtual void setDocActionResolver(MkDocActionResolver resolver) = 0;
    virtual void setEditModeRequestHandler(std::function<void()> handler) = 0;
    virtual void setViewModeRequestHandler(std::function<void()> handler) = 0;
    virtual void setSaveMediaRequestHandler(MkMediaRequestHandler handler) = 0;
    virtual void setMoveEmbeddedMediaRequestHandler(MkMediaRequestHandler handler) = 0;
    virtual void setViewImageRequestHandler(MkMediaRequestHandler handler) = 0;
    virtual void setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver) = 0;
    virtual void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener) = 0;

    virtual std::optional<MkSourceSelectionBookmark> captureSourceSelectionBookmark() const = 0;
    virtual bool restoreSourceSelectionBookmark(const MkSourceSelectionBookmark &bookmark) = 0;
    virtual std::optional<MkSourceViewpointBookmark> captureSourceViewpointBookmark() const = 0;
    // False tells the caller that the viewpoint was not restored, so that it can choose another
    // place.
    virtual bool restoreSourceViewpointBookmark(const MkSourceViewpointBookmark &bookmark) = 0;

    virtual void dispose() = 0;

Q_SIGNALS:
    // A listener should fetch `editor()` again here, since the signal can mean that a different
    // editor is now current.
    void changed();
};
