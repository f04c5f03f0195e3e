/*
 * Turns a WOFF 2.0 font into a plain sfnt font. The directory is read first, because its lengths
 * say how large the single Brotli block becomes and where each table lies in it. Tables then go
 * into a map sorted by tag, mostly as views of that block, while transformed glyf, loca and hmtx
 * only reserve their slots. glyf is rebuilt next, since loca and hmtx both depend on its result.
 * Layout, copying and checksums come last, once every length is final.
 */
#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr qsizetype kWoff2HeaderBytes = 48;
constexpr quint32 kCollectionFlavor = 0x74746366; // "ttcf"
// The 32-bit sum of a whole font comes to this value once the adjustment field in head is filled
// in.
constexpr quint32 kFontChecksumTarget = 0xB1B0AFBA;
constexpr qsizetype kHeadAdjustmentOffset = 8;
constexpr qsizetype kHheaNumberOfHMetricsOffset = 34;

// The first character becomes the highest byte, so tag("head") is 0x68656164 and comparing tags as
// numbers sorts them by their bytes.
constexpr quint32 tag(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16
           | quint32(quint8(name[2])) << 8 | quint32(quint8(name[3]));
}

// Indexed by the low six bits of a directory entry's flag byte, so the order is fixed by the
// format. There is no slot 63, as that index means the tag is spelled out in the entry.
constexpr quint32 kKnownTags[63] = {
    tag("cmap"), tag("head"), tag("hhea"), tag("hmtx"), tag("maxp"), tag("name"), tag("OS/2"),
    tag("post"), tag("cvt "), tag("fpgm"), tag("glyf"), tag("loca"), tag("prep"), tag("CFF "),
    tag("VORG"), tag("EBDT"), tag("EBLC"), tag("gasp"), tag("hdmx"), tag("kern"), tag("LTSH"),
    tag("PCLT"), tag("VDMX"), tag("vhea"), tag("vmtx"), tag("BASE"), tag("GDEF"), tag("GPOS"),
    tag("GSUB"), tag("EBSC"), tag("JSTF"), tag("MATH"), tag("CBDT"), tag("CBLC"), tag("COLR"),
    tag("CPAL"), tag("SVG "), tag("sbix"), tag("acnt"), tag("avar"), tag("bdat"), tag("bloc"),
    tag("bsln"), tag("cvar"), tag("fdsc"), tag("feat"), tag("fmtx"), tag("fvar"), tag("gvar"),
    tag("hsty"), tag("just"), tag("lcar"), tag("mort"), tag("morx"), tag("opbd"), tag("prop"),
    tag("trak"), tag("Zapf"), tag("Silf"), tag("Glat"), tag("Gloc"), tag("Feat"), tag("Sill"),
};
static_assert(kKnownTags[10] == mk_woff::kTagGlyf && kKnownTags[11] == mk_woff::kTagLoca);

const WoffDecodeOutcome kMalformed {WoffDecodeResult::malformed, std::nullopt};

// A table of the output: a view of the decompressed block where it is stored unchanged, else
// its own bytes, or, for a rebuilt glyf, `inFont`: written straight into the font at its place.
struct OutputTable {
    // Points into the decompressed block or into `owned`, so the block must outlive the table map.
    QByteArrayView bytes;
    QByteArray owned;
    bool inFont = false;
    // Equals bytes.size(), except for a glyf written into the font, whose length is set after its
    // rebuild.
    qsizetype length = 0;
};

void store(std::map<quint32, OutputTable> &tables, quint32 tableTag, QByteArrayView bytes)
{
    OutputTable &table = tables[tableTag];
    table.owned.clear();
    table.bytes = bytes;
    table.inFont = false;
    table.length = bytes.size();
}

// The view is taken after the move, so it refers to the bytes the map entry now holds; std::map
// does not relocate its entries when others are added.
void storeOwned(std::map<quint32, OutputTable> &tables, quint32 tableTag, QByteArray bytes)
{
    OutputTable &table = tables[tableTag];
    table.owned = std::move(bytes);
    table.bytes = table.owned;
    table.inFont = false;
    table.length = table.bytes.size();
}

// Where the glyf table starts in the font: behind the directory and every table before it.
qsizetype glyfOffset(const std::map<quint32, OutputTable> &tables)
{
    // With ten tables, two of them before glyf with 96 and 50 bytes, this gives 12 + 160 + 96 + 52
    // = 320. It counts every map entry, so all slots must exist before the first call.
    qsizetype offset = 12 + 16 * qsizetype(tables.size());
    for (auto it = tables.cbegin(); it != tables.cend() && it->first < mk_woff::kTagGlyf; ++it) {
        offset += (it->second.length + 3) & ~qsizetype(3);
    }
    return offset;
}

