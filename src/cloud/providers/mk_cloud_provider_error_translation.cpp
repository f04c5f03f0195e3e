/*
 * Maps the failures of six cloud services onto one shared set of error kinds, so that code above
 * the adapters need not know a service's codes. Each service has a classifier that reads the error
 * code and HTTP status, and a lasting options record that ties this classifier to two switches. An
 * adapter passes its record with a caught failure to the translator, which picks a rule by
 * exception type and returns either a new classified exception or the original one. Within a
 * classifier the order of tests matters, since the first match wins.
 */
#include "cloud/providers/mk_cloud_provider_error_translation.h"

#include "cloud/providers/onedrive/onedrive_review_event_store.h"
#include "cloud/runtime/mk_cloud_http_deadline_policy.h"

#include <initializer_list>

namespace {

using Kind = MkCloudProviderErrorKind;

// Rules read an absent code as empty text; a status test holds only when a status is present.
struct MkServiceFailureFacts
{
    QString code;
    std::optional<int> status;

    // Matches the whole code, case-sensitively; an absent code is empty and matches none of the
    // values used here.
    bool codeIs(std::initializer_list<const char *> values) const
    {
        for (const char *value : values) {
            if (code == QLatin1String(value)) {
                return true;
            }
        }
        return false;
    }
    // Matches a part anywhere in the code, for services whose codes are paths: "path/not_found/"
    // contains "not_found".
    bool codeHas(const char *part) const { return code.contains(QLatin1String(part)); }
    bool statusIs(std::initializer_list<int> values) const
    {
        return status && std::find(values.begin(), values.end(), *status) != values.end();
    }
    // Covers every status from 500 up, so a classifier that treats a particular one differently
    // must test it earlier.
    bool serverFailed() const { return status && *status >= 500; }
};

MkServiceFailureFacts facts(const MkCloudServiceException &error)
{
    return {error.code().value_or(QString()), error.statusCode()};
}

} // namespace

// Only the status decides here; the Graph error code is not consulted.
MkCloudProviderErrorKind mkOneDriveErrorKind(const OneDriveGraphException &error)
{
    const MkServiceFailureFacts failure = facts(error);
    // An absent status becomes 0, which reaches the default branch and ends as `other`.
    switch (failure.status.value_or(0)) {
    case 401:
        return Kind::authenticationRequired;
    case 404:
        return Kind::notFound;
    case 409:
        return Kind::nameConflict;
    case 410:
        return Kind::cursorExpired;
    case 412:
        return Kind::staleRevision;
    case 429:
        return Kind::rateLimited;
    default:
        return failure.serverFailed() ? Kind::transient : Kind::other;
    }
}

// Statuses settle sign-in, rate limit and server failures; the rest is read from the code. Dropbox
// uses status 409 for endpoint errors of many kinds, so 409 alone says nothing about a name
// conflict and is not tested.
MkCloudProviderErrorKind mkDropboxErrorKind(const DropboxApiException &error)
{
    const MkServiceFailureFacts failure = facts(error);
    if (failure.statusIs({401})) {
        return Kind::authenticationRequired;
    }
    if (failure.statusIs({429})) {
        return Kind::rateLimited;
    }
    if (failure.serverFailed()) {
        return Kind::transient;
    }
    if (failure.codeIs({"reset"})) {
        return Kind::cursorExpired;
    }
    // From here on parts of the code are matched, so one that holds several of them takes the
    // earliest branch: with both "not_found" and "conflict" it counts as not found.
    if (failure.codeHas("not_found")) {
        return Kind::notFound;
    }
    if (failure.codeHas("conflict") || failure.codeIs({"to"})) {
        return Kind::nameConflict;
    }
    if (failure.codeHas("revision") || failure.codeHas("parent_rev")) {
        return Kind::staleRevision;
    }
    // An "async_job" code is worth retrying even though its status is below 500 or absent.
    return failure.codeIs({"async_job"}) ? Kind::transient : Kind::other;
}

