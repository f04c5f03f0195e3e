/*
 * Puts the sync worker's runtime behind the abstract handle: calls are forwarded to the runtime it
 * owns, and the runtime's two event signals are re-emitted as its own. The runtime is started
 * first and wrapped only once its spawn has completed.
 */
#include "cloud/workspace/mk_cloud_runtime_handle.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"

MkCloudWorkspaceRuntimeHandle::MkCloudWorkspaceRuntimeHandle(
    std::unique_ptr<MkCloudWorkspaceRuntime> runtime)
    : m_runtime(std::move(runtime))
{
    connect(m_runtime.get(), &MkCloudWorkspaceRuntime::eventReceived, this,
            &MkCloudRuntimeHandle::eventReceived);
    connect(m_runtime.get(), &MkCloudWorkspaceRuntime::eventErrorReceived, this,
            &MkCloudRuntimeHandle::eventErrorReceived);
}

// Defaulted here, where the runtime is a complete type; the header only forward-declares it, and
// unique_ptr must see the whole class to delete it.
MkCloudWorkspaceRuntimeHandle::~MkCloudWorkspaceRuntimeHandle() = default;

QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>>
MkCloudWorkspaceRuntimeHandle::spawn(QVariantMap settings, MkCloudWorkerEntry entry,
                                     QString workspaceId)
{
    // An exception from the runtime's spawn passes to the awaiting caller, and no handle is made.
    std::unique_ptr<MkCloudWorkspaceRuntime> runtime = co_await MkCloudWorkspaceRuntime::spawn(
        std::move(settings), std::move(entry), std::move(workspaceId));
    co_return std::make_unique<MkCloudWorkspaceRuntimeHandle>(std::move(runtime));
}

MkCloudRuntimeClient &MkCloudWorkspaceRuntimeHandle::client()
{
    return *m_runtime;
}

const QString &MkCloudWorkspaceRuntimeHandle::instanceId() const
{
    return m_runtime->instanceId();
}

void MkCloudWorkspaceRuntimeHandle::pollMailboxNow()
{
    m_runtime->pollMailboxNow();
}

QCoro::Task<void> MkCloudWorkspaceRuntimeHandle::close()
{
    co_await m_runtime->close();
}
