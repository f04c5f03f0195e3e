#pragma once

#include <QList>

#include <QCoroTask>

#include <functional>
#include <memory>

// A kind of connection the platform reports; every kind but none is a connection.
enum class MkConnectivityKind { none, wifi, ethernet, mobile, vpn, bluetooth, satellite, other };

// A live subscription to connectivity changes.
class MkConnectivitySubscription
{
public:
    virtual ~MkConnectivitySubscription() = default;
    // No change is delivered once it has completed.
    virtual QCoro::Task<void> cancel() = 0;
};

// The platform's connectivity: the current reading and its changes.
class MkConnectivitySource
{
public:
    using ChangeCallback = std::function<void(const QList<MkConnectivityKind> &)>;
    using ErrorCallback = std::function<void(const QString &)>;

    virtual ~MkConnectivitySource() = default;

    // Raises MkPlatformException when the platform has no connectivity information.
    virtual QCoro::Task<QList<MkConnectivityKind>> check() = 0;
    // Changes reach `onChange` on the calling thread, an equal reading right after another only
    // once; `onError` hears failures of the notifications, which go on. Raises
    // MkPlatformException when the platform has no connectivity information.
    virtual std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback onChange,
                                                                  ErrorCallback onError) = 0;

    // The operating system's reachability, through Qt's network information.
    static MkConnectivitySource &system();
};
