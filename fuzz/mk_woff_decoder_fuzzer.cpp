// Feeds arbitrary bytes to the web-font decoders: nothing may crash, a decoded font must be a
// whole sfnt whose every table lies inside it, and bytes that are not WOFF must come back as
// they were. Inputs that begin with 'g' or 'h' go straight to the glyf and hmtx
// reconstructions, which a mutated Brotli block seldom reaches. Whatever comes out as an sfnt
// then goes through the registry's directory check and family rename: a renamed font must
// pass the check itself, and a refused one must be refused for the check's reason.
//   mk_woff_decoder_fuzzer -max_len=400000 CORPUS   (seed it with .woff and .woff2 files)

#include "woff2/src/mk_sfnt_family_name.h"
#include "woff2/src/mk_woff_decoder.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>

namespace {

void checkSfnt(const QByteArray &font)
{
    if (font.size() < 12) {
        std::abort();
    }
    const quint16 numTables = qFromBigEndian<quint16>(font.constData() + 4);
    if (font.size() < 12 + 16 * qsizetype(numTables)) {
        std::abort();
    }
    for (int i = 0; i < numTables; ++i) {
        const char *record = font.constData() + 12 + 16 * i;
        const quint64 end = quint64(qFromBigEndian<quint32>(record + 8))
                            + qFromBigEndian<quint32>(record + 12);
        if (end > quint64(font.size())) {
            std::abort();
        }
    }
}

void checkRename(const QByteArray &font)
{
    const QString problem = checkSfntTableDirectory(font);
    const MkSfntRenameResult renamed = renameSfntFamily(font, QStringLiteral("mkwf-0123456789abcdef"));
    if (!problem.isEmpty()) {
        if (renamed.font || renamed.error != problem) {
            std::abort();
        }
        return;
    }
    if (renamed.font) {
        if (!checkSfntTableDirectory(*renamed.font).isEmpty()) {
            std::abort();
        }
        checkSfnt(*renamed.font);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    if (size > 8 && data[0] == 'g') {
        // The loca length that the glyf header's numGlyphs and indexFormat ask for.
        const QByteArrayView glyf = QByteArrayView(bytes).sliced(1);
        const quint32 numGlyphs = qFromBigEndian<quint16>(glyf.data() + 4);
        const quint32 width = qFromBigEndian<quint16>(glyf.data() + 6) != 0 ? 4 : 2;
        const auto result = mk_woff::reconstructGlyf(glyf, width * (numGlyphs + 1));
        if (result && result->loca.size() != qsizetype(width * (numGlyphs + 1))) {
            std::abort();
        }
        return 0;
    }
    if (size > 5 && data[0] == 'h') {
        const quint16 numGlyphs = qFromBigEndian<quint16>(data + 1);
        const quint16 numberOfHMetrics = qFromBigEndian<quint16>(data + 3);
        const std::vector<qint16> xMins(numGlyphs / 2, 7);
        const auto hmtx = mk_woff::reconstructHmtx(QByteArrayView(bytes).sliced(5), numGlyphs,
                                                   numberOfHMetrics, xMins);
        if (hmtx && hmtx->size() != 2 * qsizetype(numGlyphs) + 2 * qsizetype(numberOfHMetrics)) {
            std::abort();
        }
        return 0;
    }
    const auto [result, font] = decodeFontIfWoff(bytes);
    switch (result) {
    case WoffDecodeResult::notWoff:
        if (!font || *font != bytes) {
            std::abort();
        }
        checkRename(*font);
        break;
    case WoffDecodeResult::ok:
        if (!font) {
            std::abort();
        }
        checkSfnt(*font);
        checkRename(*font);
        break;
    case WoffDecodeResult::collection:
    case WoffDecodeResult::malformed:
        if (font) {
            std::abort();
        }
        break;
    }
    return 0;
}
