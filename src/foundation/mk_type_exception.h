#pragma once

#include "foundation/mk_exceptions.h"

// A value of another type than the one asked, in content that is otherwise well formed (a JSON
// member holding a number where text belongs). Kept apart from MkFormatException so that code
// treating unreadable content as damaged does not discard content that only a bug mistypes.
class MkTypeException : public MkException
{
public:
    using MkException::MkException;
};
