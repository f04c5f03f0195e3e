#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_source.h"

// An inline link "[label](destination)" found in a line; start and end span the whole link.
struct MkParsedInlineLinkMarkdown
{
    QString label;
    MkInlineTextSource labelSource;
    // As written, escapes kept.
    QString destination;
    qsizetype start = 0;
    qsizetype end = 0;
};
