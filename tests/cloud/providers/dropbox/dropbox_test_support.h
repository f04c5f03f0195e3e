/*
 * Joins the Dropbox service to the local fake for tests: one helper points the service's endpoints
 * at the fake, one makes a session, and one turns an expected exception into a value that can be
 * compared.
 */
#pragma once

#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "dropbox_fake_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A service pointed at the fake; its clock is the caller's.
inline std::shared_ptr<const DropboxApiService>
dropboxServiceOver(const DropboxFakeServer &fake, const MkClock &clock,
                   const QString &clientId = QStringLiteral("app-key"))
{
    DropboxApiServiceOptions options;
    options.apiBase = fake.apiBase();
    options.contentBase = fake.contentBase();
    options.tokenUrl = fake.tokenUrl();
    options.authorizationUrl = QStringLiteral("https://www.dropbox.com/oauth2/authorize");
    // Only the clock's address is passed on, so the clock must outlive the service's use of it.
    options.clock = &clock;
    return std::make_shared<const DropboxApiService>(clientId, std::move(options));
}

inline DropboxSession dropboxTestSession()
{
    return DropboxSession {QStringLiteral("token-1"), *MkDateTime::utc(2999, 1, 1), std::nullopt};
}

// The exception `call` raised; a test failure when it raised none or another kind.
template <typename Exception>
std::optional<Exception> dropboxFailureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &error) {
        // This handler stands before the general one, so an Exception derived from std::exception
        // is returned and not reported as another failure.
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another failure: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "the call did not fail";
    return std::nullopt;
}
