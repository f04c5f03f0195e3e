#pragma once

#include "config/mk_app_config.h"
#include "config/mk_app_config_locations.h"
#include "platform/android_documents/mk_android_document_service.h"
#include "platform/android_documents/mk_fake_android_documents_channel.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/window/mk_window_manager.h"
#include "ui/app/mk_app_environment.h"
#include "workspace/mk_workspace_page.h"
#include "workspace/support/mk_temporary_storage_roots.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkCompletion;

// Lets the event loop run until `condition` holds or `timeout` passes; gives whether it held.
bool mkPageTestWaitUntil(std::function<bool()> condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The workspace page as the program builds it, over a workspace folder (a.md, sub/b.md) that the
// stored configuration makes the last active local one with autosave off, in temporary storage
// roots; its window is a fake one, its platform documents come through a fake channel, and what
// it builds and takes apart is recorded.
class MkWorkspacePageFixture : public testing::Test
{
protected:
    MkWorkspacePageFixture();
    ~MkWorkspacePageFixture() override;

    QString root() const { return m_workspaceFolder.filePath(QStringLiteral("notes")); }
    QString path(const QString &relative) const;
    MkWorkspaceConfig workspace() const;
    MkAppConfigLocations configLocations() const;
    void storeConfig(const MkAppConfig::Changes &changes);
    MkAppConfig storedConfig();

    // The page's inputs and services as `create` uses them; tests change them first.
    MkWorkspacePageArguments arguments;
    MkWorkspacePageServices services;

    // Makes the page inside the shown window; its first frame is still to come.
    void create();
    // The first frame, then start-up to its end.
    void completeFirstFrame();
    void start()
    {
        create();
        completeFirstFrame();
    }
    void destroyPage();

    static bool waitUntil(std::function<bool()> condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
    static void settle();

    MkTemporaryStorageRoots storage;
    QWidget window;
    QVBoxLayout *layout = nullptr;
    MkFakeFileDialogs dialogs;
    MkFakeWindowManager windowManager;
    MkFakeAndroidDocumentsChannel channel;
    MkAndroidDocumentService androidDocuments{channel};
    std::shared_ptr<MkCompletion> firstFrame;
    MkWorkspacePage *page = nullptr;
    QStringList built;
    QStringList disposed;
    QStringList messages;
    int restored = 0;
    int loggerShutdowns = 0;

private:
    QTemporaryDir m_workspaceFolder;
};
