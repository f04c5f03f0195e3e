/*
 * Connects a picture's scripts to its document, timers, frames and log. Scripts reach native code
 * through named channels with JSON messages, in which nodes are named by id and callbacks by key;
 * native code calls back by evaluating a short script that passes the key to _fireListener.
 * Entries into the runtime end in afterEntry(), which disposes the bridge once the runtime has
 * stopped. The disposed flag is tested before scripts are entered, because a listener can end the
 * bridge while a list of keys is still being walked.
 */
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/script/mk_svg_js_dom_channels.h"
#include "pictavia/src/animation/script/mk_svg_js_log.h"
#include "pictavia/src/animation/script/mk_svg_js_modules.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

// The member as text; a member of another kind fails the channel call.
QString svgJsTextMember(const QJsonValue &message, const QString &name)
{
    // A message that is not an object reads as an empty one, so it fails here as a missing member
    // does.
    const QJsonValue value = message.toObject().value(name);
    if (!value.isString()) {
        throw MkArgumentException(QStringLiteral("The message lacks the text \"%1\".").arg(name));
    }
    return value.toString();
}

double svgJsNumberMember(const QJsonValue &message, const QString &name)
{
    const QJsonValue value = message.toObject().value(name);
    if (!value.isDouble()) {
        throw MkArgumentException(QStringLiteral("The message lacks the number \"%1\".").arg(name));
    }
    return value.toDouble();
}

// Milliseconds truncated to a whole number that a timer can take.
std::chrono::milliseconds svgJsTruncatedDelay(double ms)
{
    // The cut is toward zero: 16.9 gives 16, while 0.9 and -5 both give 0. Positive infinity and
    // values beyond the int range end at the largest int.
    const double truncated = std::trunc(ms);
    if (!std::isfinite(truncated) || truncated <= 0) {
        return std::chrono::milliseconds(std::isfinite(truncated) || truncated < 0
                                             ? 0
                                             : std::numeric_limits<int>::max());
    }
    return std::chrono::milliseconds(
        qint64(std::min(truncated, double(std::numeric_limits<int>::max()))));
}

// A text as a JavaScript string literal: JSON's, with the two line separators escaped too.
QString svgJsStringLiteral(const QString &text)
{
    // QJsonDocument holds an array or an object but no bare string, so the text is wrapped in an
    // array and the two brackets are cut off again. A text of a"b becomes ["a\"b"] and then
    // "a\"b", quotes included.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

} // namespace

SvgJsBridge::SvgJsBridge(ListenerRegistration onRegisterListener,
                         std::shared_ptr<SvgDocument> document, std::function<void()> onRepaint,
                         ExternalScriptPolicy policy, Services services)
    : m_onRegisterListener(std::move(onRegisterListener)),
      m_document(std::move(document)),
      m_onRepaint(std::move(onRepaint)),
      m_policy(std::move(policy)),
      m_timerFactory(services.timers ? *services.timers : MkTimerFactory::system()),
      m_frames(services.frames ? *services.frames : MkFrameScheduler::instance())
{
    // The load promise is started before anything can fail, because dispose() finishes it when the
    // runtime cannot be created. Whoever waits on the future is then released even without a
    // working runtime.
    m_loadCompleter.start();
    m_loadFuture = m_loadCompleter.future();
    try {
        m_runtime = std::make_unique<SvgJsRuntime>(services.limits, services.memory);
    } catch (const std::exception &error) {
        qCWarning(svgJsLog).noquote() << QStringLiteral("SVG/JS [polyfill]: ")
                                             + QString::fromUtf8(error.what());
        // The bridge stays usable as an object without a runtime: run() and
        // dispatchInlineHandler() return early, so callers need no separate error path.
        dispose();
        return;
    }
    // The channels are registered before the shim module is installed, so code that runs during
    // the installation can already call them.
    registerChannels();
    const QString label = QStringLiteral("polyfill");
    run(label, [this, &label] { return m_runtime->installModule(svgJsShimModulePath(), label); });
}

