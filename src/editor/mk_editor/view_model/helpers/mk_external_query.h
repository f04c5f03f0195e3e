#pragma once

#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

// Word lookup and online search: the trimmed query, encoded as a URI component, replaces every
// "{<placeholder name>}" of the URL template (or is appended when there is none), and the result
// opens in the system's web handler when it is an http or https address. Blank input, other
// schemes and failures to open do nothing.
void launchTemplatedExternalQuery(
    const QString &placeholderName, const QString &query, const QString &urlTemplate,
    MkUrlOpener &opener = MkUrlOpener::system(),
    MkPluginRegistrationController &registrations = MkPluginRegistrationController::instance());

// Opens an address that the caller already checked in the system's handler once the opener's
// plug-in is registered; a failure is logged (area "editor") and never raised.
QCoro::Task<void> runExternalUrlOpen(QUrl url, MkUrlOpener &opener,
                                     MkPluginRegistrationController &registrations);
void launchExternalUrlOpen(const QUrl &url, MkUrlOpener &opener,
                           MkPluginRegistrationController &registrations);

// The same as a task that completes once the address was handed over (or refused); it never
// raises.
QCoro::Task<void> runTemplatedExternalQuery(QString placeholderName, QString query,
                                            QString urlTemplate, MkUrlOpener &opener,
                                            MkPluginRegistrationController &registrations);
