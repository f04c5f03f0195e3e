/*
 * Holds the provider modules in one immutable shared list and looks them up by id. The constructor
 * rejects duplicate ids, and require() builds on find(), turning its null into an exception.
 */
#include "cloud/runtime/mk_cloud_provider_registry.h"

#include "foundation/mk_exceptions.h"

#include <QSet>

#include <algorithm>

MkCloudProviderRegistry::MkCloudProviderRegistry(QList<MkCloudProviderModule> modules)
{
    // A set keeps equal ids once, so two modules with the id "s3" give one entry against two
    // modules and the sizes differ.
    QSet<QString> ids;
    for (const MkCloudProviderModule &module : modules) {
        ids.insert(module.id);
    }
    if (ids.size() != modules.size()) {
        throw MkArgumentException(QStringLiteral("Cloud provider module IDs must be unique."));
    }
    m_modules = std::make_shared<const QList<MkCloudProviderModule>>(std::move(modules));
}

const MkCloudProviderModule *MkCloudProviderRegistry::find(const QString &providerId) const
{
    // The comparison is exact, including case.
    const auto found = std::find_if(m_modules->cbegin(), m_modules->cend(),
                                    [&](const MkCloudProviderModule &module) {
                                        return module.id == providerId;
                                    });
    return found == m_modules->cend() ? nullptr : &*found;
}

const MkCloudProviderModule &MkCloudProviderRegistry::require(const QString &providerId) const
{
    const MkCloudProviderModule *module = find(providerId);
    if (module == nullptr) {
        throw MkStateException(QStringLiteral("Unsupported cloud provider: ") + providerId);
    }
    return *module;
}
