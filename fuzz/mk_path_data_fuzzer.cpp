// Feeds arbitrary text to the path-data parser and the normaliser: nothing may crash or hang, a
// failure must be a PathParseException (or, in normalisation, the arc's MkFormatException), a
// parsed list may hold no more commands than the text has characters, its text form must read
// back as the same list when every number is finite, and the normalised list must hold only
// absolute moves, absolute cubics and closes.
//   mk_path_data_fuzzer -max_len=4096 CORPUS

#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

bool allFinite(const PathCommand &command)
{
    const QString text = command.toString();
    return !text.contains(QLatin1String("Infinity")) && !text.contains(QLatin1String("NaN"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Latin-1 keeps the path alphabet dense; a leading 0xff switches to UTF-8 for the rest.
    const char *bytes = reinterpret_cast<const char *>(data);
    const QString text = size > 0 && data[0] == 0xff ? QString::fromUtf8(bytes + 1, qsizetype(size) - 1)
                                                     : QString::fromLatin1(bytes, qsizetype(size));
    PathCommandList commands;
    try {
        commands = PathParser::parse(text);
    } catch (const PathParseException &) {
        return 0;
    }
    if (commands.size() > text.size()) {
        std::abort();
    }
    QStringList texts;
    bool finite = true;
    for (const PathCommand &command : commands) {
        texts.append(command.toString());
        finite = finite && allFinite(command);
    }
    if (finite && PathParser::parse(texts.join(QLatin1Char(' '))) != commands) {
        std::abort();
    }
    try {
        const std::optional<NormalizedPathPair> pair = PathNormalizer::normalize(commands, commands);
        if (!pair) {
            std::abort();
        }
        for (const PathCommand &command : pair->from) {
            const bool allowed = command.is<MoveToCommand>() || command.is<CubicBezierCommand>()
                                 || command.is<ClosePathCommand>();
            if (!allowed || command.isRelative()) {
                std::abort();
            }
        }
    } catch (const MkFormatException &) {
    }
    return 0;
}
