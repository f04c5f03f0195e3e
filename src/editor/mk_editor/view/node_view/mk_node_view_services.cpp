/*
 * Each accessor returns the service set in the struct or falls back to the system's at every call,
 * so a pointer set later counts from the next call.
 */
#include "editor/mk_editor/view/node_view/mk_node_view_services.h"

#include "platform/clipboard/mk_clipboard.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"

#include <QFileInfo>

MkClipboard &MkNodeViewServices::clipboardOrSystem() const
{
    return clipboard ? *clipboard : MkClipboard::system();
}

MkUrlOpener &MkNodeViewServices::urlOpenerOrSystem() const
{
    return urlOpener ? *urlOpener : MkUrlOpener::system();
}

MkPluginRegistrationController &MkNodeViewServices::pluginRegistrationsOrInstance() const
{
    return pluginRegistrations ? *pluginRegistrations : MkPluginRegistrationController::instance();
}

bool MkNodeViewServices::isExistingFile(const QString &path) const
{
    if (fileExists)
        return fileExists(path);
    // A directory or a missing path gives false; a link to a file counts as one.
    return QFileInfo(path).isFile();
}
