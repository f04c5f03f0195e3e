#include <gtest/gtest.h>

#if defined(MK_TEST_WIDGETS)
#include <QApplication>
using MkTestApplication = QApplication;
#elif defined(MK_TEST_GUI)
#include <QGuiApplication>
using MkTestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using MkTestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // Tests never need a real display; an explicit platform still wins (screenshots under Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
#if defined(MK_TEST_WEBENGINE)
    // The web engine's renderer sandbox cannot start in the test machines' containers.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    MkTestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
