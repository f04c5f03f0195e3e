/*
 * Mounts pictures with inline scripts and checks how the scripts' life is tied to that of their
 * picture. Scripts leave their results in attributes of the one rect, which are read back from the
 * document. Listeners reach the test through the picture's handler registry, where they can be
 * called directly without real input. Unmounting a picture or replacing its source must silence
 * the old scripts, so some cases hold on to the old document to see whether anything still writes
 * to it.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/animation/script/mk_svg_js_test_support.h"
#include "support/mk_local_http_server.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The scripts go in exactly as given, without the set() helper, so they have to reach elements
// through the document themselves.
QString scriptedPictureSource(const QStringList &scripts, const QString &elementId = QStringLiteral("r"))
{
    QString source = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                                    "<rect id='%1' width='10' height='10'/>")
                         .arg(elementId);
    for (const QString &script : scripts) {
        source += QStringLiteral("<script><![CDATA[") + script + QStringLiteral("]]></script>");
    }
    return source + QStringLiteral("</svg>");
}

AnimatedSvgPicture scriptedPicture(const QStringList &scripts, const QString &elementId = QStringLiteral("r"))
{
    AnimatedSvgPicture picture;
    picture.source = scriptedPictureSource(scripts, elementId);
    return picture;
}

std::optional<QString> pictureAttribute(const std::shared_ptr<SvgDocument> &document,
                                        const QString &id, const QString &name)
{
    // A picture without a document reads like a missing attribute, so a waiting loop can poll this
    // from the start.
    return document ? svgJsAttribute(*document, id, name) : std::nullopt;
}

} // namespace

TEST(SvgEventHandlerRegistry, AListenerBelongsToItsPictureAndEndsWithIt)
{
    const QString listen = QStringLiteral(
        "var n = 0; document.getElementById('x').addEventListener('click', function () {"
        "  n += 1; document.getElementById('x').setAttribute('clicks', String(n)); });");
    AnimatedSvgPictureState a(scriptedPicture({listen}, QStringLiteral("x")));
    // The second picture uses the same id 'x', so a registry shared between pictures would show
    // the first one's listener here as well.
    AnimatedSvgPictureState b(scriptedPicture({QStringLiteral("var quiet = true;")}, QStringLiteral("x")));
    a.mount();
    b.mount();
    // Held here so that the attribute can still be read once the picture has been unmounted.
    const std::shared_ptr<SvgDocument> documentA = a.document();
    // The handlers are copied out and so outlive the registry's own entries; the last call below
    // depends on this.
    const QList<SvgEventHandlerRegistry::Handler> handlers =
        a.eventHandlerRegistry().handlers(QStringLiteral("x"), QStringLiteral("click"));
    ASSERT_EQ(handlers.size(), 1);
    EXPECT_TRUE(b.eventHandlerRegistry().handlers(QStringLiteral("x"), QStringLiteral("click")).isEmpty());
    EXPECT_TRUE(a.eventHandlerRegistry().handlers(QStringLiteral("x"), QStringLiteral("tap")).isEmpty());

    handlers.first()(EventDispatchContext{});
    EXPECT_EQ(pictureAttribute(documentA, QStringLiteral("x"), QStringLiteral("clicks")), u"1");
    EXPECT_FALSE(pictureAttribute(b.document(), QStringLiteral("x"), QStringLiteral("clicks")));

    a.unmount();
    EXPECT_TRUE(a.eventHandlerRegistry().isEmpty());
    EXPECT_EQ(a.jsBridge(), nullptr);
    QTest::qWait(10); // the bridge object itself goes on a later turn
    // Called after both the unmount and the release of the bridge: a handler kept by someone else
    // must then do nothing, so the count stays at 1.
    handlers.first()(EventDispatchContext{});
    EXPECT_EQ(pictureAttribute(documentA, QStringLiteral("x"), QStringLiteral("clicks")), u"1");
}

TEST(SvgEventHandlerRegistry, InlineScriptsRunInDocumentOrderPastAFailingOne)
{
    SvgJsMessageCapture capture;
    // The script adds its letter to what is already there, so the final text records both which
    // scripts ran and in what order.
    const QString append = QStringLiteral(
        "var r = document.getElementById('r');"
        "r.setAttribute('order', (r.getAttribute('order') || '') + '%1');");
    AnimatedSvgPictureState picture(scriptedPicture(
        {append.arg(QStringLiteral("a")), QStringLiteral("throw new Error('second fails');"), append.arg(QStringLiteral("c")),
         QStringLiteral("this is not javascript"), append.arg(QStringLiteral("e"))}));
    picture.mount();
    // "ace" leaves out the script that throws and the one that does not parse. Either failure ends
    // that script alone, and the ones after it still run on the same bridge.
    EXPECT_EQ(pictureAttribute(picture.document(), QStringLiteral("r"), QStringLiteral("order")), u"ace");
    EXPECT_EQ(capture.logCount(QStringLiteral("SVG/JS [script] JS error: Error: second fails")), 1);
    EXPECT_EQ(capture.logContaining(QStringLiteral("SVG/JS [script] JS error: SyntaxError")), 1);
}

TEST(SvgEventHandlerRegistry, APictureWithoutScriptsHasNoBridge)
{
    AnimatedSvgPictureState picture(scriptedPicture({}));
    picture.mount();
    EXPECT_EQ(picture.jsBridge(), nullptr);
}

TEST(SvgEventHandlerRegistry, LoadListenersFireOnceTheLoadCompletes)
{
    const QString listen = QStringLiteral(
        "window.addEventListener('load', function () {"
        "  var r = document.getElementById('r');"
        "  r.setAttribute('loads', String(Number(r.getAttribute('loads') || 0) + 1)); });");
    AnimatedSvgPictureState picture(scriptedPicture({listen}));
    picture.mount();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pictureAttribute(picture.document(), QStringLiteral("r"), QStringLiteral("loads")).has_value(); },
        2000));
    // The loop runs a little longer, so that a second load event would have time to raise the
    // count to 2.
    QTest::qWait(20);
    EXPECT_EQ(pictureAttribute(picture.document(), QStringLiteral("r"), QStringLiteral("loads")), u"1");
}

TEST(SvgEventHandlerRegistry, ASourceReplacedWhileTheLoadIsPendingFiresNoOldLoadListener)
{
    MkLocalHttpServer server;
    // The slow answer keeps the external script, and with it the load, unfinished while the source
    // is replaced.
    server.routeTrickle(QStringLiteral("/slow.js"), MkLocalHttpServer::response(200, "var late = 1;"), 50ms);
    const QUrl slow = server.url(QStringLiteral("/slow.js"));
    ExternalScriptPolicy policy;
    policy.enabled = true;
    // The server's port is known only at run time, so the allowed origin is put together here.
    policy.allowedOrigins = {QStringLiteral("http://127.0.0.1:%1").arg(server.port())};
    const QString script = QStringLiteral(
        "window.addEventListener('load', function () {"
        "  document.getElementById('r').setAttribute('loaded', 'yes'); });"
        "sendMessage('loadExternalScript', JSON.stringify({ src: '%1' }));")
                               .arg(slow.toString());
    AnimatedSvgPictureState picture(scriptedPicture({script}));
    // The policy has to be set before mounting, since the script asks for the file as soon as it
    // runs.
    picture.setScriptEnvironment(policy, {});
    picture.mount();
    const std::shared_ptr<SvgDocument> oldDocument = picture.document();
    ASSERT_NE(picture.jsBridge(), nullptr);
    // Confirms that the load is still open; were it finished already, the replacement below would
    // test nothing.
    EXPECT_FALSE(picture.jsBridge()->loadFuture().isFinished());

    picture.update(scriptedPicture({QStringLiteral("var replaced = true;")}));
    // Long enough for the slow answer to arrive, so that an old listener would have had its chance
    // to fire.
    QTest::qWait(1500);
    // Both documents are checked: the old listener must write neither to the document it was made
    // for nor to the new one, whose rect has the same id.
    EXPECT_FALSE(pictureAttribute(oldDocument, QStringLiteral("r"), QStringLiteral("loaded")));
    EXPECT_FALSE(pictureAttribute(picture.document(), QStringLiteral("r"), QStringLiteral("loaded")));
}
