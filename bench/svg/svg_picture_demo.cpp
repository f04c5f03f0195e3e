// svg_picture_demo FILE.svg [--size WxH] [--after MS] [--screenshot OUT.png]: shows an SVG file
// through the program's picture view in a window. With --screenshot it grabs the window after
// MS milliseconds (500 unless given) into OUT.png and quits; otherwise it stays until closed.
// It runs under the program's own application object, so the picture's frames come at the
// program's frame rate.
#include "pictavia/svg/mk_svg_picture_widget.h"
#include "ui/app/mk_application.h"

#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char **argv)
{
    MkApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QString path;
    QString screenshot;
    QSize size(800, 600);
    int after = 500;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        const bool hasValue = index + 1 < arguments.size();
        if (argument == u"--size" && hasValue) {
            const QStringList parts = arguments.at(++index).split(u'x');
            if (parts.size() == 2) {
                size = QSize(parts.at(0).toInt(), parts.at(1).toInt());
            }
        } else if (argument == u"--after" && hasValue) {
            after = arguments.at(++index).toInt();
        } else if (argument == u"--screenshot" && hasValue) {
            screenshot = arguments.at(++index);
        } else {
            path = argument;
        }
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr,
                     "usage: svg_picture_demo FILE.svg [--size WxH] [--after MS] [--screenshot OUT.png]\n");
        return 2;
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("svg_picture_demo"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new SvgPictureWidget(QString::fromUtf8(file.readAll()), &window);
    layout->addWidget(picture, 1);
    window.resize(size.isValid() && !size.isEmpty() ? size : QSize(800, 600));
    window.show();
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(after, &app, [&] {
            const bool saved = window.grab().save(screenshot);
            std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(screenshot));
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
