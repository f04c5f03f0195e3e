/*
 * Parses, writes and reads JSON values for the rest of the program. Parsing feeds nlohmann's SAX
 * parser into a DOM builder that counts open containers, and turns both its depth error and the
 * library's errors into MkFormatException. Writing goes through a single dump call. The keyed
 * readers look a member up first and then apply a type check, so a missing key, a wrong type and a
 * parent that is no object all come out as an empty result.
 */
#include "foundation/mk_json.h"

#include "foundation/mk_exceptions.h"

// Pairs with the `extern template` in the header; without this line the members would have no
// definition to link against.
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace {

// Not derived from a library exception, so mkJsonParse can tell it apart and word its own message.
// It does not leave this source.
struct MkJsonTooDeep
{
};

// The plain DOM builder with a count of open containers. nlohmann's callback parser would do
// the same check, but after each closed object it walks the whole enclosing container looking
// for discarded values, which makes a long array of objects quadratic.
class MkDepthLimitedDomBuilder : public nlohmann::detail::json_sax_dom_parser<MkJson>
{
public:
    // `true` makes the builder throw on a parse error instead of just recording it.
    explicit MkDepthLimitedDomBuilder(MkJson &result)
        : nlohmann::detail::json_sax_dom_parser<MkJson>(result, true)
    {
    }

    // The four container methods hide the base versions rather than override them. They are
    // reached because sax_parse is a template on the handler's type, so the builder must be passed
    // as its own type.
    bool start_object(std::size_t length)
    {
        // Counted before the base call, so a refused container is never added to the result.
        open();
        return json_sax_dom_parser::start_object(length);
    }

    bool end_object()
    {
        // Depth counts containers open now, not containers seen: `[[],[]]` peaks at 2.
        --m_depth;
        return json_sax_dom_parser::end_object();
    }

    bool start_array(std::size_t length)
    {
        open();
        return json_sax_dom_parser::start_array(length);
    }

    bool end_array()
    {
        --m_depth;
        return json_sax_dom_parser::end_array();
    }

private:
    void open()
    {
        // The parser itself keeps its own stack, so it is safe at any depth; this stops it
        // before it builds a value that the recursive copy and dump could not handle.
        if (m_depth >= kMkJsonMaxDepth) {
            // 512 nested containers pass; opening the 513th throws.
            throw MkJsonTooDeep();
        }
        ++m_depth;
    }

    int m_depth = 0;
};

} // namespace

MkJson mkJsonParse(const QByteArray &utf8, const QString &what)
{
    try {
        MkJson result;
        MkDepthLimitedDomBuilder builder(result);
        // The returned flag can be ignored because errors throw. Text left over after the value is
        // an error too.
        MkJson::sax_parse(utf8.begin(), utf8.end(), &builder);
        return result;
    } catch (const MkJsonTooDeep &) {
        throw MkFormatException(QStringLiteral("Malformed %1: nested deeper than %2 levels")
                                    .arg(what, QString::number(kMkJsonMaxDepth)));
    } catch (const nlohmann::json::exception &error) {
        // Both placeholders are filled in one call, so a "%1" or "%2" inside `what` or the error
        // text is not substituted again.
        throw MkFormatException(QStringLiteral("Malformed %1: %2")
                                    .arg(what, QString::fromUtf8(error.what())));
    }
}

MkJson mkJsonParse(const QString &text, const QString &what)
{
    return mkJsonParse(text.toUtf8(), what);
}

QByteArray mkJsonDump(const MkJson &value, int indent, bool finalLineFeed)
{
    // `replace` writes U+FFFD for invalid UTF-8, where the default handler would throw.
    std::string text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    if (finalLineFeed) {
        text.push_back('\n');
    }
    return QByteArray::fromStdString(text);
}

QByteArray mkJsonCompact(const MkJson &value)
{
    return mkJsonDump(value, -1, false);
}

MkJson mkJsonFromString(const QString &text)
{
    return MkJson(text.toStdString());
}

MkJson mkJsonFromStringList(const QStringList &list)
{
    MkJson array = MkJson::array();
    for (const QString &item : list) {
        array.push_back(item.toStdString());
    }
    return array;
}

namespace {

// The pointer refers into `object`. An ordered_map keeps its members in a vector, so adding or
// removing a key can invalidate it.
const MkJson *member(const MkJson &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::optional<QString> mkJsonAsString(const MkJson &value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::optional<qint64> mkJsonAsInteger(const MkJson &value)
{
    if (value.is_number_integer()) {
        // The parser stores non-negative integers as unsigned, so these need a range check:
        // 9223372036854775807 is returned, 9223372036854775808 gives none.
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<std::uint64_t>();
            if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return static_cast<qint64>(unsignedValue);
        }
        return value.get<qint64>();
    }
    return std::nullopt;
}

std::optional<double> mkJsonAsNumber(const MkJson &value)
{
    if (!value.is_number()) {
        return std::nullopt;
    }
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    return value.get<double>();
}

std::optional<QString> mkJsonString(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    return value ? mkJsonAsString(*value) : std::nullopt;
}

std::optional<qint64> mkJsonInteger(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    return value ? mkJsonAsInteger(*value) : std::nullopt;
}

std::optional<double> mkJsonNumber(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    return value ? mkJsonAsNumber(*value) : std::nullopt;
}

std::optional<bool> mkJsonBool(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    // No conversion takes place: 0, 1 and "true" give none.
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

const MkJson *mkJsonObject(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

const MkJson *mkJsonArray(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<QStringList> mkJsonStringList(const MkJson &object, const char *key)
{
    const MkJson *array = mkJsonArray(object, key);
    if (!array) {
        return std::nullopt;
    }
    // An empty array, or one without strings, gives an empty list, which callers can tell from
    // none.
    QStringList list;
    for (const MkJson &item : *array) {
        if (auto text = mkJsonAsString(item)) {
            list.append(*text);
        }
    }
    return list;
}
