/*
 * Reads Baidu's loosely typed JSON entries into BaiduPanItem values and derives the path ids and
 * revision tokens from them. fromJson takes each member through the tolerant number and text
 * readers, then normalises the path. The parent and name helpers normalise their input too, so
 * they accept raw paths as well as stored ones. Nothing here keeps state between calls.
 */
#include "cloud/providers/baidu_pan/baidu_pan_item.h"

#include "cloud/providers/mk_cloud_provider_json.h"
#include "foundation/mk_text.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Folds a non-object, a missing member and a JSON null into one null pointer. The result points
// into the given object and must not outlive it.
const MkJson *baiduItemMember(const MkJson &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Seconds far outside any real time would overflow the microsecond count.
constexpr qint64 kBaiduItemMaximumSeconds = 8'000'000'000'000LL;

} // namespace

std::optional<qint64> mkBaiduInteger(const MkJson *value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values and a large one would then turn negative.
    if (value->is_number_unsigned()) {
        const auto unsignedValue = value->get<quint64>();
        if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(unsignedValue);
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        // 3.9 becomes 3 and -3.9 becomes -3. Infinity and NaN pass through trunc unchanged and are
        // refused below.
        const double number = std::trunc(value->get<double>());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || number >= 9.2233720368547758e18
            || number < -9.2233720368547758e18) {
            return std::nullopt;
        }
        return qint64(number);
    }
    if (!value->is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(value->get_ref<const std::string &>());
    // Empty text has size 0 and a lone "+" has size 1, both equal to digitsFrom, so neither counts
    // as a number.
    qsizetype digitsFrom = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        digitsFrom = 1;
    }
    if (text.size() == digitsFrom) {
        return std::nullopt;
    }
    // toLongLong would ignore surrounding spaces, so " 12" is refused here first.
    for (qsizetype at = digitsFrom; at < text.size(); ++at) {
        const QChar digit = text.at(at);
        if (digit < QLatin1Char('0') || digit > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    // ok is false beyond 64 bits: "9223372036854775808" gives none.
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QString> mkBaiduText(const MkJson &object, const char *key)
{
    const MkJson *value = baiduItemMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get_ref<const std::string &>());
    }
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            return QString::number(value->get<quint64>());
        }
        return QString::number(value->get<qint64>());
    }
    // 5.0 is written as "5". 5.5 truncates to 5, no longer equals the original, and falls through
    // to its JSON text.
    if (const std::optional<qint64> integral = mkBaiduInteger(value);
        integral && value->is_number_float() && double(*integral) == value->get<double>()) {
        return QString::number(*integral);
    }
    return QString::fromUtf8(mkJsonCompact(*value));
}

// " a\b//c " becomes "/a/b/c". Relative text gains a leading slash too, so equal places get equal
// ids.
QString mkNormalizeBaiduPath(const QString &text)
{
    QString slashed = text;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList pieces;
    for (const QString &piece : slashed.split(QLatin1Char('/'))) {
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            pieces.append(trimmed);
        }
    }
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

QString mkBaiduParentPath(const QString &path)
{
    const QString normalized = mkNormalizeBaiduPath(path);
    const qsizetype slash = normalized.lastIndexOf(QLatin1Char('/'));
    // "/a/b" has its last slash at 2 and gives "/a"; "/a" and "/" have it at 0 and give "/".
    return slash <= 0 ? QStringLiteral("/") : normalized.left(slash);
}

QString mkBaiduPathName(const QString &path)
{
    const QString normalized = mkNormalizeBaiduPath(path);
    // For "/" nothing follows the slash, so the name is empty.
    return normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
}

BaiduPanItem BaiduPanItem::fromJson(const MkJson &entry)
{
    BaiduPanItem item;
    item.fsId = mkBaiduText(entry, "fs_id").value_or(QString());
    item.path = mkNormalizeBaiduPath(mkCloudJsonText(entry, "path").value_or(QString()));
    const std::optional<QString> serverName = mkCloudJsonText(entry, "server_filename");
    const std::optional<QString> fileName = mkCloudJsonText(entry, "filename");
    // Only absence moves on to the next source; an empty "server_filename" is still taken as the
    // name.
    item.name = serverName ? *serverName : fileName ? *fileName : mkBaiduPathName(item.path);
    // 1 and "1" both mark a folder. A missing or unreadable flag compares unequal to 1 and leaves
    // a file.
    item.isFolder = mkBaiduInteger(baiduItemMember(entry, "isdir")) == 1;
    item.md5 = mkCloudJsonText(entry, "md5");
    item.size = mkBaiduInteger(baiduItemMember(entry, "size"));
    // The first key present decides. If its value is unreadable or out of range the time stays
    // unset, and the later keys are not tried.
    for (const char *key : {"server_mtime", "mtime", "local_mtime"}) {
        if (const MkJson *time = baiduItemMember(entry, key)) {
            const std::optional<qint64> seconds = mkBaiduInteger(time);
            if (seconds && *seconds <= kBaiduItemMaximumSeconds
                && *seconds >= -kBaiduItemMaximumSeconds) {
                // At the limit the product is 8e18, still below the 64-bit maximum of about
                // 9.22e18.
                item.modifiedAt =
                    MkDateTime::fromMicrosecondsSinceEpoch(*seconds * 1'000'000, true);
            }
            break;
        }
    }
    return item;
}

QString BaiduPanItem::revisionToken() const
{
    // Absent values keep their place as empty pieces. Id 7 with md5 "ab" and size 5 gives
    // "7:ab:5"; without the md5 and modified at second 2 it gives "7::5:2000".
    QStringList parts = {fsId, md5.value_or(QString()),
                         size ? QString::number(*size) : QString()};
    if (!md5 || md5->isEmpty()) {
        parts.append(modifiedAt ? QString::number(modifiedAt->millisecondsSinceEpoch()) : QString());
    }
    return parts.join(QLatin1Char(':'));
}
