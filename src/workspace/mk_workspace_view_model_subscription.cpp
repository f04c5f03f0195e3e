/*
 * Holds at most one live connection to a view model's change signal and drops it on a switch or on
 * destruction.
 */
#include "workspace/mk_workspace_view_model_subscription.h"

#include "workspace/mk_workspace_view_model.h"

MkWorkspaceViewModelSubscription::~MkWorkspaceViewModelSubscription()
{
    QObject::disconnect(m_connection);
}

void MkWorkspaceViewModelSubscription::follow(MkWorkspaceViewModel *model, QObject *context,
                                              std::function<void()> onChanged)
{
    // A destroyed model reads as null here, so follow(nullptr) then returns early.
    if (m_model == model) {
        return;
    }
    QObject::disconnect(m_connection);
    m_model = model;
    if (model != nullptr) {
        m_connection =
            QObject::connect(model, &MkWorkspaceViewModel::changed, context, std::move(onChanged));
    }
}

MkWorkspaceViewModel *MkWorkspaceViewModelSubscription::model() const
{
    return m_model;
}
