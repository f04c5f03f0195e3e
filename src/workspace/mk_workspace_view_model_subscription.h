#pragma once

#include <QMetaObject>
#include <QPointer>

#include <functional>

class MkWorkspaceViewModel;
class QObject;

// A persistent view's link to the view model it was last given: following another one drops the
// old connection, following the same one again keeps it.
class MkWorkspaceViewModelSubscription
{
public:
    MkWorkspaceViewModelSubscription() = default;
    MkWorkspaceViewModelSubscription(const MkWorkspaceViewModelSubscription &) = delete;
    MkWorkspaceViewModelSubscription &operator=(const MkWorkspaceViewModelSubscription &) = delete;
    ~MkWorkspaceViewModelSubscription();

    // Runs `onChanged` in `context` on each of the model's notifications; none follows nothing.
    void follow(MkWorkspaceViewModel *model, QObject *context, std::function<void()> onChanged);
    // The model followed while it exists; none once it is gone.
    MkWorkspaceViewModel *model() const;

private:
    QPointer<MkWorkspaceViewModel> m_model;
    QMetaObject::Connection m_connection;
};
