#pragma once

#include "cloud/workspace/mk_cloud_runtime_handle.h"
#include "mk_fake_cloud_runtime_client.h"

#include <functional>
#include <memory>

// What the tests learn of a fake worker's life, kept apart from the worker so it outlives it.
struct MkFakeCloudRuntimeLedger
{
    int closeCount = 0;
    int mailboxPolls = 0;
};

// A sync worker for the cloud workspace actions' tests: the fake client behind the handle, an
// event stream the test drives, and a close that can emit an event while it runs.
class MkFakeCloudRuntimeHandle : public MkCloudRuntimeHandle
{
public:
    MkFakeCloudRuntimeHandle(QString workspaceId, QString cacheFolder, QString instanceId);
    ~MkFakeCloudRuntimeHandle() override;

    MkCloudRuntimeClient &client() override;
    MkFakeCloudRuntimeClient &fake() { return m_client; }
    const QString &instanceId() const override;
    void pollMailboxNow() override;
    QCoro::Task<void> close() override;
    std::shared_ptr<MkFakeCloudRuntimeLedger> ledger() const { return m_ledger; }

    // Runs at the start of every close.
    std::function<void(MkFakeCloudRuntimeHandle &)> onClose;

private:
    MkFakeCloudRuntimeClient m_client;
    QString m_instanceId;
    std::shared_ptr<MkFakeCloudRuntimeLedger> m_ledger;
};
