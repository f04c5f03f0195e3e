#pragma once

#include <QProxyStyle>

// The style of the workspace's own controls: the application's style with the program's
// tooltip delay. Qt takes the delay from the style of the widget under the pointer, so a control
// with a tooltip (or a menu whose entries have one) is given this style.
class MkShellStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int kToolTipWakeUpDelay = 500; // ms

    MkShellStyle();

    // One instance for the whole program, owned by the application object.
    static MkShellStyle *instance();

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};
