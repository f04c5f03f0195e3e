#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"

#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QObject>
#include <QThread>

#include <exception>
#include <limits>

namespace {

const QString kHighlightLogArea = QStringLiteral("highlight");

MkHighlightNode decodeHighlightNode(const QJsonValue &value)
{
    MkHighlightNode node;
    if (value.isString()) {
        node.text = value.toString();
        return node;
    }
    if (!value.isArray()) {
        throw MkFormatException(QStringLiteral("A highlight node is neither text nor a list."));
    }
    const QJsonArray items = value.toArray();
    if (items.isEmpty() || !items.first().isString()) {
        throw MkFormatException(QStringLiteral("A highlight node has no class name."));
    }
    node.className = items.first().toString();
    node.children.reserve(items.size() - 1);
    for (qsizetype index = 1; index < items.size(); ++index) {
        node.children.append(decodeHighlightNode(items.at(index)));
    }
    return node;
}

QString scriptErrorText(const QJSValue &error)
{
    return error.property(QStringLiteral("message")).toString();
}

} // namespace

const QString &MkHighlightJsEngine::bundleAssetKey()
{
    static const QString key = QStringLiteral("assets/highlight/mk_highlight.js");
    return key;
}

QString MkHighlightJsEngine::defaultBundlePath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundleAssetKey();
}

MkHighlightJsEngine::MkHighlightJsEngine(QString bundlePath)
    : m_engineThread(std::move(bundlePath), QStringLiteral("mkHighlight"),
                     QStringLiteral("Code highlighting"), kHighlightLogArea,
                     QStringLiteral("highlight"))
{
}

MkHighlightJsEngine::~MkHighlightJsEngine() = default;

void MkHighlightJsEngine::stop()
{
    m_engineThread.stop();
}

MkHighlightJsEngine &MkHighlightJsEngine::instance()
{
    static MkHighlightJsEngine engine;
    return engine;
}

void MkHighlightJsEngine::startLoading()
{
    if (m_startedLoading) {
        return;
    }
    m_startedLoading = true;
    m_engineThread.startLoading();
    if (this == &instance() && QCoreApplication::instance()) {
        // The process's engine outlives the application: its thread stops while the
        // application and what the engine uses are still there.
        qAddPostRoutine([] { instance().stop(); });
    }
}

bool MkHighlightJsEngine::isAvailable()
{
    startLoading();
    return m_engineThread.isAvailable();
}

void MkHighlightJsEngine::runOnEngineThread(const std::function<void()> &work)
{
    startLoading();
    m_engineThread.runOnEngineThread(work);
}

void MkHighlightJsEngine::postToEngineThread(std::function<void()> work, std::function<void()> done)
{
    startLoading();
    m_engineThread.postToEngineThread(std::move(work), std::move(done));
}

QJSValue MkHighlightJsEngine::api() const
{
    return m_engineThread.engine()->globalObject().property(QStringLiteral("mkHighlight"));
}

QStringList MkHighlightJsEngine::grammarNames()
{
    if (!isAvailable()) {
        return {};
    }
    QStringList names;
    runOnEngineThread([&] {
        const QJSValue api = this->api();
        names = api.property(QStringLiteral("grammarNames"))
                    .callWithInstance(api)
                    .toVariant()
                    .toStringList();
    });
    return names;
}

void MkHighlightJsEngine::registerLanguage(const QString &name, const QString &grammar)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    runOnEngineThread([&] {
        const QJSValue api = this->api();
        const QJSValue result = api.property(QStringLiteral("registerLanguage"))
                                    .callWithInstance(api, {QJSValue(name), QJSValue(grammar)});
        if (result.isError()) {
            throw MkStateException(QStringLiteral("Could not register the grammar: ")
                                   + scriptErrorText(result));
        }
    });
}

// On the engine's thread.
QString MkHighlightJsEngine::callHighlighter(const QString &function, const QString &code,
                                             const QString &language)
{
    const QJSValue api = this->api();
    const QJSValue result = api.property(function).callWithInstance(api, {QJSValue(code), QJSValue(language)});
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Highlighting failed: ") + scriptErrorText(result));
    }
    return result.toString();
}

