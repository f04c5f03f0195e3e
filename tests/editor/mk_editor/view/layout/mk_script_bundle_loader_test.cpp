/*
 * Writes small JavaScript sources to a temporary folder, loads them through mkLoadScriptBundle and
 * checks when an engine comes back. The expected rule is that the script runs to its end and
 * leaves an object under the requested name on the global object; otherwise the result is null,
 * not an exception. Loaded engines are then called through that object, which shows that its
 * functions work after loading.
 */
#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A write that cannot start is recorded as a failure, because the null it returns would otherwise
// pass for a rejected bundle. Truncating lets several sources share one folder, and closing the
// file puts its buffered bytes on disk before the loader reads it.
std::unique_ptr<QJSEngine> loadProbeBundle(const QTemporaryDir &folder, const QByteArray &source)
{
    const QString path = folder.filePath(QStringLiteral("bundle.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write the bundle";
        return nullptr;
    }
    file.write(source);
    file.close();
    return mkLoadScriptBundle(path, QStringLiteral("mkProbe"), QStringLiteral("Probing"),
                              QStringLiteral("test"));
}

QString callProbe(QJSEngine &engine, const QString &method, const QJSValueList &arguments = {})
{
    // The API object is passed as `this`, and the result is compared as text, so the number 42
    // arrives as "42".
    const QJSValue api = engine.globalObject().property(QStringLiteral("mkProbe"));
    return api.property(method).callWithInstance(api, arguments).toString();
}

TEST(ScriptBundleLoaderTest, ABundleThatSetsItsApiOnTheGlobalObjectIsLoaded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto engine = loadProbeBundle(folder, R"(
function helper(value) { return value * 2; }
this.mkProbe = { twice(value) { return helper(value); } };
)");
    ASSERT_TRUE(engine);
    EXPECT_EQ(callProbe(*engine, QStringLiteral("twice"), {QJSValue(21)}), QStringLiteral("42"));
    // Top-level declarations stay the bundle's own.
    EXPECT_TRUE(engine->globalObject().property(QStringLiteral("helper")).isUndefined());
}

TEST(ScriptBundleLoaderTest, ABundleThatDoesNotRunOrSetsNoApiGivesNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The second source sets its API before it throws, so finding the object afterwards is not
    // enough for success.
    const std::pair<const char *, QByteArray> cases[] = {
        {"a syntax error", "this.mkProbe = {"},
        {"an exception while running", "this.mkProbe = {}; throw new Error('broken');"},
        {"no API object", "this.other = {};"},
        {"an API that is no object", "this.mkProbe = 3;"},
        {"an API declared, not set on the global object", "var mkProbe = {};"},
    };
    for (const auto &[name, source] : cases) {
        EXPECT_FALSE(loadProbeBundle(folder, source)) << name;
    }
}

TEST(ScriptBundleLoaderTest, AMissingBundleGivesNone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(mkLoadScriptBundle(folder.filePath(QStringLiteral("missing.js")),
                                    QStringLiteral("mkProbe"), QStringLiteral("Probing"),
                                    QStringLiteral("test")));
}

// The bundles leave strict mode out because of this store: the first assignment at one place in
// the code through a prototype's setter that adds a property to the object. Outside strict mode
// the setter's work must stand at the first call as at every later one.
TEST(ScriptBundleLoaderTest, AStoreThroughAPrototypeSetterThatAddsAPropertyHoldsAtTheFirstCall)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto engine = loadProbeBundle(folder, R"(
function Item() {}
Object.defineProperty(Item.prototype, "env", {
  get: function () { return this._env; },
  set: function (value) { this._env = value; },
  configurable: true,
});
function store(item, value) { item.env = value; }
this.mkProbe = {
  run() {
    var answers = [];
    for (var round = 0; round < 3; ++round) {
      var item = new Item();
      try { store(item, round); answers.push(String(item.env)); }
      catch (error) { answers.push(String(error)); }
    }
    return answers.join(",");
  },
};
)");
    ASSERT_TRUE(engine);
    // Each round stores its own number in a new Item. A store lost at the first call would give
    // "undefined,1,2", and an exception would put its text in that round's place.
    EXPECT_EQ(callProbe(*engine, QStringLiteral("run")), QStringLiteral("0,1,2"));
}

} // namespace
