/*
 * Keeps the event loop running when an event handler throws, and publishes its own frame scheduler
 * as the shared one while it lives.
 */
#include "ui/app/mk_application.h"

#include "editor/mk_editor/view/widget/mk_widget_frame_scheduler.h"
#include "logging/mk_app_log_catch.h"

MkApplication::MkApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_frameScheduler(std::make_unique<MkWidgetFrameScheduler>())
{
    MkFrameScheduler::install(m_frameScheduler.get());
}

MkApplication::~MkApplication()
{
    // Withdraws only its own scheduler, before the member is destroyed; another one installed
    // since stays.
    if (&MkFrameScheduler::instance() == m_frameScheduler.get())
        MkFrameScheduler::install(nullptr);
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
