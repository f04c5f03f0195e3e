#include "workspace/actions/mk_workspace_help_actions.h"

QCoro::Task<void> WorkspaceHelpActions::openWelcome()
{
    co_return;
}

QCoro::Task<void> WorkspaceHelpActions::openQuickStart()
{
    co_return;
}

QCoro::Task<void> WorkspaceHelpActions::openMarkdownReference()
{
    co_return;
}

QCoro::Task<void> WorkspaceHelpActions::showWelcomeTour()
{
    co_return;
}

QCoro::Task<void> WorkspaceHelpActions::showThirdPartyLicenses()
{
    co_return;
}

QCoro::Task<void> WorkspaceHelpActions::showAbout()
{
    co_return;
}
