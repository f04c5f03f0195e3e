/*
 * Carries an editing action from a menu or key request to an executed command. A bound handle
 * passes its stored context and position to the action, which tests whether it may run, builds a
 * new command and gives it to the context. Nothing is cached: a handle made while editing answers
 * false once the context leaves edit mode.
 */
#include "editor/doc_type/mk_doc_action.h"

#include "editor/mk_editor/view_model/commands/mk_view_command.h"

namespace {

class MkBoundDocAction : public MkDocActionHandle
{
public:
    MkBoundDocAction(MkDocAction action, MkDocActionContext &context,
                     std::optional<DocumentPosition> position)
        : m_action(std::move(action)), m_context(context), m_position(std::move(position))
    {
    }

    bool isEnabled() const override { return m_action.isEnabled(m_context, m_position); }
    bool invoke() override { return m_action.invoke(m_context, m_position); }

private:
    // A copy of the action, so the handle doesn't depend on the action set it came from.
    MkDocAction m_action;
    MkDocActionContext &m_context;
    std::optional<DocumentPosition> m_position;
};

} // namespace

MkDocAction::MkDocAction(MkDocActionId id, CommandFactory createCommand, EnabledTest enabledTest)
    : m_id(id), m_createCommand(std::move(createCommand)), m_enabledTest(std::move(enabledTest))
{
}

std::unique_ptr<MkViewCommand>
MkDocAction::createCommand(const std::optional<DocumentPosition> &position) const
{
    return m_createCommand(position);
}

bool MkDocAction::isEnabled(const MkDocActionContext &context,
                            const std::optional<DocumentPosition> &position) const
{
    if (!context.isEditing()) {
        return false;
    }
    // Calling an empty std::function would throw, so its presence is checked first.
    return !m_enabledTest || m_enabledTest(context, position);
}

bool MkDocAction::invoke(MkDocActionContext &context,
                         const std::optional<DocumentPosition> &position) const
{
    if (!isEnabled(context, position)) {
        return false;
    }
    // The command is destroyed when this call returns, so the context must not keep the reference.
    const std::unique_ptr<MkViewCommand> command = createCommand(position);
    context.executeCommand(*command);
    return true;
}

std::shared_ptr<MkDocActionHandle> MkDocAction::bind(MkDocActionContext &context,
                                                     std::optional<DocumentPosition> position) const
{
    return std::make_shared<MkBoundDocAction>(*this, context, std::move(position));
}
