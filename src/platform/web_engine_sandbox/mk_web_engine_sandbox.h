#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What decides whether the web engine's renderer sandbox can start on this machine, read once
// before the web engine starts; tests give their own.
struct MkWebEngineSandboxFacts
{
    // The effective user is root (the engine refuses to start sandboxed then).
    bool runningAsRoot = false;
    // QTWEBENGINE_DISABLE_SANDBOX when the user set it; the engine turns the sandbox off for any
    // value, so a set variable is the user's own choice.
    std::optional<QByteArray> disableSandboxVariable;
    // The texts of /proc/sys/kernel/unprivileged_userns_clone and
    // /proc/sys/user/max_user_namespaces; none where the file does not exist.
    std::optional<QByteArray> unprivilegedUserNamespaceClone;
    std::optional<QByteArray> maxUserNamespaces;

    // This process's.
    static MkWebEngineSandboxFacts system();
};

struct MkWebEngineSandboxDecision
{
    bool sandboxed = true;
    // Why the program turned the sandbox off itself, for the log; empty when it did not.
    QString reason;
};

// On wherever the engine can start with it; off as root or without user namespaces, and as the
// user's variable says when it is set.
MkWebEngineSandboxDecision mkDecideWebEngineSandbox(const MkWebEngineSandboxFacts &facts);

// Decides on this process's facts and, where the sandbox cannot start, sets the engine's
// variable; runs before the application is made, so before the web engine can start. The caller
// logs the reason once the logger takes entries.
MkWebEngineSandboxDecision mkApplyWebEngineSandbox();
