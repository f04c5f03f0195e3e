// cloud_transfer_bench [--megabytes N]: the WebDAV service's transfers against Apache's mod_dav on
// loopback. A PUT and a GET of N MB (default 100) through WebDavApiService and through curl -T
// and curl -o of the same URL in the same run, with MB/s, the ratio to curl (goal >= 0.8) and
// the peak memory of each of the service's transfers (goal <= 1.2 x N MB); then the multistatus
// reader over a 5,000-entry depth-1 listing against a bare QXmlStreamReader pass over the same
// bytes (goal <= 3x). Transfers are the best of five timed rounds; peaks the highest. A download's
// bytes are dropped after its clock stops, as curl's file is removed after its clock stops.
#include "cloud/providers/webdav/webdav_api_service.h"
#include "foundation/mk_async.h"
#include "support/mk_webdav_test_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <functional>

namespace {

double secondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Resident and peak resident memory of this process, in MB.
double statusMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void runCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    }
}

void benchTransfers(qint64 megabytes)
{
    auto server = MkWebDavTestServer::start(MkWebDavTestServer::Kind::apache);
    if (!server) {
        std::printf("apache2 is not installed; run scripts/setup\n");
        return;
    }
    const qint64 bytes = megabytes * 1024 * 1024;
    const WebDavApiService service(server->url());
    const WebDavSession session = mkWaitFor(
        service.connect(QString::fromLatin1(MkWebDavTestServer::kUser),
                        QString::fromLatin1(MkWebDavTestServer::kPassword)));
    const QString root = service.serverUri().toString(QUrl::FullyEncoded);
    const QString userOption = QString::fromLatin1(MkWebDavTestServer::kUser) + QLatin1Char(':')
        + QString::fromLatin1(MkWebDavTestServer::kPassword);
    QTemporaryDir scratch;
    const QString localFile = scratch.filePath(QStringLiteral("body.bin"));

    QByteArray master(bytes, 'x');
    for (qint64 at = 0; at < bytes; at += 4096) {
        master[at] = char(at / 4096);
    }
    {
        QFile file(localFile);
        file.open(QIODevice::WriteOnly);
        file.write(master);
    }
    // Best of a few rounds, the service and curl taking turns, after one untimed round each:
    // the machine is shared, and the first write of a run also warms Apache and the disk cache.
    constexpr int rounds = 6;
    double servicePut = 1e9;
    double curlPut = 1e9;
    double serviceGet = 1e9;
    double curlGet = 1e9;
    double servicePutPeak = 0;
    double serviceGetPeak = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString serviceName = QStringLiteral("service-%1.bin").arg(round);
        const QString curlName = QStringLiteral("curl-%1.bin").arg(round);
        // Shares the master's bytes: a second copy would show in the peak.
        QByteArray body = master;
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        const double put = secondsOf([&] {
            mkWaitFor(service.createFile(session, std::move(body),
                                         QStringLiteral("application/octet-stream"), serviceName,
                                         root));
        });
        const double putPeak = statusMegabytes("VmHWM:") - before + double(megabytes);
        const double otherPut = secondsOf([&] {
            runCurl({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-u"), userOption,
                     QStringLiteral("-T"), localFile, server->url(curlName)});
        });

        const double beforeGet = statusMegabytes("VmRSS:");
        resetPeakMemory();
        QByteArray downloaded;
        const double get = secondsOf([&] {
            downloaded = mkWaitFor(service.downloadFile(session, root + serviceName, bytes));
        });
        const double getPeak = statusMegabytes("VmHWM:") - beforeGet;
        const qint64 received = downloaded.size();
        downloaded = QByteArray();
        const double otherGet = secondsOf([&] {
            runCurl({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-u"), userOption,
                     QStringLiteral("-o"), scratch.filePath(curlName), server->url(curlName)});
        });
        // Each round writes new files; the last one's go before the next round.
        QFile::remove(scratch.filePath(curlName));
        QFile::remove(server->dataPath(serviceName));
        QFile::remove(server->dataPath(curlName));
        if (received != bytes) {
            std::printf("download returned %lld bytes, expected %lld\n", received, bytes);
        }
        if (round == 0) {
            continue;
        }
        servicePut = std::min(servicePut, put);
        curlPut = std::min(curlPut, otherPut);
        serviceGet = std::min(serviceGet, get);
        curlGet = std::min(curlGet, otherGet);
        servicePutPeak = std::max(servicePutPeak, putPeak);
        serviceGetPeak = std::max(serviceGetPeak, getPeak);
    }
    const double size = double(megabytes);
    std::printf("PUT %lld MB: service %.1f MB/s, curl %.1f MB/s, ratio %.2f (goal >= 0.8), peak "
                "%.1f MB = %.2f x N (goal <= 1.2)\n",
                megabytes, size / servicePut, size / curlPut, curlPut / servicePut, servicePutPeak,
                servicePutPeak / size);
    std::printf("GET %lld MB: service %.1f MB/s, curl %.1f MB/s, ratio %.2f (goal >= 0.8), peak "
                "%.1f MB = %.2f x N (goal <= 1.2)\n",
                megabytes, size / serviceGet, size / curlGet, curlGet / serviceGet, serviceGetPeak,
                serviceGetPeak / size);
}

void benchMultiStatus()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    const auto response = [](const QByteArray &href, bool folder, int index) {
        return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>"
            + (folder ? QByteArray("<D:resourcetype><D:collection/></D:resourcetype>")
                      : QByteArray("<D:resourcetype/><D:getcontentlength>1234</D:getcontentlength>"
                                   "<D:getcontenttype>text/markdown</D:getcontenttype>"))
            + "<D:getlastmodified>Sat, 01 Mar 2025 09:00:00 GMT</D:getlastmodified>"
              "<D:getetag>\"4d2-" + QByteArray::number(index) + "\"</D:getetag>"
              "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    };
    xml += response("/dav/root/", true, 0);
    for (int index = 0; index < 5000; ++index) {
        xml += response("/dav/root/note%20" + QByteArray::number(index) + ".md", false, index);
    }
    xml += "</D:multistatus>";
    const WebDavApiService service(QStringLiteral("http://127.0.0.1:1/dav/"));
    const QUrl requestUri(QStringLiteral("http://127.0.0.1:1/dav/root/"));
    qsizetype items = 0;
    qsizetype tokens = 0;
    double parse = 1e9;
    double bare = 1e9;
    for (int run = 0; run < 7; ++run) {
        parse = std::min(parse, secondsOf([&] { items = service.parseMultiStatus(requestUri, xml).size(); }));
        bare = std::min(bare, secondsOf([&] {
            QXmlStreamReader reader(QString::fromUtf8(xml));
            reader.setNamespaceProcessing(false);
            while (!reader.atEnd()) {
                reader.readNext();
                ++tokens;
            }
        }));
    }
    std::printf("multistatus of %lld entries (%.1f KB): parse %.2f ms, bare reader %.2f ms, ratio "
                "%.2f (goal <= 3)\n",
                qlonglong(items), double(xml.size()) / 1024.0, parse * 1e3, bare * 1e3, parse / bare);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    qint64 megabytes = 100;
    const QStringList arguments = application.arguments();
    const qsizetype option = arguments.indexOf(QStringLiteral("--megabytes"));
    if (option >= 0 && option + 1 < arguments.size()) {
        megabytes = std::max<qint64>(1, arguments.at(option + 1).toLongLong());
    }
    benchTransfers(megabytes);
    benchMultiStatus();
    return 0;
}
