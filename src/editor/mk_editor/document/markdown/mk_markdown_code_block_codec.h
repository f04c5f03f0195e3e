#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class MkCodeBlockNode;

// Reads and writes fenced code blocks: "```" with an optional language, the code, and a closing
// "```". The closing fence may carry the caret sentinel U+E000 that the editor puts into text it
// reads again, to find where the caret goes.
class MkMarkdownCodeBlockCodec
{
public:
    MkMarkdownCodeBlockCodec() = delete;

    // The caret sentinel the editor leaves in text it reads again.
    static constexpr QChar kCaretSentinel = QChar(0xE000);

    static bool isClosingFenceLine(QStringView line);
    // The first closing fence line at or after `start`.
    static std::optional<qsizetype> findClosingFenceIndex(const QStringList &lines,
                                                          qsizetype start);
    static bool closingFenceHasCaretSentinel(QStringView line);
    static QString buildRawMarkdown(const MkCodeBlockNode &block);
    // Reads a whole closed fenced block into the node's language, text and children (recorded
    // setters); false and no change when the text is not a closed fenced block.
    static bool updateFromRawMarkdown(MkCodeBlockNode &block, const QString &markdown);
};
