/*
 * These tests pin the JSON form of a review model profile, the messages it is refused with, its
 * equality and hash, and the check for legacy model ids. JSON text goes through the parser and
 * fromJson by way of one small helper, and the result is compared with profiles built by the
 * constructor. The tests share no state, so they can run in any order.
 */
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_model_profile.h"

#include "foundation/mk_exceptions.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// An exception from the parser or from fromJson passes straight to the caller, which the refusal
// test relies on.
ReviewModelProfile parse(const char *json)
{
    return ReviewModelProfile::fromJson(mkJsonParse(QByteArray(json)));
}

} // namespace

TEST(ReviewModelProfileTest, ReadsTrimmedModelAndParameters)
{
    // The raw string leaves \t for the JSON parser to turn into a tab, so both a space and a tab
    // are trimmed here. The integer 1 comes back as the double 1.0.
    const ReviewModelProfile profile = parse(R"({"model": " 6.0\t", "parameters": [0.9, 1]})");
    EXPECT_EQ(profile.model(), QStringLiteral("6.0"));
    EXPECT_EQ(profile.parameters(), (QList<double>{0.9, 1.0}));

    // Parameters that are missing, null or empty all give the same empty list, and with model 1.3
    // that equals the default profile.
    for (const char *json : {R"({"model": "1.3"})", R"({"model": "1.3", "parameters": null})",
                             R"({"model": "1.3", "parameters": []})"}) {
        EXPECT_EQ(parse(json), ReviewModelProfile::defaultProfile()) << json;
    }
}

TEST(ReviewModelProfileTest, RefusesMalformedProfilesWithTheirMessages)
{
    const struct {
        const char *json;
        const char *message;
    } cases[] = {
        {R"({})", "Review model profile requires a model."},
        {R"({"model": null})", "Review model profile requires a model."},
        {R"({"model": 13})", "Review model profile requires a model."},
        {R"({"model": " \u3000 "})", "Review model profile requires a model."},
        {R"([])", "Review model profile requires a model."},
        {R"({"model": "6.0", "parameters": 0.9})",
         "Review model profile parameters must be a list."},
        {R"({"model": "6.0", "parameters": {"desiredRetention": 0.9}})",
         "Review model profile parameters must be a list."},
        {R"({"model": "6.0", "parameters": [0.9, "0.8"]})",
         "Review model profile parameters must be finite numbers."},
        {R"({"model": "6.0", "parameters": [null]})",
         "Review model profile parameters must be finite numbers."},
    };
    for (const auto &testCase : cases) {
        try {
            parse(testCase.json);
            // Reached only when parse returns; without it an accepted profile would let the case
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << testCase.json;
        } catch (const MkFormatException &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message)) << testCase.json;
        }
    }
}

TEST(ReviewModelProfileTest, WritesModelThenParametersAsNumbers)
{
    // Whole numbers keep their decimal point, and an empty parameter list is still written as [].
    EXPECT_EQ(mkJsonCompact(ReviewModelProfile(QStringLiteral("6.0"), {0.9, 1.0}).toJson()),
              QByteArray(R"({"model":"6.0","parameters":[0.9,1.0]})"));
    EXPECT_EQ(mkJsonCompact(ReviewModelProfile::defaultProfile().toJson()),
              QByteArray(R"({"model":"1.3","parameters":[]})"));

    // 0.875 is 7/8, which a double holds exactly, so the round trip does not hang on decimal
    // rounding.
    const ReviewModelProfile profile(QStringLiteral("6.0"), {0.875});
    EXPECT_EQ(ReviewModelProfile::fromJson(profile.toJson()), profile);
}

TEST(ReviewModelProfileTest, EqualityComparesModelAndEveryParameter)
{
    const ReviewModelProfile a(QStringLiteral("6.0"), {0.9});
    EXPECT_EQ(a, ReviewModelProfile(QStringLiteral(" 6.0 "), {0.9}));
    EXPECT_NE(a, ReviewModelProfile(QStringLiteral("6.0"), {0.9, 0.9}));
    EXPECT_NE(a, ReviewModelProfile(QStringLiteral("6.0"), {0.91}));
    EXPECT_NE(a, ReviewModelProfile(QStringLiteral("1.3"), {0.9}));

    // NaN is unequal to itself, so a profile that holds one does not even equal itself. The
    // constructor takes the value, while fromJson insists on finite numbers.
    const ReviewModelProfile withNaN(QStringLiteral("6.0"),
                                     {std::numeric_limits<double>::quiet_NaN()});
    EXPECT_NE(withNaN, withNaN);

    EXPECT_EQ(qHash(a), qHash(ReviewModelProfile(QStringLiteral("6.0"), {0.9})));
    // 0.0 and -0.0 compare equal as doubles, so their hashes have to match too, or a QSet could
    // keep both.
    EXPECT_EQ(qHash(ReviewModelProfile(QStringLiteral("6.0"), {0.0})),
              qHash(ReviewModelProfile(QStringLiteral("6.0"), {-0.0})));
    // Three profiles go in and two stay, because the second equals the first.
    const QSet<ReviewModelProfile> set{a, ReviewModelProfile(QStringLiteral("6.0"), {0.9}),
                                       ReviewModelProfile::defaultProfile()};
    EXPECT_EQ(set.size(), 2);
}

TEST(ReviewModelProfileTest, BlankModelIsAnArgumentError)
{
    // A space followed by U+FEFF counts as blank. The constructor reports this as an argument
    // error, where parsing a blank model gives a format error.
    EXPECT_THROW(ReviewModelProfile(QStringLiteral(" \uFEFF")), MkArgumentException);
}

TEST(ReviewModelIdsTest, OnlyTheRetiredModelsAreLegacy)
{
    EXPECT_TRUE(isLegacyReviewModelId(QStringLiteral("1.1")));
    EXPECT_TRUE(isLegacyReviewModelId(QStringLiteral("1.2")));
    // The match is exact: "1.2 " with its trailing space is not trimmed first, and a null string
    // is simply not legacy.
    for (const QString &id :
         {QStringLiteral("1.3"), QStringLiteral("6.0"), QStringLiteral("1.2 "), QString()}) {
        EXPECT_FALSE(isLegacyReviewModelId(id)) << id.toStdString();
    }
}
