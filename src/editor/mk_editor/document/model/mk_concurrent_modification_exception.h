#pragma once

#include "foundation/mk_exceptions.h"

// A child list changed while it was being walked (a recorder callback that edits the list it is
// called for); the walk stops instead of going on over a stale list.
class MkConcurrentModificationException : public MkStateException
{
public:
    explicit MkConcurrentModificationException(const QString &nodeId);
};
