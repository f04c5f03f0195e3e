#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Mnemark"));
    window.setMinimumWidth(560);
    window.resize(960, 640);
    window.show();
    return app.exec();
}
