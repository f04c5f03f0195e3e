/*
 * Reads the variable-length integers of WOFF2, seven bits per byte with the high bits first.
 */
#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

namespace mk_woff {

std::optional<quint32> base128(MkFontDataReader &reader)
{
    quint32 value = 0;
    for (int i = 0; i < 5; ++i) {
        const quint8 byte = reader.u8();
        // Rejects a redundant leading zero byte, and a value whose top seven bits the shift would
        // drop.
        if (!reader.ok() || (i == 0 && byte == 0x80) || (value & 0xFE000000u)) {
            return std::nullopt;
        }
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace mk_woff
