/*
 * Checks the table directory of an sfnt font and rebuilds the font under another family name. Both
 * public functions go through readSfntDirectory, so a font that fails the check is never
 * rewritten. For a rename, the old name records are read, those naming the family are replaced,
 * and a new name table is written. The whole file is then put together again with sorted tables
 * and fresh checksums. The input bytes are only read; the result is a new array.
 */
#include "woff2/src/mk_sfnt_family_name.h"

#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

constexpr quint32 kSfntNameTag = 0x6E616D65; // 'name'
constexpr quint32 kSfntHeadTag = 0x68656164; // 'head'

struct SfntDirectoryRecord
{
    quint32 tag = 0;
    quint32 offset = 0;
    quint32 length = 0;
};

// An empty error means the directory passed every check. When it is set, records may hold only the
// entries read so far.
struct SfntDirectory
{
    quint32 version = 0;
    std::vector<SfntDirectoryRecord> records;
    QString error;
};

// Reads the directory and makes sure that each table lies inside the font, clear of the directory
// and of the other tables. Callers can then slice tables by offset and length without further
// checks.
SfntDirectory readSfntDirectory(QByteArrayView font)
{
    SfntDirectory directory;
    MkFontDataReader reader(font);
    directory.version = reader.u32();
    const quint16 numTables = reader.u16();
    // Passes the three 16-bit search fields, which are worked out anew when a font is written.
    reader.skip(6);
    // TrueType, CFF and Apple's TrueType signatures; collections and anything else are not
    // fonts the rewrite understands.
    if (!reader.ok() || numTables == 0
        || (directory.version != 0x00010000 && directory.version != 0x4F54544F
            && directory.version != 0x74727565)) {
        directory.error = QStringLiteral("the font data could not be read");
        return directory;
    }
    // The header takes 12 bytes and each record 16, so ten tables end the directory at byte 172.
    const quint64 directoryEnd = 12 + 16 * quint64(numTables);
    if (directoryEnd > quint64(font.size())) {
        directory.error = QStringLiteral("table record outside the font");
        return directory;
    }
    for (int index = 0; index < numTables; ++index) {
        SfntDirectoryRecord record;
        record.tag = reader.u32();
        // The stored checksum is not compared with the data.
        reader.skip(4);
        record.offset = reader.u32();
        record.length = reader.u32();
        // The sum is made in 64 bits, since two large 32-bit values could wrap round to a small
        // one and pass.
        if (quint64(record.offset) + record.length > quint64(font.size())) {
            directory.error = QStringLiteral("table record outside the font");
            return directory;
        }
        directory.records.push_back(record);
    }
    // Empty tables cover no bytes and may share an offset with another table, so they are left out
    // of the overlap test.
    std::vector<SfntDirectoryRecord> byOffset;
    std::copy_if(directory.records.cbegin(), directory.records.cend(),
                 std::back_inserter(byOffset),
                 [](const SfntDirectoryRecord &record) { return record.length > 0; });
    std::sort(byOffset.begin(), byOffset.end(),
              [](const SfntDirectoryRecord &left, const SfntDirectoryRecord &right) {
                  return left.offset < right.offset;
              });
    // A table may not lie over the directory either: parsers read both.
    quint64 end = directoryEnd;
    // In offset order it is enough to compare each table with the end of the one before. After a
    // table at 44 with length 56, the next may start at 100 but not at 98.
    for (const SfntDirectoryRecord &record : byOffset) {
        if (record.offset < end) {
            directory.error = QStringLiteral("overlapping table records");
            return directory;
        }
        end = quint64(record.offset) + record.length;
    }
    return directory;
}

// The text stays as the raw bytes of the font, and decodeSfntName chooses the encoding from the
// platform. Kept records are thus written back unchanged.
struct SfntNameRecord
{
    quint16 platformId = 0;
    quint16 encodingId = 0;
    quint16 languageId = 0;
    quint16 nameId = 0;
    QByteArray text;
};

// The records that name the font rather than its style: family, unique id, full name,
// PostScript name, typographic family, compatible full name, WWS family, and the variations
// PostScript prefix.
bool isFamilyNamingRecord(quint16 nameId)
{
    // The style names 2 and 17 are not in this list, so they survive the rename.
    return nameId == 1 || nameId == 3 || nameId == 4 || nameId == 6 || nameId == 16
           || nameId == 18 || nameId == 21 || nameId == 25;
}

// Reads what it can and reports no error: a record whose text lies outside the table is left out,
// and a list that is cut short ends at its last whole record.
std::vector<SfntNameRecord> readSfntNameRecords(QByteArrayView table)
{
    std::vector<SfntNameRecord> records;
    MkFontDataReader reader(table);
    const quint16 format = reader.u16();
    const quint16 count = reader.u16();
    const quint16 storageOffset = reader.u16();
    for (int index = 0; index < count && reader.ok(); ++index) {
        SfntNameRecord record;
        record.platformId = reader.u16();
        record.encodingId = reader.u16();
        record.languageId = reader.u16();
        record.nameId = reader.u16();
        const quint16 length = reader.u16();
        const quint16 offset = reader.u16();
        // Past the end the reader gives zeros, which must not be taken for a record.
        if (!reader.ok()) {
            break;
        }
        // Language tags of format 1 are not carried over, so neither are the records using them.
        if (format == 1 && record.languageId >= 0x8000) {
            continue;
        }
        // Text offsets count from the start of the storage area: with storage at 30 and an offset
        // of 10, the text starts at byte 40 of the table.
        const qint64 start = qint64(storageOffset) + offset;
        if (start + length > table.size()) {
            continue;
        }
        record.text = table.sliced(start, length).toByteArray();
        records.push_back(std::move(record));
    }
    return records;
}

