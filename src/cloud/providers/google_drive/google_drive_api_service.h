#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the Google Drive API; the code is the first error's reason, text or status.
class GoogleDriveApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
