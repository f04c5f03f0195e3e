#pragma once

#include <QString>

#include <QCoroTask>

// Lets a task started from an event, a signal or a timer finish on its own. Nobody awaits it, so
// an error it raises ends here: logged as `failureMessage`, ": " and the error's text in `area`.
void mkRunDetached(QCoro::Task<void> task, QString failureMessage, QString area);
