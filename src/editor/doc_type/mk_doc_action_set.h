#pragma once

#include "editor/doc_type/mk_doc_action.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"

#include <QList>
#include <QMap>

// The editing actions of a document type by id, in the order they were registered.
class MkDocActionSet
{
public:
    MkDocActionSet() = default;
    // Fails with an argument error "Duplicate document action: <id>" for an id given twice.
    explicit MkDocActionSet(const QList<MkDocAction> &actions);

    std::optional<MkDocAction> action(MkDocActionId id) const;
    const QList<MkDocActionId> &ids() const { return m_order; }
    bool isEmpty() const { return m_order.isEmpty(); }

    // The resolver that the pane hands to its editor: an id's action bound to the context and
    // the position, or none for an id this set lacks.
    MkDocActionResolver resolverFor(MkDocActionContext &context) const;

private:
    QMap<MkDocActionId, MkDocAction> m_actions;
    QList<MkDocActionId> m_order;
};
