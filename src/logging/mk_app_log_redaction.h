#pragma once

#include <QString>

// Replaces secrets in a text bound for the log by "[redacted]". Provider errors carry request
// URLs, headers and bodies, and the log is a plain file that support sees. Covered:
// - secret keys (access/refresh/id/session tokens, client secrets, API keys and passwords, in
//   snake case, camel case or run together, any letter case) in query form ("key=value", also
//   URL-encoded as "key%3Dvalue"), as JSON string or number members (also inside an escaped JSON
//   string) and as "key: value" text; the OAuth "code" in query and JSON string form only, and
//   "sig" and "key" in query form;
// - the credentials of any Authorization header (Bearer, Basic, AWS4-HMAC-SHA256, ...), a bearer
//   token anywhere, Cookie and Set-Cookie values, and user and password in a URL;
// - the values of X-Amz-Signature, X-Amz-Credential and X-Amz-Security-Token.
// Keys are matched at a name boundary, so "statusCode=" or "monkey=" stay.
QString mkRedactLogSecrets(const QString &text);
