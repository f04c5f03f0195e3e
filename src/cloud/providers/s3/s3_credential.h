#pragma once

#include "cloud/providers/s3/s3_request_signing.h"
#include "foundation/mk_time.h"

#include <QString>

#include <optional>

// The stored S3 credential ("s3v1:" and base64url of {"v":1,"accessKeyId":…,"secretAccessKey":…,
// "sessionToken":…} without padding), the session that carries it, and the identity it names.

QString s3EncodeCredential(const S3Credential &credential);
// S3ApiException "The saved S3 credential is invalid." ("invalid_grant") for anything but a
// text of that form: the prefix, strict base64url, strict UTF-8, an object with "v" 1 and text
// keys.
S3Credential s3DecodeCredential(const QString &text);

// There is no expiry: the credential is both the access and the refresh token.
struct S3Session
{
    QString accessToken {};
    MkDateTime expiresAt {};
    QString refreshToken {};

    static S3Session forCredential(const QString &credentialText);
    static MkDateTime noExpiry();

    bool operator==(const S3Session &) const = default;
};

struct S3Identity
{
    // base64url without padding of SHA-256("<endpoint>|<region>|<bucket>|<access key id>").
    QString id {};
    // The access key id.
    QString displayName {};

    bool operator==(const S3Identity &) const = default;
};
