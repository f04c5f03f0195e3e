#pragma once

#include "pictavia/src/animation/path/mk_path_data.h"
#include "foundation/mk_exceptions.h"

#include <QString>
#include <QStringView>

// Malformed path data. Positions in the messages are UTF-16 indices into the text.
class PathParseException : public MkFormatException
{
public:
    using MkFormatException::MkFormatException;

    // "PathParseException: " and the message.
    QString toString() const;
};

// The one reader of SVG path data ("M10 10 L20 20 z"). It is strict: malformed data throws
// PathParseException and gives no partial list. It keeps letters' relative sense, does not track
// the current point and does not check numbers for range (a number past the range of a double
// reads as infinity). The result grows with the text only: at most one command per character.
class PathParser
{
public:
    static PathCommandList parse(QStringView text);
};