SvgJsBridge::~SvgJsBridge()
{
    dispose();
}

// A key is pasted between single quotes into script source by fireListener(), so it is limited to
// ASCII letters, digits and underscore. A key such as t_12 passes; an empty one, or one holding a
// quote, a backslash or a space, does not.
bool SvgJsBridge::isFireableKey(const QString &key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
               || c == u'_';
    });
}

void SvgJsBridge::eval(const QString &code, const QString &label, SvgJsRuntime::EntryKind kind)
{
    run(label, [this, &code, &label, kind] { return m_runtime->evaluate(code, label, kind); });
}

// The common path for module installation, evaluated code and fired listeners. Script errors
// arrive as a result and native failures as exceptions; both are logged under the label and go no
// further, so callers never have to catch them.
void SvgJsBridge::run(const QString &label, const std::function<SvgJsEvaluation()> &entry)
{
    if (m_disposed || !m_runtime) {
        return;
    }
    try {
        const SvgJsEvaluation evaluation = entry();
        // A stop is handled before the result is looked at, so it does not also show up as an
        // ordinary script error.
        if (m_runtime->isStopped()) {
            afterEntry();
            return;
        }
        if (evaluation.isError) {
            qCWarning(svgJsLog).noquote()
                << QStringLiteral("SVG/JS [%1] JS error: %2").arg(label, evaluation.errorText);
            qDebug().noquote() << QStringLiteral("[SVG/JS] JS error [%1]: %2")
                                      .arg(label, evaluation.errorText);
        }
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        qCWarning(svgJsLog).noquote() << QStringLiteral("SVG/JS [%1]: %2").arg(label, text);
        qDebug().noquote() << QStringLiteral("[SVG/JS] eval error [%1]: %2").arg(label, text);
    }
    afterEntry();
}

// Must follow each entry into the runtime, also one that threw, since a stop is noticed nowhere
// else in the bridge.
void SvgJsBridge::afterEntry()
{
    // A stop has been logged by the runtime; the picture goes on without its scripts.
    if (m_runtime && m_runtime->isStopped()) {
        dispose();
    }
}

void SvgJsBridge::onInlinesDone()
{
    m_inlinesDone = true;
    maybeCompleteExternal();
}

void SvgJsBridge::maybeCompleteExternal()
{
    // The load future waits for two things that may end in either order: the inline scripts and
    // the count of pending external ones. The flag makes finish() run once, as dispose() may have
    // completed the promise already.
    if (m_inlinesDone && m_pendingExternalScripts == 0 && !m_loadCompleted) {
        m_loadCompleted = true;
        m_loadCompleter.finish();
    }
}

void SvgJsBridge::fireLoadEvents()
{
    // A copy: a load listener that adds another changes the list under the walk.
    const QStringList keys = m_loadListenerKeys;
    for (const QString &key : keys) {
        // The previous listener may have stopped the runtime and so disposed the bridge.
        if (m_disposed) {
            return;
        }
        fireListener(key);
    }
}

void SvgJsBridge::fireListener(const QString &key)
{
    if (m_disposed || !isFireableKey(key)) {
        return;
    }
    // The typeof test keeps this quiet when the function is not defined. The time is read inside
    // the script, so the listener gets the clock of performance.now() and not a native one.
    eval(QStringLiteral("if (typeof _fireListener === 'function') _fireListener('%1', "
                        "performance.now());")
             .arg(key),
         QStringLiteral("fire:") + key, SvgJsRuntime::EntryKind::callback);
}

