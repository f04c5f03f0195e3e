#pragma once

#include <QString>

// The kind of workspace that was active when the program was last used, which start-up reopens.
enum class MkStartupWorkspaceKind { none, local, cloud };

QString toCode(MkStartupWorkspaceKind kind);
// Exact match, letter case included; anything else gives the fallback.
MkStartupWorkspaceKind fromCode(const QString &code, MkStartupWorkspaceKind fallback);
