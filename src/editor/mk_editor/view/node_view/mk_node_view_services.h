#pragma once

#include <QString>

#include <functional>

class MkClipboard;
class MkEditorViewHost;
class MkPluginRegistrationController;
class MkUrlOpener;

// What the text views' links and menus use of the platform, which the document view hands the
// root node view: the window showing the document (for menus and their labels), the clipboard,
// the opener of addresses with its plug-in registration, and a test whether a file exists.
// Each unset one is the system's; the view host may be none while no window shows the view.
struct MkNodeViewServices
{
    std::function<MkEditorViewHost *()> viewHost;
    MkClipboard *clipboard = nullptr;
    MkUrlOpener *urlOpener = nullptr;
    MkPluginRegistrationController *pluginRegistrations = nullptr;
    // Asked synchronously, so only for local paths.
    std::function<bool(const QString &path)> fileExists;

    MkEditorViewHost *host() const { return viewHost ? viewHost() : nullptr; }
    MkClipboard &clipboardOrSystem() const;
    MkUrlOpener &urlOpenerOrSystem() const;
    MkPluginRegistrationController &pluginRegistrationsOrInstance() const;
    // Whether an ordinary file exists at the path.
    bool isExistingFile(const QString &path) const;
};
