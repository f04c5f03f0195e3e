#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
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
    // Makes every stored change cursor unusable; the cursor check is skipped without it.
    std::function<void(MkCloudProviderApi &provider)> expireCursors {};

    // Where a provider's own rules differ from the suite's defaults.
    struct Traits
    {
        // Ids are keys or paths: a moved item has a new id.
        bool pathIds = false;
        // Names that differ only in case are two names; the service decides conflicts.
        bool caseSensitiveNames = false;
        // Moves and deletes without an eTag go ahead unguarded.
        bool unguardedWithoutETag = false;
        // Revisions follow content: a copy or move of the same bytes keeps its revision.
        bool contentRevisions = false;
        // Modification times come from the server's clock, not the suite's.
        bool serverClock = false;
        // Folders are key prefixes: a missing one lists empty and takes new children.
        bool implicitFolders = false;
        // detachSession keeps the last session.
        bool detachKeepsSession = false;
    };
    Traits traits {};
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
    const QString &root() const { return GetParam().rootItemId; }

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
