/*
 * Runs md4c over a whole note with callbacks that do nothing, so that a timing shows the parser's
 * own work.
 */
#include "bench/support/mk_md4c_baseline.h"

#include <md4c.h>

namespace {

// Any value but zero from a callback would make md4c stop early and return it.
int ignoreBlock(MD_BLOCKTYPE, void *, void *)
{
    return 0;
}

int ignoreSpan(MD_SPANTYPE, void *, void *)
{
    return 0;
}

int ignoreText(MD_TEXTTYPE, const MD_CHAR *, MD_SIZE, void *)
{
    return 0;
}

} // namespace

int mkParseWithMd4c(const QByteArray &utf8)
{
    MD_PARSER parser{};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = ignoreSpan;
    parser.leave_span = ignoreSpan;
    parser.text = ignoreText;
    return md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, nullptr);
}
