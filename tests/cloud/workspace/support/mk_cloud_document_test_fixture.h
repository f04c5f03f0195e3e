#pragma once

#include "cloud/workspace/mk_cloud_cached_file.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QDir>
#include <QList>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Real panes over cache files in a temporary folder, the fake runtime, and an open controller
// whose page operations are recorded; over `Base`, which is set up first and torn down first.
template <typename Base>
class MkCloudDocumentTestFixtureOver : public Base
{
protected:
    static inline const QString kWorkspace = QStringLiteral("w1");
    static inline const QString kAccount = QStringLiteral("account-1");

    void SetUp() override;
    void TearDown() override;

    MkDocumentPaneController &makePane();
    MkCloudDocumentOpenOperations operations();

    // A cache file of its own name holding `bytes`, as the worker names each revision.
    QString writeCache(const QString &fileName, const QByteArray &bytes);

    static MkCloudCachedFile fileAt(const QString &cachePath, const QString &remotePath,
                                    const QString &itemId, std::optional<QString> eTag);

    // Writes the cache file and opens it in the active pane.
    MkCloudCachedFile openNote(const QString &remotePath, const QString &itemId,
                               const QByteArray &bytes, const QString &eTag = QStringLiteral("e1"));

    static QString textOf(const MkDocumentPaneController &pane);

    QTemporaryDir folder;
    MkFakeFileDialogs dialogs;
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController plugins {channel, MkNativePlatform::windows};
    MkEditorServices services;
    std::vector<std::unique_ptr<MkDocumentPaneController>> panes;
    MkDocumentPaneController *active = nullptr;
    std::unique_ptr<MkFakeCloudRuntimeClient> runtime;
    std::unique_ptr<MkCloudDocumentOpenController> open;

    QList<MkDocumentPaneController *> shown;
    QList<MkDocumentPaneController *> confirmations;
    QList<MkDocumentPaneController *> closed;
    QList<QSet<QString>> published;
    QList<std::pair<MkDocumentPaneController *, bool>> bindings;
    std::function<void(MkDocumentPaneController &pane, bool on)> onBind;
    // Called with each published set of tracked paths, as the page hands them to the worker.
    std::function<void(const QSet<QString> &paths)> onPublished;
    bool confirmAnswer = true;
};

// Compiled once, in the cloud workspace test support, for each base the tests use.
extern template class MkCloudDocumentTestFixtureOver<testing::Test>;

using MkCloudDocumentTestFixture = MkCloudDocumentTestFixtureOver<testing::Test>;
