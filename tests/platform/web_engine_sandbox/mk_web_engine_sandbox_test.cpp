/*
 * Checks the decision whether the web engine runs with its sandbox, and the reason that goes with
 * it. The decision takes its facts as plain values, so cases such as root or a kernel without user
 * namespaces can be tried on any machine. A second test compares the facts gathered from the
 * system with the state of the test process.
 */
#include "platform/web_engine_sandbox/mk_web_engine_sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct SandboxCase
{
    const char *name;
    MkWebEngineSandboxFacts facts;
    bool sandboxed;
    // A text the logged reason holds; none when nothing is logged.
    const char *reasonHolds;
};

// An empty optional stands for a variable that isn't set or a file that isn't there. In the table,
// {} as the variable means not set, while QByteArray("") means set to nothing, and the two give
// opposite decisions.
MkWebEngineSandboxFacts facts(bool root, std::optional<QByteArray> variable,
                              std::optional<QByteArray> clone, std::optional<QByteArray> maximum)
{
    MkWebEngineSandboxFacts made;
    made.runningAsRoot = root;
    made.disableSandboxVariable = std::move(variable);
    made.unprivilegedUserNamespaceClone = std::move(clone);
    made.maxUserNamespaces = std::move(maximum);
    return made;
}

} // namespace

TEST(WebEngineSandboxTest, SandboxIsOnWhereverItCanStart)
{
    // The user's variable outranks the other facts: "root" alone gives a reason, but "root who set
    // it" gives none, as the user chose that state. A missing kernel file doesn't count against
    // the sandbox.
    const SandboxCase cases[] = {
        {"ordinary user, namespaces allowed", facts(false, {}, QByteArray("1"), QByteArray("96332")),
         true, nullptr},
        {"ordinary user, no clone switch file", facts(false, {}, std::nullopt, QByteArray("15000")), true,
         nullptr},
        {"ordinary user, no files at all", facts(false, {}, std::nullopt, std::nullopt), true, nullptr},
        {"root", facts(true, {}, QByteArray("1"), QByteArray("96332")), false, "root"},
        {"unprivileged clone off", facts(false, {}, QByteArray("0"), QByteArray("96332")), false,
         "namespaces"},
        {"no user namespaces", facts(false, {}, std::nullopt, QByteArray("0")), false, "namespaces"},
        {"user turned it off", facts(false, QByteArray("1"), QByteArray("1"), QByteArray("10")), false,
         nullptr},
        // The engine reads any set value as off; the program does not second-guess the user.
        {"user set it empty", facts(false, QByteArray(""), QByteArray("1"), QByteArray("10")), false,
         nullptr},
        {"root who set it", facts(true, QByteArray("1"), std::nullopt, std::nullopt), false, nullptr},
    };
    for (const SandboxCase &sandboxCase : cases) {
        SCOPED_TRACE(sandboxCase.name);
        const MkWebEngineSandboxDecision decision = mkDecideWebEngineSandbox(sandboxCase.facts);
        EXPECT_EQ(decision.sandboxed, sandboxCase.sandboxed);
        if (sandboxCase.reasonHolds) {
            EXPECT_TRUE(decision.reason.contains(QLatin1String(sandboxCase.reasonHolds)))
                << decision.reason.toStdString();
        } else {
            // An empty reason is checked too, so a case that should stay quiet can't start to log.
            EXPECT_TRUE(decision.reason.isEmpty()) << decision.reason.toStdString();
        }
    }
}

TEST(WebEngineSandboxTest, SystemFactsAreThisProcesssOwn)
{
    const MkWebEngineSandboxFacts system = MkWebEngineSandboxFacts::system();
    EXPECT_EQ(system.runningAsRoot, geteuid() == 0);
    // Compares presence, not content, because a variable set to an empty value counts as set.
    EXPECT_EQ(system.disableSandboxVariable.has_value(),
              qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
}
