#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

// Web fonts arrive as WOFF 1.0, WOFF2 or plain TrueType/OpenType bytes; the toolkit's font loader
// takes only the plain (sfnt) form, so the compressed ones are turned back into it here.

enum class WoffDecodeResult {
    notWoff,    // fewer than 4 bytes or no WOFF signature: the input comes back unchanged
    ok,         // decoded: the sfnt bytes
    collection, // a WOFF2 font collection, which is not supported: no bytes
    malformed,  // a WOFF 1.0 or WOFF2 file that does not decode: no bytes
};

using WoffDecodeOutcome = std::pair<WoffDecodeResult, std::optional<QByteArray>>;

// Recognises WOFF 1.0 and WOFF2 by their signatures and decodes them; other bytes pass through.
// Never throws for bad input. A decoded font holds at most 64 MiB: files that claim more are
// malformed before anything is allocated for them.
WoffDecodeOutcome decodeFontIfWoff(const QByteArray &bytes);
