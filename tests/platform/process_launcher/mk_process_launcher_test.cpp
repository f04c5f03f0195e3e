/*
 * Checks that a failed program start surfaces as MkPlatformException, both from the system
 * launcher and from the fake that other code can be tested with.
 */
#include "platform/process_launcher/mk_process_launcher.h"

#include "platform/mk_platform_exception.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MkProcessLauncherTest, AProgramThatCannotStartRaisesAnError)
{
    QTemporaryDir folder;
    // A new temporary folder is empty, so this path can't exist on any machine.
    const QString missing = folder.filePath(QStringLiteral("no-such-program"));
    EXPECT_THROW(MkProcessLauncher::system().startDetached(missing, {QStringLiteral("a.md")}),
                 MkPlatformException);
}

TEST(MkProcessLauncherTest, TheFakeRecordsEachLaunchAndCanFail)
{
    MkFakeProcessLauncher launcher;
    launcher.startDetached(QStringLiteral("/bin/mnemark"), {QStringLiteral("/w/a b.md")});
    // A launch that fails is still recorded: the expected list below holds the second one too. The
    // path with a space stays one argument.
    launcher.failWithError();
    EXPECT_THROW(launcher.startDetached(QStringLiteral("/bin/mnemark"), {}), MkPlatformException);
    const QList<MkFakeProcessLauncher::Launch> expected = {
        {QStringLiteral("/bin/mnemark"), {QStringLiteral("/w/a b.md")}},
        {QStringLiteral("/bin/mnemark"), {}}};
    EXPECT_EQ(launcher.launches(), expected);
}

} // namespace
