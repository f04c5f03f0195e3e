#pragma once

#include <QString>

// Folders of the checkout and of the build tree the tests read from. Only mk_test_paths.cpp is
// compiled with their absolute paths, so every test source compiles to the same object in any
// clone and a fresh checkout finds it in the compiler cache.

// The checkout root, e.g. mkTestSourcePath("l10n/mk_generate_localizations.py").
QString mkTestSourcePath(const QString &relative = {});
// tests/fixtures/<relative>.
QString mkTestFixturePath(const QString &relative = {});
// The build tree root (build/<type>), e.g. mkTestBinaryPath("bench/markdown_roundtrip").
QString mkTestBinaryPath(const QString &relative = {});
