#pragma once

#include "editor/mk_editor/document/links/mk_todo_status.h"
#include "editor/mk_editor/document/links/mk_todo_tag_match.h"
#include "foundation/mk_time.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>

// The fields of a todo tag "[label](mk:todo:due=2024-05-01 23:59,remind=1h,status=done)": when it
// is due (local time), how long before that the user wants a reminder, and its status. Also
// finds the one todo tag of a line.
class TodoTagMetadata
{
public:
    using Fields = QHash<QString, QString>;

    TodoTagMetadata() = default;
    TodoTagMetadata(std::optional<MkDateTime> due, std::optional<std::chrono::seconds> remind,
                    TodoStatus status)
        : m_due(due), m_remind(remind), m_status(status)
    {
    }

    const std::optional<MkDateTime> &due() const { return m_due; }
    const std::optional<std::chrono::seconds> &remind() const { return m_remind; }
    TodoStatus status() const { return m_status; }

    // The todo tag of a line; none when it has none, or more than one.
    static std::optional<TodoTagMatch> matchLine(const QString &line);
    // The tag of the line when it spans the whole line but trailing white space.
    static std::optional<TodoTagMatch> matchExact(const QString &line);

    // The fields of a typed todo target's payload or of a legacy target's text after "mk:";
    // no fields (status todo) for anything else.
    static TodoTagMetadata fromLinkTarget(const QString &target);
    static TodoTagMetadata fromFields(const Fields &fields);

    // "mk:todo:" and the set fields joined by ","; "mk:todo" without any.
    static QString formatLinkTarget(const TodoTagMetadata &metadata);
    // "[", the label as it is, "](", the target and ")".
    static QString formatLink(const QString &label, const TodoTagMetadata &metadata);

    // A date alone means 23:59 local time on that day; other text is read as ISO-8601, and a
    // value with a zone is taken to local time. None for text that does not read.
    static std::optional<MkDateTime> parseDate(const std::optional<QString> &text);
    // A whole number, optional white space and d, h, m or s in either case. None for anything
    // else, and for a count too large to be held in microseconds.
    static std::optional<std::chrono::seconds> parseDuration(const std::optional<QString> &text);
    // Exactly "done" or "cancelled"; anything else is todo.
    static TodoStatus parseStatus(const std::optional<QString> &text);
    // The number in the largest unit that divides the duration exactly: 90 minutes stay "90m",
    // 36 hours "36h", zero is "0s". Any unit reads back, so a rewrite keeps the value.
    static QString formatDuration(std::chrono::seconds duration);

    bool operator==(const TodoTagMetadata &) const = default;

private:
    // The todo parser reads the fields of a tag's field text directly.
    friend class TodoParser;

    // Key (lower case) to trimmed value; a later key replaces an earlier one.
    static Fields parseFields(const std::optional<QString> &payload);

    std::optional<MkDateTime> m_due;
    std::optional<std::chrono::seconds> m_remind;
    TodoStatus m_status = TodoStatus::todo;
};
