#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

class MkEditCodec;
class MkParagraphNode;

// Applies a new Markdown line to a heading whose "#" prefix is being edited. A line that no
// longer reads as a heading ("#" to "######", a blank, the text) makes the paragraph body text
// holding the whole line; a change of level alone keeps the inline nodes and their ids. The
// caret offset counts in the new Markdown; the caret stays in the shown prefix when it lies
// there.
DocumentPosition applyHeadingPrefixMarkdownEdit(MkParagraphNode &paragraph,
                                                const QString &markdown, qsizetype caretOffset,
                                                const MkEditCodec &codec);
