#pragma once

#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "platform/browser_sign_in/mk_browser_sign_in_facility.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

// What a browser sign-in brings back: the request of the port that answered and the URI the
// browser was redirected to, with the code and state in its query.
struct OneDriveBrowserAuthorization
{
    OneDriveAuthorizationRequest request {};
    QUrl callbackUri {};
};

// The browser part of the OneDrive sign-in on the desktop: one fresh authorization request per
// loopback port, tried in order until one listens, and the browser's redirect to it.
class OneDriveBrowserAuth
{
public:
    OneDriveBrowserAuth(MkBrowserSignInFacility &browserSignIn,
                        MkEnsurePluginRegistered ensurePluginRegistered = mkSharedPluginRegistration());

    // Registers the URL-opening and window-to-front plug-ins, then signs in. A cancellation
    // ("CANCELED") ends it at once; a port that cannot be used moves on to the next, and when
    // none can, "Could not open a local sign-in callback.". The service's refusal of an
    // unconfigured client id ends it before any browser opens. `service` must outlive the call.
    QCoro::Task<OneDriveBrowserAuthorization> authorize(const OneDriveGraphService &service);

    static const QString &landingPage();

private:
    MkBrowserSignInFacility &m_browserSignIn;
    MkEnsurePluginRegistered m_ensurePluginRegistered;
};
