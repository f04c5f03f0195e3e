/*
 * Decides which configuration values each provider's worker needs and reads them in two stages.
 * Before the start, the entry collects its settings into a table of texts, and a bad one quietly
 * prevents the start. The table then goes to the caller's factory builder, and the resulting
 * factory to the start routine. Values read later by a factory go through the two factory
 * functions, which throw instead, since by then there is a spawning side to tell.
 */
#include "cloud/providers/mk_cloud_provider_entry_settings.h"

#include <QMetaType>

namespace {

// Tests the stored type, not convertibility: a number is refused although QVariant could turn it
// into text.
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

bool isAbsent(const QVariantMap &configuration, const QString &key)
{
    const auto found = configuration.constFind(key);
    // The end test must come first, as the iterator may not be dereferenced there.
    return found == configuration.cend() || !found->isValid() || found->isNull();
}

} // namespace

QList<MkCloudEntrySetting> mkCloudEntrySettings(const QString &providerId)
{
    const auto key = [](const char *name, bool required = true) {
        return MkCloudEntrySetting {QString::fromLatin1(name), required};
    };
    if (providerId == QLatin1String("onedrive")) {
        return {key("workspaceId"), key("driveId"), key("rootItemId", false)};
    }
    if (providerId == QLatin1String("dropbox")) {
        return {key("workspaceId"), key("accountId"), key("rootItemId"), key("rootPath"),
                key("namespaceId", false)};
    }
    if (providerId == QLatin1String("google_drive")) {
        return {key("workspaceId"), key("accountId"), key("rootItemId"), key("rootPath"),
                key("driveId", false), key("resourceKey", false)};
    }
    if (providerId == QLatin1String("baidu_pan")) {
        return {key("workspaceId"), key("accountId"), key("rootItemId"), key("rootPath"),
                key("appRootPath")};
    }
    if (providerId == QLatin1String("s3")) {
        return {key("workspaceId"), key("accountId"), key("endpointUrl"), key("region"),
                key("bucket"), key("rootItemId"), key("rootPath")};
    }
    if (providerId == QLatin1String("webdav")) {
        return {key("serverUrl"), key("workspaceId"), key("accountId"), key("rootItemId"),
                key("rootPath")};
    }
    // An unknown id has nothing to require, so reading its empty list succeeds with an empty
    // table.
    return {};
}

std::optional<QHash<QString, QString>>
mkReadCloudEntrySettings(const QVariantMap &configuration,
                         const QList<MkCloudEntrySetting> &settings)
{
    QHash<QString, QString> texts;
    for (const MkCloudEntrySetting &setting : settings) {
        if (isAbsent(configuration, setting.key)) {
            if (setting.required) {
                return std::nullopt;
            }
            // An absent optional setting gets no entry in the table, which keeps it distinct from
            // one given as empty text.
            continue;
        }
        const QVariant value = configuration.value(setting.key);
        // This applies to optional settings too: one that is present with the wrong type fails the
        // whole read instead of being dropped.
        if (!isText(value)) {
            return std::nullopt;
        }
        texts.insert(setting.key, value.toString());
    }
    return texts;
}

QString mkRequiredCloudFactorySetting(const QVariantMap &configuration, const QString &key)
{
    if (isAbsent(configuration, key)) {
        throw MkArgumentException(
            QStringLiteral("The cloud worker setting \"%1\" is missing.").arg(key));
    }
    // Presence is settled above, so this call only adds the type check and its empty fallback is
    // not used.
    return mkOptionalCloudFactorySetting(configuration, key, QString());
}

QString mkOptionalCloudFactorySetting(const QVariantMap &configuration, const QString &key,
                                      const QString &fallback)
{
    if (isAbsent(configuration, key)) {
        return fallback;
    }
    const QVariant value = configuration.value(key);
    if (!isText(value)) {
        throw MkArgumentException(
            QStringLiteral("The cloud worker setting \"%1\" must be text.").arg(key));
    }
    return value.toString();
}

bool mkRunCloudProviderEntry(
    const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime, const QString &providerId,
    const std::function<MkCloudProviderFactory(const QHash<QString, QString> &)> &makeFactory,
    const MkCloudWorkerStartRoutine &start)
{
    // The settings are read before the factory is built, so `makeFactory` can count on each
    // required key being in the table.
    const std::optional<QHash<QString, QString>> settings =
        mkReadCloudEntrySettings(bootstrap.configuration, mkCloudEntrySettings(providerId));
    if (!settings) {
        return false;
    }
    start(bootstrap, lifetime, makeFactory(*settings), providerId);
    // True means the start routine was called and returned; a factory that fails on the worker is
    // reported by that routine, not here.
    return true;
}
