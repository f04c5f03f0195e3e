#pragma once

#include "platform/mk_plugin_registration_controller.h"
#include "platform/mk_url_opener.h"

#include <QString>

#include <QCoroTask>

// Word lookup and online search: the trimmed query, encoded as a URI component, replaces every
// "{<placeholder name>}" of the URL template (or is appended when there is none), and the result
// opens in the system's web handler when it is an http or https address. Blank input, other
// schemes and failures to open do nothing.
void launchTemplatedExternalQuery(
    const QString &placeholderName, const QString &query, const QString &urlTemplate,
    MkUrlOpener &opener = MkUrlOpener::system(),
    MkPluginRegistrationController &registrations = MkPluginRegistrationController::instance());

// The same as a task that completes once the address was handed over (or refused); it never
// raises.
QCoro::Task<void> runTemplatedExternalQuery(QString placeholderName, QString query,
                                            QString urlTemplate, MkUrlOpener &opener,
                                            MkPluginRegistrationController &registrations);
