#include "editor/mk_editor/document/links/mk_internal_link_target.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

TEST(MkInternalLinkTargetTest, ParseTakesKindAndPayloadAsWritten)
{
    struct Case
    {
        QString target;
        std::optional<MkInternalLinkKind> kind;
        std::optional<QString> payload;
    };
    const QList<Case> cases {
        {"mk:card", MkInternalLinkKind::card, std::nullopt},
        {"mk:card:", MkInternalLinkKind::card, QString("")},
        {"mk:todo:a:b", MkInternalLinkKind::todo, QString("a:b")},
        {"mk:todo:due=2024-05-01 23:59, x", MkInternalLinkKind::todo,
         QString("due=2024-05-01 23:59, x")},
        {"mk:image:1a2b", MkInternalLinkKind::image, QString("1a2b")},
        {"mk:audio", MkInternalLinkKind::audio, std::nullopt},
        {"mk:video:v", MkInternalLinkKind::video, QString("v")},
        {"mk:scratch:s", MkInternalLinkKind::scratch, QString("s")},
        {"mk:Card:x", std::nullopt, std::nullopt},
        {"MK:card", std::nullopt, std::nullopt},
        {"mk:", std::nullopt, std::nullopt},
        {"mk:cards", std::nullopt, std::nullopt},
        {"mk:due=2024-05-01", std::nullopt, std::nullopt},
        {"https://x", std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        const auto parsed = MkInternalLinkTarget::parse(testCase.target);
        // A mismatch has to end the test here, because the checks below dereference the expected
        // kind once the target has parsed.
        ASSERT_EQ(parsed.has_value(), testCase.kind.has_value()) << testCase.target.toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->kind(), *testCase.kind) << testCase.target.toStdString();
            EXPECT_EQ(parsed->payload(), testCase.payload) << testCase.target.toStdString();
        }
    }
}

TEST(MkInternalLinkTargetTest, FormatLeavesOutAnEmptyPayload)
{
    // Parsing tells mk:card: from mk:card, but formatting writes both as mk:card, so a trailing
    // colon does not survive a round trip.
    EXPECT_EQ(MkInternalLinkTarget::format(MkInternalLinkKind::card, QString("")),
              QStringLiteral("mk:card"));
    EXPECT_EQ(MkInternalLinkTarget::format(MkInternalLinkKind::todo), QStringLiteral("mk:todo"));
    EXPECT_EQ(MkInternalLinkTarget::format(MkInternalLinkKind::scratch, QString("a:b c")),
              QStringLiteral("mk:scratch:a:b c"));
}

TEST(MkInternalLinkTargetTest, CardAndTodoLinksTypedAndLegacy)
{
    struct Case
    {
        QString label;
        QString target;
        bool legacyCard;
        bool card;
        bool legacyTodo;
        bool todo;
    };
    const QList<Case> cases {
        {"x", "mk:card:abc", false, true, false, false},
        {"card", "mk:abc", true, true, false, false},
        {"Card", "mk:x", false, false, false, false},
        {"card", "mk:todo:due=2024-05-01", true, true, false, true},
        {"card", "https://x", false, false, false, false},
        {"TODO", "mk:due=2024-05-01", false, false, true, true},
        {"todo", "mk:", false, false, true, true},
        {"todo", "mk:card:x", false, true, false, false},
        {"task", "mk:todo", false, false, false, true},
        {"todo", "todo:x", false, false, false, false},
    };
    for (const Case &testCase : cases) {
        const std::string name = (testCase.label + " " + testCase.target).toStdString();
        EXPECT_EQ(MkInternalLinkTarget::isLegacyCardLink(testCase.label, testCase.target),
                  testCase.legacyCard)
            << name;
        EXPECT_EQ(MkInternalLinkTarget::isCardLink(testCase.label, testCase.target),
                  testCase.card)
            << name;
        EXPECT_EQ(MkInternalLinkTarget::isLegacyTodoLink(testCase.label, testCase.target),
                  testCase.legacyTodo)
            << name;
        EXPECT_EQ(MkInternalLinkTarget::isTodoLink(testCase.label, testCase.target),
                  testCase.todo)
            << name;
    }
}

} // namespace
