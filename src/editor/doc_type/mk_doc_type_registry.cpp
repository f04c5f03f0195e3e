/*
 * Maps each claimed extension to its document type and refuses a second claim, so a lookup never
 * depends on the order of the types.
 */
#include "editor/doc_type/mk_doc_type_registry.h"

#include "foundation/mk_exceptions.h"

MkDocTypeRegistry::MkDocTypeRegistry(const QList<std::shared_ptr<const MkDocType>> &types)
{
    for (const std::shared_ptr<const MkDocType> &type : types) {
        for (const QString &extension : type->extensions()) {
            // QHash::value gives a null pointer for an extension not yet claimed. As a type lists
            // no extension twice, a hit means another entry of the list, even if that is the same
            // type again.
            if (const auto claimed = m_types.value(extension)) {
                throw MkArgumentException(QStringLiteral("Document extension %1 is registered by "
                                                         "both %2 and %3.")
                                              .arg(extension, claimed->id(), type->id()));
            }
            m_types.insert(extension, type);
        }
    }
}

std::shared_ptr<const MkDocType> MkDocTypeRegistry::resolveFileName(const QString &name) const
{
    const QString extension = mkDocFileExtension(name);
    return extension.isEmpty() ? nullptr : m_types.value(extension);
}
