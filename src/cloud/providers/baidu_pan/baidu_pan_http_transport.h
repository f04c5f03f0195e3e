#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the Baidu Pan service.
struct BaiduPanHttpFamily;
using BaiduPanHttpResponse = MkProviderHttpResponse<BaiduPanHttpFamily>;
using BaiduPanHttpTransport = MkProviderHttpTransport<BaiduPanHttpResponse>;
using BaiduPanIoHttpTransport =
    MkProviderIoHttpTransport<BaiduPanHttpResponse, MkProviderRedirects::follow>;
using CoordinatedBaiduPanHttpTransport = MkProviderCoordinatedHttpTransport<BaiduPanHttpResponse>;

// mkCoordinateProviderTransport for this service, compiled once in its API service rather than
// in every unit that includes this header.
std::shared_ptr<BaiduPanHttpTransport>
coordinateBaiduPanTransport(std::shared_ptr<BaiduPanHttpTransport> transport,
                            const std::optional<MkCloudProviderRequestRunner> &requestRunner);
