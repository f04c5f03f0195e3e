#pragma once

#include "cloud/providers/baidu_pan/mk_baidu_pan_workspace_config.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

// What the factory of a Baidu Pan worker builds its service from.
struct MkBaiduPanServiceSettings
{
    QString clientId;
    QString clientSecret;
    QString appFolderName;
    QString apiBase;
    QString uploadBase;

    bool operator==(const MkBaiduPanServiceSettings &) const = default;
};

// The workspace record of a Baidu Pan worker's entry settings.
MkBaiduPanWorkspaceConfig mkBaiduPanWorkspaceConfig(const QHash<QString, QString> &settings);

// "clientId", "clientSecret" and "appFolderName" (required) and "apiBase" and "uploadBase"
// (the build's bases when absent) of the worker settings. MkArgumentException for a missing
// required value or one that is not text.
MkBaiduPanServiceSettings mkBaiduPanServiceSettings(const QVariantMap &configuration);

// The provider factory: reads the service settings only when the worker calls it.
MkCloudProviderFactory baiduPanCloudProviderFactory(QVariantMap configuration,
                                                    MkBaiduPanWorkspaceConfig workspace,
                                                    const MkClock &clock);

// The first routine of a Baidu Pan workspace's sync worker. Reads "workspaceId", "accountId",
// "rootItemId", "rootPath" and "appRootPath"; when one is missing or not text nothing starts.
void baiduPanCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment = {});
