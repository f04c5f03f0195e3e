#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the Google Drive service.
struct GoogleDriveHttpFamily;
using GoogleDriveHttpResponse = MkProviderHttpResponse<GoogleDriveHttpFamily>;
using GoogleDriveHttpTransport = MkProviderHttpTransport<GoogleDriveHttpResponse>;
using GoogleDriveIoHttpTransport =
    MkProviderIoHttpTransport<GoogleDriveHttpResponse, MkProviderRedirects::follow>;
using CoordinatedGoogleDriveHttpTransport = MkProviderCoordinatedHttpTransport<GoogleDriveHttpResponse>;

// mkCoordinateProviderTransport for this service, compiled once in its API service rather than
// in every unit that includes this header.
std::shared_ptr<GoogleDriveHttpTransport>
coordinateGoogleDriveTransport(std::shared_ptr<GoogleDriveHttpTransport> transport,
                               const std::optional<MkCloudProviderRequestRunner> &requestRunner);
