#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "platform/audio_recording/mk_audio_recorder.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkDocumentPaneController;
class MkPluginRegistrationController;
class QLabel;
class QPushButton;
class QTimer;

// Where the bar may go in its overlay: the overlay's size and the room kept free at its edges
// (safe areas, the on-screen keyboard; all zero on a desktop).
struct AudioRecorderBarFrame
{
    QSizeF overlay;
    double topPadding = 0;
    double bottomPadding = 0;
    double keyboardInset = 0;
};

// The bar's rectangle for a bar of `barSize`: next to the anchor (below it when it fits, else
// above it, else as low as it fits), or without an anchor centred with its bottom 24 above the
// overlay's bottom. At most 340 wide and 16 narrower than the overlay.
QRectF mkAudioRecorderBarGeometry(const AudioRecorderBarFrame &frame, const QSizeF &barSize,
                                  const std::optional<QRectF> &anchor);

// "m:ss", minutes unlimited: 5 s is "0:05", 75 min 2 s is "75:02".
QString mkFormatRecordingDuration(std::chrono::seconds elapsed);

// What the bar records with. Without manual ticks a one-second timer counts the time; with them
// the owner calls tick() (tests).
struct AudioRecorderBarServices
{
    MkAudioRecorderFactory recorders;
    MkPluginRegistrationController *registration = nullptr;
    bool manualTicks = false;
};

// The small recorder shown next to the caret of a note: it starts recording at once, counts the
// time and offers Cancel and Stop (or, after a failure, the error and Dismiss). It closes once:
// with the recording's file on Stop, with none on Cancel and Dismiss, and then deletes itself.
// A child widget placed over its window; it follows the caret on every change of the pane and
// scroll of its editor.
class AudioRecorderBar final : public QWidget
{
    Q_OBJECT

public:
    using CloseCallback = std::function<void(std::optional<QString> path)>;

    AudioRecorderBar(QWidget *window, MkDocumentPaneController &controller,
                     std::optional<DocumentPosition> position, AudioRecorderBarServices services,
                     CloseCallback onClose);
    ~AudioRecorderBar() override;

    bool isStarting() const { return m_starting; }
    bool isClosed() const { return m_closed; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    const std::optional<QString> &filePath() const { return m_filePath; }
    std::chrono::seconds elapsed() const { return m_elapsed; }
    QString statusText() const;
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QPushButton *dismissButton() const { return m_dismissButton; }

    // One second more; the timer's slot.
    void tick();
    QCoro::Task<void> stopAndAccept();
    QCoro::Task<void> cancel();
    // Closes with `path`; only the first call counts.
    void closeWith(std::optional<QString> path);
    // Places the bar for the current caret (or the last anchor found).
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> start();
    void fail(const QString &message);
    void refresh();
    void disposeRecorder();

    QPointer<MkDocumentPaneController> m_controller;
    std::optional<DocumentPosition> m_position;
    AudioRecorderBarServices m_services;
    CloseCallback m_onClose;
    std::unique_ptr<MkAudioRecorder> m_recorder;
    QTimer *m_timer = nullptr;
    std::chrono::seconds m_elapsed{0};
    std::optional<QString> m_filePath;
    bool m_starting = true;
    bool m_closed = false;
    std::optional<QString> m_errorText;
    std::optional<QRectF> m_lastAnchorRect;

    QWidget *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_dismissButton = nullptr;
};

// Shows the bar over `window` for the pane and gives the finished recording's file, or none when
// the user cancelled or dismissed an error.
QCoro::Task<std::optional<QString>>
showAudioRecorderOverlay(QWidget *window, MkDocumentPaneController &controller,
                         std::optional<DocumentPosition> position,
                         AudioRecorderBarServices services);
