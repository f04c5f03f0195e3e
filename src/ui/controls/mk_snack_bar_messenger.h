#pragma once

#include "ui/appearance/mk_animation_style.h"
#include "ui/controls/mk_snack_bar.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class QWidget;

// The handle of one queued or shown snack bar. It stays valid until the bar has closed
// (closed() fired); hold it through a QPointer.
class MkSnackBarController final : public QObject {
    Q_OBJECT

public:
    MkSnackBarController(const MkSnackBar &snackBar, QObject *parent);

    const MkSnackBar &snackBar() const { return m_snackBar; }

Q_SIGNALS:
    void closed();

private:
    MkSnackBar m_snackBar;
};

// Queues the snack bars of one window and shows them one at a time at its bottom edge, each
// for its duration, with the animation style it was shown with.
class MkSnackBarMessenger final : public QObject {
    Q_OBJECT

public:
    explicit MkSnackBarMessenger(QWidget *window);
    ~MkSnackBarMessenger() override;

    // Shows the bar now when none is showing, else queues it behind the others. Without a
    // style the bar fades in and out over 250 ms.
    MkSnackBarController *showSnackBar(
        const MkSnackBar &snackBar, const std::optional<MkAnimationStyle> &style = std::nullopt);

    // Drops every queued bar; the one showing stays.
    void clearSnackBars();

    // Removes the bar showing now at once, without its exit animation; the next queued bar
    // follows.
    void removeCurrentSnackBar();

    // Starts the exit animation of the bar showing now.
    void hideCurrentSnackBar();

    MkSnackBarController *currentSnackBar() const;

    // The animation style of the bar showing now.
    std::optional<MkAnimationStyle> currentAnimationStyle() const;
    QList<MkSnackBarController *> queuedSnackBars() const;

    // The widget of the bar showing now, for layout and tests; null when none shows.
    QWidget *currentView() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<MkSnackBarController> controller;
        MkAnimationStyle style;
    };

    void showNext();
    void finishCurrent();
    void placeView();

    QPointer<QWidget> m_window;
    QList<Entry> m_queue;
    std::optional<Entry> m_current;
    QPointer<QWidget> m_view;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    QPointer<QPropertyAnimation> m_animation;
    QTimer *m_displayTimer;
    bool m_hiding = false;
};
