/*
 * Works out the base directories for the app's roaming and local data, from environment variables
 * on Windows and with the platform's standard locations as a fallback elsewhere. The variables are
 * read through a function passed in by the caller, so the Windows derivation can run on another
 * system with supplied values. When no base can be found, Windows throws while the other platforms
 * use the standard location. Nothing here creates a directory.
 */
#include "persistence/mk_app_storage_paths.h"

#include "foundation/mk_exceptions.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// The fallbacks for other platforms spell out the same two segments in their own literals, so a
// change here must be made there too.
const QStringList kAppSegments = {QStringLiteral("tervolk"), QStringLiteral("Mnemark")};

// An empty variable counts as missing; joined with the segments, it would name no base directory
// at all.
bool isSet(const std::optional<QString> &value)
{
    return value.has_value() && !value->isEmpty();
}

} // namespace

MkAppStoragePaths::Environment MkAppStoragePaths::processEnvironment()
{
    // Reads the process environment at each call rather than keeping a snapshot, so later changes
    // to a variable are seen.
    return [](const QString &name) -> std::optional<QString> {
        const QByteArray key = name.toLocal8Bit();
        if (!qEnvironmentVariableIsSet(key.constData())) {
            return std::nullopt;
        }
        return qEnvironmentVariable(key.constData());
    };
}

const MkPathRules &MkAppStoragePaths::windowsRules()
{
    // Built on first use and shared from then on; the callback returns a constant and reads
    // nothing from the host.
    static const MkPathRules rules(MkPathStyle::windows, [] { return QStringLiteral("C:\\"); });
    return rules;
}

// The variable's own value wins and is returned unchanged; the fallback segments are added only to
// the profile. With APPDATA unset and USERPROFILE at C:\Users\me, the roaming base is
// C:\Users\me\AppData\Roaming.
QString MkAppStoragePaths::windowsBaseDirectoryPath(const QString &variable,
                                                    const QStringList &fallbackSegments,
                                                    const Environment &environment,
                                                    const MkPathRules &rules)
{
    if (const auto value = environment(variable); isSet(value)) {
        return *value;
    }
    if (const auto profile = environment(QStringLiteral("USERPROFILE")); isSet(profile)) {
        return rules.join(*profile, fallbackSegments);
    }
    throw MkStateException(QStringLiteral("Windows storage path is unavailable: neither %1 nor "
                                          "USERPROFILE is set.")
                               .arg(variable));
}

QString MkAppStoragePaths::windowsRoamingDataRoot(const Environment &environment,
                                                  const MkPathRules &rules)
{
    const QString base = windowsBaseDirectoryPath(
        QStringLiteral("APPDATA"), {QStringLiteral("AppData"), QStringLiteral("Roaming")},
        environment, rules);
    return rules.join(base, kAppSegments);
}

QString MkAppStoragePaths::windowsLocalDataRoot(const Environment &environment,
                                                const MkPathRules &rules)
{
    const QString base = windowsBaseDirectoryPath(
        QStringLiteral("LOCALAPPDATA"), {QStringLiteral("AppData"), QStringLiteral("Local")},
        environment, rules);
    return rules.join(base, kAppSegments);
}

QString MkAppStoragePaths::roamingDataRootSync(const Environment &environment)
{
#ifdef Q_OS_WIN
    return windowsRoamingDataRoot(environment, MkPathRules::host());
#else
    // A set APPDATA takes precedence here too: /tmp/a gives a root below /tmp/a instead of the
    // user's configuration directory.
    if (isSet(environment(QStringLiteral("APPDATA")))) {
        return MkPathRules::host().join(*environment(QStringLiteral("APPDATA")), kAppSegments);
    }
    // The generic location contains no application name, so the segments are added by hand.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/tervolk/Mnemark");
#endif
}

QString MkAppStoragePaths::localDataRootSync(const Environment &environment)
{
#ifdef Q_OS_WIN
    return windowsLocalDataRoot(environment, MkPathRules::host());
#else
    // Checked independently of APPDATA, so one root can follow its variable while the other uses
    // the standard location.
    if (isSet(environment(QStringLiteral("LOCALAPPDATA")))) {
        return MkPathRules::host().join(*environment(QStringLiteral("LOCALAPPDATA")), kAppSegments);
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/tervolk/Mnemark");
#endif
}

// Returns the bare bases, without the app's segments. On Windows the result always holds a value,
// or the lookup throws.
std::optional<MkAppStoragePaths::WindowsAppDataDirectories>
MkAppStoragePaths::windowsAppDataDirectories(const Environment &environment)
{
#ifdef Q_OS_WIN
    return WindowsAppDataDirectories{
        windowsBaseDirectoryPath(QStringLiteral("APPDATA"),
                                 {QStringLiteral("AppData"), QStringLiteral("Roaming")},
                                 environment, MkPathRules::host()),
        windowsBaseDirectoryPath(QStringLiteral("LOCALAPPDATA"),
                                 {QStringLiteral("AppData"), QStringLiteral("Local")}, environment,
                                 MkPathRules::host())};
#else
    const std::optional<QString> roaming = environment(QStringLiteral("APPDATA"));
    const std::optional<QString> local = environment(QStringLiteral("LOCALAPPDATA"));
    // One variable alone is not enough: the caller gets both directories or none.
    if (!isSet(roaming) || !isSet(local)) {
        return std::nullopt;
    }
    return WindowsAppDataDirectories{*roaming, *local};
#endif
}

// The work runs without suspending; an exception from the lookup reaches the caller when it awaits
// the task.
QCoro::Task<QString> MkAppStoragePaths::roamingDataRoot()
{
    co_return roamingDataRootSync();
}

QCoro::Task<QString> MkAppStoragePaths::localDataRoot()
{
    co_return localDataRootSync();
}
