#pragma once

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

// Runs the capture tests matched by the filter again in a child process on the X11 platform,
// so their window is the window system's own (scripts/test starts Xvfb when no display is set).
// Without a display the calling test is skipped, except in CI, which must show it.
inline void mkRunCaptureInX11Child(const QString &filter, int expectedTests = 1)
{
    const auto skipOrFail = [](const char *reason) {
        if (qEnvironmentVariableIsEmpty("CI")) {
            GTEST_SKIP() << reason;
        }
        FAIL() << reason << " (CI runs this test under xvfb-run from scripts/test)";
    };
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        GTEST_SKIP() << "this process shows its windows on X11 already";
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return skipOrFail("no display");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    if (errors.contains("could not connect to display")) {
        return skipOrFail("display not reachable");
    }
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << errors.toStdString();
    const QByteArray passed = expectedTests == 1
        ? QByteArray("[  PASSED  ] 1 test.")
        : QByteArray("[  PASSED  ] ") + QByteArray::number(expectedTests) + " tests.";
    EXPECT_TRUE(output.contains(passed)) << output.toStdString();
}

// What the widget shows now, read back in logical pixels; kept under the name in the folder that
// MK_SCREENSHOT_DIR names, when it is set.
class MkCapturedWidget
{
public:
    MkCapturedWidget(QWidget &widget, const QString &fileName)
    {
        QApplication::processEvents();
        m_image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            m_image.save(QDir(folder).filePath(fileName));
        }
    }

    QColor pixel(int x, int y) const
    {
        const qreal scale = m_image.devicePixelRatio();
        return QColor(m_image.pixel(int(x * scale), int(y * scale)));
    }

private:
    QImage m_image;
};
