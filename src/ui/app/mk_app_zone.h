#pragma once

#include <QString>

#include <QCoroTask>

#include <exception>

// The guard around the process's own work: the process entry's body and the start-up
// coroutines. What escapes them is logged as "Uncaught zone error" (area "app") and printed
// for the library "mnemark app" with the context "while running the app zone"; the program
// keeps running.
inline const QString kMkUncaughtZoneErrorMessage = QStringLiteral("Uncaught zone error");
inline const QString kMkAppLogArea = QStringLiteral("app");

// The console text of an uncaught error.
QString mkAppZoneConsoleText(std::exception_ptr error);

// Logs and prints `error`. Never throws.
void mkReportUncaughtZoneError(std::exception_ptr error) noexcept;

// Awaits a coroutine started from the event loop inside the guard; false when it failed.
QCoro::Task<bool> mkRunInAppZone(QCoro::Task<void> task);

// Lets a task started from a click or a signal finish on its own inside the guard: nobody
// awaits it, and what it raises is reported as an uncaught zone error.
void mkRunDetachedInAppZone(QCoro::Task<void> task);
