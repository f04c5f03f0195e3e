#pragma once

#include <QString>

// Replaces secrets in a text bound for the log by "[redacted]": the values of access_token,
// refresh_token, id_token, code, client_secret and password in query form ("code=…", matched
// at a key boundary so "statusCode=" stays) and as JSON string members, the credentials of
// "Authorization: Bearer …" and "Authorization: Basic …", and the values of X-Amz-Signature,
// X-Amz-Credential and X-Amz-Security-Token. Provider errors carry request URLs and bodies, and
// the log is a plain file any local program can read.
QString mkRedactLogSecrets(const QString &text);