// Runs the text of an event attribute as the body of a function with one parameter, event, and
// with the element as this. Its errors are caught in the script and written to the console
// channel. The event is a plain object whose preventDefault and stopPropagation do nothing.
void SvgJsBridge::dispatchInlineHandler(const QString &elementId, const QString &handlerText)
{
    if (m_disposed || !m_runtime) {
        return;
    }
    // Id and handler text go in as string literals, so quotes or line breaks in them cannot end
    // the surrounding code early. Both are filled in by a single arg() call; with two calls in a
    // row, a %2 inside the id would be taken for the second placeholder.
    const QString code =
        QStringLiteral(
            "(function () {\n"
            "  try {\n"
            "    var element = document.getElementById(%1);\n"
            "    var handler = Function('event', %2);\n"
            "    handler.call(element, { type: 'event', target: element, currentTarget: element,\n"
            "                            preventDefault: function () {},\n"
            "                            stopPropagation: function () {} });\n"
            "  } catch (e) {\n"
            "    console.error('inline handler:', String(e));\n"
            "  }\n"
            "})();")
            .arg(svgJsStringLiteral(elementId), svgJsStringLiteral(handlerText));
    try {
        m_runtime->evaluate(code, QStringLiteral("inline handler"),
                            SvgJsRuntime::EntryKind::callback);
    } catch (const std::exception &) {
        // The handler's result is not reported.
    }
    afterEntry();
}

