/*
 * Keeps a pane's document, its editor and its settings together, so that an editor can be replaced
 * without losing what the pane configured. Settings and handlers end up in fields of the adapter,
 * from which `applyConfiguration` sets up an editor, and the getters answer from those fields.
 * Questions about a line, a block or a heading go through node ids, while places in the text are
 * exchanged as bookmarks built from a position and the source text. `m_isAttached` decides whether
 * the editor is given out at all.
 */
#pragma once

#include "editor/note_editor/mk_note_editor_adapter.h"

#include <QMetaObject>

class MkDocument;
class MkNode;

// A node and an offset in that node's own Markdown.
struct MkBlockMarkdownOffset
{
    // Shared ownership keeps the node alive for as long as this value is held, even if the
    // document has dropped it.
    std::shared_ptr<MkNode> node;
    // Has a meaning only together with `node`: equal offsets in two nodes are different places.
    qsizetype offset = 0;
};

// The editor backend over the block editor: one `MkDocumentEditor` at a time, replaced by every
// load and configured with the settings the pane gave the adapter.
class MkEditorAdapter : public NoteEditorAdapter
{
    Q_OBJECT

public:
    // The services are kept by reference and not owned, so they must outlive the adapter.
    explicit MkEditorAdapter(MkEditorServices &services, QObject *parent = nullptr);
    // Defined out of line because `MkDocument` is only forward-declared here, and a unique_ptr can
    // delete its object only where the type is complete.
    ~MkEditorAdapter() override;

    // A scoped load checks its window before anything changes: it fails with
    // MkArgumentException when one bound is missing or the processor is not Markdown's, and with
    // MkRangeException when the window is not inside the source.
    void loadSource(const QString &source, std::shared_ptr<MkDocumentProcessor> processor,
                    const NoteEditorLoadOptions &options = {}) override;

    bool isAttached() const override { return m_isAttached; }
    // The pointer is borrowed and ends with its editor, which the next load replaces, so callers
    // ask again after a load instead of storing it. It is null while the flag is false, even if
    // `m_editor` still holds an object.
    MkDocumentEditor *editor() const override { return m_isAttached ? m_editor.get() : nullptr; }
    QString exportSource() const override;
    QList<NoteOutlineItem> outlineItems() const override;
    std::optional<int> currentCaretLineNumber() const override;
    std::optional<QRectF> caretAnchorRect() const override;
    // An empty position is accepted, so a caller can pass on an optional without testing it first.
    std::optional<QRectF> anchorRectFor(const std::optional<DocumentPosition> &position) const override;

    void scrollToLineNumber(int line) override;
    void scrollToBlockIndex(int index) override;
    void scrollToHeadingAnchor(const QString &anchor) override;
    void scrollEditorPage(double direction) override;
    void scrollEditorLine(double direction) override;
    void scrollEditorToBoundary(double direction) override;

    // The block of a zero-based source line; blank separator lines belong to the block after
    // them.
    std::optional<QString> nodeIdForLineNumber(int line) const;
    // Index 0 is the first block with text, index k the k-th heading after it.
    std::optional<QString> nodeIdForBlockIndex(int index) const override;
    std::optional<QString> nodeIdForHeadingAnchor(const QString &anchor) const;
    // Static, with the document as an argument: the lookup needs neither an attached editor nor
    // the adapter's current document.
    static std::optional<QString> nodeIdForLineNumberInDocument(const MkDocument &document,
                                                                int line);
    static std::optional<QString> nodeIdForBlockIndexInDocument(const MkDocument &document,
                                                                int index);
    // Trimmed, without one leading "#", percent-decoded when that is valid, lower-case.
    static QString normalizeHeadingAnchor(const QString &text);
    static QString slugForHeadingTitle(const QString &title);
    // Trimmed; a blank template gives `fallback`.
    static QString urlTemplateOrDefault(const QString &urlTemplate, const QString &fallback);
    static std::optional<MkBlockMarkdownOffset>
    caretBlockMarkdownOffset(const DocumentPosition &position);

    // This getter and the ones after it read the adapter's stored value and not the editor's, so
    // they also answer before the first load.
    NoteInteractionMode interactionMode() const override { return m_interactionMode; }
    bool spellCheckEnabled() const { return m_spellCheckEnabled; }
    bool autoPairMarkdownSyntaxEnabled() const { return m_autoPairMarkdownSyntaxEnabled; }
    const QSet<QString> &autoPairMarkdownSyntaxSymbols() const
    {
        return m_autoPairMarkdownSyntaxSymbols;
    }
    bool autoCorrectTypingEnabled() const { return m_autoCorrectTypingEnabled; }
    const MkContextMenuPreferences &contextMenuPreferences() const
    {
        return m_contextMenuPreferences;
    }
    const QString &lookupUrlTemplate() const { return m_lookupUrlTemplate; }
    const QString &onlineSearchUrlTemplate() const { return m_onlineSearchUrlTemplate; }
    const MkResolvedKeymap &keymap() const { return m_keymap; }
    // Empty and 0 differ: empty means that no start is set, while 0 is a window that begins at the
    // first character.
    std::optional<qsizetype> editableSourceStart() const { return m_editableSourceStart; }
    std::optional<qsizetype> editableSourceTrailingLength() const
    {
        return m_editableSourceTrailingLength;
    }

