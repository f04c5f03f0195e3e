#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The contract that every provider adapter keeps, as one parameterised suite. The suite's tests
// live in tests/cloud/runtime/mk_cloud_provider_contract_test.cpp; each adapter's tests in the
// same executable instantiate it with their subject:
//   INSTANTIATE_TEST_SUITE_P(S3, MkCloudProviderContractTest, testing::Values(subject),
//                            mkCloudProviderContractName);
struct MkCloudProviderContractSubject
{
    // Letters and digits only: it names the instantiation.
    std::string name;
    // A new adapter over an empty workspace, its clock `clock`, with a session attached that is
    // valid for one hour from the clock's time. Any servers it needs live as long as the
    // adapter.
    std::function<std::unique_ptr<MkCloudProviderApi>(MkManualClock &clock)> open;
    // The workspace root that the adapter was opened on.
    QString rootItemId;
    // Whether folders are only key prefixes (S3): a missing one lists empty and takes new
    // children instead of failing as not found.
    bool foldersAreKeyPrefixes = false;
    // Whether detachSession keeps the last session until it expires (all but WebDAV).
    bool detachKeepsSession = false;
    // Makes every stored change cursor unusable; the cursor check is skipped without it.
    std::function<void(MkCloudProviderApi &provider)> expireCursors {};
    // Whether a move or delete without an eTag is refused; providers that compare only a given
    // eTag (WebDAV) guard such writes with the server's own precondition instead.
    bool missingETagRefusesMoveAndDelete = true;
    // Whether names that differ only in letter case clash; a WebDAV server on a case-sensitive
    // disk keeps both, and the adapter then refuses the listing.
    bool namesFoldCase = true;
    // Waits until items just written may be written again under their eTag and a later write
    // shows a later time: Apache gives a file written within the last second a weak ETag, which
    // no conditional write may send, and WebDAV times have whole seconds.
    std::function<void()> settleWrites {};
    // Whether a deletion in the change feed names only the item's path (Dropbox): its id is
    // empty and the path below the root tells which item went.
    bool deletionsNameOnlyThePath = false;
    // When set, the root of the adapter that `open` made last, in place of `rootItemId`: for
    // real servers, where every adapter gets a fresh folder.
    std::function<QString()> openedRoot {};
};

inline std::string
mkCloudProviderContractName(const testing::TestParamInfo<MkCloudProviderContractSubject> &info)
{
    return info.param.name;
}

class MkCloudProviderContractTest : public testing::TestWithParam<MkCloudProviderContractSubject>
{
protected:
    static MkDateTime contractStartTime() { return *MkDateTime::utc(2025, 3, 1, 9); }

    MkCloudProviderContractTest() : m_clock(contractStartTime()) {}

    std::unique_ptr<MkCloudProviderApi> open() { return GetParam().open(m_clock); }
    QString root() const
    {
        return GetParam().openedRoot ? GetParam().openedRoot() : GetParam().rootItemId;
    }

    void settle() const
    {
        if (GetParam().settleWrites) {
            GetParam().settleWrites();
        }
    }

    // The root's children but the app's reserved folder ".mnemark", which an adapter may make
    // there for its own use (WebDAV stages uploads in it).
    QList<MkCloudProviderItem> rootListing(MkCloudProviderApi &provider) const
    {
        QList<MkCloudProviderItem> items;
        for (const MkCloudProviderItem &item : mkWaitFor(provider.listChildren(root()))) {
            if (item.name.compare(QLatin1String(".mnemark"), Qt::CaseInsensitive) != 0) {
                items.append(item);
            }
        }
        return items;
    }

    static MkCloudProviderErrorKind failureKind(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const MkCloudProviderException &error) {
            return error.kind();
        }
        ADD_FAILURE() << "the call did not fail";
        return MkCloudProviderErrorKind::other;
    }

    MkManualClock m_clock;
};
