/*
 * Maps the kind to its stored code and back, the way back by comparing with what toCode gives.
 */
#include "config/mk_startup_workspace_kind.h"

QString toCode(MkStartupWorkspaceKind kind)
{
    switch (kind) {
    case MkStartupWorkspaceKind::none:
        return QStringLiteral("none");
    case MkStartupWorkspaceKind::local:
        return QStringLiteral("local");
    case MkStartupWorkspaceKind::cloud:
        return QStringLiteral("cloud");
    }
    return {};
}

MkStartupWorkspaceKind fromCode(const QString &code, MkStartupWorkspaceKind fallback)
{
    // A new kind belongs in this list too, or its stored code would read as the fallback.
    for (const MkStartupWorkspaceKind kind :
         {MkStartupWorkspaceKind::none, MkStartupWorkspaceKind::local,
          MkStartupWorkspaceKind::cloud}) {
        if (toCode(kind) == code) {
            return kind;
        }
    }
    return fallback;
}
