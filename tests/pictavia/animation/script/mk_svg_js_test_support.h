/*
 * Helps tests of SVG scripts catch what a script logs or prints, and builds small documents for
 * scripts to act on. A capture object replaces Qt's process-wide message handler for its lifetime
 * and sorts messages by category into two lists, guarded by one mutex. The free functions parse
 * SVG text into a shared document, give a script a setter that writes onto one known element, and
 * read such an attribute back for a check.
 */
#pragma once

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

// Collects every message of the script log ("SVG/JS") and of the console print (the default
// category) while it lives, whatever its level.
class SvgJsMessageCapture
{
public:
    // Allows one capture at a time: a second one would take over current(), and its destructor
    // would leave null there, so the first would collect nothing more. A message that arrives
    // before current() is set is dropped by the null check in handle().
    SvgJsMessageCapture() : m_previous(qInstallMessageHandler(&SvgJsMessageCapture::handle))
    {
        QMutexLocker lock(&mutex());
        current() = this;
    }
    ~SvgJsMessageCapture()
    {
        {
            // The lock makes a handle() call on another thread either finish its append first or
            // find null, so it never touches a destroyed object.
            QMutexLocker lock(&mutex());
            current() = nullptr;
        }
        qInstallMessageHandler(m_previous);
    }
    SvgJsMessageCapture(const SvgJsMessageCapture &) = delete;
    SvgJsMessageCapture &operator=(const SvgJsMessageCapture &) = delete;

    // Messages of the "SVG/JS" category.
    QStringList log() const
    {
        // The list is copied under the lock, so a caller can walk the result while other threads
        // still log.
        QMutexLocker lock(&mutex());
        return m_log;
    }
    // Messages of the default category (qDebug).
    QStringList printed() const
    {
        QMutexLocker lock(&mutex());
        return m_printed;
    }
    // Counts messages equal to the whole text, while logContaining() counts each message that has
    // it as a part, once.
    qsizetype logCount(const QString &text) const { return log().count(text); }
    qsizetype logContaining(const QString &text) const
    {
        qsizetype count = 0;
        for (const QString &message : log()) {
            if (message.contains(text)) {
                ++count;
            }
        }
        return count;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        QMutexLocker lock(&mutex());
        if (!current()) {
            return;
        }
        // A null category becomes empty text and so counts as printed output.
        const QString category = QString::fromUtf8(context.category ? context.category : "");
        if (category == u"SVG/JS") {
            current()->m_log.append(message);
        } else if (category == u"default" || category.isEmpty()) {
            current()->m_printed.append(message);
        }
    }
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    static SvgJsMessageCapture *&current()
    {
        static SvgJsMessageCapture *instance = nullptr;
        return instance;
    }

    QtMessageHandler m_previous;
    QStringList m_log;
    QStringList m_printed;
};

inline std::shared_ptr<SvgDocument> svgJsDocument(const QString &svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(svg));
}

// A document with one element 'r' that scripts write their observations into.
inline std::shared_ptr<SvgDocument> svgJsProbeDocument()
{
    return svgJsDocument(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg' id='root' width='10' height='10'>"
        "<rect id='r' width='5' height='5'/></svg>"));
}

// The attribute's text on the element, none when absent.
inline std::optional<QString> svgJsAttribute(const SvgDocument &document, const QString &id,
                                             const QString &name)
{
    const std::shared_ptr<SvgNode> node = document.getElementById(id);
    if (!node) {
        return std::nullopt;
    }
    // An invalid variant means no attribute, while a valid one is returned even if its text is
    // empty.
    const QVariant value = node->getAttributeValue(name);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

// A script prefix: set(name, value) writes onto 'r'.
inline QString svgJsWithSetter(const QString &code)
{
    // String(value) lets a script pass numbers or undefined, which then read back as text such as
    // "undefined".
    return QStringLiteral("function set(name, value) { "
                          "document.getElementById('r').setAttribute(name, String(value)); }\n")
        + code;
}
