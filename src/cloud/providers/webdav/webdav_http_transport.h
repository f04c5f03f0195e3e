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

// mkCoordinateProviderTransport for this service, compiled once in its API service rather than
// in every unit that includes this header.
std::shared_ptr<WebDavHttpTransport>
coordinateWebDavTransport(std::shared_ptr<WebDavHttpTransport> transport,
                          const std::optional<MkCloudProviderRequestRunner> &requestRunner);
