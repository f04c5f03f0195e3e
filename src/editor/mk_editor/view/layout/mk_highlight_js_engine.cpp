/*
 * Runs a script bundle inside a QJSEngine and turns its answers into a tree of highlight nodes.
 * The bundle is loaded on first need and at most once; the calls into the script check
 * isAvailable() and then go through the global mkHighlight object. parse() joins the two halves:
 * parseToJson() gets a JSON string from the script, and decodeNodes() builds the nodes from it
 * without touching the engine. Script failures surface as MkStateException, JSON of the wrong
 * shape as MkFormatException.
 */
#include "editor/mk_editor/view/layout/mk_highlight_js_engine.h"

#include "editor/mk_editor/view/layout/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QString kHighlightLogArea = QStringLiteral("highlight");

// A string is a text leaf; a list is a class name followed by child nodes, decoded by recursion.
// The list ["keyword", "if"] gives a node of class keyword with one child whose text is "if".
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
    // Needs a live QCoreApplication, which is where the directory comes from.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundleAssetKey();
}

MkHighlightJsEngine::MkHighlightJsEngine(QString bundlePath) : m_bundlePath(std::move(bundlePath))
{
}

MkHighlightJsEngine::~MkHighlightJsEngine() = default;

MkHighlightJsEngine &MkHighlightJsEngine::instance()
{
    static MkHighlightJsEngine engine;
    return engine;
}

bool MkHighlightJsEngine::isAvailable()
{
    ensureLoaded();
    return m_available;
}

void MkHighlightJsEngine::ensureLoaded()
{
    if (m_loadAttempted) {
        return;
    }
    // Set before the load, so a failed load is not tried again: later calls return above and the
    // engine stays unavailable.
    m_loadAttempted = true;
    m_engine = mkLoadScriptBundle(m_bundlePath, QStringLiteral("mkHighlight"),
                                  QStringLiteral("Code highlighting"), kHighlightLogArea);
    if (!m_engine) {
        return;
    }
    m_available = true;
}

QStringList MkHighlightJsEngine::grammarNames()
{
    if (!isAvailable()) {
        return {};
    }
    const QJSValue api = m_engine->globalObject().property(QStringLiteral("mkHighlight"));
    // The object is passed as the call's this value, so the script's method can reach its other
    // members.
    return api.property(QStringLiteral("grammarNames")).callWithInstance(api).toVariant().toStringList();
}

void MkHighlightJsEngine::registerLanguage(const QString &name, const QString &grammar)
{
    // A missing bundle throws here, where grammarNames() answers with an empty list.
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    const QJSValue api = m_engine->globalObject().property(QStringLiteral("mkHighlight"));
    const QJSValue result = api.property(QStringLiteral("registerLanguage"))
                                .callWithInstance(api, {QJSValue(name), QJSValue(grammar)});
    if (result.isError()) {
        throw MkStateException(QStringLiteral("Could not register the grammar: ")
                               + scriptErrorText(result));
    }
}

QString MkHighlightJsEngine::parseToJson(const QString &code, const QString &language)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    const QJSValue api = m_engine->globalObject().property(QStringLiteral("mkHighlight"));
    const QJSValue result = api.property(QStringLiteral("highlight"))
                                .callWithInstance(api, {QJSValue(code), QJSValue(language)});
    // An answer that is neither an error nor a string also counts as a failure, so the caller gets
    // script text or an exception.
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Highlighting failed: ") + scriptErrorText(result));
    }
    return result.toString();
}

QList<MkHighlightNode> MkHighlightJsEngine::parse(const QString &code, const QString &language)
{
    return decodeNodes(parseToJson(code, language).toUtf8());
}

QList<MkHighlightNode> MkHighlightJsEngine::decodeNodes(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Well-formed JSON with an object at the top is refused too. An empty list passes and gives no
    // nodes.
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