QString MkHighlightJsEngine::parseToJson(const QString &code, const QString &language)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    QString json;
    runOnEngineThread([&] { json = callHighlighter(QStringLiteral("highlight"), code, language); });
    return json;
}

QList<MkHighlightNode> MkHighlightJsEngine::parse(const QString &code, const QString &language)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    QList<MkHighlightNode> nodes;
    runOnEngineThread([&] {
        const QList<qint64> lengths = decodeHighlightLengths(
            callHighlighter(QStringLiteral("highlightLengths"), code, language));
        qsizetype next = 0;
        qsizetype offset = 0;
        appendNodesFromLengths(code, lengths, next, offset, nodes, 0);
        if (offset != code.size()) {
            throw MkFormatException(QStringLiteral("The highlight result does not cover the code."));
        }
    });
    return nodes;
}

const QString &MkHighlightJsEngine::classNameOf(qint64 number)
{
    if (number >= m_classNames.size()) {
        // The bundle numbers a class when it first meets it; read the grown table.
        const QJSValue api = this->api();
        m_classNames = api.property(QStringLiteral("classNames")).callWithInstance(api).toVariant().toStringList();
        if (number >= m_classNames.size()) {
            throw MkFormatException(QStringLiteral("The highlight result names an unknown class."));
        }
    }
    return m_classNames.at(qsizetype(number));
}

void MkHighlightJsEngine::appendNodesFromLengths(const QString &code, const QList<qint64> &lengths,
                                                 qsizetype &next, qsizetype &offset,
                                                 QList<MkHighlightNode> &into, int depth)
{
    while (next < lengths.size()) {
        const qint64 value = lengths.at(next++);
        if (value > 0) {
            if (value > code.size() - offset) {
                throw MkFormatException(QStringLiteral("The highlight result runs past the code."));
            }
            MkHighlightNode text;
            text.text = code.mid(offset, qsizetype(value));
            into.append(std::move(text));
            offset += qsizetype(value);
        } else if (value < 0) {
            MkHighlightNode node;
            node.className = classNameOf(-value - 1);
            appendNodesFromLengths(code, lengths, next, offset, node.children, depth + 1);
            into.append(std::move(node));
        } else if (depth == 0) {
            throw MkFormatException(QStringLiteral("The highlight result closes a node it never opened."));
        } else {
            return;
        }
    }
    if (depth > 0) {
        throw MkFormatException(QStringLiteral("The highlight result leaves a node open."));
    }
}

QList<qint64> MkHighlightJsEngine::decodeHighlightLengths(const QString &json)
{
    // A flat list of integers, read directly: QJsonDocument would build a value per number.
    const auto invalid = [] {
        return MkFormatException(QStringLiteral("The highlight result is not a list of lengths."));
    };
    const qsizetype size = json.size();
    if (size < 2 || json.front() != QLatin1Char('[') || json.back() != QLatin1Char(']')) {
        throw invalid();
    }
    QList<qint64> lengths;
    qsizetype index = 1;
    if (size == 2) {
        return lengths;
    }
    while (index < size) {
        bool negative = false;
        if (json.at(index) == QLatin1Char('-')) {
            negative = true;
            ++index;
        }
        const qsizetype digitsStart = index;
        qint64 value = 0;
        while (index < size && json.at(index).isDigit() && json.at(index).unicode() < 128) {
            if (value > (std::numeric_limits<qint64>::max() - 9) / 10) {
                throw invalid();
            }
            value = value * 10 + (json.at(index).unicode() - '0');
            ++index;
        }
        if (index == digitsStart || index >= size) {
            throw invalid();
        }
        lengths.append(negative ? -value : value);
        const QChar separator = json.at(index++);
        if (separator == QLatin1Char(']')) {
            if (index != size) {
                throw invalid();
            }
            return lengths;
        }
        if (separator != QLatin1Char(',')) {
            throw invalid();
        }
    }
    throw invalid();
}

QList<MkHighlightNode> MkHighlightJsEngine::decodeNodes(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw MkFormatException(QStringLiteral("The highlight result is not a JSON list."));
    }
    const QJsonArray items = document.array();
    QList<MkHighlightNode> nodes;
    nodes.reserve(items.size());
    for (const QJsonValue &item : items) {
        nodes.append(decodeHighlightNode(item));
    }
    return nodes;
}
