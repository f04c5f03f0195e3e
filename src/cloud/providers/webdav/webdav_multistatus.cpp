/*
 * Turns the XML reply to a PROPFIND into a list of items, using one depth counter and one open
 * response record instead of a document tree. Start tags open text captures at their depth,
 * character data goes to whichever captures are open, and end tags of the same depth close them. A
 * closing propstat may become the response's chosen one, and a closing response turns its href and
 * that propstat into an item. The text helpers give no value for blank or unreadable properties,
 * so one odd property doesn't lose the entry.
 */
#include "cloud/providers/mk_cloud_provider_encoding.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/providers/webdav/webdav_paths.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"

#include <QXmlStreamReader>

// The multistatus reply of a PROPFIND, read in one streaming pass. Elements are matched by local
// name whatever their prefix, since servers bind "DAV:" to any prefix (or none).

namespace {

// Cuts at the first colon: "D:href" has it at index 1 and gives "href", while a name without a
// colon comes back whole.
QStringView localName(QStringView qualified)
{
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// The inner text of the first element of a name below some element: capturing starts at that
// element's depth and ends when it closes.
struct TextCapture
{
    // Text of nested elements lands here too, since only the end tag at the starting depth closes
    // the capture.
    QString text {};
    int depth = -1;
    bool done = false;

    bool capturing() const { return depth >= 0; }
    void start(int at)
    {
        // A finished capture doesn't reopen, so a later element of the same name can't append to
        // or replace the first one's text.
        if (!done && !capturing()) {
            depth = at;
        }
    }
    // True when this end tag closed the capture.
    bool end(int at)
    {
        if (capturing() && depth == at) {
            depth = -1;
            done = true;
            return true;
        }
        return false;
    }
};

// The values index PropStat::fields; fieldCount is both the array's size and fieldOf's answer for
// an unknown name, so it must stay last.
enum Field { displayName, eTag, contentLength, lastModified, contentType, fieldCount };

Field fieldOf(QStringView name)
{
    if (name == u"displayname") {
        return displayName;
    }
    if (name == u"getetag") {
        return eTag;
    }
    if (name == u"getcontentlength") {
        return contentLength;
    }
    if (name == u"getlastmodified") {
        return lastModified;
    }
    if (name == u"getcontenttype") {
        return contentType;
    }
    return fieldCount;
}

struct PropStat
{
    int depth = -1;
    // Read only once the propstat closes, so the status may stand before or after the prop
    // element.
    TextCapture status {};
    // The first "prop" below the propstat: its depth while open, and whether one was seen.
    int propDepth = -1;
    bool hasProp = false;
    bool isCollection = false;
    TextCapture fields[fieldCount] {};
};

struct Response
{
    int depth = -1;
    TextCapture href {};
    PropStat current {};
    // The first successful propstat, from which the item's properties are taken.
    std::optional<PropStat> chosen {};
};

std::optional<QString> trimmedOrNull(const QString &text)
{
    QString trimmed = mkTrim(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}

std::optional<MkDateTime> parseHttpDate(const QString &text)
{
    const QString trimmed = mkTrim(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // HTTP dates are tried first and ISO 8601 second; a text that is neither gives no date rather
    // than an error.
    if (const std::optional<MkDateTime> date = mkParseHttpDate(trimmed)) {
        return date->toUtc();
    }
    if (const std::optional<MkDateTime> iso = MkDateTime::parseIso8601(trimmed)) {
        return iso->toUtc();
    }
    return std::nullopt;
}

std::optional<qint64> parseLength(const QString &text)
{
    const QString trimmed = mkTrim(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // toLongLong would also take a sign, so "-1" and "+5" are turned away here.
    for (const QChar character : trimmed) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // A run of digits too large for qint64 counts as no length.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QList<WebDavItem> WebDavApiService::parseMultiStatus(const QUrl &requestUri,
                                                     const QByteArray &body) const
{
    // Entity expansion keeps the reader's own limit, and no entity resolver is installed, so a
    // hostile reply can neither inflate nor fetch anything.
    QXmlStreamReader reader(QString::fromUtf8(body));
    // With this off, qualifiedName() keeps the prefix for localName to strip, and a prefix that
    // was not declared is not an XML error.
    reader.setNamespaceProcessing(false);
    QList<WebDavItem> items;
    std::optional<Response> response;
    int depth = 0;
    // Appends instead of assigning, because the reader may deliver one element's text in several
    // pieces.
    const auto appendText = [&](QStringView text) {
        if (!response) {
            return;
        }
        if (response->href.capturing()) {
            response->href.text.append(text);
        }
        PropStat &propStat = response->current;
        if (propStat.depth < 0) {
            return;
        }
        if (propStat.status.capturing()) {
            propStat.status.text.append(text);
        }
        for (TextCapture &field : propStat.fields) {
            if (field.capturing()) {
                field.text.append(text);
            }
        }
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Counted up before a start tag is handled and down after an end tag is, so both tags
            // of an element see the same number. With multistatus at 1, response is 2, href and
            // propstat 3, prop 4 and getetag 5.
            ++depth;
            const QStringView name = localName(reader.qualifiedName());
            if (!response) {
                if (name == u"response") {
                    response.emplace();
                    response->depth = depth;
                }
                continue;
            }
            PropStat &propStat = response->current;
            // Checked ahead of the propstat branches because the href is a sibling of propstat; as
            // the first one wins, an href nested in a later property is ignored.
            if (name == u"href") {
                response->href.start(depth);
            }
            if (propStat.depth < 0) {
                if (name == u"propstat") {
                    propStat = PropStat {};
                    propStat.depth = depth;
                }
                continue;
            }
            if (name == u"status") {
                propStat.status.start(depth);
            }
            // Properties count only inside prop; the prop tag itself ends here, and a second prop
            // in the same propstat is passed over.
            if (propStat.propDepth < 0) {
                if (name == u"prop" && !propStat.hasProp) {
                    propStat.propDepth = depth;
                    propStat.hasProp = true;
                }
                continue;
            }
            if (name == u"collection") {
                propStat.isCollection = true;
            }
            const Field field = fieldOf(name);
            if (field != fieldCount) {
                propStat.fields[field].start(depth);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (response) {
                response->href.end(depth);
                PropStat &propStat = response->current;
                if (propStat.depth >= 0) {
                    propStat.status.end(depth);
                    for (TextCapture &field : propStat.fields) {
                        field.end(depth);
                    }
                    // Closes prop before the propstat check below, so that siblings after it are
                    // no longer read as properties.
                    if (propStat.propDepth == depth) {
                        propStat.propDepth = -1;
                    }
                    if (propStat.depth == depth) {
                        // Servers may group found properties under "HTTP/1.1 200 OK" and absent
                        // ones under a 404 propstat. Taking only the first 200 group keeps the
                        // empty elements of the other from blanking real values.
                        if (!response->chosen && propStat.hasProp
                            && propStat.status.text.contains(QLatin1String(" 200 "))) {
                            response->chosen = std::move(propStat);
                        }
                        // Depth -1 again means that no propstat is open, so the next one in this
                        // response starts empty.
                        propStat = PropStat {};
                    }
                }
                if (response->depth == depth) {
                    const QString href = mkTrim(response->href.text);
                    // A response without an href or without a successful propstat yields no item
                    // and no error.
                    if (!href.isEmpty() && response->chosen) {
                        const PropStat &chosen = *response->chosen;
                        WebDavItem item;
                        // An href may be a full URL or just a path: "/dav/a.md" takes its scheme
                        // and host from the request.
                        item.uri = requestUri.resolved(QUrl(href));
                        if (mkWebDavNameFromUri(item.uri).contains(QLatin1Char('\\'))) {
                            // The workspace reads a backslash as a folder separator, so no note
                            // can have this name: the one entry is left out, the rest kept.
                            MkAppLogger::error(
                                QStringLiteral("A WebDAV entry was skipped: its name holds a backslash"),
                                QStringLiteral("cloud runtime"));
                            // The continue jumps over the shared cleanup at the end of this
                            // branch, so the response and the depth are put right here; otherwise
                            // every later depth would be one too high.
                            response.reset();
                            --depth;
                            continue;
                        }
                        // Comes after the backslash test, so a skipped entry isn't checked against
                        // the root.
                        requireWithinServerRoot(item.uri);
                        item.isCollection = chosen.isCollection;
                        if (item.isCollection) {
                            // The item's id is this URI's text, so the slash has to be in place
                            // before the item is stored.
                            item.uri = mkWebDavCollectionUri(item.uri);
                        }
                        // A blank display name counts as none, and the name then comes from the
                        // URI.
                        const std::optional<QString> shownName =
                            trimmedOrNull(chosen.fields[displayName].text);
                        item.name = shownName ? *shownName : mkWebDavNameFromUri(item.uri);
                        item.eTag = trimmedOrNull(chosen.fields[eTag].text);
                        item.contentLength = parseLength(chosen.fields[contentLength].text);
                        item.modifiedAt = parseHttpDate(chosen.fields[lastModified].text);
                        item.contentType = trimmedOrNull(chosen.fields[contentType].text);
                        items.append(std::move(item));
                    }
                    response.reset();
                }
            }
            --depth;
        } else if (token == QXmlStreamReader::Characters) {
            appendText(reader.text());
        }
    }
    // Malformed or cut-off XML also ends the loop, with the items read so far still in the list.
    // Throwing drops them; a partial listing compared with the previous one would make the
    // remaining files look deleted.
    if (reader.hasError()) {
        throw WebDavApiException(
            QStringLiteral("The WebDAV server returned invalid XML: ") + reader.errorString(),
            QStringLiteral("invalid_xml"));
    }
    return items;
}
