#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the Baidu Pan service.
struct BaiduPanHttpFamily;
using BaiduPanHttpResponse = MkProviderHttpResponse<BaiduPanHttpFamily>;
using BaiduPanHttpTransport = MkProviderHttpTransport<BaiduPanHttpResponse>;
using BaiduPanIoHttpTransport =
    MkProviderIoHttpTransport<BaiduPanHttpResponse, MkProviderRedirects::follow>;
using CoordinatedBaiduPanHttpTransport = MkProviderCoordinatedHttpTransport<BaiduPanHttpResponse>;

inline constexpr auto coordinateBaiduPanTransport =
    mkCoordinateProviderTransport<BaiduPanHttpResponse>;
