#pragma once

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "support/mk_local_http_server.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// The tests' short deadlines: each stage gives up after 400 ms, an answer after 1.5 s.
inline MkCloudHttpDeadlinePolicy mkQuickCloudHttpDeadlines()
{
    using namespace std::chrono_literals;
    MkCloudHttpDeadlinePolicy policy;
    policy.connectTimeout = 400ms;
    policy.uploadIdleTimeout = 400ms;
    policy.responseHeadersTimeout = 400ms;
    policy.responseIdleTimeout = 400ms;
    policy.responseTotalTimeout = 1500ms;
    return policy;
}

// The routes that stall or overflow each stage of an answer, for a client whose response cap is
// 1,000 bytes and whose deadlines are the tests' short ones: "/declared" and "/unsized" exceed
// the cap with and without a length, "/idle" pauses 1.5 s inside its body, "/slow" trickles 200
// bytes 100 ms apart, and "/deaf" stops reading what it is sent.
inline void mkRouteStallingHttpStages(MkLocalHttpServer &server)
{
    using namespace std::chrono_literals;
    server.route(QStringLiteral("/declared"),
                 MkLocalHttpServer::response(200, QByteArray(1001, 'd')));
    server.route(QStringLiteral("/unsized"),
                 MkLocalHttpServer::unsizedResponse(200, QByteArray(5000, 'u')));
    server.routeTrickle(QStringLiteral("/idle"), MkLocalHttpServer::response(200, "abc"), 1500ms);
    server.routeTrickle(QStringLiteral("/slow"),
                        MkLocalHttpServer::response(200, QByteArray(200, 's')), 100ms);
    server.routeStopReading(QStringLiteral("/deaf"));
}