MkCloudProviderErrorKind mkGoogleDriveErrorKind(const GoogleDriveApiException &error)
{
    const MkServiceFailureFacts failure = facts(error);
    if (failure.statusIs({401})) {
        return Kind::authenticationRequired;
    }
    if (failure.statusIs({404})) {
        return Kind::notFound;
    }
    if (failure.statusIs({409})) {
        return Kind::nameConflict;
    }
    if (failure.statusIs({410})) {
        return Kind::cursorExpired;
    }
    if (failure.statusIs({412})) {
        return Kind::staleRevision;
    }
    // Drive also reports rate limits with status 403, so the code must be able to decide: 403 with
    // "userRateLimitExceeded" is a rate limit, while a 403 with an unlisted code ends as `other`.
    if (failure.statusIs({429}) || failure.codeIs({"rateLimitExceeded", "userRateLimitExceeded"})) {
        return Kind::rateLimited;
    }
    if (failure.serverFailed()) {
        return Kind::transient;
    }
    return failure.codeIs({"insufficientFilePermissions"}) ? Kind::unsupported : Kind::other;
}

MkCloudProviderErrorKind mkBaiduPanErrorKind(const BaiduPanApiException &error)
{
    // Codes are tested before statuses: Baidu reports an expired token with status 500 too.
    const MkServiceFailureFacts failure = facts(error);
    // Code "31045" with status 500 therefore asks for a new sign-in; were the server test first,
    // it would be retried as transient with the same expired token.
    if (failure.codeIs({"-6", "31045"}) || failure.statusIs({401})) {
        return Kind::authenticationRequired;
    }
    if (failure.codeIs({"-3", "-9", "31066"})) {
        return Kind::notFound;
    }
    if (failure.codeIs({"-8", "31061"})) {
        return Kind::nameConflict;
    }
    if (failure.codeIs({"20012", "31034"}) || failure.statusIs({429})) {
        return Kind::rateLimited;
    }
    if (failure.codeIs({"111", "42905"}) || failure.serverFailed()) {
        return Kind::transient;
    }
    return failure.codeIs({"20013", "31024", "42213"}) ? Kind::unsupported : Kind::other;
}

MkCloudProviderErrorKind mkS3ErrorKind(const S3ApiException &error)
{
    const MkServiceFailureFacts failure = facts(error);
    // Status 403 counts as a sign-in problem here, unlike in the WebDAV classifier, where a bare
    // 403 ends as `other`.
    if (failure.codeIs({"invalid_credentials", "invalid_grant"}) || failure.statusIs({401, 403})) {
        return Kind::authenticationRequired;
    }
    if (failure.codeIs({"not_found"}) || failure.statusIs({404})) {
        return Kind::notFound;
    }
    // This kind and the next depend on the code alone; a bare 409 or 412 falls through to `other`.
    if (failure.codeIs({"name_conflict"})) {
        return Kind::nameConflict;
    }
    if (failure.codeIs({"stale_revision"})) {
        return Kind::staleRevision;
    }
    if (failure.codeIs({"rate_limited"}) || failure.statusIs({429})) {
        return Kind::rateLimited;
    }
    // Tested before the server failures, so "invalid_xml" on a 502 reply is not retried.
    if (failure.codeIs({"invalid_xml", "redirect", "outside_root"})) {
        return Kind::unsupported;
    }
    return failure.serverFailed() ? Kind::transient : Kind::other;
}

MkCloudProviderErrorKind mkWebDavErrorKind(const WebDavApiException &error)
{
    const MkServiceFailureFacts failure = facts(error);
    if (failure.codeIs({"invalid_credentials", "invalid_grant"}) || failure.statusIs({401})) {
        return Kind::authenticationRequired;
    }
    if (failure.codeIs({"not_found"}) || failure.statusIs({404})) {
        return Kind::notFound;
    }
    // As for S3, name conflicts and stale revisions are recognized by code and not by status 409
    // or 412.
    if (failure.codeIs({"name_conflict"})) {
        return Kind::nameConflict;
    }
    if (failure.codeIs({"stale_revision"})) {
        return Kind::staleRevision;
    }
    if (failure.statusIs({429})) {
        return Kind::rateLimited;
    }
    // A server without a method answers 405 or 501; retrying cannot help.
    if (failure.codeIs({"redirect", "invalid_xml", "listing_truncated", "root_not_folder"})
        || failure.statusIs({405, 501})) {
        return Kind::unsupported;
    }
    // The condition is the whole "or" expression: either a "locked" code or a status of 500 and up
    // gives transient.
    return failure.codeIs({"locked"}) || failure.serverFailed() ? Kind::transient : Kind::other;
}

