/*
 * Covers a window with a child widget that swallows its input, and runs a non-modal dialog above
 * it until that dialog finishes. The barrier's life hangs on the dialog: finishing hides it,
 * restores the focus and schedules its deletion, and destroying the dialog schedules deletion too.
 * Lay the barrier before showing the dialog, because it raises itself and takes the focus, which
 * the dialog then claims by being raised and activated.
 */
#include "cloud/workspace/dialogs/mk_cloud_outside_click_barrier.h"

#include "ui/appearance/mk_dialog_fade_in.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <QCoroSignal>

namespace {

class CloudOutsideClickBarrier final : public QWidget
{
public:
    // The old focus widget is read in the initializer list, before setFocus() below would make the
    // barrier itself the answer.
    CloudOutsideClickBarrier(QWidget *window, QDialog *dialog)
        : QWidget(window), m_dialog(dialog), m_previousFocus(window->focusWidget())
    {
        setObjectName(QStringLiteral("dialogOutsideBarrier"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(window->rect());
        window->installEventFilter(this);
        QObject::connect(dialog, &QDialog::finished, this, [this] {
            // Hiding comes first: Qt moves the focus on when a focused widget hides, and the
            // explicit setFocus() afterwards must win.
            hide();
            if (m_previousFocus) {
                m_previousFocus->setFocus();
            }
            deleteLater();
        });
        QObject::connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
        raise();
        show();
        setFocus();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return false;
    }
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (m_dialog) {
                m_dialog->reject();
            }
            return true;
        // Accepting ShortcutOverride makes Qt deliver the key as a plain key press, so the
        // window's shortcuts don't fire.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }

private:
    QPointer<QDialog> m_dialog;
    // Where the keyboard was before the dialog, where it goes back.
    QPointer<QWidget> m_previousFocus;
};

} // namespace

QWidget *mkCloudOutsideClickBarrier(QWidget *window, QDialog *dialog)
{
    return new CloudOutsideClickBarrier(window, dialog);
}

QCoro::Task<bool> mkShowCloudDialogOverBarrier(QDialog *dialog, QWidget *context,
                                               std::chrono::milliseconds fadeIn)
{
    // The dialog may be deleted while the coroutine is suspended, so the result comes from this
    // guard, not from the raw pointer.
    QPointer<QDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::NonModal);
    mkShowDialogFadingIn(dialog, context, fadeIn, &QDialog::show);
    dialog->raise();
    dialog->activateWindow();
    co_await qCoro(dialog, &QDialog::finished);
    co_return !guard.isNull();
}
