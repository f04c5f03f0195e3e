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
    void setFullTextIndexScanCount(const std::optional<qint64> &count) override;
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
    void SetUp() override;

    // Replaces the controller by one in `environment`.
    void makeController(MkCloudIndexEnvironment environment);

    void TearDown() override;

    // Waits for the controller's latest pass, and for any pass that one restarted.
    void settle();

    void runPass();

    QString manifestText() const;
    CloudManifest manifest() const { return decodeCloudManifest(manifestText()); }
    bool isIndexed(const QString &remotePath) const;

    QTemporaryDir folder;
    MkManualClock clock {cloudIndexTestTime()};
    std::shared_ptr<SearchIndex> index;
    std::shared_ptr<MkFakeCloudRuntimeClient> runtime;
    MkCloudWorkspaceConfig workspace = cloudIndexTestWorkspace(QStringLiteral("w1"));
    CloudIndexTestWorkspaceModel model;
    QList<WorkspaceIndexExcludeRule> rules;
    int indexChangedCount = 0;
    std::unique_ptr<MkCloudIndexController> controller;
};
