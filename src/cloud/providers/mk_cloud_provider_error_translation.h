#pragma once

#include "cloud/providers/baidu_pan/baidu_pan_api_service.h"
#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/google_drive/google_drive_api_service.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

// How an adapter turns the failures of its service and of the HTTP client into the one error
// type the sync worker understands. Pure: no request, no state.
struct MkCloudErrorTranslation
{
    // The translated failure when `failure` is the adapter's service exception, else none.
    std::function<std::optional<MkCloudProviderException>(const std::exception_ptr &failure)>
        serviceFailure;
    // OneDrive: a failure of its review-event store is kind other.
    bool reviewEventStoreFailures = false;
    // Baidu Pan, S3 and WebDAV: unreadable content, above all a damaged stored snapshot cursor,
    // makes the worker forget the cursor.
    bool formatFailuresExpireCursor = false;
};

// A service exception of type `ServiceException` gets its kind from `errorKind`; message, code,
// status and retry delay are copied unchanged.
template <typename ServiceException>
std::function<std::optional<MkCloudProviderException>(const std::exception_ptr &)>
mkCloudServiceFailureTranslation(MkCloudProviderErrorKind (*errorKind)(const ServiceException &))
{
    return [errorKind](const std::exception_ptr &failure)
               -> std::optional<MkCloudProviderException> {
        try {
            std::rethrow_exception(failure);
        } catch (const ServiceException &error) {
            return MkCloudProviderException(error.message(), errorKind(error), error.code(),
                                            error.statusCode(), error.retryAfter());
        } catch (...) {
            return std::nullopt;
        }
    };
}

MkCloudProviderErrorKind mkOneDriveErrorKind(const OneDriveGraphException &error);
MkCloudProviderErrorKind mkDropboxErrorKind(const DropboxApiException &error);
MkCloudProviderErrorKind mkGoogleDriveErrorKind(const GoogleDriveApiException &error);
MkCloudProviderErrorKind mkBaiduPanErrorKind(const BaiduPanApiException &error);
MkCloudProviderErrorKind mkS3ErrorKind(const S3ApiException &error);
MkCloudProviderErrorKind mkWebDavErrorKind(const WebDavApiException &error);

// The options of each adapter.
const MkCloudErrorTranslation &mkOneDriveErrorTranslation();
const MkCloudErrorTranslation &mkDropboxErrorTranslation();
const MkCloudErrorTranslation &mkGoogleDriveErrorTranslation();
const MkCloudErrorTranslation &mkBaiduPanErrorTranslation();
const MkCloudErrorTranslation &mkS3ErrorTranslation();
const MkCloudErrorTranslation &mkWebDavErrorTranslation();

// The failure to raise instead of `failure`: a new MkCloudProviderException, or `failure`
// itself (provider failures already classified, time-outs, state, argument and type errors).
std::exception_ptr mkTranslateCloudFailure(const std::exception_ptr &failure,
                                           const MkCloudErrorTranslation &translation);

// Runs an adapter operation's whole body and raises at most one translated failure.
template <typename T>
QCoro::Task<T> mkTranslateCloudErrors(const MkCloudErrorTranslation &translation,
                                      std::function<QCoro::Task<T>()> body)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            co_return;
        } else {
            co_return co_await body();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    std::rethrow_exception(mkTranslateCloudFailure(failure, translation));
}
