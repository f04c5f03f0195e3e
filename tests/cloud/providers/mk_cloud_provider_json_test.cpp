/*
 * Pins down how typed members are read out of a provider's JSON reply and how a paged listing
 * refuses to loop. A reader yields none for an absent or null member and throws MkTypeException
 * for one of the wrong type, so a caller can tell a missing value from a broken reply. One case
 * sends that exception through the S3 translation to show that it keeps its type. The last test
 * follows cursors through a single MkCloudListingPages object, which remembers them between calls.
 */
#include "cloud/providers/mk_cloud_listing_pages.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_async.h"
#include "foundation/mk_type_exception.h"

#include <gtest/gtest.h>

namespace {

TEST(MkCloudProviderJsonTest, MembersOfTheirTypeAreReadAndAbsentOrNullOnesAreNone)
{
    const MkJson reply = mkJsonParse(QByteArrayLiteral(
        R"({"name":"a.md","size":42,"big":9223372036854775807,"deleted":true,"folder":{},"list":[1],"gone":null})"));
    EXPECT_EQ(mkCloudJsonText(reply, "name"), QStringLiteral("a.md"));
    EXPECT_EQ(mkCloudJsonInteger(reply, "size"), 42);
    // The value is 2^63 - 1, the top of the qint64 range; a detour through double would round it
    // up.
    EXPECT_EQ(mkCloudJsonInteger(reply, "big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(mkCloudJsonBool(reply, "deleted"), true);
    EXPECT_NE(mkCloudJsonObject(reply, "folder"), nullptr);
    ASSERT_NE(mkCloudJsonArray(reply, "list"), nullptr);
    EXPECT_EQ(mkCloudJsonArray(reply, "list")->size(), 1U);
    for (const char *key : {"gone", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(mkCloudJsonText(reply, key));
        EXPECT_FALSE(mkCloudJsonInteger(reply, key));
        EXPECT_FALSE(mkCloudJsonBool(reply, key));
        EXPECT_EQ(mkCloudJsonObject(reply, key), nullptr);
        EXPECT_EQ(mkCloudJsonArray(reply, key), nullptr);
    }
}

TEST(MkCloudProviderJsonTest, AMistypedMemberIsATypeErrorThatTranslationPasses)
{
    const MkJson reply = mkJsonParse(QByteArrayLiteral(
        R"({"name":5,"size":"42","float":3.0,"huge":18446744073709551615,"deleted":"true","folder":[],"list":{}})"));
    // Wrapping each read in a lambda delays it until EXPECT_THROW runs it. The float 3.0 is
    // refused although it is whole, and 18446744073709551615 is 2^64 - 1, which fits an unsigned
    // 64-bit integer but not qint64.
    const std::vector<std::pair<const char *, std::function<void()>>> reads {
        {"text", [&] { mkCloudJsonText(reply, "name"); }},
        {"integer from text", [&] { mkCloudJsonInteger(reply, "size"); }},
        {"integer from a float", [&] { mkCloudJsonInteger(reply, "float"); }},
        {"integer past 64 bits", [&] { mkCloudJsonInteger(reply, "huge"); }},
        {"bool", [&] { mkCloudJsonBool(reply, "deleted"); }},
        {"object", [&] { mkCloudJsonObject(reply, "folder"); }},
        {"array", [&] { mkCloudJsonArray(reply, "list"); }},
        {"reply not an object", [&] { mkCloudJsonText(MkJson::array(), "name"); }},
    };
    for (const auto &[what, read] : reads) {
        SCOPED_TRACE(what);
        EXPECT_THROW(read(), MkTypeException);
    }
    try {
        // EXPECT_THROW above sees only the type, so the call is repeated to check that the message
        // names the member.
        mkCloudJsonText(reply, "name");
    } catch (const MkTypeException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The provider reply member \"name\" is not text."));
    }

    // Unlike damaged content, which expires a snapshot cursor, a type error comes out unchanged.
    std::function<QCoro::Task<QString>()> body = [reply]() -> QCoro::Task<QString> {
        co_return *mkCloudJsonText(reply, "name");
    };
    EXPECT_THROW(mkWaitFor(mkTranslateCloudErrors<QString>(mkS3ErrorTranslation(), body)),
                 MkTypeException);
}

TEST(MkCloudListingPagesTest, AFollowedPageThatComesBackFailsTheListing)
{
    MkCloudListingPages pages(QStringLiteral("Dropbox"));
    EXPECT_NO_THROW(pages.follow<DropboxApiException>(QStringLiteral("cursor-1")));
    EXPECT_NO_THROW(pages.follow<DropboxApiException>(QStringLiteral("cursor-2")));
    try {
        // This cursor is not the latest one followed, so remembering just the previous page would
        // miss the loop.
        pages.follow<DropboxApiException>(QStringLiteral("cursor-1"));
        ADD_FAILURE() << "a repeated page was followed";
    } catch (const DropboxApiException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Dropbox returned a repeating listing page."));
        EXPECT_FALSE(error.statusCode());
        EXPECT_FALSE(error.code());
    }
}

} // namespace