QString decodeSfntName(const SfntNameRecord &record)
{
    // These two platforms are read as big-endian 16-bit units, and an odd last byte is ignored.
    // Others are read as Latin-1, one byte per character.
    if (record.platformId == 0 || record.platformId == 3) {
        QString text;
        for (qsizetype at = 0; at + 1 < record.text.size(); at += 2) {
            text.append(QChar(qFromBigEndian<quint16>(record.text.constData() + at)));
        }
        return text;
    }
    return QString::fromLatin1(record.text);
}

// Picks the style name, id 2. The US English record of platform 3 wins at once; failing that, the
// first one of any platform or language is used. A font with no printable style name counts as
// Regular.
QString sfntSubfamilyName(const std::vector<SfntNameRecord> &records)
{
    const SfntNameRecord *found = nullptr;
    for (const SfntNameRecord &record : records) {
        if (record.nameId != 2) {
            continue;
        }
        if (record.platformId == 3 && record.languageId == 0x409) {
            found = &record;
            break;
        }
        if (!found) {
            found = &record;
        }
    }
    QString name;
    if (found) {
        // Only printable ASCII survives, so the name is safe for every platform and encoding.
        for (const QChar character : decodeSfntName(*found)) {
            if (character.unicode() >= 0x20 && character.unicode() < 0x7F) {
                name.append(character);
            }
        }
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Regular") : name;
}

// Adds the value twice, for platform 1 as single bytes and for platform 3 as 16-bit units: Ab
// becomes 41 62 and 00 41 00 62. The two agree only for text that fits Latin-1.
void appendSfntNameRecords(std::vector<SfntNameRecord> &records, quint16 nameId,
                           const QString &value)
{
    const QByteArray latin = value.toLatin1();
    QByteArray utf16;
    for (const QChar character : value) {
        char pair[2];
        qToBigEndian<quint16>(character.unicode(), pair);
        utf16.append(pair, 2);
    }
    records.push_back({1, 0, 0, nameId, latin});
    records.push_back({3, 1, 0x409, nameId, utf16});
}

// Builds a format 0 table of header, sorted records and then all texts. It gives none when a
// 16-bit field would overflow, and the caller can try again with fewer records.
std::optional<QByteArray> writeSfntNameTable(std::vector<SfntNameRecord> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const SfntNameRecord &left, const SfntNameRecord &right) {
                         return std::tie(left.platformId, left.encodingId, left.languageId,
                                         left.nameId)
                                < std::tie(right.platformId, right.encodingId, right.languageId,
                                           right.nameId);
                     });
    QByteArray storage;
    QByteArray table;
    const auto put16 = [&table](quint16 value) {
        char bytes[2];
        qToBigEndian<quint16>(value, bytes);
        table.append(bytes, 2);
    };
    // A 6-byte header and 12 bytes per record leave room for 5460 records: one more would put the
    // storage at 65538, beyond 16 bits.
    const qsizetype storageOffset = 6 + 12 * qsizetype(records.size());
    if (storageOffset > 0xFFFF) {
        return std::nullopt;
    }
    put16(0);
    put16(quint16(records.size()));
    put16(quint16(storageOffset));
    for (const SfntNameRecord &record : records) {
        // Only the start and the length of a text must fit 16 bits, so the last text may run past
        // 65535.
        if (storage.size() > 0xFFFF || record.text.size() > 0xFFFF) {
            return std::nullopt;
        }
        put16(record.platformId);
        put16(record.encodingId);
        put16(record.languageId);
        put16(record.nameId);
        put16(quint16(record.text.size()));
        put16(quint16(storage.size()));
        storage.append(record.text);
    }
    return table + storage;
}

} // namespace

QString checkSfntTableDirectory(QByteArrayView font)
{
    return readSfntDirectory(font).error;
}

