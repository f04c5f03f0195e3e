#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

namespace mk_woff {

std::optional<quint32> base128(MkFontDataReader &reader)
{
    quint32 value = 0;
    for (int i = 0; i < 5; ++i) {
        const quint8 byte = reader.u8();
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

std::optional<quint16> read255UShort(MkFontDataReader &reader)
{
    constexpr quint8 kWordCode = 253;
    constexpr quint8 kOneMoreByteCode2 = 254;
    constexpr quint8 kOneMoreByteCode1 = 255;
    constexpr quint16 kLowestUCode = 253;
    const quint8 code = reader.u8();
    quint16 value = code;
    if (code == kWordCode) {
        value = reader.u16();
    } else if (code == kOneMoreByteCode1) {
        value = kLowestUCode + reader.u8();
    } else if (code == kOneMoreByteCode2) {
        value = kLowestUCode * 2 + reader.u8();
    }
    if (!reader.ok()) {
        return std::nullopt;
    }
    return value;
}

} // namespace mk_woff
