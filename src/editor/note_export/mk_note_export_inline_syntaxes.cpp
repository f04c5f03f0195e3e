#include "editor/note_export/mk_note_export_inline_syntaxes.h"

#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QHash>

namespace {

bool isAsciiWhiteSpace(unsigned char character)
{
    return character == ' ' || (character >= '\t' && character <= '\r');
}

// Whether a place can close the pattern does not depend on where it opened. So once a scan from
// one opener reached the end of its line without a closing place, every later opener on that
// line fails too, and is refused without scanning the line again: a line full of "$5" is
// matched in linear time. Blocks live until their document is freed, so within one document a
// block's address names it; the record is dropped when the next document starts.
struct UnclosedLine
{
    const void *inlineParser = nullptr;
    const void *block = nullptr;
    int from = 0;
    int lineEnd = -1;
};

thread_local QHash<const NoteExportInlineSyntax *, UnclosedLine> unclosedLines;
// The parser's allocator: libcmark-gfm adds a child only of its parent's allocator.
thread_local cmark_mem *documentMemory = nullptr;

cmark_node *matchNoteExportInlineSyntax(cmark_syntax_extension *extension, cmark_parser *,
                                        cmark_node *block, unsigned char character,
                                        cmark_inline_parser *parser)
{
    const auto *syntax =
        static_cast<const NoteExportInlineSyntax *>(cmark_syntax_extension_get_private(extension));
    // The parser offers every inline extension each special character of any of them, the
    // autolinker's frequent "w" and ":" among them.
    if (character != static_cast<unsigned char>(syntax->opener())) {
        return nullptr;
    }
    const int offset = cmark_inline_parser_get_offset(parser);
    UnclosedLine &unclosed = unclosedLines[syntax];
    if (unclosed.inlineParser == parser && unclosed.block == block && offset >= unclosed.from
        && offset < unclosed.lineEnd) {
        return nullptr;
    }
    const auto byteAt = [parser, offset](int index) {
        return cmark_inline_parser_peek_at(parser, offset + index);
    };
    // The length of the bytes up to the first place where the pattern could close; neither
    // pattern crosses a line end, so a line without one gives up at its end.
    const int delimiter = static_cast<int>(syntax->delimiterLength());
    int length = 0;
    for (;; ++length) {
        const unsigned char next = byteAt(length);
        if (next == 0 || next == '\n' || next == '\r') {
            if (length > delimiter) {
                unclosed = {parser, block, offset, offset + length};
            }
            return nullptr;
        }
        const int taken = length + 1;
        // The opening delimiter, then no white space, then at least two bytes inside.
        if (taken <= delimiter) {
            if (next != static_cast<unsigned char>(syntax->opener())) {
                return nullptr;
            }
            continue;
        }
        if (taken == delimiter + 1 && isAsciiWhiteSpace(next)) {
            return nullptr;
        }
        if (taken < 2 * delimiter + 2) {
            continue;
        }
        const int closing = taken - delimiter;
        const unsigned char before = byteAt(closing - 1);
        if (before == '\\' || isAsciiWhiteSpace(before)) {
            continue;
        }
        bool closes = true;
        for (int index = closing; index < taken && closes; ++index) {
            closes = byteAt(index) == static_cast<unsigned char>(syntax->opener());
        }
        if (closes) {
            length = taken;
            break;
        }
    }
    QByteArray candidate(length, Qt::Uninitialized);
    for (int index = 0; index < length; ++index) {
        candidate[index] = static_cast<char>(byteAt(index));
    }
    const auto match = syntax->matchAt(candidate, 0);
    if (!match) {
        return nullptr;
    }
    cmark_node *node = documentMemory
                           ? cmark_node_new_with_mem(CMARK_NODE_CUSTOM_INLINE, documentMemory)
                           : cmark_node_new(CMARK_NODE_CUSTOM_INLINE);
    cmark_node_set_on_enter(node, match->content.toUtf8().constData());
    cmark_node_set_on_exit(node, syntax->tag().toUtf8().constData());
    cmark_inline_parser_set_offset(parser, offset + static_cast<int>(match->length));
    return node;
}

} // namespace

NoteExportInlineSyntax::NoteExportInlineSyntax(QString tag, QString pattern, char opener,
                                               qsizetype delimiterLength)
    : m_tag(std::move(tag)), m_pattern(std::move(pattern)), m_opener(opener),
      m_delimiterLength(delimiterLength)
{
    const QByteArray name = QByteArrayLiteral("mk-") + m_tag.toUtf8();
    m_extension = cmark_syntax_extension_new(name.constData());
    cmark_syntax_extension_set_private(m_extension, this, nullptr);
    cmark_syntax_extension_set_match_inline_func(m_extension, matchNoteExportInlineSyntax);
    cmark_mem *memory = cmark_get_default_mem_allocator();
    cmark_llist *specialCharacters = cmark_llist_append(
        memory, nullptr, reinterpret_cast<void *>(static_cast<uintptr_t>(m_opener)));
    cmark_syntax_extension_set_special_inline_chars(m_extension, specialCharacters);
}

void NoteExportInlineSyntax::startDocument(cmark_mem *memory)
{
    unclosedLines.clear();
    documentMemory = memory;
}

std::optional<NoteExportInlineSyntax::Match>
NoteExportInlineSyntax::matchAt(QByteArrayView line, qsizetype offset) const
{
    if (offset >= line.size() || line[offset] != m_opener) {
        return std::nullopt;
    }
    const QString subject = QString::fromLatin1(line.data(), line.size());
    const QRegularExpressionMatch match =
        m_pattern.match(subject, offset, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const qsizetype groupStart = match.capturedStart(1);
    const QByteArrayView group =
        groupStart < 0 ? QByteArrayView() : line.sliced(groupStart, match.capturedLength(1));
    return Match{match.capturedLength(0), QString::fromUtf8(group)};
}

const QList<const NoteExportInlineSyntax *> &noteExportInlineSyntaxes()
{
    // `.` and `\S` exclude line ends; the bytes never hold one, as a match stays on its line.
    static const NoteExportInlineSyntax math(QStringLiteral("mk-math"),
                                             QStringLiteral(R"(\$(?!\s)(.+?\S)(?<!\\)\$)"), '$', 1);
    static const NoteExportInlineSyntax highlight(
        QStringLiteral("mark"), QStringLiteral(R"(==(?=\S)(.+?\S)(?<!\\)==)"), '=', 2);
    static const QList<const NoteExportInlineSyntax *> syntaxes{&math, &highlight};
    return syntaxes;
}
