/*
 * Tests reading a review state from a JSON list or colon-separated numbers, and writing one as
 * JSON.
 */
#include "srs/review_events/mk_review_state_text.h"

#include <gtest/gtest.h>

TEST(MkReviewStateText, ReadsJsonListsAndTheColonForm)
{
    struct Case
    {
        const char *text;
        // An empty list is a state that was read; std::nullopt means the text is no state at all.
        // One bad entry refuses the whole text, though a quoted number such as " 2 " counts.
        std::optional<QList<double>> state;
    };
    const QList<Case> cases{
        {"[3.0,2.5]", QList<double>{3.0, 2.5}},
        {"[\" 2 \",5.1]", QList<double>{2.0, 5.1}},
        {"3:2.5", QList<double>{3.0, 2.5}},
        {"2:5.1:3", QList<double>{2.0, 5.1, 3.0}},
        {"[]", QList<double>{}},
        {"3:abc", std::nullopt},
        {"[3,true]", std::nullopt},
        {"[3,\"inf\"]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mkParseReviewStateText(QString::fromUtf8(c.text)), c.state);
    }
}

TEST(MkReviewStateText, WritesEveryNumberWithADecimalPoint)
{
    EXPECT_EQ(mkReviewStateJson({3.0, 2.5}), QStringLiteral("[3.0,2.5]"));
    EXPECT_EQ(mkReviewStateJson({}), QStringLiteral("[]"));
}
