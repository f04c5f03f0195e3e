#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/widget/mk_widget_test_host.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/answer_editor/mk_review_answer_document_backing.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_frame_pump.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/note_editor/mk_document_pane_editor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A review session over one note of a temporary workspace and the answer editor of its current
// card, shown in a real (offscreen) window whose frames the test pumps.
class ReviewAnswerEditorTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    static inline const QString kNote = QStringLiteral("notes/deck.md");
    // A heading before the card and a second card after it: the slice is the first card alone.
    static inline const QByteArray kDeck = "# Deck\n\n[One](mk:card:id=lqu5m2o0)\n\nFirst answer\n\n"
                                           "[Two](mk:card:id=lqu5m2o1)\n\nSecond answer\n";

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("notes"));
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString root() const { return m_root.path(); }
    QString notePath() const { return m_root.path() + u'/' + kNote; }
    void writeNote(const QByteArray &bytes) const
    {
        QFile file(notePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QString readNote() const
    {
        QFile file(notePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Starts a custom recall of the note, on its card `index`.
    void start(const QByteArray &note, int index = 0)
    {
        writeNote(note);
        parsedCards = CardParser::parseMarkdown(QString::fromUtf8(note), kNote);
        session.startWithCards(parsedCards, ReviewSessionMode::customRecall, root());
        for (int step = 0; step < index; ++step) {
            mkWaitFor(session.goToNextCard());
        }
    }

    ReviewCardBackEditor configuration(bool showsAnswer = true)
    {
        ReviewCardBackEditor configuration;
        // A note the session refuses (a duplicated id) still has its first card shown.
        configuration.card = session.currentCard().value_or(parsedCards.value(0));
        configuration.sourcePath = session.currentCardSourcePath().value_or(notePath());
        configuration.showsAnswer = showsAnswer;
        configuration.editable = showsAnswer;
        configuration.presented = true;
        configuration.onSaveSource = [this](SrsCardSourceEdit edit) {
            ++sessionSaves;
            return saveThroughSession(std::move(edit));
        };
        // As the card view hands it: the session's read of the note, while unchanged.
        configuration.sessionSource = [this](const QString &path) {
            return session.unchangedLocalSourceSnapshot(path);
        };
        configuration.onControlsChanged = [this] { ++controlsChanged; };
        configuration.keyEventNormalizer = &normalizer;
        configuration.reconciliationGeneration = session.reconciliationGeneration();
        configuration.pendingReconciliation = session.pendingReconciliation();
        configuration.cardExists = !session.isCurrentCardDeleted();
        return configuration;
    }

    // The session's save, held while `holdSaves` is set until `releaseSaves`.
    QCoro::Task<SrsCardSourceEditResult> saveThroughSession(SrsCardSourceEdit edit)
    {
        while (holdSaves) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        }
        co_return co_await session.saveCurrentCardSource(std::move(edit));
    }

    ReviewCardBackEditorWidget &open(ReviewCardBackEditor configuration, QSize size = {640, 400})
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new ReviewCardBackEditorWidget(std::move(configuration), window.get());
        layout->addWidget(editor);
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        mkActivateAndFocus(*window);
        settle();
        return *editor;
    }

    // Paints, frames and finished coroutines, several rounds.
    void settle(int rounds = 8) { mkPumpReviewFrames(scheduler, rounds); }
    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
    {
        return mkPumpReviewFramesUntil(scheduler, condition, milliseconds);
    }

    MkDocumentPaneController &pane() const { return *editor->pane(); }

    // With MK_SCREENSHOT_DIR set, keeps the window as a person would see it.
    void keepScreenshot(const QString &name) const
    {
        if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty() && window) {
            window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
        }
    }

    // The top block of the editor's document at `index`, realised.
    MkNode::Ptr block(int index) const
    {
        MkDocumentEditor &document = *pane().editor();
        MkNode::Ptr node = firstTopBlockNodeIn(*document.document().root());
        for (int step = 0; step < index && node; ++step) {
            node = nextTopBlockNode(*node);
        }
        if (node) {
            document.document().ensureNodeMaterialized(*node);
        }
        return node;
    }

    void typeAtBlockStart(int index, const QString &text)
    {
        MkNode::Ptr node = block(index);
        ASSERT_TRUE(node);
        pane().editor()->documentViewModel().moveCaretToPosition(
            DocumentPosition(node, TextNodePosition(0)));
        pane().executeCommand(InsertTextCommand(text));
    }

    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : editor;
        // The platform's keyboard state, as the normaliser reads it, holds the modifiers.
        heldModifiers = MkKeyEventModifiers::fromQt(modifiers);
        QTest::keyClick(target, key, modifiers);
        heldModifiers = {};
    }

    MkKeyEventModifiers heldModifiers;
    MkKeyEventNormalizer normalizer{[this] { return heldModifiers; }};
    ReviewSessionViewModel session;
    QList<SrsCard> parsedCards;
    std::unique_ptr<QWidget> window;
    ReviewCardBackEditorWidget *editor = nullptr;
    int controlsChanged = 0;
    int sessionSaves = 0;
    bool holdSaves = false;

private:
    QTemporaryDir m_root;
};