// Table offsets are not stored in the file; each is the sum of the lengths before it. On success
// the reader stands at the first byte of the compressed block.
std::optional<std::vector<mk_woff::W2Entry>> readDirectory(MkFontDataReader &reader,
                                                           quint16 numTables)
{
    std::vector<mk_woff::W2Entry> entries(numTables);
    quint64 sum = 0;
    for (mk_woff::W2Entry &entry : entries) {
        const quint8 flags = reader.u8();
        const int index = flags & 0x3F;
        entry.tag = index == 63 ? reader.u32() : mk_woff::knownTableTag(index);
        if (!reader.ok()) {
            return std::nullopt;
        }
        const int version = flags >> 6;
        const bool glyfOrLoca = entry.tag == mk_woff::kTagGlyf || entry.tag == mk_woff::kTagLoca;
        // Version 0 means transformed for glyf and loca but unchanged for the rest: flag byte 0x0A
        // is a transformed glyf, 0xCA a plain one, and 0x43 a transformed hmtx.
        entry.transformed = glyfOrLoca ? version == 0 : version != 0;
        const std::optional<quint32> origLength = mk_woff::base128(reader);
        if (!origLength) {
            return std::nullopt;
        }
        entry.origLength = *origLength;
        entry.length = entry.origLength;
        if (entry.transformed) {
            const std::optional<quint32> transformLength = mk_woff::base128(reader);
            // A transformed loca carries no data, because its offsets come out of the glyf
            // rebuild.
            if (!transformLength || (entry.tag == mk_woff::kTagLoca && *transformLength != 0)) {
                return std::nullopt;
            }
            entry.length = *transformLength;
        }
        entry.offset = sum;
        // 64 bits are enough: at most 65535 lengths of under 2^32 each stay below 2^48.
        sum += entry.length;
    }
    return entries;
}

