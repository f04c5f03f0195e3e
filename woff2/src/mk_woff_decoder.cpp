/*
 * Turns WOFF fonts back into plain sfnt bytes, choosing the decoder by the first four bytes. For
 * WOFF 1.0 the directory is read and checked in full, its entries are sorted by tag, and one
 * buffer is allocated for the whole result. Offsets must be laid out before the sfnt directory is
 * written, since both the directory and the table copies use them. Tables are then copied or
 * inflated straight into their places, and the first one that fails discards the font.
 */
#include "woff2/src/mk_woff_decoder.h"

#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kWoff1Signature = 0x774F4646; // "wOFF"
constexpr quint32 kWoff2Signature = 0x774F4632; // "wOF2"
constexpr qsizetype kWoff1HeaderBytes = 44;
constexpr qsizetype kWoff1EntryBytes = 20;
constexpr qsizetype kSfntHeaderBytes = 12;
constexpr qsizetype kSfntRecordBytes = 16;

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8. Taking 64 bits keeps a length near
// the 32-bit limit from wrapping.
quint64 paddedTo4(quint64 length)
{
    return (length + 3) & ~quint64(3);
}

void writeU16(char *at, quint16 value)
{
    qToBigEndian(value, at);
}

void writeU32(char *at, quint32 value)
{
    qToBigEndian(value, at);
}

// Inflates one RFC 1950 stream into exactly `target.size()` bytes: a stream that ends early, runs
// on past the end or is damaged fails. One z_stream serves every table of a font.
class TableInflater
{
public:
    TableInflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~TableInflater()
    {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    TableInflater(const TableInflater &) = delete;
    TableInflater &operator=(const TableInflater &) = delete;

    bool inflateExactly(QByteArrayView source, char *target, quint32 targetLength)
    {
        // The reset lets the next table reuse the state that inflateInit allocated.
        if (!m_ready || inflateReset(&m_stream) != Z_OK) {
            return false;
        }
        // Both lengths come from 32-bit fields, so each fits zlib's uInt in one go.
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source.data()));
        m_stream.avail_in = static_cast<uInt>(source.size());
        m_stream.next_out = reinterpret_cast<Bytef *>(target);
        m_stream.avail_out = targetLength;
        // Z_FINISH asks for the whole stream in one call, so a stream too long for the target does
        // not reach Z_STREAM_END; the avail_out test catches one that is too short.
        const int code = inflate(&m_stream, Z_FINISH);
        return code == Z_STREAM_END && m_stream.avail_out == 0;
    }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

} // namespace

