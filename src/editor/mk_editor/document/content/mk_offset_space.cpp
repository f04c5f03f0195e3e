/*
 * Gives the enum values of positions a readable name; each function tests for one value and names
 * the other for everything else.
 */
#include "editor/mk_editor/document/content/mk_offset_space.h"

QString toString(OffsetSpace space)
{
    return space == OffsetSpace::content ? QStringLiteral("OffsetSpace.content")
                                         : QStringLiteral("OffsetSpace.markdown");
}

QString toString(MkPositionAffinity affinity)
{
    return affinity == MkPositionAffinity::upstream ? QStringLiteral("MkPositionAffinity.upstream")
                                                    : QStringLiteral("MkPositionAffinity.downstream");
}
