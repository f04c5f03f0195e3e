/*
 * Forwards the handle interface to an in-memory client and counts polls and closes in a shared
 * ledger, which a test can keep after the handle is destroyed.
 */
#include "mk_fake_cloud_runtime_handle.h"

MkFakeCloudRuntimeHandle::MkFakeCloudRuntimeHandle(QString workspaceId, QString cacheFolder, QString instanceId)
    : m_client(std::move(workspaceId), std::move(cacheFolder)), m_instanceId(std::move(instanceId)),
      m_ledger(std::make_shared<MkFakeCloudRuntimeLedger>())
{
}

MkFakeCloudRuntimeHandle::~MkFakeCloudRuntimeHandle() = default;

MkCloudRuntimeClient &MkFakeCloudRuntimeHandle::client()
{
    return m_client;
}

const QString &MkFakeCloudRuntimeHandle::instanceId() const
{
    return m_instanceId;
}

void MkFakeCloudRuntimeHandle::pollMailboxNow()
{
    ++m_ledger->mailboxPolls;
}

QCoro::Task<void> MkFakeCloudRuntimeHandle::close()
{
    // Counted before the callback, so onClose already sees this close in the ledger.
    ++m_ledger->closeCount;
    if (onClose) {
        onClose(*this);
    }
    co_return;
}
