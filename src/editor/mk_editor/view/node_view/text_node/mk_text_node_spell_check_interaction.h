#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/spell_check/mk_spell_check_range.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/mk_editor_menu_entry.h"

#include <QList>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class MkDocumentRootNodeViewModel;
class MkEditorViewHost;
class MkNodeViewModel;
class MkTextNode;
class MkViewCommand;

// The misspelled words a text view underlines and the suggestion menu on them. The ranges are
// the root view model's, per text node in content offsets; this class maps them to the view's
// layout offsets and acts on the menu's choice. It keeps no state.
class MkTextNodeSpellCheckInteraction
{
public:
    using MarkdownRangeToLayoutRange
        = std::function<DocumentTextRange(const DocumentTextRange &markdownRange)>;
    using Suggestions = std::function<QStringList(const QString &word)>;
    using Execute = std::function<void(const MkViewCommand &command)>;
    using OtherSelection = std::function<void(const QString &value)>;

    inline static const QString kIgnoreInDocumentValue = QStringLiteral("__ignore_in_document__");
    inline static const QString kAddToDictionaryValue = QStringLiteral("__add_to_dictionary__");

    // What the suggestion menu needs of the view, captured when it opens.
    struct MenuContext
    {
        MkEditorViewHost *host = nullptr;
        // None when the editor has no custom dictionary.
        MkAddDictionaryWordCallback addWord;
        Execute execute;
        Suggestions suggestions;
        // The root view's change notification, after a word was ignored.
        std::function<void()> changed;
        OtherSelection otherSelection;
        MkEditorMenuEntries trailingEntries;
        // The root view model while the view still stands for its node, else none; asked again
        // after the menu, which may outlive both.
        std::function<MkDocumentRootNodeViewModel *()> rootViewModel;
    };

    // The node's ranges in layout offsets, in the root view model's order.
    QList<DocumentTextRange> rangesForLayout(const MarkdownRangeToLayoutRange &toLayout,
                                             const MkTextNode &node,
                                             const MkDocumentRootNodeViewModel *root) const;
    static qsizetype layoutOffsetToContentOffset(qsizetype layoutOffset, const MkTextNode &node,
                                                 const MkNodeViewModel *viewModel);
    std::optional<MkSpellCheckRange> spellCheckRangeAtLayoutOffset(
        qsizetype layoutOffset, const MkTextNode &node, const MkNodeViewModel *viewModel) const;
    // The word of a range, cut at the end of the node's text.
    static QString textForSpellCheckRange(const MkTextNode &node, const DocumentTextRange &range);

    // The word (disabled), the suggestions, "Ignore in this document", "Add to dictionary" with
    // a dictionary, then the trailing entries after a divider.
    static MkEditorMenuEntries suggestionMenuEntries(const AppLocalizations &localizations,
                                                     const QString &word,
                                                     const QStringList &suggestions,
                                                     bool canAddWord,
                                                     const MkEditorMenuEntries &trailingEntries);
    // Shows the suggestion menu for the misspelled word at the layout offset and acts on the
    // choice. False (nothing shown) while spell checking is off, without a range there or
    // without a window.
    bool showSpellCheckMenu(const MenuContext &context, QPointF globalPoint, qsizetype layoutOffset,
                            const std::shared_ptr<MkTextNode> &node,
                            const MkNodeViewModel *viewModel) const;
};
