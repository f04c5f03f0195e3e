#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the S3 service; the code is the service's own code ("invalid_credentials",
// "not_found", …) or the S3 error code.
class S3ApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
