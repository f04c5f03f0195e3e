#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

// How long and how large one GET of a note's image or media may be. A link in a shared note can
// name any server: without a deadline a stalled one hangs an export, and without a cap a huge
// body exhausts memory.
struct MkHttpGetLimits
{
    std::chrono::milliseconds transferTimeout{30000};
    qint64 maxBodyBytes = 100LL * 1024 * 1024;
};

// One GET with its own client, closed in every case. The body is given only for status 200;
// redirects are followed only to http or https. Any failure (a network error, another status,
// the deadline, a body over the cap, a refused redirect) gives none; nothing is thrown.
QCoro::Task<std::optional<QByteArray>> mkBoundedHttpGet(QUrl url, MkHttpGetLimits limits = {});

// The body of a GET with status 200 and the MIME type of its content type (without parameters,
// none when the server sent none).
struct MkHttpGetResponse
{
    QByteArray body;
    std::optional<QString> mimeType;
};

// mkBoundedHttpGet that also gives the response's MIME type.
QCoro::Task<std::optional<MkHttpGetResponse>> mkBoundedHttpGetResponse(QUrl url,
                                                                       MkHttpGetLimits limits = {});

bool mkIsHttpUrl(const QUrl &url);
