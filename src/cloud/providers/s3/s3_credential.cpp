/*
 * Converts an S3 credential to and from the single text that is stored, and builds sessions around
 * that text. Encoding and decoding must agree on the prefix, the version number and the key names.
 * Decoding reports its failures with one fixed message.
 */
#include "cloud/providers/s3/s3_credential.h"

#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/s3/s3_api_exception.h"
#include "foundation/mk_json.h"
#include "foundation/mk_text.h"

namespace {

QString credentialPrefix()
{
    return QStringLiteral("s3v1:");
}

[[noreturn]] void throwInvalidCredential()
{
    throw S3ApiException(QStringLiteral("The saved S3 credential is invalid."),
                         QStringLiteral("invalid_grant"));
}

} // namespace

QString s3EncodeCredential(const S3Credential &credential)
{
    MkJson document = MkJson::object();
    document["v"] = 1;
    document["accessKeyId"] = credential.accessKeyId.toStdString();
    document["secretAccessKey"] = credential.secretAccessKey.toStdString();
    // The key is left out when there is no token; the decoder reads a missing key as none but
    // rejects one that is not text.
    if (credential.sessionToken) {
        document["sessionToken"] = credential.sessionToken->toStdString();
    }
    return credentialPrefix() + mkBase64UrlUnpadded(mkJsonCompact(document));
}

S3Credential s3DecodeCredential(const QString &text)
{
    if (!text.startsWith(credentialPrefix())) {
        throwInvalidCredential();
    }
    try {
        const QByteArray bytes = mkDecodeBase64UrlUnpadded(text.mid(credentialPrefix().size()));
        const std::optional<QString> json = mkDecodeUtf8Strict(bytes);
        if (!json) {
            throwInvalidCredential();
        }
        const MkJson document = mkJsonParse(*json);
        // A version other than 1 is refused before the other keys are read.
        if (!document.is_object() || mkJsonNumber(document, "v") != 1.0) {
            throwInvalidCredential();
        }
        S3Credential credential;
        const std::optional<QString> keyId = mkJsonString(document, "accessKeyId");
        const std::optional<QString> secret = mkJsonString(document, "secretAccessKey");
        if (!keyId || !secret) {
            throwInvalidCredential();
        }
        credential.accessKeyId = *keyId;
        credential.secretAccessKey = *secret;
        if (document.contains("sessionToken")) {
            const std::optional<QString> token = mkJsonString(document, "sessionToken");
            if (!token) {
                throwInvalidCredential();
            }
            credential.sessionToken = *token;
        }
        return credential;
    } catch (const S3ApiException &) {
        throw;
    } catch (const MkException &) {
        // Bad base64url or JSON; the cause would quote the credential's bytes.
        throwInvalidCredential();
    }
}

// A far date stands in for "never", so ordinary expiry comparisons need no special case. The
// dereference holds because the date is valid.
MkDateTime S3Session::noExpiry()
{
    return *MkDateTime::utc(9999, 12, 31);
}

S3Session S3Session::forCredential(const QString &credentialText)
{
    return S3Session {credentialText, noExpiry(), credentialText};
}
