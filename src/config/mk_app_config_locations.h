#pragma once

#include <QString>

#include <functional>

// Where the application configuration may live: the folder of the running executable (a
// "mnemark.config.json" there switches the program into portable mode) and the folder of the
// user's configuration (the roaming data root). Both are asked when needed, so tests can point
// them at their own folders and parallel test runs never see each other's portable file.
struct MkAppConfigLocations
{
    std::function<QString()> executableFolder;
    std::function<QString()> userConfigDirectory;

    // The application's own folder and the roaming data root of this machine.
    static MkAppConfigLocations system();
    // Both folders fixed, for tests and tools.
    static MkAppConfigLocations fixed(QString executableFolder, QString userConfigDirectory);
};
