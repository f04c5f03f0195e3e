#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>

// The editor's benchmarks' host: an editor over a document shown in a 1000 x 800 editor view,
// with frames run one at a time on the real clock (so every time budget is the real one).
// Header-only: the support library links no widget code.
class MkBenchDocumentHost
{
public:
    static constexpr int kWidth = 1000;
    static constexpr int kHeight = 800;

    // The window is shown and exposed once, so that every later host paints into it at once.
    MkBenchDocumentHost() : m_installed(m_scheduler)
    {
        auto *layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_window.resize(kWidth, kHeight);
        m_window.show();
        QApplication::processEvents();
    }
    ~MkBenchDocumentHost() { close(); }

    // Constructs the editor and its host, shows it and lays it out once, without painting.
    // A given spell checker replaces the application's; spell checking is switched on before the
    // first layout when asked, as an editor pane does for its setting.
    void open(MkDocument &document, MkEditorServices &services, bool editable = false,
              std::optional<MkDocumentSpellChecker> spellChecker = std::nullopt,
              bool spellCheck = false)
    {
        close();
        MkDocumentEditorOptions options;
        options.spellChecker = std::move(spellChecker);
        m_editor = std::make_unique<MkDocumentEditor>(document, services, std::move(options));
        m_editor->setEditable(editable);
        if (spellCheck) {
            m_editor->setSpellCheckEnabled(true);
        }
        m_widget = mkBuildDocumentWidget(m_editor->documentView(), &m_window);
        m_window.layout()->addWidget(m_widget.get());
        m_widget->setGeometry(0, 0, kWidth, kHeight);
        m_widget->show();
        // What an event loop delivers before the window's first paint: the new widgets'
        // polish, their layouts' requests and the updates they asked for while hidden, which
        // that paint covers.
        for (const QEvent::Type type :
             {QEvent::PolishRequest, QEvent::LayoutRequest, QEvent::UpdateLater}) {
            QCoreApplication::sendPostedEvents(nullptr, type);
        }
        m_widget->surface().layoutIfNeeded();
    }

    // Paints the editor now, as a window's first paint does: the widget and all inside it, so
    // that the paint its showing asked for is not repeated later. The count of paint events
    // its viewport saw, which must be one.
    int paint()
    {
        PaintCounter counter;
        m_widget->surface().viewport()->installEventFilter(&counter);
        m_widget->repaint();
        m_widget->surface().viewport()->removeEventFilter(&counter);
        return counter.paints;
    }

    // One whole frame: frame callbacks, layout, paint and post-frame callbacks; milliseconds.
    double frame()
    {
        QElapsedTimer timer;
        timer.start();
        m_scheduler.pumpFrame();
        return timer.nsecsElapsed() / 1e6;
    }

    // Whether the editor has asked for a frame or has frame work queued.
    bool isFrameRequested() const { return m_scheduler.isFrameRequested(); }

    // Makes this host's scheduler the one that the editor's views ask for frames, for a
    // benchmark that keeps two hosts open and works in them by turns; the last host constructed
    // is the current one until then.
    void makeCurrent() { MkFrameScheduler::install(&m_scheduler); }

    // The phases of the last frame().
    const MkFramePhaseTimes &lastFrameTimes() const { return m_scheduler.lastFrameTimes(); }

    void close()
    {
        m_widget.reset();
        if (m_editor) {
            m_editor->dispose();
        }
        m_editor.reset();
    }

    MkDocumentEditor &editor() const { return *m_editor; }
    MkDocumentView &view() const { return m_editor->documentView(); }
    MkDocumentWidget &widget() const { return *m_widget; }
    bool isOpen() const { return m_editor != nullptr; }

private:
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++paints;
            }
            return false;
        }
    };

    QWidget m_window;
    MkManualFrameScheduler m_scheduler;
    MkScopedFrameScheduler m_installed;
    std::unique_ptr<MkDocumentEditor> m_editor;
    std::unique_ptr<MkDocumentWidget> m_widget;
};

struct MkBenchPercentiles
{
    double p50 = 0;
    double p99 = 0;
    double longest = 0;
};

inline MkBenchPercentiles mkBenchPercentilesOf(QList<double> values)
{
    if (values.isEmpty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const auto at = [&](double fraction) {
        return values.at(static_cast<qsizetype>(fraction * double(values.size() - 1)));
    };
    return {at(0.5), at(0.99), values.last()};
}
