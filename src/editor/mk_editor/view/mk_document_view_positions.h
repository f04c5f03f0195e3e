/*
 * Forwards caret, offset and active-inline questions to the overloads of the same names that take
 * a root node view model. Each wrapper swaps the view for the model returned by
 * rootNodeViewModelOf() and passes the remaining arguments on unchanged, so mapping rules belong
 * in those overloads and no state is kept here. The two sets are told apart by the type of the
 * first argument. The functions are inline or templates, which lets several source files include
 * them.
 */
#pragma once

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_caret_position.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"

// The caret and offset helpers asked through the document view, as commands and node views
// call them; each answers for the view's root node view model.

inline const MkDocumentRootNodeViewModel &rootNodeViewModelOf(const MkDocumentView &view)
{
    // Handed out as a const reference, so callers can query the model but not change it, and must
    // not keep it beyond the model's lifetime.
    return view.documentViewModel().rootNodeViewModel();
}

inline std::shared_ptr<MkRichTextNodeViewModel> richTextViewModelForNode(const MkDocumentView &view,
                                                                         const MkRichTextNode &block)
{
    // Not a recursion: the first argument is now the root view model, which selects the other
    // overload.
    return richTextViewModelForNode(rootNodeViewModelOf(view), block);
}

inline qsizetype markdownOffsetForPosition(const MkDocumentView &view, const MkRichTextNode &block,
                                           const DocumentPosition &position, qsizetype offset,
                                           const std::optional<QString> &activeInlineNodeId =
                                               std::nullopt)
{
    // The active inline id is always passed explicitly, so the default that applies to callers
    // with a view is the one declared here.
    return markdownOffsetForPosition(rootNodeViewModelOf(view), block, position, offset,
                                     activeInlineNodeId);
}

inline qsizetype blockContentOffsetForPosition(const MkDocumentView &view,
                                               const MkRichTextNode &block,
                                               const DocumentPosition &position, qsizetype offset,
                                               const std::optional<QString> &activeInlineNodeId =
                                                   std::nullopt)
{
    return blockContentOffsetForPosition(rootNodeViewModelOf(view), block, position, offset,
                                         activeInlineNodeId);
}

inline qsizetype inlineDisplayOffsetToBlockDisplayOffset(const MkDocumentView &view,
                                                         const MkRichTextNode &block,
                                                         const MkNode &inlineNode,
                                                         qsizetype offset)
{
    return inlineDisplayOffsetToBlockDisplayOffset(rootNodeViewModelOf(view), block, inlineNode,
                                                   offset);
}

inline bool shouldUseMarkdownCaretPosition(const MkDocumentView &view, const MkNode &node)
{
    return shouldUseMarkdownCaretPosition(rootNodeViewModelOf(view), node);
}

inline DocumentPosition positionAtCaretNodeOffset(const MkDocumentView &view,
                                                  const MkNode::Ptr &node, qsizetype offset)
{
    return positionAtCaretNodeOffset(rootNodeViewModelOf(view), node, offset);
}

// An absent result is passed through as it is, so the caller has to test it before use.
inline std::optional<QString> caretTextForNode(const MkDocumentView &view, const MkNode &node)
{
    return caretTextForNode(rootNodeViewModelOf(view), node);
}

inline qsizetype caretDisplayLength(const MkDocumentView &view, const MkNode &node)
{
    return caretDisplayLength(rootNodeViewModelOf(view), node);
}

// Nothing is cached here; the state is asked for anew on each call, so ask again after the caret
// has moved.
inline std::optional<MkCaretTextState> currentCaretTextState(const MkDocumentView &view)
{
    return currentCaretTextState(rootNodeViewModelOf(view));
}

inline bool isActiveHeadingRaw(const MkDocumentView &view, const MkTextNode &textNode)
{
    return isActiveHeadingRaw(rootNodeViewModelOf(view), textNode);
}

inline MkNode::Ptr activeEditableInlineNode(const MkDocumentView &view)
{
    return activeEditableInlineNode(rootNodeViewModelOf(view));
}

// The result has the type of the activeInlineNodeId parameter of the offset helpers above and can
// be passed to them directly, present or not.
inline std::optional<QString> activeEditableInlineNodeId(const MkDocumentView &view)
{
    return activeEditableInlineNodeId(rootNodeViewModelOf(view));
}

// T appears only in the return type and cannot be deduced, so callers name it, as in
// nodeById<MkTextNode>(view, id).
template <typename T>
std::shared_ptr<T> nodeById(const MkDocumentView &view, const QString &id)
{
    return nodeById<T>(rootNodeViewModelOf(view), id);
}
