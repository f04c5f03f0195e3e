#include "todo/mk_todo_parser.h"

#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"

#include <gtest/gtest.h>

// Found by the test framework through the item's namespace.
static void PrintTo(const TodoItem &item, std::ostream *stream)
{
    *stream << "{" << item.lineIndex() << ", \"" << item.title().toStdString() << "\", \""
                  << item.details().toStdString() << "\", due "
                  << (item.dueDate() ? item.dueDate()->toIso8601String().toStdString() : "none")
                  << ", remind " << (item.remind() ? item.remind()->count() : -1) << ", "
                  << toCode(item.status()).toStdString() << "}";
}

namespace {

using std::chrono::hours;
using std::chrono::seconds;

MkDateTime local(int year, int month, int day, int hour, int minute)
{
    return *MkDateTime::local(year, month, day, hour, minute);
}

struct ExpectedTodo
{
    qsizetype lineIndex;
    QString title;
    QString details = {};
    std::optional<MkDateTime> due = std::nullopt;
    std::optional<seconds> remind = std::nullopt;
    TodoStatus status = TodoStatus::todo;
};

struct Case
{
    // Becomes the name of the test instance, so it must be unique and free of spaces and
    // punctuation.
    const char *name;
    QString markdown;
    QList<ExpectedTodo> todos;
};

QList<TodoItem> expectedItems(const QList<ExpectedTodo> &todos, const QString &path)
{
    QList<TodoItem> items;
    for (const ExpectedTodo &todo : todos) {
        items.append(TodoItem(path, todo.lineIndex, todo.title, todo.details, todo.due,
                              todo.remind, todo.status));
    }
    return items;
}

const QString kFence = QStringLiteral("```");
const QString kSentinel = QString(QChar(0xE000));

const QList<Case> &cases()
{
    // Built on the first call, when kSentinel above has been initialised. A due date without a
    // time becomes 23:59 that day. Leading markers are removed once each in a fixed order: a
    // heading mark before a number leaves Read, while a bullet before a heading mark leaves # Go.
    static const QList<Case> table{
        {"BulletWithDueDate",
         "- [Buy milk](mk:todo:due=2024-05-03)",
         {{0, "Buy milk", {}, local(2024, 5, 3, 23, 59)}}},
        {"HeadingOfTagThenText", "## [Ship](mk:todo) the release", {{0, "Ship the release"}}},
        {"OrderedItemDone",
         "1. [Call](mk:todo:status=done) back",
         {{0, "Call back", {}, std::nullopt, std::nullopt, TodoStatus::done}}},
        {"ReminderAndCancelled",
         "* [Pay](mk:todo:due=2024-05-03 09:30,remind=1h,status=cancelled)",
         {{0, "Pay", {}, local(2024, 5, 3, 9, 30), hours(1), TodoStatus::cancelled}}},
        {"TaskBoxStaysInTitle", "- [ ] [Water plants](mk:todo)", {{0, "[ ] Water plants"}}},
        {"EachMarkerOnceInOrder", "# 1. [Read](mk:todo)", {{0, "Read"}}},
        {"BulletBeforeHeadingIsNotRemovedTwice", "- # [Go](mk:todo)", {{0, "# Go"}}},
        {"LabelEscapesKept", "[a \\*b\\*](mk:todo)", {{0, "a \\*b\\*"}}},
        {"TwoTagsAreNoTodo", "[a](mk:todo) and [b](mk:todo)", {}},
        {"ImageToTodoLinkIsNoTodo", "![a](mk:todo)", {}},
        {"TagInFencedBlock", "```\n[a](mk:todo)\n```\n[b](mk:todo)", {{3, "b"}}},
        {"UnclosedFenceHidesNothing", "```js\n[a](mk:todo)\ntext", {{1, "a", "text"}}},
        {"FenceClosedBySentinel",
         "```js\n[a](mk:todo)\n```" + kSentinel + "\n[b](mk:todo)",
         {{3, "b"}}},
        {"FourthBacktickOpensNoFence", "```js`\n[a](mk:todo)\n```", {{1, "a", "```"}}},
        {"IndentedBackticksOpenNoFence", " ```\n[a](mk:todo)\n```", {{1, "a", "```"}}},
        {"DetailsAfterTwoBlankLines",
         "- [a](mk:todo)\n\n\n  first\n  second  \n\nafter",
         {{0, "a", "  first\n  second  "}}},
        {"DetailsStartWithFencedBlockWithBlanks",
         "[a](mk:todo)\n```\nx\n\ny\n```\nmore\n\nafter",
         {{0, "a", "```\nx\n\ny\n```\nmore"}}},
        {"FencedTodoInDetailsIsCollected",
         "[a](mk:todo)\n```\n[b](mk:todo)\n```",
         {{0, "a", "```\n[b](mk:todo)\n```"}}},
        {"TodoDirectlyAfterTodo", "[a](mk:todo)\n[b](mk:todo)\nnote", {{0, "a"}, {1, "b", "note"}}},
        {"TodoAfterBlanksAfterTodo", "[a](mk:todo)\n\n[b](mk:todo)", {{0, "a"}, {2, "b"}}},
        {"DetailsEndAtNextTodo", "[a](mk:todo)\nline\n[b](mk:todo)", {{0, "a", "line"}, {2, "b"}}},
        {"LoneCarriageReturns", "x\r[a](mk:todo)\rdetail\r\r[b](mk:todo)",
         {{1, "a", "detail"}, {4, "b"}}},
        {"CarriageReturnLineFeeds", "x\r\n[a](mk:todo)\r\ndetail\r\n\r\n[b](mk:todo)",
         {{1, "a", "detail"}, {4, "b"}}},
        {"Empty", "", {}},
        {"OnlyBlanks", "  \n\t\n", {}},
        {"EmptyLabelIsNoTag", "[](mk:todo)", {}},
        {"UnknownFieldIgnored", "[a](mk:todo:colour=red)", {{0, "a"}}},
    };
    return table;
}

class TodoParserCases : public testing::TestWithParam<Case>
{
};

TEST_P(TodoParserCases, FindsTheTodosOfTheNote)
{
    const Case &testCase = GetParam();
    const QString path = QStringLiteral("notes/a.md");
    EXPECT_EQ(TodoParser::parseMarkdown(testCase.markdown, path),
              expectedItems(testCase.todos, path));
}

TEST_P(TodoParserCases, ParseLinesAgreesWithParseMarkdown)
{
    const Case &testCase = GetParam();
    // Splitting the note beforehand must make no difference, so mkMarkdownLines and parseMarkdown
    // have to agree on line ends.
    EXPECT_EQ(TodoParser::parseLines(mkMarkdownLines(testCase.markdown), QString()),
              TodoParser::parseMarkdown(testCase.markdown, QString()));
}

INSTANTIATE_TEST_SUITE_P(Todos, TodoParserCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

TEST(TodoParserTest, AssetBlockYieldsNoTodosAndKeepsLineIndexes)
{
    const QString markdown = QStringLiteral(
        "intro\n[a](mk:todo)\n\n<!-- mk-assets -->\n"
        "<!-- Auto-generated by Mnemark. -->\n"
        "[b](mk:todo)\n<!-- /mk-assets -->\n");
    const QList<TodoItem> todos = TodoParser::parseMarkdown(markdown, QString());
    ASSERT_EQ(todos.size(), 1);
    EXPECT_EQ(todos[0].lineIndex(), 1);
    EXPECT_EQ(todos[0].title(), QStringLiteral("a"));
}

TEST(TodoParserTest, PathIsCopiedExactly)
{
    const QString path = QStringLiteral("C:\\Notes\\A b.md");
    const QList<TodoItem> todos = TodoParser::parseMarkdown(QStringLiteral("[a](mk:todo)"), path);
    ASSERT_EQ(todos.size(), 1);
    // Backslashes, capitals and the space must survive, with no normalising of the path.
    EXPECT_EQ(todos[0].path(), path);
}

TEST(TodoParserTest, LongNoteFindsEveryTodo)
{
    QStringList lines;
    for (int index = 0; index < 10'000; ++index) {
        lines.append(index % 3 == 0 ? QStringLiteral("- [t%1](mk:todo)").arg(index)
                                    : QStringLiteral("text %1").arg(index));
    }
    const QList<TodoItem> todos = TodoParser::parseMarkdown(lines.join(u'\n'), QString());
    ASSERT_EQ(todos.size(), 3334);
    EXPECT_EQ(todos.last().lineIndex(), 9999);
    EXPECT_EQ(todos.last().title(), QStringLiteral("t9999"));
    EXPECT_EQ(todos[1].details(), QStringLiteral("text 4\ntext 5"));
}

TEST(TodoItemTest, IsOverdueOnlyForOpenTodosStrictlyPastDue)
{
    const MkDateTime due = local(2024, 5, 3, 12, 0);
    MkManualClock clock(due);
    const TodoItem open(QString(), 0, "a", {}, due, std::nullopt, TodoStatus::todo);
    const TodoItem done(QString(), 0, "a", {}, due, std::nullopt, TodoStatus::done);
    const TodoItem undated(QString(), 0, "a", {}, std::nullopt, std::nullopt, TodoStatus::todo);
    EXPECT_FALSE(open.isOverdue(clock)); // due exactly now
    clock.advanceMilliseconds(60'000);
    EXPECT_TRUE(open.isOverdue(clock));
    EXPECT_FALSE(done.isOverdue(clock));
    EXPECT_FALSE(undated.isOverdue(clock));
}

TEST(MarkdownLinesTest, SplitsAtEveryLineEnd)
{
    EXPECT_EQ(mkMarkdownLines(QString()), QStringList{QString()});
    EXPECT_EQ(mkMarkdownLines(QStringLiteral("a\r\nb\nc\rd")),
              (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(mkMarkdownLines(QStringLiteral("a\n")), (QStringList{"a", ""}));
    // The breaks are CR, CRLF and LF, three in all, which leaves four empty lines.
    EXPECT_EQ(mkMarkdownLines(QStringLiteral("\r\r\n\n")), (QStringList{"", "", "", ""}));
}

} // namespace
