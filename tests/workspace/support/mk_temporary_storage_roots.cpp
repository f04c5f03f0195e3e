/*
 * Redirects APPDATA and LOCALAPPDATA to folders inside a temporary directory on construction and
 * puts the earlier values back on destruction. The old values are read in the initialiser list,
 * before the body overwrites them.
 */
#include "workspace/support/mk_temporary_storage_roots.h"

#include <QDir>
#include <QFile>

namespace {

std::optional<QByteArray> savedVariable(const char *name)
{
    // An unset variable is kept as nullopt, so that the destructor removes it again instead of
    // leaving a value behind.
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt;
}

void restoreVariable(const char *name, const std::optional<QByteArray> &value)
{
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

MkTemporaryStorageRoots::MkTemporaryStorageRoots()
    : m_savedRoaming(savedVariable("APPDATA")), m_savedLocal(savedVariable("LOCALAPPDATA"))
{
    QDir().mkpath(roamingRoot());
    QDir().mkpath(localRoot());
    QDir().mkpath(executableFolder());
    QDir().mkpath(documentsFolder());
    qputenv("APPDATA", QFile::encodeName(roamingRoot()));
    qputenv("LOCALAPPDATA", QFile::encodeName(localRoot()));
}

MkTemporaryStorageRoots::~MkTemporaryStorageRoots()
{
    restoreVariable("APPDATA", m_savedRoaming);
    restoreVariable("LOCALAPPDATA", m_savedLocal);
}