// Decompresses the block into exactly `length` bytes. A stream that would give more is read no
// further; one that ends short, or is damaged, fails.
std::optional<QByteArray> decompressBlock(QByteArrayView block, quint64 length)
{
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }
    size_t availableIn = static_cast<size_t>(block.size());
    const auto *nextIn = reinterpret_cast<const uint8_t *>(block.data());
    size_t availableOut = static_cast<size_t>(length);
    uint8_t spare = 0;
    // An empty block still gives the decoder a valid output pointer, with no room behind it.
    auto *nextOut = length > 0 ? reinterpret_cast<uint8_t *>(out.data()) : &spare;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    // A full buffer is what counts: a result asking for more input or output passes as long as all
    // `length` bytes were written.
    if (result == BROTLI_DECODER_RESULT_ERROR || availableOut != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace

namespace mk_woff {

// `index` must be 0 to 62; readDirectory handles 63 itself before calling.
quint32 knownTableTag(int index)
{
    return kKnownTags[index];
}

WoffDecodeOutcome decodeWoff2(QByteArrayView bytes)
{
    if (bytes.size() < kWoff2HeaderBytes) {
        return kMalformed;
    }
    // Starts at the flavor, behind the four signature bytes, which are not looked at here.
    MkFontDataReader header(bytes, 4);
    const quint32 flavor = header.u32();
    header.skip(4);
    const quint16 numTables = header.u16();
    // Passes over the reserved field and the declared sfnt size; the real size is worked out from
    // the rebuilt tables.
    header.skip(6);
    const quint32 totalCompressedSize = header.u32();
    if (flavor == kCollectionFlavor) {
        return {WoffDecodeResult::collection, std::nullopt};
    }
    if (numTables == 0) {
        return kMalformed;
    }
    MkFontDataReader directory(bytes, kWoff2HeaderBytes);
    const std::optional<std::vector<W2Entry>> entries = readDirectory(directory, numTables);
    if (!entries) {
        return kMalformed;
    }
    // The last entry's end is the size of the whole block; numTables was checked above, so there
    // is a last entry.
    const quint64 blockLength = entries->back().offset + entries->back().length;
    const qsizetype blockStart = directory.position();
    // Both limits are checked before the output is allocated and the input sliced.
    if (blockLength > kMaxDecodedBytes || totalCompressedSize > bytes.size() - blockStart) {
        return kMalformed;
    }
    const std::optional<QByteArray> block =
        decompressBlock(bytes.sliced(blockStart, totalCompressedSize), blockLength);
    if (!block) {
        return kMalformed;
    }

    std::map<quint32, OutputTable> tables;
    std::optional<QByteArrayView> transformedHmtx;
    std::optional<QByteArrayView> transformedGlyf;
    bool locaFromGlyf = false;
    quint16 numberOfHMetrics = 0;
    for (const W2Entry &entry : *entries) {
        // Within bounds, because the block was filled to exactly the sum of all entry lengths.
        const QByteArrayView data = QByteArrayView(*block).sliced(entry.offset, entry.length);
        if (entry.transformed) {
            if (entry.tag == kTagLoca) {
                continue; // rebuilt with glyf
            }
            if (entry.tag == kTagGlyf) {
                // Rebuilt once every other table's size is known, straight into the font.
                transformedGlyf = data;
                tables[kTagGlyf] = OutputTable {{}, {}, true, 0};
                // An empty slot, so that the directory size is right when glyf is placed. loca
                // sorts behind glyf, so its length does not shift glyf's start.
                tables[kTagLoca] = OutputTable {};
                locaFromGlyf = true;
                continue;
            }
            if (entry.tag == kTagHmtx) {
                // Held in place so that the directory's size is known before glyf is rebuilt.
                transformedHmtx = data;
                tables[kTagHmtx] = OutputTable {};
                continue;
            }
        } else if (entry.tag == kTagHead && data.size() >= kHeadAdjustmentOffset + 4) {
            QByteArray head = data.toByteArray();
            // Checksums are taken with this field as zero; the real value is written at the very
            // end.
            std::memset(head.data() + kHeadAdjustmentOffset, 0, 4);
            storeOwned(tables, kTagHead, std::move(head));
            continue;
        } else if (entry.tag == kTagHhea && data.size() >= kHheaNumberOfHMetricsOffset + 2) {
            // Stays 0 without a usable hhea, which makes reconstructHmtx refuse a transformed
            // hmtx.
            numberOfHMetrics = MkFontDataReader(data, kHheaNumberOfHMetricsOffset).u16();
        } else if (entry.tag == kTagLoca) {
            // A plain loca that follows the transformed glyf keeps its own bytes instead of the
            // rebuilt ones.
            locaFromGlyf = false;
        }
        store(tables, entry.tag, data);
    }

    QByteArray font;
    std::optional<GlyfReconstruction> glyf;
    if (transformedGlyf) {
        // Without a loca entry this stays 0, which reconstructGlyf refuses, since even a font of
        // no glyphs has one offset.
        quint32 locaOrigLength = 0;
        for (const W2Entry &candidate : *entries) {
            if (candidate.tag == kTagLoca) {
                locaOrigLength = candidate.origLength;
                break;
            }
        }
        OutputTable &glyfTable = tables[kTagGlyf];
        if (glyfTable.inFont) {
            // The tables behind glyf are about as long as they were in the block.
            const qsizetype start = glyfOffset(tables);
            font.reserve(start + 2 * transformedGlyf->size() + block->size());
            glyf = reconstructGlyf(*transformedGlyf, locaOrigLength, font, start);
            if (glyf) {
                glyfTable.length = glyf->glyfLength;
            }
        } else {
            // A later plain glyf entry has taken the slot. The rebuild still supplies loca and the
            // xMins, but its glyf bytes are not used.
            glyf = reconstructGlyf(*transformedGlyf, locaOrigLength);
        }
        if (!glyf) {
            return kMalformed;
        }
        if (locaFromGlyf) {
            storeOwned(tables, kTagLoca, std::move(glyf->loca));
        }
    }
    if (transformedHmtx) {
        const std::span<const qint16> xMins =
            glyf ? std::span<const qint16>(glyf->xMins) : std::span<const qint16>();
        // Without a rebuilt glyf the glyph count is 0 and the call fails, so a transformed hmtx
        // needs a transformed glyf.
        std::optional<QByteArray> hmtx = reconstructHmtx(
            *transformedHmtx, glyf ? glyf->numGlyphs : 0, numberOfHMetrics, xMins);
        if (!hmtx) {
            return kMalformed;
        }
        storeOwned(tables, kTagHmtx, std::move(*hmtx));
    }

    std::vector<SfntRecord> records;
    records.reserve(tables.size());
    for (const auto &[tableTag, table] : tables) {
        records.push_back({tableTag, 0, static_cast<quint32>(table.length), 0});
    }
    const quint64 fontLength = layOutSfnt(records);
    if (fontLength > kMaxDecodedBytes) {
        return kMalformed;
    }
    // Keeps the glyf already written in place and cuts off or adds room behind it. The data
    // pointer is taken afterwards because this may reallocate.
    font.resize(static_cast<qsizetype>(fontLength));
    char *out = font.data();
    writeSfntDirectory(out, flavor, records);
    // The records were filled in map order, and this loop relies on both still being in step.
    auto record = records.begin();
    for (const auto &[tableTag, table] : tables) {
        Q_ASSERT(!table.inFont || qsizetype(record->offset) == glyfOffset(tables));
        if (!table.inFont && !table.bytes.isEmpty()) {
            std::memcpy(out + record->offset, table.bytes.data(), table.bytes.size());
        }
        record->checksum = sfntChecksum(QByteArrayView(out + record->offset, record->length));
        // Patches the checksum into the directory written above: 12 header bytes, 16 per record, 4
        // past the tag, so the third record's lies at byte 48.
        qToBigEndian<quint32>(record->checksum,
                              out + 12 + 16 * (record - records.begin()) + 4);
        ++record;
    }
    const auto head = tables.find(kTagHead);
    if (head != tables.end() && head->second.bytes.size() >= kHeadAdjustmentOffset + 4) {
        // The tables are zero-padded words, so the font's sum is its directory's plus theirs.
        const qsizetype directoryBytes = records.empty() ? 12 : records.front().offset;
        quint32 sum = sfntChecksum(QByteArrayView(out, directoryBytes));
        for (const SfntRecord &table : records) {
            sum += table.checksum;
        }
        const SfntRecord &headRecord =
            *std::find_if(records.cbegin(), records.cend(),
                          [](const SfntRecord &record) { return record.tag == kTagHead; });
        // The subtraction wraps modulo 2^32, as the checksum does. The directory's checksum for
        // head stays the one taken before this write.
        qToBigEndian<quint32>(kFontChecksumTarget - sum,
                              out + headRecord.offset + kHeadAdjustmentOffset);
    }
    return {WoffDecodeResult::ok, std::move(font)};
}

// Rebuilds hmtx from the advances and whichever side bearings were stored, taking the omitted ones
// from each glyph's xMin. Returns nothing for reserved flag bits, short data, or metric counts
// that do not fit the glyph count.
std::optional<QByteArray> reconstructHmtx(QByteArrayView data, quint32 numGlyphs,
                                          quint32 numberOfHMetrics, std::span<const qint16> xMins)
{
    MkFontDataReader reader(data);
    const quint8 flags = reader.u8();
    // A set bit means the array was left out. At least one must be, or the table had no reason to
    // be transformed.
    const bool proportionalLsbPresent = (flags & 1) == 0;
    const bool monospaceLsbPresent = (flags & 2) == 0;
    if (!reader.ok() || (flags & 0xFC) != 0 || (proportionalLsbPresent && monospaceLsbPresent)
        || numberOfHMetrics < 1 || numGlyphs < numberOfHMetrics) {
        return std::nullopt;
    }
    const QByteArrayView advances = reader.bytes(2 * qsizetype(numberOfHMetrics));
    const QByteArrayView proportionalLsbs =
        proportionalLsbPresent ? reader.bytes(2 * qsizetype(numberOfHMetrics)) : QByteArrayView();
    const QByteArrayView monospaceLsbs =
        monospaceLsbPresent ? reader.bytes(2 * qsizetype(numGlyphs - numberOfHMetrics))
                            : QByteArrayView();
    if (!reader.ok()) {
        return std::nullopt;
    }
    // `index` counts within the stored array and `glyph` within the font; they differ for the
    // monospace bearings, which begin at glyph numberOfHMetrics.
    const auto lsbOf = [&xMins](QByteArrayView stored, quint32 index, quint32 glyph) -> quint16 {
        if (!stored.isEmpty()) {
            return qFromBigEndian<quint16>(stored.data() + 2 * qsizetype(index));
        }
        return glyph < xMins.size() ? static_cast<quint16>(xMins[glyph]) : 0;
    };
    // Four bytes for each full metric and two for each remaining glyph: 5 glyphs with 3 metrics
    // take 10 + 6 = 16 bytes.
    QByteArray hmtx(2 * qsizetype(numGlyphs) + 2 * qsizetype(numberOfHMetrics), Qt::Uninitialized);
    char *out = hmtx.data();
    for (quint32 glyph = 0; glyph < numberOfHMetrics; ++glyph) {
        // Advances are big-endian on both sides, so they are copied without conversion.
        std::memcpy(out, advances.data() + 2 * qsizetype(glyph), 2);
        qToBigEndian(lsbOf(proportionalLsbs, glyph, glyph), out + 2);
        out += 4;
    }
    for (quint32 glyph = numberOfHMetrics; glyph < numGlyphs; ++glyph) {
        qToBigEndian(lsbOf(monospaceLsbs, glyph - numberOfHMetrics, glyph), out);
        out += 2;
    }
    return hmtx;
}

} // namespace mk_woff
