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
    };
    for (const Case &example : cases) {
        EXPECT_EQ(mkRedactLogSecrets(QString::fromUtf8(example.text)).toStdString(),
                  std::string(example.expected));
    }
}

} // namespace
