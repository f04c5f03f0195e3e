#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the Dropbox API; the code is the error tag (the nested tag of path errors).
class DropboxApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
