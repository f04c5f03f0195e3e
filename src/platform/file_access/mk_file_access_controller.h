#pragma once

#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QCoroTask>

#include <functional>

// The platform's permission operations that broad file access goes through; replaceable so that
// the request order can be tried without a platform that has them.
struct MkFileAccessOperations
{
    std::function<bool()> canRequestBroadAccess;
    std::function<QCoro::Task<bool>()> isManageAllFilesGranted;
    std::function<QCoro::Task<bool>()> requestManageAllFiles;
    std::function<QCoro::Task<bool>()> isStorageGranted;
    std::function<QCoro::Task<bool>()> requestStorage;

    // This machine: a desktop, where broad access cannot be asked for and no such permission is
    // ever granted.
    static MkFileAccessOperations desktop();
};

// Asks the platform for broad file access where it has such a permission (Android); on the
// desktop it reports that it cannot be asked.
class MkFileAccessController
{
public:
    MkFileAccessController(MkPluginRegistrationController &registrations,
                           MkFileAccessOperations operations);

    MkFileAccessController(const MkFileAccessController &) = delete;
    MkFileAccessController &operator=(const MkFileAccessController &) = delete;

    // The process-wide controller, created on first use and never disposed.
    static MkFileAccessController &instance();

    bool canRequestBroadAccess() const;

    // True when broad access is available afterwards. Never fails: every error gives false.
    QCoro::Task<bool> requestBroadAccess();

private:
    QCoro::Task<bool> askForBroadAccess();

    MkPluginRegistrationController &m_registrations;
    MkFileAccessOperations m_operations;
};