void SvgJsBridge::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before the teardown below, so that anything it calls back into finds the bridge disposed
    // and a second dispose() returns at once.
    m_disposed = true;
    for (auto &[key, entry] : m_timers) {
        // Cancelled timers are moved aside and not destroyed, because dispose() can be reached
        // from the callback of one of them: the timer fires a listener, the script stops the
        // runtime, and afterEntry() comes here.
        entry.timer->cancel();
        m_retiredTimers.push_back(std::move(entry.timer));
    }
    m_timers.clear();
    m_pendingFrameKeys.clear();
    m_pendingFrameOrder.clear();
    // Releases those waiting for the load even though some scripts may not have arrived.
    if (!m_loadCompleted) {
        m_loadCompleted = true;
        m_loadCompleter.finish();
    }
    for (const QPointer<QNetworkReply> &reply : std::as_const(m_replies)) {
        if (reply) {
            // Disconnected first, because abort() emits finished and would otherwise call back
            // into the bridge in the middle of its teardown. The list holds guarded pointers, so a
            // reply deleted earlier reads as null and is skipped.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_replies.clear();
    if (m_runtime) {
        // The runtime is disposed but the object is kept, since run() still asks it whether it
        // stopped after an entry that disposed the bridge.
        m_runtime->dispose();
    }
}

// --- Channels --------------------------------------------------------------------------------

void SvgJsBridge::channel(const QString &name, SvgJsRuntime::ChannelHandler handler)
{
    m_runtime->registerChannel(name, std::move(handler));
}

void SvgJsBridge::registerChannels()
{
    // These helpers are captured by value in the channel handlers, which outlive this function. An
    // unknown id gives a null node, which the handlers answer with a neutral result; a missing or
    // non-text member throws.
    const auto nodeOf = [this](const QJsonValue &message, const QString &member) {
        const QString id = svgJsTextMember(message, member);
        return m_document ? m_document->getElementById(id) : nullptr;
    };
    // The start of a query: the whole document for a null id, else the node (none when missing).
    const auto startOf = [this, nodeOf](const QJsonValue &message) -> std::shared_ptr<SvgNode> {
        // A missing member is undefined, not null, so it goes on to nodeOf and fails there instead
        // of silently selecting the whole document.
        if (message.toObject().value(QStringLiteral("id")).isNull()) {
            return m_document ? m_document->root() : nullptr;
        }
        return nodeOf(message, QStringLiteral("id"));
    };
    // Nodes cross to the script by id alone, so one without an id looks the same to it as no node
    // at all.
    const auto idOrNull = [](const SvgNode *node) {
        return node && node->id() ? QJsonValue(*node->id()) : QJsonValue(QJsonValue::Null);
    };
    // Nodes without an id are left out, so the list can be shorter than the number of nodes found.
    const auto idsOf = [](const QList<std::shared_ptr<SvgNode>> &nodes) {
        QJsonArray ids;
        for (const std::shared_ptr<SvgNode> &node : nodes) {
            if (node->id()) {
                ids.append(*node->id());
            }
        }
        return ids;
    };
    const auto repaint = [this] {
        if (m_onRepaint) {
            m_onRepaint();
        }
    };

    channel(QStringLiteral("getElementById"), [this](const QJsonValue &m) { return getElementById(m); });
    channel(QStringLiteral("getAttribute"), [this](const QJsonValue &m) { return getAttribute(m); });
    channel(QStringLiteral("getAttributeNames"),
            [this](const QJsonValue &m) { return getAttributeNames(m); });
    channel(QStringLiteral("setAttribute"), [this](const QJsonValue &m) { return setAttribute(m); });
    // Styles have no store of their own here: getStyle and setStyle convert the name and then use
    // the same attribute functions as getAttribute and setAttribute. Unlike getAttribute, a
    // missing value is an empty text, not null.
    channel(QStringLiteral("getStyle"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QString name = svgJsTextMember(m, QStringLiteral("name"));
        return node ? SvgJsDomChannels::attributeText(*node, SvgJsDomChannels::camelToKebab(name))
                          .value_or(QString())
                    : QString();
    });
    channel(QStringLiteral("setStyle"), [nodeOf, repaint](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QString name = svgJsTextMember(m, QStringLiteral("name"));
        // The members are read before the node is tested, so a malformed message fails even when
        // the id is unknown.
        const QString value = svgJsTextMember(m, QStringLiteral("value"));
        if (node) {
            SvgJsDomChannels::setAttr(*node, SvgJsDomChannels::camelToKebab(name), value);
            repaint();
        }
        return QJsonValue::Null;
    });
    channel(QStringLiteral("getTagName"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        return node ? QJsonValue(node->tag()) : QJsonValue(QJsonValue::Null);
    });
    channel(QStringLiteral("querySelector"), [startOf, idOrNull](const QJsonValue &m) -> QJsonValue {
        const auto start = startOf(m);
        const QString selector = svgJsTextMember(m, QStringLiteral("selector"));
        const auto found = start ? SvgJsDomChannels::querySelectorAll(start, selector)
                                 : QList<std::shared_ptr<SvgNode>>();
        return idOrNull(found.isEmpty() ? nullptr : found.first().get());
    });
    channel(QStringLiteral("querySelectorAll"), [startOf, idsOf](const QJsonValue &m) -> QJsonValue {
        const auto start = startOf(m);
        const QString selector = svgJsTextMember(m, QStringLiteral("selector"));
        return start ? idsOf(SvgJsDomChannels::querySelectorAll(start, selector)) : QJsonArray();
    });
    channel(QStringLiteral("addEventListener"),
            [this](const QJsonValue &m) { return addEventListener(m); });
    channel(QStringLiteral("addWindowLoadListener"),
            [this](const QJsonValue &m) { return addWindowLoadListener(m); });
    channel(QStringLiteral("setTimeout"), [this](const QJsonValue &m) { return startTimer(m, false); });
    channel(QStringLiteral("clearTimeout"), [this](const QJsonValue &m) { return clearTimer(m); });
    channel(QStringLiteral("setInterval"), [this](const QJsonValue &m) { return startTimer(m, true); });
    channel(QStringLiteral("clearInterval"), [this](const QJsonValue &m) { return clearTimer(m); });
    channel(QStringLiteral("requestRAF"), [this](const QJsonValue &m) { return requestFrame(m); });
    channel(QStringLiteral("cancelRAF"), [this](const QJsonValue &m) { return cancelFrame(m); });
    channel(QStringLiteral("getParentId"), [nodeOf, idOrNull](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        return idOrNull(node ? node->parent() : nullptr);
    });
    channel(QStringLiteral("getChildrenIds"), [nodeOf, idsOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        return node ? idsOf(node->children()) : QJsonArray();
    });
    channel(QStringLiteral("getRootId"), [this, idOrNull](const QJsonValue &) -> QJsonValue {
        return idOrNull(m_document ? m_document->root().get() : nullptr);
    });
    // Reports the size alone and puts the box at the origin: a node measuring 30 by 20 gives right
    // 30 and bottom 20 wherever it lies. getBBox below keeps the position. An unknown node gives
    // zeros in both.
    channel(QStringLiteral("getBoundingClientRect"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QRectF rect = node ? SvgJsDomChannels::boundingClientRect(*node) : QRectF();
        return QJsonObject{{QStringLiteral("x"), 0.0},
                           {QStringLiteral("y"), 0.0},
                           {QStringLiteral("width"), rect.width()},
                           {QStringLiteral("height"), rect.height()},
                           {QStringLiteral("top"), 0.0},
                           {QStringLiteral("left"), 0.0},
                           {QStringLiteral("right"), rect.width()},
                           {QStringLiteral("bottom"), rect.height()}};
    });
    // Removal takes the child out of the tree; nothing is put in its place.
    const auto removal = [nodeOf, repaint](const QString &childMember) {
        // One handler body serves two channels whose messages name the child by different members.
        // Without a known parent nothing changes and no repaint is asked for.
        return [nodeOf, repaint, childMember](const QJsonValue &m) -> QJsonValue {
            const auto parent = nodeOf(m, QStringLiteral("parentId"));
            const QString childId = svgJsTextMember(m, childMember);
            if (parent) {
                parent->removeChildrenWithId(childId);
                repaint();
            }
            return QJsonValue::Null;
        };
    };
    channel(QStringLiteral("removeChild"), removal(QStringLiteral("childId")));
    channel(QStringLiteral("replaceChild"), removal(QStringLiteral("oldId")));
    channel(QStringLiteral("getBBox"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QRectF box = node ? SvgJsDomChannels::computeBBox(*node) : QRectF();
        return QJsonObject{{QStringLiteral("x"), box.left()},
                           {QStringLiteral("y"), box.top()},
                           {QStringLiteral("width"), box.width()},
                           {QStringLiteral("height"), box.height()}};
    });
    channel(QStringLiteral("getTotalLength"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        return node ? SvgJsDomChannels::computeTotalLength(*node) : 0.0;
    });
    channel(QStringLiteral("getPointAtLength"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const double distance = svgJsNumberMember(m, QStringLiteral("distance"));
        const QPointF point = node ? SvgJsDomChannels::computePointAtLength(*node, distance) : QPointF();
        return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
    });
    // Whether the selector, evaluated from the root, yields a node with this id.
    const auto selects = [this](const QString &id, const QString &selector) {
        if (!m_document) {
            return false;
        }
        // The query runs over the document again on each call, so a caller that loops pays for one
        // search per step.
        const auto found = SvgJsDomChannels::querySelectorAll(m_document->root(), selector);
        // Node ids are optional; an absent one never compares equal to a text, so such nodes are
        // passed over.
        return std::any_of(found.begin(), found.end(),
                           [&id](const std::shared_ptr<SvgNode> &node) { return node->id() == id; });
    };
    channel(QStringLiteral("matches"), [nodeOf, selects](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QString selector = svgJsTextMember(m, QStringLiteral("selector"));
        return node && node->id() && selects(*node->id(), selector);
    });
    channel(QStringLiteral("closest"), [nodeOf, selects](const QJsonValue &m) -> QJsonValue {
        const auto node = nodeOf(m, QStringLiteral("id"));
        const QString selector = svgJsTextMember(m, QStringLiteral("selector"));
        // The walk begins at the node itself, so an element that matches is its own closest.
        // Ancestors without an id cannot be reported and are skipped, even if the selector would
        // match them.
        for (const SvgNode *current = node.get(); current; current = current->parent()) {
            if (current->id() && selects(*current->id(), selector)) {
                return *current->id();
            }
        }
        return QJsonValue::Null;
    });
    channel(QStringLiteral("contains"), [nodeOf](const QJsonValue &m) -> QJsonValue {
        const QString parentId = svgJsTextMember(m, QStringLiteral("parentId"));
        const auto child = nodeOf(m, QStringLiteral("childId"));
        // Starts at the child, so a node contains itself. The parent is compared by id and not
        // looked up: for a child c inside g inside root, the walk tests c, g and root in turn, and
        // an unknown parent id simply gives false.
        for (const SvgNode *current = child.get(); current; current = current->parent()) {
            if (current->id() == parentId) {
                return true;
            }
        }
        return false;
    });
    channel(QStringLiteral("injectCSS"), [this, repaint](const QJsonValue &m) -> QJsonValue {
        const QJsonValue html = m.toObject().value(QStringLiteral("html"));
        // The member may be null but not absent, since an absent one is undefined and fails this
        // test.
        if (!html.isNull() && !html.isString()) {
            throw MkArgumentException(QStringLiteral("The message's \"html\" is not a text."));
        }
        // A repaint is asked for only when injectCss() returns true.
        if (m_document && SvgJsDomChannels::injectCss(*m_document, html.toString())) {
            repaint();
        }
        return QJsonValue::Null;
    });
    channel(QStringLiteral("loadExternalScript"),
            [this](const QJsonValue &m) { return loadExternalScript(m); });
    channel(QStringLiteral("console.log"),
            [this](const QJsonValue &m) { return writeConsole(m, QString()); });
    channel(QStringLiteral("console.warn"),
            [this](const QJsonValue &m) { return writeConsole(m, QStringLiteral("[warn] ")); });
    channel(QStringLiteral("console.error"),
            [this](const QJsonValue &m) { return writeConsole(m, QStringLiteral("[error] ")); });
}

// Native code keeps only the key; the script function stays in the runtime. The element id is
// passed on without a look at the document, so registering for an unknown id is no error here.
QJsonValue SvgJsBridge::addEventListener(const QJsonValue &message)
{
    const QString id = svgJsTextMember(message, QStringLiteral("id"));
    const QString type = svgJsTextMember(message, QStringLiteral("type"));
    const QString key = svgJsTextMember(message, QStringLiteral("key"));
    if (m_onRegisterListener) {
        // The picture may keep the handler past this bridge; the guard makes it do nothing then.
        m_onRegisterListener(id, type, [bridge = QPointer<SvgJsBridge>(this), key] {
            if (bridge) {
                bridge->fireListener(key);
            }
        });
    }
    return QJsonValue::Null;
}

QJsonValue SvgJsBridge::addWindowLoadListener(const QJsonValue &message)
{
    // Keys are kept in registration order and not checked for duplicates, so one added twice fires
    // twice in fireLoadEvents().
    m_loadListenerKeys.append(svgJsTextMember(message, QStringLiteral("key")));
    return QJsonValue::Null;
}

// Starts or replaces the timer filed under the key. Timers are single shots; an interval is one
// that starts itself again from its callback. The same map serves both kinds, so either clear
// channel can end either kind.
QJsonValue SvgJsBridge::startTimer(const QJsonValue &message, bool repeating)
{
    const QString key = svgJsTextMember(message, QStringLiteral("key"));
    std::chrono::milliseconds delay = svgJsTruncatedDelay(svgJsNumberMember(message, QStringLiteral("ms")));
    if (m_disposed) {
        return QJsonValue::Null;
    }
    if (repeating) {
        // Intervals are held between 16 ms and a minute: 5 becomes 16 and 100000 becomes 60000. A
        // timeout keeps its delay, zero included.
        delay = std::clamp(delay, std::chrono::milliseconds(16), std::chrono::milliseconds(60000));
    }
    const auto existing = m_timers.find(key);
    // Replacing a key does not add a timer, so it is allowed even at the limit. The exception
    // fails the channel call and leaves the existing timers as they were.
    if (existing == m_timers.end()
        && m_timers.size() >= std::size_t(m_runtime->limits().maxTimers)) {
        throw MkStateException(QStringLiteral("Too many timers"));
    }
    if (existing != m_timers.end()) {
        existing->second.timer->cancel();
        // The iterator is invalid after this, as the entry is erased.
        retireTimer(key);
    }
    Timer entry;
    entry.interval = delay;
    entry.repeating = repeating;
    entry.timer = m_timerFactory.createSingleShotTimer([this, key] {
        // Looked up by key at the time of firing, since the entry may have been cleared since the
        // timer was made.
        const auto found = m_timers.find(key);
        if (found == m_timers.end()) {
            return;
        }
        // The timer state is settled before the script runs. An interval is already armed, so
        // clearInterval in its own listener can cancel it; a timeout is already gone, so its
        // listener may set a new one under the same key. The retired timer still owns this
        // closure, which keeps the key valid for the call below.
        if (found->second.repeating) {
            found->second.timer->start(found->second.interval);
        } else {
            retireTimer(key);
        }
        fireListener(key);
    });
    entry.timer->start(delay);
    m_timers.emplace(key, std::move(entry));
    return QJsonValue::Null;
}

// An unknown key is ignored, so a script may clear a timeout that has already fired.
QJsonValue SvgJsBridge::clearTimer(const QJsonValue &message)
{
    const QString key = svgJsTextMember(message, QStringLiteral("key"));
    const auto found = m_timers.find(key);
    if (found != m_timers.end()) {
        found->second.timer->cancel();
        retireTimer(key);
    }
    return QJsonValue::Null;
}

void SvgJsBridge::retireTimer(const QString &key)
{
    const auto found = m_timers.find(key);
    if (found == m_timers.end()) {
        return;
    }
    // The timer's own callback may be running; it is freed on a later turn.
    m_retiredTimers.push_back(std::move(found->second.timer));
    m_timers.erase(found);
    // One queued call frees whatever was retired before it runs, so a burst of cleared timers
    // posts a single event. With the bridge as its context, the call is dropped if the bridge is
    // destroyed first.
    if (!m_retiredClearPosted) {
        m_retiredClearPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_retiredClearPosted = false;
                m_retiredTimers.clear();
            },
            Qt::QueuedConnection);
    }
}

