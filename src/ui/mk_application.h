#pragma once

#include <QApplication>

// The program's application object. Qt does not carry exceptions through its event loop, so
// whatever escapes the delivery of an event is caught here, logged and printed, and the
// program keeps running.
class MkApplication final : public QApplication
{
    Q_OBJECT

public:
    MkApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
