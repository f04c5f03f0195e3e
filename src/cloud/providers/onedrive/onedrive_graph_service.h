#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the Microsoft Graph service; the code is the Graph error's code.
class OneDriveGraphException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
