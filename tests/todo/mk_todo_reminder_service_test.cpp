#include "todo/mk_todo_reminder_service.h"

#include "foundation/mk_async.h"

#include <gtest/gtest.h>

namespace {

// Notes every call the reminders make of the platform's notifications.
class RecordingNotifications final : public MkLocalNotificationService
{
public:
    explicit RecordingNotifications(QStringList &calls) : m_calls(calls) {}

    QCoro::Task<void> initialize() override
    {
        m_calls.append(QStringLiteral("initialize"));
        co_return;
    }
    void schedule(int id, const QString &, const QString &, MkDateTime) override
    {
        m_calls.append(QStringLiteral("schedule %1").arg(id));
    }
    void cancelAll() override { m_calls.append(QStringLiteral("cancelAll")); }

private:
    // Refers to the test's own list, since the service takes ownership of this object; the list
    // must outlive the service, as it does when declared before it.
    QStringList &m_calls;
};

TEST(TodoReminderServiceTest, ReconcilingAndSettingUpScheduleNothingWhateverTheDueDates)
{
    QStringList calls;
    QList<TodoReminderTarget> opened;
    TodoReminderService service(
        [&opened](TodoReminderTarget target) -> QCoro::Task<void> {
            opened.append(std::move(target));
            co_return;
        },
        std::make_unique<RecordingNotifications>(calls));
    const MkDateTime soon = MkDateTime::fromMicrosecondsSinceEpoch(0).addSeconds(3600);
    const QList<TodoItem> todos{
        TodoItem(QStringLiteral("a.md"), 0, QStringLiteral("due with a reminder"), {}, soon,
                 std::chrono::seconds(600), TodoStatus::todo),
        TodoItem(QStringLiteral("a.md"), 1, QStringLiteral("past"), {},
                 MkDateTime::fromMicrosecondsSinceEpoch(0), std::chrono::seconds(0),
                 TodoStatus::todo),
        TodoItem(QStringLiteral("b.md"), 2, QStringLiteral("undated"), {}, std::nullopt,
                 std::chrono::seconds(60), TodoStatus::done)};

    mkWaitFor(service.initialize());
    mkWaitFor(service.reconcileTodos(todos, std::nullopt));
    mkWaitFor(service.reconcileTodos(
        todos, TodoReminderCloudWorkspace{QStringLiteral("webdav"), QStringLiteral("c")}));
    mkWaitFor(service.reconcileTodos({}, std::nullopt));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(service.isNotificationServiceInitialized());
}

} // namespace
