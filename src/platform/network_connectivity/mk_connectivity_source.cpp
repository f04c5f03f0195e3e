/*
 * Reports how the machine is connected, using Qt's network information, as a list that holds
 * exactly one kind here. Reachability is judged first, and the transport medium counts only when
 * something is reachable. A check reads once; a subscription remembers its last reading, listens
 * to two change signals and passes on only readings that differ.
 */
#include "platform/network_connectivity/mk_connectivity_source.h"

#include "platform/mk_platform_exception.h"

#include <QNetworkInformation>
#include <QObject>

namespace {

QNetworkInformation *reachabilityInformation()
{
    // Only reachability is demanded, so a backend that knows no medium is accepted; its medium
    // reads as Unknown and becomes other. Once a backend is loaded, later calls find it in place.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        throw MkPlatformException(QStringLiteral("UNAVAILABLE"),
                                  QStringLiteral("No network information backend"));
    }
    return QNetworkInformation::instance();
}

MkConnectivityKind kindOfMedium(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return MkConnectivityKind::ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return MkConnectivityKind::mobile;
    case QNetworkInformation::TransportMedium::WiFi:
        return MkConnectivityKind::wifi;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return MkConnectivityKind::bluetooth;
    case QNetworkInformation::TransportMedium::Unknown:
        break;
    }
    return MkConnectivityKind::other;
}

QList<MkConnectivityKind> readingOf(const QNetworkInformation &information)
{
    switch (information.reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return {MkConnectivityKind::none};
    // Being reachable on the local network is enough to count as connected: Site over WiFi gives
    // {wifi}, even if the internet is out of reach.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return {kindOfMedium(information.transportMedium())};
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    // Unknown to the platform is not known to be offline.
    return {MkConnectivityKind::other};
}

class MkQtConnectivitySubscription : public MkConnectivitySubscription
{
public:
    // The starting reading is stored but not delivered, so the callback hears only of later
    // changes; the state at the start has to come from check().
    MkQtConnectivitySubscription(QNetworkInformation *information,
                                 MkConnectivitySource::ChangeCallback onChange)
        : m_information(information), m_onChange(std::move(onChange)), m_last(readingOf(*information))
    {
        // The lambda holds a bare this and the connections have no receiver object to track, so
        // they must be cut before this object goes away. The destructor does that.
        const auto changed = [this] { deliver(); };
        m_connections = {
            QObject::connect(information, &QNetworkInformation::reachabilityChanged, changed),
            QObject::connect(information, &QNetworkInformation::transportMediumChanged, changed),
        };
    }
    ~MkQtConnectivitySubscription() override { disconnectAll(); }

    QCoro::Task<void> cancel() override
    {
        disconnectAll();
        co_return;
    }

private:
    void deliver()
    {
        const QList<MkConnectivityKind> reading = readingOf(*m_information);
        // One change can fire both signals. When WiFi drops, the first reading is {none}; a later
        // medium signal while still disconnected reads {none} again and stops here.
        if (reading == m_last) {
            return;
        }
        // Updated before the callback, so a change that arrives while it runs is compared with the
        // newest reading.
        m_last = reading;
        m_onChange(reading);
    }

    void disconnectAll()
    {
        for (const QMetaObject::Connection &connection : m_connections) {
            QObject::disconnect(connection);
        }
        // Emptied so that a second cancel, or destruction after a cancel, has nothing left to
        // disconnect.
        m_connections.clear();
    }

    QNetworkInformation *m_information;
    MkConnectivitySource::ChangeCallback m_onChange;
    QList<MkConnectivityKind> m_last;
    QList<QMetaObject::Connection> m_connections;
};

class MkQtConnectivitySource : public MkConnectivitySource
{
public:
    QCoro::Task<QList<MkConnectivityKind>> check() override
    {
        // In this coroutine a missing backend is raised when the task is awaited, whereas
        // subscribe raises it straight from the call.
        co_return readingOf(*reachabilityInformation());
    }

    std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback onChange,
                                                          ErrorCallback) override
    {
        return std::make_unique<MkQtConnectivitySubscription>(reachabilityInformation(),
                                                              std::move(onChange));
    }
};

} // namespace

MkConnectivitySource &MkConnectivitySource::system()
{
    static MkQtConnectivitySource source;
    return source;
}
