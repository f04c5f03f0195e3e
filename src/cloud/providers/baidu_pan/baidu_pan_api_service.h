#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"

// A failure of the Baidu Pan API; the code is the errno as decimal text.
class BaiduPanApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};
