#pragma once

#include "foundation/mk_time.h"

#include <QString>

#include <QCoroTask>

// The platform's local notifications, as the todo reminders would use them: set up once, shown
// at a time, cancelled together. This machine has no such service; the reminders schedule none.
class MkLocalNotificationService
{
public:
    virtual ~MkLocalNotificationService() = default;

    virtual QCoro::Task<void> initialize() = 0;
    virtual void schedule(int id, const QString &title, const QString &body, MkDateTime at) = 0;
    virtual void cancelAll() = 0;
};

// Notifications that are never shown.
class MkNoLocalNotifications final : public MkLocalNotificationService
{
public:
    QCoro::Task<void> initialize() override { co_return; }
    void schedule(int, const QString &, const QString &, MkDateTime) override {}
    void cancelAll() override {}
};
