#include "workspace/actions/mk_workspace_key_actions.h"

MkKeyEventResult WorkspaceKeyActions::handleKeyEvent(const QKeyEvent &)
{
    return MkKeyEventResult::ignored;
}
