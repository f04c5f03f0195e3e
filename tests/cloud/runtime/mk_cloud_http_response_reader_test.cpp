/*
 * Feeds raw response bytes to the incremental HTTP reader and checks its state, its failure and
 * the response it hands out. Complete answers are given both in one piece and byte by byte and
 * must lead to the same result; broken ones are fed once, followed by the end of the connection.
 * That end matters, because it completes a body without a declared length but leaves any other
 * unfinished answer incomplete. Each reader here is limited to a body of 1000 bytes.
 */
#include "cloud/runtime/mk_cloud_http_response_reader.h"

#include "cloud/runtime/mk_cloud_provider_api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ReaderState = MkCloudHttpResponseReader::State;

// What the reader failed with: "malformed", "too large", or empty.
std::string readerFailure(const MkCloudHttpResponseReader &reader)
{
    // Rethrowing a null exception pointer is undefined, so the case without a failure has to leave
    // first.
    if (!reader.failure()) {
        return {};
    }
    try {
        std::rethrow_exception(reader.failure());
    } catch (const MkCloudProviderException &error) {
        return error.kind() == MkCloudProviderErrorKind::responseTooLarge ? "too large" : "other";
    } catch (const MkCloudHttpTransportException &error) {
        // Malformed input shares its exception type with ordinary transport errors; only the
        // network error code tells them apart.
        return error.networkError() == QNetworkReply::ProtocolFailure ? "malformed" : "transport";
    } catch (...) {
        return "other";
    }
}

TEST(MkCloudHttpResponseReaderTest, AnswersAreReadWholeHoweverTheyAreFramedOrSplit)
{
    // In the chunked row, 4 announces "Wiki" and 5 announces "pedia"; the extension ";x=y" is
    // ignored, and the answer is complete only after the trailer's empty line. In the interim row,
    // 100 and 102 are skipped together with their fields, and the two X-A values are trimmed
    // before they are joined to "1,2".
    const struct
    {
        const char *name;
        QByteArray raw;
        // Set where neither a length nor chunks mark the end, so that only the closing of the
        // connection can.
        bool endsWithConnection;
        int status;
        QByteArray body;
        QString field;
        QString value;
    } rows[] = {
        {"declared length", "HTTP/1.1 201 Created\r\nContent-Length: 6\r\nETag: \"v1\"\r\n\r\nstored",
         false, 201, "stored", QStringLiteral("etag"), QStringLiteral("\"v1\"")},
        {"chunked with an extension and a trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n4;x=y\r\nWiki\r\n5\r\npedia\r\n0\r\n"
         "X-Trailer: 1\r\n\r\n",
         false, 200, "Wikipedia", QStringLiteral("transfer-encoding"), QStringLiteral("Chunked")},
        {"interim answers skipped, repeated fields joined",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-P: 1\r\n\r\n"
         "HTTP/1.1 204 No Content\r\nX-A: 1\r\nX-A:  2 \r\n\r\n",
         false, 204, "", QStringLiteral("x-a"), QStringLiteral("1,2")},
        {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", false, 200, "ok",
         QStringLiteral("content-length"), QStringLiteral("2")},
        {"repeated lengths that agree", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
         false, 200, "abc", QStringLiteral("content-length"), QStringLiteral("3,3")},
        {"a status without reason", "HTTP/1.1 201\r\nContent-Length: 0\r\n\r\n", false, 201, "",
         QStringLiteral("content-length"), QStringLiteral("0")},
        {"a body to the end of the connection", "HTTP/1.1 207 Multi-Status\r\nDAV: 1\r\n\r\n<x/>",
         true, 207, "<x/>", QStringLiteral("dav"), QStringLiteral("1")},
        {"bytes after the answer ignored", "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 1\r\n\r\nxJUNK",
         false, 412, "x", QStringLiteral("content-length"), QStringLiteral("1")},
    };
    for (const auto &row : rows) {
        // Single bytes put a split at every position, including between a carriage return and its
        // line feed and inside a chunk size, so the reader must keep its place between calls.
        for (const bool byteByByte : {false, true}) {
            MkCloudHttpResponseReader reader(1000);
            if (byteByByte) {
                for (const char c : row.raw) {
                    // Goes on after the answer is complete: in the last row the four bytes of
                    // "JUNK" must change neither the state nor the body.
                    reader.feed(&c, 1);
                }
            } else {
                reader.feed(row.raw);
            }
            // A body that runs to the end of the connection must still be open here, however many
            // bytes have come in.
            EXPECT_EQ(reader.state(), row.endsWithConnection ? ReaderState::body : ReaderState::complete)
                << row.name << " " << byteByByte << " " << readerFailure(reader);
            if (row.endsWithConnection) {
                EXPECT_EQ(reader.finishAtEnd(), ReaderState::complete) << row.name;
            }
            // Called only once the reader has reached the complete state, after finishAtEnd where
            // the row needs it.
            MkCloudHttpResponseData response = reader.take();
            EXPECT_EQ(response.statusCode, row.status) << row.name;
            EXPECT_EQ(response.bodyBytes, row.body) << row.name << " " << byteByByte;
            EXPECT_EQ(response.headers.value(row.field), row.value) << row.name;
        }
    }
}

