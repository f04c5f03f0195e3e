#pragma once

#include "platform/input/mk_mobile_pointer_claim.h"

#include <functional>

// The touch coordinator's claim side as the editing widget hands it to views inside a
// document: claim a pointer for an owner, try to commit its gesture, release the claim. A
// desktop window has none.
struct MkPointerClaimFunctions
{
    std::function<void(int pointer, const void *owner, MkMobilePointerDomain domain,
                       MkMobilePointerIntent intent)>
        claim;
    std::function<bool(int pointer, const void *owner, MkMobilePointerDomain domain,
                       MkMobilePointerIntent intent)>
        tryCommit;
    std::function<void(int pointer, const void *owner)> release;
};
