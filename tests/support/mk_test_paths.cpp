/*
 * Joins a relative path onto a root folder that the build passes in as a macro; an empty relative
 * path gives the root itself, without a trailing slash.
 */
#include "support/mk_test_paths.h"

namespace {

QString joined(const char *root, const QString &relative)
{
    const QString base = QString::fromUtf8(root);
    return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
}

} // namespace

QString mkTestSourcePath(const QString &relative)
{
    return joined(MK_SOURCE_DIR, relative);
}

QString mkTestFixturePath(const QString &relative)
{
    return joined(MK_SOURCE_DIR "/tests/fixtures", relative);
}

QString mkTestBinaryPath(const QString &relative)
{
    return joined(MK_BINARY_DIR, relative);
}
