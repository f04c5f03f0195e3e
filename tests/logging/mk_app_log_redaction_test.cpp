#include "logging/mk_app_log_redaction.h"

#include <gtest/gtest.h>

namespace {

TEST(AppLogRedaction, RemovesEverySecretFormAndKeepsOrdinaryFields)
{
    struct Case
    {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"GET https://x/token?access_token=abc.def&statusCode=500",
         "GET https://x/token?access_token=[redacted]&statusCode=500"},
        {"grant_type=refresh_token&refresh_token=1//0gX-y_z&client_id=app",
         "grant_type=refresh_token&refresh_token=[redacted]&client_id=app"},
        {"id_token=eyJhbGciOi.eyJzdWIi.sig", "id_token=[redacted]"},
        {"redirect?code=4/0AeaYSH&state=xyz", "redirect?code=[redacted]&state=xyz"},
        {"client_secret=s3cr3t password=hunter2", "client_secret=[redacted] password=[redacted]"},
        {"PASSWORD=Hunter2", "PASSWORD=[redacted]"},
        {"statusCode=500 error_code=42 zipcode=12345", "statusCode=500 error_code=42 zipcode=12345"},
        {R"({"access_token":"ya29.a0","expires_in":3599,"token_type":"Bearer"})",
         R"({"access_token":"[redacted]","expires_in":3599,"token_type":"Bearer"})"},
        {R"({"refresh_token" : "r\"q", "scope":"files"})",
         R"({"refresh_token" : "[redacted]", "scope":"files"})"},
        {R"({"password": "pw", "statusCode": 500})", R"({"password": "[redacted]", "statusCode": 500})"},
        {R"(body: "{\"client_secret\":\"abc\",\"code\":\"xyz\"}")",
         R"(body: "{\"client_secret\":\"[redacted]\",\"code\":\"[redacted]\"}")"},
        {"Authorization: Bearer eyJ0eXAi.payload.sig\nHost: graph",
         "Authorization: Bearer [redacted]\nHost: graph"},
        {"authorization: basic dXNlcjpwYXNz", "authorization: basic [redacted]"},
        {R"({"Authorization": "Bearer tok123", "Accept": "*/*"})",
         R"({"Authorization": "Bearer [redacted]", "Accept": "*/*"})"},
        {"https://b.s3.amazonaws.com/k?X-Amz-Credential=AKIA%2F20240101%2Fus&X-Amz-Date=20240101T"
         "&X-Amz-Signature=ab12cd&X-Amz-Security-Token=FwoGZX",
         "https://b.s3.amazonaws.com/k?X-Amz-Credential=[redacted]&X-Amz-Date=20240101T"
         "&X-Amz-Signature=[redacted]&X-Amz-Security-Token=[redacted]"},
        {"x-amz-security-token: FwoGZXIvYXdz", "x-amz-security-token: [redacted]"},
        {"Could not save note a.md (statusCode=500)", "Could not save note a.md (statusCode=500)"},
        // User and password in URLs.
        {"GET https://alice:pw@dav.example.com/notes", "GET https://[redacted]@dav.example.com/notes"},
        {"webdav://bob@host/x", "webdav://[redacted]@host/x"},
        {"https://host/p?email=a@b.com", "https://host/p?email=a@b.com"},
        // Bearer tokens anywhere, and Authorization headers of any scheme.
        {"retrying with Bearer ya29.a0AfH6SM-x_y/z+w= after 401",
         "retrying with Bearer [redacted] after 401"},
        {"Authorization: AWS4-HMAC-SHA256 Credential=AKIA/20240101/us-east-1/s3/aws4_request, "
         "SignedHeaders=host;x-amz-date, Signature=fe5f80f77d5fa3be\nHost: s3",
         "Authorization: AWS4-HMAC-SHA256 [redacted]\nHost: s3"},
        {R"({"authorization": "AWS4-HMAC-SHA256 Credential=AKIA/x, Signature=ab"})",
         R"({"authorization": "AWS4-HMAC-SHA256 [redacted]"})"},
        {"headers={Authorization=token ghp_abc}", "headers={Authorization=token [redacted]"},
        {R"({"token_type":"Bearer","expires_in":3599})", R"({"token_type":"Bearer","expires_in":3599})"},
        // Signatures and keys of signed URLs.
        {"https://acct.blob.core.windows.net/c/b?sv=2022&sig=AbC%2Bd&se=2024",
         "https://acct.blob.core.windows.net/c/b?sv=2022&sig=[redacted]&se=2024"},
        {"https://www.googleapis.com/drive/v3/files?key=AIzaSyA&monkey=1&sort_key=name",
         "https://www.googleapis.com/drive/v3/files?key=[redacted]&monkey=1&sort_key=name"},
        // Cookies.
        {"Cookie: session=abc; csrftoken=def\nAccept: */*", "Cookie: [redacted]\nAccept: */*"},
        {"set-cookie: id=a3fWa; Secure; HttpOnly", "set-cookie: [redacted]"},
        {R"({"Set-Cookie": "sid=1", "Vary": "Origin"})", R"({"Set-Cookie": "[redacted]", "Vary": "Origin"})"},
        // Camel case and run-together keys, in JSON, query and "key: value" forms.
        {R"({"refreshToken":"1//0g","accessToken":"ya29","apiKey":"k1","apikey":"k2"})",
         R"({"refreshToken":"[redacted]","accessToken":"[redacted]","apiKey":"[redacted]","apikey":"[redacted]"})"},
        {"refreshToken=abc&api_key=def&clientSecret=ghi",
         "refreshToken=[redacted]&api_key=[redacted]&clientSecret=[redacted]"},
        {"password: hunter2\nrefresh_token: 'r-1'\napiKey : k9, user: bob",
         "password: [redacted]\nrefresh_token: '[redacted]'\napiKey : [redacted], user: bob"},
        {"error code: 404, status: failed", "error code: 404, status: failed"},
        // URL-encoded forms.
        {"redirect=https%3A%2F%2Fx%2Fcb%3Faccess_token%3Dya29.a0%26state%3D1",
         "redirect=https%3A%2F%2Fx%2Fcb%3Faccess_token%3D[redacted]%26state%3D1"},
        {"next=%2Fa%3Fx%3D1%26refresh_token%3dabc", "next=%2Fa%3Fx%3D1%26refresh_token%3d[redacted]"},
        // Numeric values of secret keys; status codes stay.
        {R"({"password": 123456, "code": 401, "apiKey": -7.5e3})",
         R"({"password": [redacted], "code": 401, "apiKey": [redacted]})"},
    };
    for (const Case &example : cases) {
        EXPECT_EQ(mkRedactLogSecrets(QString::fromUtf8(example.text)).toStdString(),
                  std::string(example.expected));
    }
}

} // namespace
