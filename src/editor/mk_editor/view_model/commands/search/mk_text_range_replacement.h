#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QString>

#include <optional>

class MkEditCodec;
class MkTextNode;

// The one step that search replacement and spelling suggestions share: the range is clamped to
// the node's current text (the text may have shrunk since the range was found), an emptied range
// changes nothing, and otherwise the range is replaced keeping the formatting around it. Returns
// the offset just after the new text, or none when nothing was replaced.
std::optional<qsizetype> replaceClampedTextRange(MkTextNode &node, const DocumentTextRange &range,
                                                 const QString &replacement,
                                                 const MkEditCodec &codec);
