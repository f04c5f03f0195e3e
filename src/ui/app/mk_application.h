#pragma once

#include <QApplication>

#include <memory>

class MkWidgetFrameScheduler;

// The program's application object. Qt does not carry exceptions through its event loop, so
// whatever escapes the delivery of an event is caught here, logged and printed, and the
// program keeps running. It installs the frame scheduler that lays out and paints the editor's
// views for as long as it lives.
class MkApplication final : public QApplication
{
    Q_OBJECT

public:
    MkApplication(int &argc, char **argv);
    ~MkApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    std::unique_ptr<MkWidgetFrameScheduler> m_frameScheduler;
};
