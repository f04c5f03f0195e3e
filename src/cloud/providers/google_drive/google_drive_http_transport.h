#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the Google Drive service.
struct GoogleDriveHttpFamily;
using GoogleDriveHttpResponse = MkProviderHttpResponse<GoogleDriveHttpFamily>;
using GoogleDriveHttpTransport = MkProviderHttpTransport<GoogleDriveHttpResponse>;
using GoogleDriveIoHttpTransport =
    MkProviderIoHttpTransport<GoogleDriveHttpResponse, MkProviderRedirects::follow>;
using CoordinatedGoogleDriveHttpTransport = MkProviderCoordinatedHttpTransport<GoogleDriveHttpResponse>;

inline constexpr auto coordinateGoogleDriveTransport =
    mkCoordinateProviderTransport<GoogleDriveHttpResponse>;