    // A setting can arrive while there is no editor; the field keeps it until `applyConfiguration`
    // sets one up.
    void setInteractionMode(NoteInteractionMode mode) override;
    void setSpellCheckEnabled(bool enabled) override;
    void setAutoPairMarkdownSyntaxEnabled(bool enabled) override;
    void setAutoPairMarkdownSyntaxSymbols(const QSet<QString> &symbols) override;
    void setAutoCorrectTypingEnabled(bool enabled) override;
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences) override;
    void setLookupUrlTemplate(const QString &urlTemplate) override;
    void setOnlineSearchUrlTemplate(const QString &urlTemplate) override;
    void setKeymap(MkResolvedKeymap keymap) override;
    void setKeyCommandPendingHandler(std::function<void(const QString &)> handler) override;
    void setWorkspaceKeyCommandHandler(std::function<bool(const QString &)> handler) override;
    void setDocActionResolver(MkDocActionResolver resolver) override;
    void setEditModeRequestHandler(std::function<void()> handler) override;
    void setViewModeRequestHandler(std::function<void()> handler) override;
    void setSaveMediaRequestHandler(MkMediaRequestHandler handler) override;
    void setMoveEmbeddedMediaRequestHandler(MkMediaRequestHandler handler) override;
    void setViewImageRequestHandler(MkMediaRequestHandler handler) override;
    void setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver) override;
    void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener) override;

    // A load replaces the document and its nodes, so a place that has to survive one is captured
    // as a bookmark before it and restored after it. The bool of the restore tells the caller
    // whether to fall back to another place.
    std::optional<MkSourceSelectionBookmark> captureSourceSelectionBookmark() const override;
    bool restoreSourceSelectionBookmark(const MkSourceSelectionBookmark &bookmark) override;
    std::optional<MkSourceViewpointBookmark> captureSourceViewpointBookmark() const override;
    bool restoreSourceViewpointBookmark(const MkSourceViewpointBookmark &bookmark) override;
    // Takes the length as an argument because the end of the window is stored as a distance from
    // the end of the source and becomes an offset only once the length is known.
    MkSourceBookmarkBounds sourceBookmarkBounds(qsizetype sourceLength) const;

    void dispose() override;

private:
    void detachEditor();
    // A setting that is added as a field has to be passed on here too, or the editor made by the
    // next load starts without it.
    void applyConfiguration(MkDocumentEditor &editor);
    // Stores a changed value, hands it to the current editor and notifies.
    template <typename Value, typename Forward>
    void updateSetting(Value &field, const Value &value, Forward forward);
    bool hasScrollPosition() const;
    void scrollEditorBy(double delta, bool animate = true);
    void moveViewportTo(double target, bool animate);
    std::optional<MkSourcePositionBookmark> sourceBookmarkForPosition(const DocumentPosition &position,
                                                                      const QString &source) const;
    std::optional<DocumentPosition> positionForSourceBookmark(const MkSourcePositionBookmark &bookmark,
                                                              qsizetype offset) const;
    std::optional<DocumentPosition>
    scopedPositionForSourceOffset(const MkSourcePositionBookmark &bookmark, qsizetype offset) const;
    std::optional<DocumentPosition> relocatedPosition(const MkSourcePositionBookmark &bookmark) const;

    MkEditorServices &m_services;
    // Declared before the editor, which refers to it.
    std::unique_ptr<MkDocument> m_document;
    // Members are destroyed in reverse order, so the editor goes before the document it refers to.
    // Code that replaces both has to keep to that order as well.
    std::unique_ptr<MkDocumentEditor> m_editor;
    // Handles of the connections made for the current editor; they allow exactly those to be cut
    // when the editor is replaced.
    QList<QMetaObject::Connection> m_editorConnections;
    bool m_isAttached = false;
    bool m_isDisposed = false;

    NoteInteractionMode m_interactionMode = NoteInteractionMode::view;
    bool m_spellCheckEnabled = false;
    bool m_autoPairMarkdownSyntaxEnabled = true;
    QSet<QString> m_autoPairMarkdownSyntaxSymbols;
    bool m_autoCorrectTypingEnabled = true;
    MkContextMenuPreferences m_contextMenuPreferences;
    QString m_lookupUrlTemplate;
    QString m_onlineSearchUrlTemplate;
    MkResolvedKeymap m_keymap;
    // Empty until set. Calling an empty std::function throws std::bad_function_call, so the
    // handlers below have to be tested before a call.
    std::function<void()> m_editModeRequestHandler;
    std::function<void()> m_viewModeRequestHandler;
    std::function<void(const QString &)> m_keyCommandPendingHandler;
    std::function<bool(const QString &)> m_workspaceKeyCommandHandler;
    MkDocActionResolver m_docActionResolver;
    MkMediaRequestHandler m_saveMediaRequestHandler;
    MkMediaRequestHandler m_moveEmbeddedMediaRequestHandler;
    MkMediaRequestHandler m_viewImageRequestHandler;
    MkAsyncResourcePathResolver m_asyncResourcePathResolver;
    MkAsyncMarkdownLinkOpener m_asyncMarkdownLinkOpener;
    std::optional<qsizetype> m_editableSourceStart;
    // Measured from the end of the source so that it stays right while the text inside the window
    // grows or shrinks. With a source of 100 characters and the window [20, 60) it is 40; after 5
    // typed characters the end is 105 - 40 = 65.
    std::optional<qsizetype> m_editableSourceTrailingLength;
};
