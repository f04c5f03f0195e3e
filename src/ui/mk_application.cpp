/*
 * Wraps Qt's event delivery in a catch-all; an event whose handler threw is reported as not
 * handled.
 */
#include "ui/mk_application.h"

#include "logging/mk_app_log_catch.h"

MkApplication::MkApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool MkApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        mkLogUncaughtEventException(receiver, event);
        return false;
    }
}
