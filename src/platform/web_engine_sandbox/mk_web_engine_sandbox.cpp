/*
 * Decides whether the web engine can run sandboxed and, if not, switches the sandbox off through
 * the environment. The facts are gathered first, then judged by a function that reads nothing but
 * them, so tests can pass any combination.
 */
#include "platform/web_engine_sandbox/mk_web_engine_sandbox.h"

#include <QFile>

#include <unistd.h>

namespace {

constexpr char kDisableSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

std::optional<QByteArray> webEngineSandboxProcFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Trimming drops the trailing newline, so "0\n" becomes "0" and matches in isZero().
    return file.read(64).trimmed();
}

// A file that could not be read is not zero, so a kernel without that setting does not turn the
// sandbox off.
bool isZero(const std::optional<QByteArray> &value)
{
    return value && *value == "0";
}

} // namespace

MkWebEngineSandboxFacts MkWebEngineSandboxFacts::system()
{
    MkWebEngineSandboxFacts facts;
    facts.runningAsRoot = geteuid() == 0;
    // Tests for presence, so a variable set to an empty value still counts as set.
    if (qEnvironmentVariableIsSet(kDisableSandboxVariable)) {
        facts.disableSandboxVariable = qgetenv(kDisableSandboxVariable);
    }
    facts.unprivilegedUserNamespaceClone =
        webEngineSandboxProcFile(QStringLiteral("/proc/sys/kernel/unprivileged_userns_clone"));
    facts.maxUserNamespaces =
        webEngineSandboxProcFile(QStringLiteral("/proc/sys/user/max_user_namespaces"));
    return facts;
}

MkWebEngineSandboxDecision mkDecideWebEngineSandbox(const MkWebEngineSandboxFacts &facts)
{
    // Comes first so the user's setting wins even as root; the empty reason marks the choice as
    // not ours.
    if (facts.disableSandboxVariable) {
        return {false, {}};
    }
    if (facts.runningAsRoot) {
        return {false, QStringLiteral("The web engine runs without its sandbox: the program runs as "
                                      "root, where the sandbox cannot start.")};
    }
    // Either zero is enough: "1" with a maximum of "0" still gives no sandbox.
    if (isZero(facts.unprivilegedUserNamespaceClone) || isZero(facts.maxUserNamespaces)) {
        return {false, QStringLiteral("The web engine runs without its sandbox: this system allows "
                                      "no user namespaces, which the sandbox needs.")};
    }
    return {true, {}};
}

MkWebEngineSandboxDecision mkApplyWebEngineSandbox()
{
    const MkWebEngineSandboxDecision decision =
        mkDecideWebEngineSandbox(MkWebEngineSandboxFacts::system());
    // The reason, not the sandboxed flag, is tested, so a variable the user set keeps its value.
    if (!decision.reason.isEmpty()) {
        qputenv(kDisableSandboxVariable, "1");
    }
    return decision;
}
