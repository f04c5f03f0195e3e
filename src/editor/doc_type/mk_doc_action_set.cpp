/*
 * Builds a lookup of actions by id beside a list that keeps their registration order, since QMap
 * sorts by key. Both containers are filled together in the constructor and must hold the same ids.
 */
#include "editor/doc_type/mk_doc_action_set.h"

#include "foundation/mk_exceptions.h"

MkDocActionSet::MkDocActionSet(const QList<MkDocAction> &actions)
{
    for (const MkDocAction &action : actions) {
        // Without this check insert would silently replace the first action while the order list
        // named the id twice.
        if (m_actions.contains(action.id())) {
            throw MkArgumentException(QStringLiteral("Duplicate document action: ")
                                      + toCode(action.id()));
        }
        m_actions.insert(action.id(), action);
        m_order.append(action.id());
    }
}

std::optional<MkDocAction> MkDocActionSet::action(MkDocActionId id) const
{
    const auto found = m_actions.constFind(id);
    return found == m_actions.constEnd() ? std::nullopt : std::optional<MkDocAction>(*found);
}

MkDocActionResolver MkDocActionSet::resolverFor(MkDocActionContext &context) const
{
    // The set is copied into the resolver, but the context is held by reference and must outlive
    // it.
    return [actions = *this, &context](MkDocActionId id,
                                       const std::optional<DocumentPosition> &position)
               -> std::shared_ptr<MkDocActionHandle> {
        const std::optional<MkDocAction> action = actions.action(id);
        return action ? action->bind(context, position) : nullptr;
    };
}
