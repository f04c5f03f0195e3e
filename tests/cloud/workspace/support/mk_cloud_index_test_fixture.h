#pragma once

#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "foundation/mk_async.h"
#include "mk_fake_cloud_runtime_client.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"

#include <QCoroFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The view model as the cloud index sees it: which cloud workspace is active and every
// progress value it was told, in order.
class CloudIndexTestWorkspaceModel : public NoteSearchWorkspaceModel
{
public:
    std::optional<MkWorkspaceConfig> activeLocalWorkspace() const override { return std::nullopt; }
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const override { return cloud; }
    const QList<MkWorkspaceConfig> &localWorkspaces() const override { return m_noWorkspaces; }
    std::optional<QString> searchRootDirectory() const override { return std::nullopt; }
    void setFullTextSearchIndex(std::shared_ptr<SearchIndex>) override {}
    void setFullTextIndexing(bool running) override { indexing = running; }
    void setFullTextIndexScanCount(const std::optional<qint64> &count) override
    {
        if (scanCount != count) {
            scanCount = count;
            scanCounts.append(count);
        }
    }
    void refreshTodoData() override {}
    void refreshSearchResults() override {}

    std::optional<MkCloudWorkspaceConfig> cloud;
    bool indexing = false;
    std::optional<qint64> scanCount;
    QList<std::optional<qint64>> scanCounts;

private:
    QList<MkWorkspaceConfig> m_noWorkspaces;
};

inline MkCloudWorkspaceConfig cloudIndexTestWorkspace(const QString &id)
{
    return MkCloudWorkspaceConfig(id, QStringLiteral("dropbox"), id, QStringLiteral("someone"),
                                  QStringLiteral("account-") + id, QStringLiteral("root"),
                                  QStringLiteral("/Notes"));
}

inline MkDateTime cloudIndexTestTime(int minute = 0)
{
    return *MkDateTime::utc(2024, 3, 5, 8, minute, 10, 123);
}

// A real search index in a temporary folder, the fake runtime of workspace "w1" and a
// controller over both, pausing 0 ms between notes.
class CloudIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("cache")));
        index = std::shared_ptr<SearchIndex>(
            SearchIndex::openAtPath(folder.filePath(QStringLiteral("notes_fts.sqlite"))));
        runtime = std::make_unique<MkFakeCloudRuntimeClient>(QStringLiteral("w1"),
                                                             folder.filePath(QStringLiteral("cache")));
        model.cloud = workspace;
        makeController(MkCloudIndexEnvironment {&clock, &MkTimerFactory::system()});
    }

    // Replaces the controller by one in `environment`.
    void makeController(MkCloudIndexEnvironment environment)
    {
        controller = std::make_unique<MkCloudIndexController>(
            [this]() -> MkCloudRuntimeClient * { return runtime.get(); }, model,
            [this] { ++indexChangedCount; }, [this] { return rules; },
            std::chrono::milliseconds(0), MkCloudIndexController::kDefaultMaximumIndexedContentBytes,
            environment);
    }

    void TearDown() override
    {
        settle();
        controller.reset();
        if (index) {
            index->dispose();
        }
    }

    // Waits for the controller's latest pass, and for any pass that one restarted.
    void settle()
    {
        for (int round = 0; round < 10 && controller; ++round) {
            const QFuture<void> pass = controller->currentPass();
            if (!pass.isValid() || pass.isFinished()) {
                return;
            }
            try {
                mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> {
                    co_await waited;
                }(pass));
            } catch (...) {
            }
        }
    }

    void runPass()
    {
        const QFuture<void> pass = controller->start(index, workspace);
        mkWaitFor([](QFuture<void> waited) -> QCoro::Task<void> { co_await waited; }(pass));
        settle();
    }

    QString manifestText() const
    {
        return index->metadataValue(MkCloudIndexController::kManifestKey).value_or(QString());
    }
    CloudManifest manifest() const { return decodeCloudManifest(manifestText()); }
    bool isIndexed(const QString &remotePath) const
    {
        return index->loadMetadata().contains(remotePath);
    }

    QTemporaryDir folder;
    MkManualClock clock {cloudIndexTestTime()};
    std::shared_ptr<SearchIndex> index;
    std::unique_ptr<MkFakeCloudRuntimeClient> runtime;
    MkCloudWorkspaceConfig workspace = cloudIndexTestWorkspace(QStringLiteral("w1"));
    CloudIndexTestWorkspaceModel model;
    QList<WorkspaceIndexExcludeRule> rules;
    int indexChangedCount = 0;
    std::unique_ptr<MkCloudIndexController> controller;
};
