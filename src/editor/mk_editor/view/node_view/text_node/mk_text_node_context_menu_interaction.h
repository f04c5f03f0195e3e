#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/node_view/mk_node_view_services.h"

#include <QPointF>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class EditorPointerHandler;
class MkTextNode;
class MkTextNodeView;
class MkViewCommand;
struct MkLinkOpenContext;

// What a text view hands its context menu when the menu opens. Everything a choice uses is
// captured here, since the menu waits for the user in a nested event loop.
struct MkTextContextMenuContext
{
    explicit MkTextContextMenuContext(DocumentPosition caret) : caretPosition(std::move(caret)) {}

    DocumentPosition caretPosition;
    std::shared_ptr<MkTextNode> node;
    std::optional<DocumentSelection> selection;
    MkContextMenuPreferences preferences;
    std::shared_ptr<EditorPointerHandler> pointerHandler;
    std::function<void(const MkViewCommand &)> execute;
    MkAddDictionaryWordCallback addWord;
    std::function<int(const DocumentPosition &, const DocumentPosition &)> compare;
    MkDocActionResolver resolver;
    MkWorkspaceRequestCallback workspaceRequest;
    MkNodeViewServices services;
    // Whether the clicked node still stands in the same document; a choice made after a reload
    // replaced it (or the view went away) does nothing.
    std::function<bool()> isStillAttached;
};

// The secondary-click menu of a text view. In edit mode it is the link menu on a link, the
// suggestion menu on a misspelled word and otherwise the plain edit menu; all three end with the
// same trailing entries (clipboard, table, formatting, lists, blocks, insertions, "View"). View
// mode has a short menu of its own. It keeps no state: the entry lists are pure functions of the
// context, and a choice runs a command, a document action, a workspace request, a clipboard
// write or a mode change.
class MkTextNodeContextMenuInteraction
{
public:
    // The edit-mode entries after the link or spelling entries, or the whole plain menu; the
    // dictionary word adds "Add to dictionary" when it may be added.
    static MkEditorMenuEntries editModeTrailingEntries(const AppLocalizations &localizations,
                                                       const MkTextContextMenuContext &context,
                                                       const std::optional<QString> &dictionaryWord
                                                       = std::nullopt,
                                                       bool canAddWordToDictionary = false);
    // Acts on an edit-mode choice (none does nothing).
    static void handleEditModeMenuSelection(const MkTextContextMenuContext &context,
                                            const std::optional<QString> &value);

    // The view-mode entries for a link target (none off links) and whether there is a selection.
    static MkEditorMenuEntries viewModeEntries(const AppLocalizations &localizations,
                                               const MkTextContextMenuContext &context,
                                               const std::optional<QString> &linkTarget,
                                               const MkLinkOpenContext &linkContext);
    static void handleViewModeMenuSelection(const MkTextContextMenuContext &context,
                                            const std::optional<QString> &linkTarget,
                                            const MkLinkOpenContext &linkContext,
                                            const std::optional<QString> &value);

    // Shows the menu for a click at the layout offset and acts on the choice; false when there
    // is no window to show it in.
    bool showEditModeMenu(MkTextNodeView &view, const MkTextContextMenuContext &context,
                          QPointF globalPoint, QPointF localPoint, qsizetype layoutOffset) const;
    bool showViewModeMenu(MkTextNodeView &view, const MkTextContextMenuContext &context,
                          QPointF globalPoint, QPointF localPoint) const;
};
