/*
 * Defines the Markdown and plain-text types and holds one program-wide instance of each, along
 * with the registry and resolver built from them. Asking for the resolver creates the rest in
 * turn: it needs the registry, which needs both types.
 */
#include "editor/doc_type/mk_doc_types.h"

#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_md_doc_actions.h"
#include "editor/doc_type/mk_md_export.h"
#include "editor/doc_type/mk_md_media.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"

std::shared_ptr<const MkDocType> mkMdDocType()
{
    return std::make_shared<const MkDocType>(MkDocType::Options{
        .actions = mkMdDocActions(),
        .createProcessor = []() -> std::shared_ptr<MkDocumentProcessor> {
            return MkMdDocumentProcessor::shared();
        },
        .extensions = {QStringLiteral(".md"), QStringLiteral(".markdown")},
        .id = QStringLiteral("md"),
        .media = std::make_shared<const MkMdMedia>(),
        .exporter = std::make_shared<const MkMdExport>(),
    });
}

std::shared_ptr<const MkDocType> mkTxtDocType()
{
    return std::make_shared<const MkDocType>(MkDocType::Options{
        .actions = {},
        .createProcessor = []() -> std::shared_ptr<MkDocumentProcessor> {
            // Each call makes a new processor, so documents of this type share none.
            return std::make_shared<MkRawDocumentProcessor>();
        },
        .extensions = {QStringLiteral(".txt")},
        .id = QStringLiteral("txt"),
    });
}

const std::shared_ptr<const MkDocType> &MkDocTypes::markdown()
{
    // The factory makes a new object on every call; the static keeps one, and C++ guarantees that
    // its initialisation runs once even with several threads.
    static const std::shared_ptr<const MkDocType> type = mkMdDocType();
    return type;
}

const std::shared_ptr<const MkDocType> &MkDocTypes::text()
{
    static const std::shared_ptr<const MkDocType> type = mkTxtDocType();
    return type;
}

const MkDocTypeRegistry &MkDocTypes::registry()
{
    static const MkDocTypeRegistry registry({markdown(), text()});
    return registry;
}

const MkDocTypeResolver &MkDocTypes::resolver()
{
    // The text type is also the fallback, so ".txt" files and unclaimed text files get the same
    // object.
    static const MkDocTypeResolver resolver(registry(), text());
    return resolver;
}
