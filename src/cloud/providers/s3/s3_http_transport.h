#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the S3 service. A redirect reply comes back with its
// status and Location: a signed request names one host, and the service reports it itself.
struct S3HttpFamily;
using S3HttpResponse = MkProviderHttpResponse<S3HttpFamily>;
using S3HttpTransport = MkProviderHttpTransport<S3HttpResponse>;
using S3IoHttpTransport =
    MkProviderIoHttpTransport<S3HttpResponse, MkProviderRedirects::keep>;
using CoordinatedS3HttpTransport = MkProviderCoordinatedHttpTransport<S3HttpResponse>;

// mkCoordinateProviderTransport for this service, compiled once in its API service rather than
// in every unit that includes this header.
std::shared_ptr<S3HttpTransport>
coordinateS3Transport(std::shared_ptr<S3HttpTransport> transport,
                      const std::optional<MkCloudProviderRequestRunner> &requestRunner);
