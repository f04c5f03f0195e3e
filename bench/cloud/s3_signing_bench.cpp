// s3_signing_bench: the cost of the S3 service's per-request work. Signs one listing request
// under the S3 rules and compares its p50 time with the two SHA-256 and five HMAC-SHA256
// computations of the same texts alone (goal <= 2.0); reads 20 ListObjectsV2 pages of 1,000
// keys with the service's page reader and compares it with a bare QXmlStreamReader pass over
// the same bytes (goal <= 3.0). Prints figures and ratios.
#include "cloud/providers/s3/s3_api_service.h"
#include "cloud/providers/s3/s3_list_page.h"
#include "cloud/providers/s3/s3_request_signing.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The median of `runs` timings of `work` repeated `repeat` times, in microseconds per repeat.
double p50Microseconds(int runs, int repeat, const std::function<void()> &work)
{
    std::vector<double> timings;
    timings.reserve(size_t(runs));
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int index = 0; index < repeat; ++index) {
            work();
        }
        timings.push_back(double(timer.nsecsElapsed()) / 1e3 / repeat);
    }
    std::sort(timings.begin(), timings.end());
    return timings[timings.size() / 2];
}

QByteArray listingPage(int page, int keys)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
                      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>notes</Name>"
                      "<Prefix>ws/</Prefix><KeyCount>1000</KeyCount><MaxKeys>1000</MaxKeys>"
                      "<EncodingType>url</EncodingType><IsTruncated>true</IsTruncated>";
    for (int index = 0; index < keys; ++index) {
        const QByteArray number = QByteArray::number(page * keys + index);
        body += "<Contents><Key>ws/folder%20" + QByteArray::number(index / 50) + "/note%20" + number
            + ".md</Key><LastModified>2024-01-02T03:04:05.000Z</LastModified><ETag>&quot;"
            + QCryptographicHash::hash(number, QCryptographicHash::Md5).toHex()
            + "&quot;</ETag><Size>" + QByteArray::number(1000 + index)
            + "</Size><StorageClass>STANDARD</StorageClass></Contents>";
    }
    return body + "<NextContinuationToken>token-" + QByteArray::number(page)
        + "</NextContinuationToken></ListBucketResult>";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

    // Signing one listing request.
    MkManualClock clock(*MkDateTime::utc(2024, 5, 24, 12, 30, 15));
    const S3ApiService service(QStringLiteral("notes"), QStringLiteral("https://s3.example.com"),
                               QStringLiteral("eu-central-1"), QStringLiteral("ws"));
    const S3RequestSigner signer(QStringLiteral("eu-central-1"), clock);
    const S3Credential credential {QStringLiteral("AKIAIOSFODNN7EXAMPLE"),
                                   QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                                   std::nullopt};
    const QUrl uri = service.bucketUri({{QStringLiteral("list-type"), QStringLiteral("2")},
                                        {QStringLiteral("delimiter"), QStringLiteral("/")},
                                        {QStringLiteral("encoding-type"), QStringLiteral("url")},
                                        {QStringLiteral("prefix"), QStringLiteral("ws/notes 2024/")},
                                        {QStringLiteral("continuation-token"),
                                         QStringLiteral("1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=")}});
    S3SignedRequest signedRequest;
    const double signing = p50Microseconds(101, 200, [&] {
        signedRequest = signer.sign("GET", uri, {}, std::nullopt, credential);
    });

    // The same digests alone: the payload and canonical request hashes, the four key
    // derivations and the signature.
    const QByteArray canonical = signedRequest.signature.canonicalRequest.toUtf8();
    const QString stringToSign = signedRequest.signature.stringToSign;
    const QByteArray secret = "AWS4" + credential.secretAccessKey.toUtf8();
    QByteArray sink;
    const double digests = p50Microseconds(101, 200, [&] {
        sink = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256);
        sink += QCryptographicHash::hash(canonical, QCryptographicHash::Sha256);
        QByteArray key = s3Hmac(secret, QStringLiteral("20240524"));
        key = s3Hmac(key, QStringLiteral("eu-central-1"));
        key = s3Hmac(key, QStringLiteral("s3"));
        key = s3Hmac(key, QStringLiteral("aws4_request"));
        sink += s3Hmac(key, stringToSign);
    });

    // Twenty listing pages.
    QList<QByteArray> pages;
    qint64 pageBytes = 0;
    for (int page = 0; page < 20; ++page) {
        pages.append(listingPage(page, 1000));
        pageBytes += pages.last().size();
    }
    qsizetype items = 0;
    const double parsing = p50Microseconds(11, 1, [&] {
        items = 0;
        for (const QByteArray &page : pages) {
            items += s3ParseListPage(page).items.size();
        }
    });
    qsizetype elements = 0;
    const double bare = p50Microseconds(11, 1, [&] {
        elements = 0;
        for (const QByteArray &page : pages) {
            QXmlStreamReader reader(page);
            reader.setNamespaceProcessing(false);
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::StartElement) {
                    ++elements;
                }
            }
        }
    });

    std::printf("sign one request         p50 %8.2f us\n", signing);
    std::printf("2 SHA-256 + 5 HMAC alone p50 %8.2f us\n", digests);
    std::printf("signing ratio            %8.2f (goal <= 2.0)\n", signing / digests);
    std::printf("20 pages of 1,000 keys   %8.2f ms (%lld items, %.1f MB)\n", parsing / 1000,
                static_cast<long long>(items), double(pageBytes) / 1e6);
    std::printf("bare QXmlStreamReader    %8.2f ms (%lld elements)\n", bare / 1000,
                static_cast<long long>(elements));
    std::printf("listing ratio            %8.2f (goal <= 3.0)\n", parsing / bare);
    return sink.isEmpty() ? 1 : 0;
}