TEST(MkCloudHttpResponseReaderTest, MalformedOversizedOrCutAnswersFail)
{
    // Seventeen interim answers without a final one; the reader has to give up by the last of them
    // instead of skipping them without end.
    const QByteArray interims = QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(17);
    // The limit of 1000 is exact: chunk size 3e8 is 1000 in hexadecimal and still fits, so the
    // further chunk of one byte is what fails. A declared length of 1001 fails without any body
    // byte. The 2000 zeros add up to a size of 0, so only a bound on the line's length can catch
    // them, and the size 1000000000000000 is 2 to the power of 60, which counts as malformed and
    // not as too large.
    const struct
    {
        const char *name;
        QByteArray raw;
        std::string failure; // Empty: the answer stays incomplete at the end of the connection.
    } rows[] = {
        {"another protocol", "HTTP/2 200 OK\r\n\r\n", "malformed"},
        {"no HTTP at all", "ICY 200 OK\r\n\r\n", "malformed"},
        {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", "malformed"},
        {"a status below 100", "HTTP/1.1 099 Low\r\n\r\n", "malformed"},
        {"a folded field", "HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\n\r\n", "malformed"},
        {"a field without colon", "HTTP/1.1 200 OK\r\nBad field\r\n\r\n", "malformed"},
        {"a field name with a space", "HTTP/1.1 200 OK\r\nBad name: 1\r\n\r\n", "malformed"},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         "malformed"},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "malformed"},
        {"a length too long to hold", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         "malformed"},
        {"an unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
         "malformed"},
        {"a chunk size that is no number",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "malformed"},
        {"a chunk size past any body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", "malformed"},
        {"a chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", "malformed"},
        {"a chunk line without end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(2000, '0'), "malformed"},
        {"a head past its limit",
         "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70'000, 'a') + "\r\n\r\n", "malformed"},
        {"a head past its limit without line end", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70'000, 'a'),
         "malformed"},
        {"a switch of protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", "malformed"},
        {"endless interim answers", interims, "malformed"},
        {"a declared body over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", "too large"},
        {"a body to the end over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1001, 'u'),
         "too large"},
        {"chunks over the limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + QByteArray(1000, 'c')
             + "\r\n1\r\nc\r\n0\r\n\r\n",
         "too large"},
        {"a body cut before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", ""},
        {"chunks cut before the last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         ""},
        {"a head cut", "HTTP/1.1 200 OK\r\nContent-Le", ""},
    };
    for (const auto &row : rows) {
        MkCloudHttpResponseReader reader(1000);
        reader.feed(row.raw);
        // Also called on readers that have already failed, where it must keep the first failure
        // and not replace it.
        reader.finishAtEnd();
        EXPECT_EQ(readerFailure(reader), row.failure) << row.name;
        // Holds for the cut answers too: they report no failure of their own, and the caller can
        // recognise them only by the state not being complete.
        EXPECT_NE(reader.state(), ReaderState::complete) << row.name;
        // Ties state and exception together: the reader is in the failed state exactly when the
        // row expects a failure.
        EXPECT_EQ(reader.state() == ReaderState::failed, !row.failure.empty()) << row.name;
    }
}

} // namespace
