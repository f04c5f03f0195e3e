#pragma once

#include <QWidget>

#include <memory>

class MkInlineMathMeasurementController;
class MkInlineMathMeasurementHost;

// The editor's layer for the off-screen measurement of formulas: never seen, never hit, it
// keeps the host that lays the waiting formulas out while the editor shows.
class MkInlineMathMeasurementHostWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MkInlineMathMeasurementHostWidget(QWidget *parent = nullptr);
    ~MkInlineMathMeasurementHostWidget() override;

    void setController(MkInlineMathMeasurementController *controller);
    MkInlineMathMeasurementHost &host() const { return *m_host; }

private:
    std::unique_ptr<MkInlineMathMeasurementHost> m_host;
};
