#pragma once

#include "cloud/runtime/mk_cloud_provider_module.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The provider modules by id, in the order they were given; unmodifiable once built.
class MkCloudProviderRegistry
{
public:
    // MkArgumentException "Cloud provider module IDs must be unique." when two modules share an id.
    explicit MkCloudProviderRegistry(QList<MkCloudProviderModule> modules);

    // Null for an unknown id; the module lives as long as the registry.
    const MkCloudProviderModule *find(const QString &providerId) const;
    // MkStateException "Unsupported cloud provider: <id>" for an unknown id.
    const MkCloudProviderModule &require(const QString &providerId) const;

private:
    // Shared so that copies of the registry hand out the same modules.
    std::shared_ptr<const QList<MkCloudProviderModule>> m_modules;
};