namespace {

// The one options record of an adapter family.
template <typename ServiceException, MkCloudProviderErrorKind (*errorKind)(const ServiceException &),
          bool reviewEventStoreFailures, bool formatFailuresExpireCursor>
const MkCloudErrorTranslation &translationOf()
{
    // Each set of template arguments has its own static record, built on the first call and kept
    // until the program ends, so the returned reference can be held. The two flags are, in order,
    // the review store rule and the format rule of the translator.
    static const MkCloudErrorTranslation translation {
        mkCloudServiceFailureTranslation(errorKind), reviewEventStoreFailures,
        formatFailuresExpireCursor};
    return translation;
}

} // namespace

const MkCloudErrorTranslation &mkOneDriveErrorTranslation()
{
    // The only family that reclassifies failures of the review event store.
    return translationOf<OneDriveGraphException, &mkOneDriveErrorKind, true, false>();
}

const MkCloudErrorTranslation &mkDropboxErrorTranslation()
{
    return translationOf<DropboxApiException, &mkDropboxErrorKind, false, false>();
}

const MkCloudErrorTranslation &mkGoogleDriveErrorTranslation()
{
    return translationOf<GoogleDriveApiException, &mkGoogleDriveErrorKind, false, false>();
}

const MkCloudErrorTranslation &mkBaiduPanErrorTranslation()
{
    // Baidu Pan, S3 and WebDAV set the second flag: a format failure during their work is reported
    // as an expired cursor.
    return translationOf<BaiduPanApiException, &mkBaiduPanErrorKind, false, true>();
}

const MkCloudErrorTranslation &mkS3ErrorTranslation()
{
    return translationOf<S3ApiException, &mkS3ErrorKind, false, true>();
}

const MkCloudErrorTranslation &mkWebDavErrorTranslation()
{
    return translationOf<WebDavApiException, &mkWebDavErrorKind, false, true>();
}

// Returns a failure to be thrown by the caller and throws none itself for the failures it
// recognizes. Where no rule applies, the same exception pointer comes back, so the original type
// and details are kept.
std::exception_ptr mkTranslateCloudFailure(const std::exception_ptr &failure,
                                           const MkCloudErrorTranslation &translation)
{
    try {
        // Rethrowing is how the type behind the pointer is found, so `failure` must hold an
        // exception; a null pointer is not allowed here.
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &) {
        // Already classified, with a retry delay that must survive.
        return failure;
    } catch (const OneDriveReviewEventStoreException &error) {
        // Other families pass this failure on unchanged.
        if (translation.reviewEventStoreFailures) {
            return std::make_exception_ptr(
                MkCloudProviderException(error.message(), MkCloudProviderErrorKind::other));
        }
        return failure;
    } catch (const MkCloudServiceException &) {
        // The record's function gets the pointer, not the caught base reference, so it can look
        // for its own service's type. When it gives none, the failure goes back untranslated.
        if (translation.serviceFailure) {
            if (std::optional<MkCloudProviderException> translated =
                    translation.serviceFailure(failure)) {
                return std::make_exception_ptr(*translated);
            }
        }
        return failure;
    } catch (const MkCloudHttpTransportException &error) {
        // Socket failures and broken exchanges alike; the client's message has its URLs cut.
        return std::make_exception_ptr(
            MkCloudProviderException(error.message(), MkCloudProviderErrorKind::transient));
    } catch (const MkFormatException &error) {
        // With the flag off, a format failure keeps its type, so callers see it as a parsing error
        // and not as a provider error.
        if (translation.formatFailuresExpireCursor) {
            return std::make_exception_ptr(
                MkCloudProviderException(error.message(), MkCloudProviderErrorKind::cursorExpired));
        }
        return failure;
    } catch (...) {
        return failure;
    }
}
