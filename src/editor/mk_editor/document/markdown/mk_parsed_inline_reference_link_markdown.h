#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"

// A reference link "[label][identifier]" found in a line; start and end span the whole link.
struct MkParsedInlineReferenceLinkMarkdown
{
    QString label;
    MkInlineTextSource labelSource;
    // As written, untrimmed.
    QString identifier;
    qsizetype start = 0;
    qsizetype end = 0;
};
