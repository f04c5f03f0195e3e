#pragma once

#include <QObject>

#include <QCoroTask>

// The daily-note commands. Daily notes are not created yet: each command completes without an
// effect.
class DailyNoteActions : public QObject
{
    Q_OBJECT

public:
    explicit DailyNoteActions(QObject *parent = nullptr) : QObject(parent) {}

    QCoro::Task<void> openTodayDailyNote();
    QCoro::Task<void> saveActiveContentToTodayDailyNote();
    QCoro::Task<void> combineDailyNotesIntoMonthlyNotes();
};
