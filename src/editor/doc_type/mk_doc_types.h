#pragma once

#include "editor/doc_type/mk_doc_type.h"
#include "editor/doc_type/mk_doc_type_registry.h"

class MkDocTypeResolver;

// The Markdown type: ".md" and ".markdown", the Markdown processor, its actions, media and
// export.
std::shared_ptr<const MkDocType> mkMdDocType();
// The plain-text type: ".txt", a new plain-text processor with its defaults, no actions.
std::shared_ptr<const MkDocType> mkTxtDocType();

// The program-wide document types, each made on first use.
class MkDocTypes
{
public:
    MkDocTypes() = delete;

    static const std::shared_ptr<const MkDocType> &markdown();
    static const std::shared_ptr<const MkDocType> &text();
    static const MkDocTypeRegistry &registry();
    static const MkDocTypeResolver &resolver();
};
