#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the WebDAV service. Redirects come back as they are:
// the service confines every request to the server root.
struct WebDavHttpFamily;
using WebDavHttpResponse = MkProviderHttpResponse<WebDavHttpFamily>;
using WebDavHttpTransport = MkProviderHttpTransport<WebDavHttpResponse>;
using WebDavIoHttpTransport =
    MkProviderIoHttpTransport<WebDavHttpResponse, MkProviderRedirects::keep>;
using CoordinatedWebDavHttpTransport = MkProviderCoordinatedHttpTransport<WebDavHttpResponse>;

inline constexpr auto coordinateWebDavTransport =
    mkCoordinateProviderTransport<WebDavHttpResponse>;
