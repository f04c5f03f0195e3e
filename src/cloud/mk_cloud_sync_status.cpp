#include "cloud/mk_cloud_sync_status.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<MkCloudDocumentSyncState, const char *>, 6> kSyncStateCodes = {{
    {MkCloudDocumentSyncState::synchronized, "synchronized"},
    {MkCloudDocumentSyncState::queued, "queued"},
    {MkCloudDocumentSyncState::syncing, "syncing"},
    {MkCloudDocumentSyncState::retrying, "retrying"},
    {MkCloudDocumentSyncState::conflicted, "conflicted"},
    {MkCloudDocumentSyncState::unavailable, "unavailable"},
}};

} // namespace

QString toCode(MkCloudDocumentSyncState state)
{
    for (const auto &[value, code] : kSyncStateCodes) {
        if (value == state) {
            return QString::fromLatin1(code);
        }
    }
    return QStringLiteral("unavailable");
}

MkCloudDocumentSyncState mkCloudDocumentSyncStateFromCode(const QString &code)
{
    for (const auto &[value, name] : kSyncStateCodes) {
        if (code == QLatin1String(name)) {
            return value;
        }
    }
    return MkCloudDocumentSyncState::unavailable;
}