namespace mk_woff {

// Sums the bytes as big-endian 32-bit words modulo 2^32, with a short tail counted as if padded
// with zeros.
quint32 sfntChecksum(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype whole = bytes.size() & ~qsizetype(3);
    // The sum is taken per byte place of the words, eight bytes at a time in 16-bit fields of
    // two 64-bit accumulators (places 0 and 2 in one, 1 and 3 in the other), with no byte swap
    // and in a form the compiler vectorises. A field holds 256 sums of bytes before it could
    // carry into the next, so the fields are emptied every 256 steps.
    constexpr quint64 kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr qsizetype kStepsPerBlock = 256;
    quint64 places[4] = {0, 0, 0, 0};
    qsizetype i = 0;
    while (whole - i >= 8) {
        // At most 256 steps per block: 256 * 255 = 65280 still fits a 16-bit field.
        const qsizetype blockEnd = i + std::min((whole - i) / 8, kStepsPerBlock) * 8;
        quint64 even = 0;
        quint64 odd = 0;
        for (; i < blockEnd; i += 8) {
            const auto word = qFromLittleEndian<quint64>(data + i);
            even += word & kEvenBytes;
            odd += (word >> 8) & kEvenBytes;
        }
        const auto field = [](quint64 fields, int index) {
            return (fields >> (16 * index)) & 0xFFFF;
        };
        // The little-endian load puts byte 0 in the lowest field, so the fields of `even` hold
        // bytes 0, 2, 4 and 6. Bytes 0 and 4 are both the top byte of their word, hence fields 0
        // and 2 go together.
        places[0] += field(even, 0) + field(even, 2);
        places[2] += field(even, 1) + field(even, 3);
        places[1] += field(odd, 0) + field(odd, 2);
        places[3] += field(odd, 1) + field(odd, 3);
    }
    auto sum = static_cast<quint32>((places[0] << 24) + (places[1] << 16) + (places[2] << 8)
                                    + places[3]);
    // Runs at most once, for a single word left over from the eight-byte steps.
    for (; i < whole; i += 4) {
        sum += qFromBigEndian<quint32>(data + i);
    }
    quint32 last = 0;
    for (qsizetype i = whole; i < bytes.size(); ++i) {
        // A tail of AB CD becomes 0xABCD0000.
        last |= quint32(data[i]) << (24 - 8 * (i - whole));
    }
    return sum + last;
}

// Assigns offsets in record order and returns the size of the whole font. Lengths of 5 and 8 start
// at 12 + 2 * 16 = 44 and at 52, for a total of 60. The caller must bound the lengths first,
// because offsets are narrowed to 32 bits.
quint64 layOutSfnt(std::span<SfntRecord> records)
{
    quint64 offset = kSfntHeaderBytes + kSfntRecordBytes * records.size();
    for (SfntRecord &record : records) {
        record.offset = static_cast<quint32>(offset);
        offset += paddedTo4(record.length);
    }
    return offset;
}

// Needs records already laid out by layOutSfnt and a buffer of the size it returned, as it also
// writes the padding behind each table.
void writeSfntDirectory(char *font, quint32 flavor, std::span<const SfntRecord> records)
{
    const auto count = static_cast<quint32>(records.size());
    int entrySelector = 0;
    // Finds the largest power of two not above the count: 10 tables give entrySelector 3,
    // searchRange 128 and a last field of 160 - 128 = 32.
    while (count >> (entrySelector + 1)) {
        ++entrySelector;
    }
    const quint32 searchRange = 16u << entrySelector;
    writeU32(font, flavor);
    writeU16(font + 4, static_cast<quint16>(count));
    writeU16(font + 6, static_cast<quint16>(searchRange));
    writeU16(font + 8, static_cast<quint16>(entrySelector));
    writeU16(font + 10, static_cast<quint16>(16 * count - searchRange));
    char *record = font + kSfntHeaderBytes;
    for (const SfntRecord &table : records) {
        writeU32(record, table.tag);
        writeU32(record + 4, table.checksum);
        writeU32(record + 8, table.offset);
        writeU32(record + 12, table.length);
        record += kSfntRecordBytes;
        const quint64 end = quint64(table.offset) + table.length;
        // Clears the zero to three bytes up to the next table, which the uninitialised buffer
        // would otherwise leave as garbage.
        std::memset(font + end, 0, paddedTo4(end) - end);
    }
}

std::optional<QByteArray> decodeWoff1(QByteArrayView bytes)
{
    if (bytes.size() < kWoff1HeaderBytes) {
        return std::nullopt;
    }
    const quint32 flavor = MkFontDataReader(bytes, 4).u32();
    const quint16 numTables = MkFontDataReader(bytes, 12).u16();
    // Covers the whole directory at once, so the entry reads below need no check of their own.
    if (bytes.size() < kWoff1HeaderBytes + kWoff1EntryBytes * qsizetype(numTables)) {
        return std::nullopt;
    }
    std::vector<WoffEntry> entries(numTables);
    MkFontDataReader directory(bytes, kWoff1HeaderBytes);
    quint64 decodedBytes = 0;
    for (WoffEntry &entry : entries) {
        entry.tag = directory.u32();
        entry.offset = directory.u32();
        entry.compLength = directory.u32();
        entry.origLength = directory.u32();
        entry.origChecksum = directory.u32();
        decodedBytes += entry.origLength;
    }
    // Summed in 64 bits, where 65535 lengths of 32 bits cannot overflow, and tested before the
    // output is allocated.
    if (decodedBytes > kMaxDecodedBytes) {
        return std::nullopt;
    }
    // The sfnt directory is written in ascending tag order; a stable sort keeps entries with equal
    // tags in file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const WoffEntry &a, const WoffEntry &b) { return a.tag < b.tag; });
    std::vector<SfntRecord> records(numTables);
    for (qsizetype i = 0; i < numTables; ++i) {
        const WoffEntry &entry = entries[i];
        // The 64-bit sum cannot wrap, and sliced() below relies on this range check.
        if (quint64(entry.offset) + entry.compLength > quint64(bytes.size())
            || entry.compLength > entry.origLength) {
            return std::nullopt;
        }
        // The checksum is carried over from the file, not recomputed; the offset stays 0 until
        // layOutSfnt sets it.
        records[i] = {entry.tag, entry.origChecksum, entry.origLength, 0};
    }
    QByteArray font(static_cast<qsizetype>(layOutSfnt(records)), Qt::Uninitialized);
    char *out = font.data();
    writeSfntDirectory(out, flavor, records);
    TableInflater inflater;
    for (qsizetype i = 0; i < numTables; ++i) {
        const WoffEntry &entry = entries[i];
        const QByteArrayView stored = bytes.sliced(entry.offset, entry.compLength);
        char *target = out + records[i].offset;
        // Equal lengths mark a table stored without compression.
        if (entry.compLength == entry.origLength) {
            std::memcpy(target, stored.data(), stored.size());
        } else if (!inflater.inflateExactly(stored, target, entry.origLength)) {
            return std::nullopt;
        }
    }
    return font;
}

} // namespace mk_woff

WoffDecodeOutcome decodeFontIfWoff(const QByteArray &bytes)
{
    // Too short to hold a signature, so it passes through like other unrecognised bytes.
    if (bytes.size() < 4) {
        return {WoffDecodeResult::notWoff, bytes};
    }
    const quint32 signature = MkFontDataReader(bytes).u32();
    if (signature == kWoff1Signature) {
        std::optional<QByteArray> font = mk_woff::decodeWoff1(bytes);
        if (!font) {
            return {WoffDecodeResult::malformed, std::nullopt};
        }
        return {WoffDecodeResult::ok, std::move(font)};
    }
    if (signature == kWoff2Signature) {
        // Returned as it is, since this decoder chooses its own result code.
        return mk_woff::decodeWoff2(bytes);
    }
    return {WoffDecodeResult::notWoff, bytes};
}
