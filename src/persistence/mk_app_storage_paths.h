#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "foundation/mk_paths.h"

// Where the program keeps its data: the roaming root (configuration files) and the local root
// (logs, search databases, cloud runtime folders). On Windows these follow APPDATA and
// LOCALAPPDATA; elsewhere Qt's generic config and data locations.
class MkAppStoragePaths
{
public:
    using Environment = std::function<std::optional<QString>(const QString &name)>;

    static Environment processEnvironment();

    // The Windows rule, with the environment and path rules injectable so it runs anywhere.
    static QString windowsRoamingDataRoot(const Environment &environment = processEnvironment(),
                                          const MkPathRules &rules = windowsRules());
    static QString windowsLocalDataRoot(const Environment &environment = processEnvironment(),
                                        const MkPathRules &rules = windowsRules());

    // The roots of this machine: the Windows rule when APPDATA / LOCALAPPDATA are set (or on
    // Windows), else QStandardPaths' generic locations + "/tervolk/Mnemark".
    static QString roamingDataRootSync(const Environment &environment = processEnvironment());
    static QString localDataRootSync(const Environment &environment = processEnvironment());
    // The roaming and local application-data folders when the Windows roots apply (both
    // APPDATA and LOCALAPPDATA set, or on Windows); none where Qt's locations are used.
    struct WindowsAppDataDirectories
    {
        QString roaming;
        QString local;
    };
    static std::optional<WindowsAppDataDirectories>
    windowsAppDataDirectories(const Environment &environment = processEnvironment());
    static QCoro::Task<QString> roamingDataRoot();
    static QCoro::Task<QString> localDataRoot();

private:
    static const MkPathRules &windowsRules();
    static QString windowsBaseDirectoryPath(const QString &variable,
                                            const QStringList &fallbackSegments,
                                            const Environment &environment,
                                            const MkPathRules &rules);
};
