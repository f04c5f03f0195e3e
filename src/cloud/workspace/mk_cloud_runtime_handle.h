#pragma once

#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>

class MkCloudRuntimeClient;
class MkCloudWorkspaceRuntime;

// A running sync worker as the cloud workspace actions hold it: the client through which work is
// sent, its event stream, the mailbox read and the close. The app's is a
// MkCloudWorkspaceRuntime; tests hand out a fake worker behind the same handle.
class MkCloudRuntimeHandle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual MkCloudRuntimeClient &client() = 0;
    // "instance:<pid>:<microseconds>": events whose operation origin it is came from here.
    virtual const QString &instanceId() const = 0;
    // Reads the shared mailbox now, for events published while nobody listened.
    virtual void pollMailboxNow() = 0;
    // Stops the worker and leaves the mailbox; again: nothing.
    virtual QCoro::Task<void> close() = 0;

Q_SIGNALS:
    void eventReceived(const MkCloudRuntimeEvent &event);
    void eventErrorReceived(const QString &message);
};

// Starts the worker of a workspace: the settings, the provider's entry and the workspace id.
using MkCloudRuntimeSpawner = std::function<QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>>(
    QVariantMap settings, MkCloudWorkerEntry entry, QString workspaceId)>;

// The handle over the real runtime.
class MkCloudWorkspaceRuntimeHandle : public MkCloudRuntimeHandle
{
    Q_OBJECT

public:
    explicit MkCloudWorkspaceRuntimeHandle(std::unique_ptr<MkCloudWorkspaceRuntime> runtime);
    ~MkCloudWorkspaceRuntimeHandle() override;

    // MkCloudWorkspaceRuntime::spawn behind a handle.
    static QCoro::Task<std::unique_ptr<MkCloudRuntimeHandle>>
    spawn(QVariantMap settings, MkCloudWorkerEntry entry, QString workspaceId);

    MkCloudRuntimeClient &client() override;
    const QString &instanceId() const override;
    void pollMailboxNow() override;
    QCoro::Task<void> close() override;

private:
    std::unique_ptr<MkCloudWorkspaceRuntime> m_runtime;
};
