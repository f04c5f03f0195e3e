#pragma once

#include "editor/note_editor/backing/mk_open_file_state.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The warning strip of an editor pane while its open file is out of step with the disk: the
// file changed (with or without unsaved edits), was deleted or moved, or its provider cannot be
// reached. Hidden while the pane's monitor is synchronized; follows the pane's notifications.
class ExternalFileBanner final : public QWidget
{
    Q_OBJECT

public:
    // Asks whether unsaved edits may be dropped for a reload; true to go ahead.
    using DiscardConfirmation = std::function<QCoro::Task<bool>(QWidget *parent)>;

    static constexpr int kIconSize = 20;

    explicit ExternalFileBanner(QWidget *parent = nullptr);

    void setPane(MkDocumentPaneController *pane);
    MkDocumentPaneController *pane() const { return m_pane; }
    // Without one (or an empty one), the dialog asks.
    void setDiscardConfirmation(DiscardConfirmation confirmation);

    // The text shown for a monitor state; none for `synchronized`.
    static std::optional<QString> textFor(MkOpenFileState state, bool dirty);
    static bool offersReload(MkOpenFileState state);

    QLabel *textLabel() const { return m_text; }
    QLabel *iconLabel() const { return m_icon; }
    QPushButton *reloadButton() const { return m_reloadButton; }
    // The glyph of the icon shown.
    const QString &iconName() const { return m_iconName; }

    // Reloads the pane from disk, asking first when it has unsaved edits. The banner goes once
    // the monitor is synchronized; a file still missing or unreadable keeps it.
    QCoro::Task<void> reloadFromDisk();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<MkDocumentPaneController> m_pane;
    QMetaObject::Connection m_paneConnection;
    DiscardConfirmation m_confirmDiscard;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_reloadButton;
    QString m_iconName;
    bool m_reloading = false;
};
