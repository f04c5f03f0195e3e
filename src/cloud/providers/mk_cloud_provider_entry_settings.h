#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the six provider worker entries share: reading their settings from the worker's
// configuration before anything starts, and the settings their factories read later.

struct MkCloudEntrySetting
{
    QString key;
    bool required = true;
};

// The settings an entry reads before starting the worker, in the order given; "workspaceId"
// and the like that only the worker uses are required all the same. Empty for an unknown id.
QList<MkCloudEntrySetting> mkCloudEntrySettings(const QString &providerId);

// The texts of `settings` found in `configuration`; none when a required one is absent or one
// that is present is not text. A value of none counts as absent.
std::optional<QHash<QString, QString>>
mkReadCloudEntrySettings(const QVariantMap &configuration,
                         const QList<MkCloudEntrySetting> &settings);

// Settings that a provider factory reads once the worker runs; a failure there reaches the
// spawning side as the start error. MkArgumentException "The cloud worker setting "<key>" is
// missing." or "… must be text.".
QString mkRequiredCloudFactorySetting(const QVariantMap &configuration, const QString &key);
// `fallback` when absent; MkArgumentException when present and not text.
QString mkOptionalCloudFactorySetting(const QVariantMap &configuration, const QString &key,
                                      const QString &fallback);

// The worker's start routine as the entries call it: it calls the factory once on the worker and
// reports a factory failure to the spawning side as {"error": <text>}.
using MkCloudWorkerStartRoutine =
    std::function<void(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                       MkCloudProviderFactory factory, const QString &providerId)>;

// One provider entry: reads the entry settings of `providerId` and, when they hold, starts the
// worker with the factory that `makeFactory` builds from them. When they do not, nothing starts
// and nothing is sent: the spawning side gives up after its start time-out. True when started.
bool mkRunCloudProviderEntry(
    const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime, const QString &providerId,
    const std::function<MkCloudProviderFactory(const QHash<QString, QString> &)> &makeFactory,
    const MkCloudWorkerStartRoutine &start);
