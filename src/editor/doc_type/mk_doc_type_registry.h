#pragma once

#include "editor/doc_type/mk_doc_type.h"

#include <QHash>

// The document types by normalised extension.
class MkDocTypeRegistry
{
public:
    // Fails with an argument error "Document extension <extension> is registered by both <first
    // id> and <second id>." when two types claim one extension.
    explicit MkDocTypeRegistry(const QList<std::shared_ptr<const MkDocType>> &types);

    std::shared_ptr<const MkDocType> resolveFileName(const QString &name) const;
    std::shared_ptr<const MkDocType> typeForExtension(const QString &extension) const
    {
        return m_types.value(extension);
    }

private:
    QHash<QString, std::shared_ptr<const MkDocType>> m_types;
};
