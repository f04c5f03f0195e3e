/*
 * Runs the sequence of permission checks and requests for broad file access through replaceable
 * functions. The desktop set refuses at the first gate, so a request there ends before any plugin
 * registration or permission call.
 */
#include "platform/file_access/mk_file_access_controller.h"

namespace {

QCoro::Task<bool> neverGranted()
{
    co_return false;
}

} // namespace

MkFileAccessOperations MkFileAccessOperations::desktop()
{
    return {[] { return false; }, neverGranted, neverGranted, neverGranted, neverGranted};
}

MkFileAccessController::MkFileAccessController(MkPluginRegistrationController &registrations,
                                               MkFileAccessOperations operations)
    : m_registrations(registrations), m_operations(std::move(operations))
{
}

MkFileAccessController &MkFileAccessController::instance()
{
    static MkFileAccessController controller(MkPluginRegistrationController::instance(),
                                             MkFileAccessOperations::desktop());
    return controller;
}

bool MkFileAccessController::canRequestBroadAccess() const
{
    // The function may be unset, and calling an empty std::function would throw.
    return m_operations.canRequestBroadAccess && m_operations.canRequestBroadAccess();
}

QCoro::Task<bool> MkFileAccessController::requestBroadAccess()
{
    if (!canRequestBroadAccess()) {
        co_return false;
    }
    try {
        // Awaited inside the try block, because the exception of a task surfaces only on co_await.
        co_return co_await askForBroadAccess();
    } catch (...) {
        // A refused or broken request leaves the caller without broad access, nothing more.
        co_return false;
    }
}

QCoro::Task<bool> MkFileAccessController::askForBroadAccess()
{
    co_await m_registrations.ensureRegistered(MkNativePlugin::permissions);
    // Both grants are checked before anything is requested, so an existing one avoids a prompt. If
    // the first request is refused and the storage request accepted, the result is still true.
    if (co_await m_operations.isManageAllFilesGranted()) {
        co_return true;
    }
    if (co_await m_operations.isStorageGranted()) {
        co_return true;
    }
    if (co_await m_operations.requestManageAllFiles()) {
        co_return true;
    }
    co_return co_await m_operations.requestStorage();
}
