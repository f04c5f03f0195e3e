#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the WebDAV service; the code is the service's own code.
class WebDavApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