QJsonValue SvgJsBridge::requestFrame(const QJsonValue &message)
{
    const QString key = svgJsTextMember(message, QStringLiteral("key"));
    // The set answers whether a key is waiting and the list keeps the order of firing; the two
    // must change together. Requesting the same key twice before a frame fires it once.
    if (!m_pendingFrameKeys.contains(key)) {
        m_pendingFrameKeys.insert(key);
        m_pendingFrameOrder.append(key);
    }
    scheduleRafFrame();
    return QJsonValue::Null;
}

QJsonValue SvgJsBridge::cancelFrame(const QJsonValue &message)
{
    const QString key = svgJsTextMember(message, QStringLiteral("key"));
    // The scheduled frame itself is left alone; onRafFrame() returns without doing anything when
    // no key is left.
    if (m_pendingFrameKeys.remove(key)) {
        m_pendingFrameOrder.removeOne(key);
    }
    return QJsonValue::Null;
}

void SvgJsBridge::scheduleRafFrame()
{
    // One frame callback serves all waiting keys, however many requests arrive before it.
    if (m_frameScheduled || m_disposed) {
        return;
    }
    m_frameScheduled = true;
    m_frames.addFrameCallback(this, [this] { onRafFrame(); });
}

void SvgJsBridge::onRafFrame()
{
    // Cleared before the listeners run, so that a request made by one of them can schedule the
    // following frame.
    m_frameScheduled = false;
    if (m_disposed || m_pendingFrameOrder.isEmpty()) {
        return;
    }
    // The list is taken out before the walk, so a listener that requests its own key again, as
    // animation loops do, is fired on the next frame and does not extend this one. For the same
    // reason, cancelling a key during the walk no longer holds it back.
    const QStringList keys = std::exchange(m_pendingFrameOrder, {});
    m_pendingFrameKeys.clear();
    for (const QString &key : keys) {
        if (m_disposed) {
            return;
        }
        fireListener(key);
    }
    if (!m_pendingFrameOrder.isEmpty()) {
        scheduleRafFrame();
    }
}

