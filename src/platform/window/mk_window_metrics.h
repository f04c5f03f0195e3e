#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QWindow>


// What the compact layout reads of its window: the size, how much of the window's bottom the
// on-screen keyboard covers, and the system's own bottom padding (a gesture bar, a notch).
// changed() fires after any of the three has changed.
class MkWindowMetrics : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QSizeF size() const = 0;
    // The height of the window's bottom that the on-screen keyboard covers; 0 without one.
    virtual double keyboardInset() const = 0;
    virtual double viewBottomInset() const = 0;

Q_SIGNALS:
    void changed();
};

// The metrics of a real window. The keyboard inset comes from the input method's keyboard
// rectangle; on a desktop without an on-screen keyboard it stays 0. Qt reports no safe-area
// padding here, so the view inset is 0.
class MkQtWindowMetrics final : public MkWindowMetrics
{
    Q_OBJECT

public:
    explicit MkQtWindowMetrics(QWindow *window = nullptr, QObject *parent = nullptr);

    // Follows another window (a widget's window exists only once it is shown); signals changed().
    void setWindow(QWindow *window);

    QSizeF size() const override;
    double keyboardInset() const override;
    double viewBottomInset() const override { return 0; }

    QWindow *window() const { return m_window; }

private:
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_widthConnection;
    QMetaObject::Connection m_heightConnection;
};

// Metrics set by hand; each setter signals changed() when the value differs.
class MkFakeWindowMetrics final : public MkWindowMetrics
{
    Q_OBJECT

public:
    explicit MkFakeWindowMetrics(QSizeF size = {400, 800}, QObject *parent = nullptr)
        : MkWindowMetrics(parent), m_size(size)
    {
    }

    QSizeF size() const override { return m_size; }
    double keyboardInset() const override { return m_keyboardInset; }
    double viewBottomInset() const override { return m_viewBottomInset; }

    void setSize(QSizeF size);
    void setKeyboardInset(double inset);
    void setViewBottomInset(double inset);
    // Size and inset in one change, as a rotation reports them.
    void setMetrics(QSizeF size, double keyboardInset);

private:
    QSizeF m_size;
    double m_keyboardInset = 0;
    double m_viewBottomInset = 0;
};