MkSfntRenameResult renameSfntFamily(QByteArrayView font, const QString &family)
{
    const SfntDirectory directory = readSfntDirectory(font);
    if (!directory.error.isEmpty()) {
        return {std::nullopt, directory.error};
    }

    std::vector<SfntNameRecord> oldRecords;
    for (const SfntDirectoryRecord &record : directory.records) {
        if (record.tag == kSfntNameTag) {
            oldRecords = readSfntNameRecords(font.sliced(record.offset, record.length));
        }
    }
    // The style must be read before the loop below moves texts out of oldRecords.
    const QString subfamily = sfntSubfamilyName(oldRecords);
    std::vector<SfntNameRecord> kept;
    for (SfntNameRecord &record : oldRecords) {
        if (!isFamilyNamingRecord(record.nameId)) {
            kept.push_back(std::move(record));
        }
    }
    std::vector<SfntNameRecord> added;
    // With family F and style Bold Italic, the full name is F Bold Italic and the PostScript name
    // F-BoldItalic, because the latter takes only letters and digits from the style.
    const QString fullName = family + u' ' + subfamily;
    QString postScriptSuffix;
    for (const QChar character : subfamily) {
        if (character.isLetterOrNumber()) {
            postScriptSuffix.append(character);
        }
    }
    appendSfntNameRecords(added, 1, family);
    appendSfntNameRecords(added, 3, fullName);
    appendSfntNameRecords(added, 4, fullName);
    appendSfntNameRecords(added, 6, family + u'-' + postScriptSuffix);
    appendSfntNameRecords(added, 16, family);

    // A copy is used so that added stays whole for the second attempt below.
    std::vector<SfntNameRecord> records = added;
    records.insert(records.end(), kept.begin(), kept.end());
    std::optional<QByteArray> nameTable = writeSfntNameTable(records);
    if (!nameTable) {
        // Too many names to keep in one table: the style names are enough.
        records = added;
        for (const SfntNameRecord &record : kept) {
            if (record.nameId == 2 || record.nameId == 17) {
                records.push_back(record);
            }
        }
        nameTable = writeSfntNameTable(records);
    }
    if (!nameTable) {
        return {std::nullopt, QStringLiteral("the font data could not be read")};
    }

    struct OutTable
    {
        quint32 tag;
        QByteArray data;
    };
    std::vector<OutTable> tables;
    for (const SfntDirectoryRecord &record : directory.records) {
        if (record.tag != kSfntNameTag) {
            tables.push_back({record.tag, font.sliced(record.offset, record.length).toByteArray()});
        }
    }
    // The new table is added even when the font had no name table, so the result always has one.
    tables.push_back({kSfntNameTag, *nameTable});
    // Font readers may search the directory by halves, which needs ascending tags. The stable sort
    // also leaves the earlier of two equal tags in front, and that is the one kept.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const OutTable &left, const OutTable &right) {
                         return left.tag < right.tag;
                     });
    // Duplicate tags would let a parser pick either copy; one of each is kept.
    tables.erase(std::unique(tables.begin(), tables.end(),
                             [](const OutTable &left, const OutTable &right) {
                                 return left.tag == right.tag;
                             }),
                 tables.end());

    const quint16 numTables = quint16(tables.size());
    quint16 entrySelector = 0;
    // Finds the exponent of the largest power of two not above the table count. For 10 tables it
    // is 3, so searchRange is 128 and rangeShift is 160 - 128 = 32.
    while ((2u << entrySelector) <= numTables) {
        ++entrySelector;
    }
    const quint16 searchRange = quint16(16u << entrySelector);
    const quint16 rangeShift = quint16(numTables * 16 - searchRange);

    QByteArray out;
    const auto put16 = [&out](quint16 value) {
        char bytes[2];
        qToBigEndian<quint16>(value, bytes);
        out.append(bytes, 2);
    };
    const auto put32 = [&out](quint32 value) {
        char bytes[4];
        qToBigEndian<quint32>(value, bytes);
        out.append(bytes, 4);
    };
    put32(directory.version);
    put16(numTables);
    put16(searchRange);
    put16(entrySelector);
    put16(rangeShift);
    // The first table follows the directory directly. This loop writes the records with offsets
    // worked out in advance, so the data loop must keep the same order and padding.
    quint32 offset = 12 + 16 * quint32(numTables);
    qsizetype headOffset = -1;
    for (OutTable &table : tables) {
        // The checksum field at byte 8 of this table must be zero while the table's and the file's
        // checksums are taken. The size test keeps the four-byte write inside the data.
        if (table.tag == kSfntHeadTag && table.data.size() >= 12) {
            qToBigEndian<quint32>(0, table.data.data() + 8);
        }
        put32(table.tag);
        put32(mk_woff::sfntChecksum(table.data));
        put32(offset);
        put32(quint32(table.data.size()));
        // The record holds the true length, but the next offset is rounded up to a multiple of
        // four: 10 bytes take up 12.
        offset += (quint32(table.data.size()) + 3) & ~3u;
    }
    for (const OutTable &table : tables) {
        if (table.tag == kSfntHeadTag && table.data.size() >= 12) {
            headOffset = out.size();
        }
        out.append(table.data);
        // The outer remainder turns a padding of 4 into 0, so an aligned table gets no extra
        // bytes.
        out.append(QByteArray((4 - table.data.size() % 4) % 4, '\0'));
    }
    if (headOffset >= 0) {
        // This comes last because it covers the finished file. The adjustment is the format's
        // fixed constant minus the file's checksum, in wrapping 32-bit arithmetic. The table's own
        // recorded checksum stays the one taken with the field at zero.
        qToBigEndian<quint32>(0xB1B0AFBA - mk_woff::sfntChecksum(out), out.data() + headOffset + 8);
    }
    return {out, QString()};
}