// Joins the arguments with spaces: ["x", 3, true] becomes x 3 true. Strings are taken directly and
// other values go through QVariant, where arrays and objects turn into an empty text.
QJsonValue SvgJsBridge::writeConsole(const QJsonValue &message, const QString &prefix)
{
    QStringList parts;
    for (const QJsonValue &value : message.toArray()) {
        parts.append(value.isString() ? value.toString() : value.toVariant().toString());
    }
    qCInfo(svgJsLog).noquote() << prefix + parts.join(u' ');
    return QJsonValue::Null;
}

// --- The least DOM ---------------------------------------------------------------------------

QJsonValue SvgJsBridge::getElementById(const QJsonValue &message)
{
    // The answer is the id itself, which the script hands back in later calls to name the node, or
    // null when there is none.
    const QString id = svgJsTextMember(message, QStringLiteral("id"));
    return m_document && m_document->getElementById(id) ? QJsonValue(id) : QJsonValue::Null;
}

QJsonValue SvgJsBridge::getAttribute(const QJsonValue &message)
{
    const QString id = svgJsTextMember(message, QStringLiteral("id"));
    const QString name = svgJsTextMember(message, QStringLiteral("name"));
    const std::shared_ptr<SvgNode> node = m_document ? m_document->getElementById(id) : nullptr;
    if (!node) {
        return QJsonValue::Null;
    }
    // An absent attribute and an unknown node both come out as null.
    const std::optional<QString> text = SvgJsDomChannels::attributeText(*node, name);
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue SvgJsBridge::getAttributeNames(const QJsonValue &message)
{
    const QString id = svgJsTextMember(message, QStringLiteral("id"));
    const std::shared_ptr<SvgNode> node = m_document ? m_document->getElementById(id) : nullptr;
    QJsonArray names;
    if (!node) {
        return names;
    }
    QStringList seen;
    for (const auto &entry : node->attributes()) {
        seen.append(entry.first);
    }
    // Id and class can be held by the node outside its attribute list, so they are added when the
    // list lacks them. A node with the attribute fill and an id gives fill, id; the test prevents
    // a name from appearing twice.
    if (node->id() && !seen.contains(u"id")) {
        seen.append(QStringLiteral("id"));
    }
    if (node->className() && !seen.contains(u"class")) {
        seen.append(QStringLiteral("class"));
    }
    for (const QString &name : std::as_const(seen)) {
        names.append(name);
    }
    return names;
}

QJsonValue SvgJsBridge::setAttribute(const QJsonValue &message)
{
    const QString id = svgJsTextMember(message, QStringLiteral("id"));
    const QString name = svgJsTextMember(message, QStringLiteral("name"));
    const QString value = svgJsTextMember(message, QStringLiteral("value"));
    const std::shared_ptr<SvgNode> node = m_document ? m_document->getElementById(id) : nullptr;
    // An unknown node is no error for the script, and no repaint is asked for.
    if (!node) {
        return QJsonValue::Null;
    }
    SvgJsDomChannels::setAttr(*node, name, value);
    if (m_onRepaint) {
        m_onRepaint();
    }
    return QJsonValue::Null;
}
