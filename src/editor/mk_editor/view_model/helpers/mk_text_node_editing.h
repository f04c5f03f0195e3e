#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

class MkEditCodec;
class MkInlineTextNode;
class MkRichTextNode;
class MkTextNode;

// Edits of the text of one node, shared by the editing commands, the selection helpers and the
// spell-check interactions. Each goes through the node's recorded operations, so it is part of
// the caller's history transaction and undoes with it. Offsets are content offsets, clamped to
// the node's text.

// Whether the node's text can be replaced as a whole: true for a node without inline formatting;
// a rich-text node only when every child is a plain run without flags or escapes.
bool canEditAsPlainText(const MkTextNode &node);

// A rich-text range through replaceRichTextRange when its formatting must be kept, else through
// replacePlainTextRange. Returns the offset after the new text.
qsizetype replaceTextNodeRange(MkTextNode &node, qsizetype start, qsizetype end,
                               const QString &text, const MkEditCodec &codec);
// Replaces the range of the node's text and rebuilds a rich-text node's single run. Returns the
// offset after the new text.
qsizetype replacePlainTextRange(MkTextNode &node, qsizetype start, qsizetype end,
                                const QString &text, const MkEditCodec &codec);
qsizetype replacePlainTextRange(MkTextNode &node, qsizetype start, qsizetype end,
                                const QString &text);
// A rich-text node gets one plain run holding its whole text; other nodes are left alone.
void syncPlainTextChildren(MkTextNode &node, const MkEditCodec &codec);

// Replaces a content range of a rich-text node by one unformatted run, keeping the formatting of
// the runs on either side (a run cut by the range is split, each part with its flags; a cut link
// keeps its destination on both parts). An emptied node keeps one empty run.
void replaceRichTextRange(MkRichTextNode &node, qsizetype start, qsizetype end,
                          const QString &text);
// Rebuilds the node's text from its children (U+FFFC for each image, media or formula) and, for a
// fence line, its code block's language and text.
void refreshRichTextText(MkRichTextNode &node);
// After [start, end) of the text of `run`, a child of `node`, was replaced by `inserted`: the
// block's text changes the same way, so a long block's text is not gathered from every child
// again. A block whose text did not match its children before gets it gathered afresh.
void refreshRichTextTextAfterRunEdit(MkRichTextNode &node, const MkInlineTextNode &run,
                                     qsizetype start, qsizetype end, const QString &inserted);
void replaceRichTextChildrenFromMarkdown(MkRichTextNode &node, const QString &markdown,
                                         const MkEditCodec &codec);
void replaceRichTextChildrenFromMarkdown(MkRichTextNode &node, const QString &markdown);
// Replaces the children from `startIndex` up to `endIndex` (exclusive; both clamped) by
// `children`; with `ensureNonEmpty` an empty replacement becomes one empty run.
void replaceRichTextChildRange(MkRichTextNode &node, qsizetype startIndex, qsizetype endIndex,
                               const QList<MkNode::Ptr> &children, bool ensureNonEmpty = false,
                               bool refreshText = true);
// Joins neighbouring runs with the same formatting into one run with a new id; links and
// reference links stay as they are.
void mergeAdjacentInlineTextChildren(MkRichTextNode &node);
// After an edit of a code body: the code block takes its language and text from its children.
void syncCodeBlockFieldsForBody(MkNode &body);
