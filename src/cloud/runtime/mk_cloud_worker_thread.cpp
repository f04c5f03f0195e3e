#include "cloud/runtime/mk_cloud_worker_thread.h"

#include "logging/mk_app_logger.h"

#include <exception>
#include <memory>

MkCloudWorkerThread::MkCloudWorkerThread(MkCloudWorkerEntry entry,
                                         MkCloudWorkerBootstrap bootstrap, QObject *parent)
    : QThread(parent), m_entry(std::move(entry)), m_bootstrap(std::move(bootstrap))
{
}

MkCloudWorkerThread::~MkCloudWorkerThread()
{
    stop();
    wait();
}

void MkCloudWorkerThread::stop()
{
    quit();
}

void MkCloudWorkerThread::run()
{
    try {
        // Built and destroyed here, so every object of the worker belongs to this thread.
        const auto lifetime = std::make_unique<QObject>();
        m_entry(m_bootstrap, *lifetime);
        exec();
    } catch (...) {
        // Exceptions never cross the thread; the worker has ended and the exit notice follows.
        MkAppLogger::error(QStringLiteral("The cloud worker ended with a failure"),
                           QStringLiteral("cloud"),
                           MkAppLogExtras {.error = mkShownExceptionText(std::current_exception())});
    }
}
