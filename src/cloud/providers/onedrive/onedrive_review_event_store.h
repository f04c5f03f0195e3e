#pragma once

#include "foundation/mk_exceptions.h"

// A failure of the OneDrive review-event store; it carries a message only.
class OneDriveReviewEventStoreException : public MkException
{
public:
    using MkException::MkException;
};
