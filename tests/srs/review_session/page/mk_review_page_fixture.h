/*
 * Sets up the review page in a window over a session and a note in a temporary folder, and gives
 * tests the means to act on it and look inside. startReview joins the parts: it frees the page
 * from the old session, builds a new one, writes the note, starts its cards and hands the page
 * fresh inputs. Frames are pumped by settle and waitUntil, so a test calls one of them between an
 * action and its check. Callbacks from the page end up in counters, and title-overlay requests in
 * the window's list.
 */
#pragma once

#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/widget/mk_widget_test_host.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_frame_pump.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_deferred_review_answer_slot.h"
#include "srs/review_session/page/mk_review_card_view.h"
#include "srs/review_session/page/mk_review_question_box.h"
#include "srs/review_session/page/mk_review_rating_zone.h"
#include "srs/review_session/page/mk_review_session_widget.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Types at the start of the last block of the answer editor's slice (its answer's paragraph):
// the editor holds the whole note, but only the slice takes edits.
inline void mkTypeAtAnswerStart(ReviewCardBackEditorWidget &editor, const QString &text)
{
    MkDocumentEditor &document = *editor.pane()->editor();
    QList<MkNode::Ptr> blocks;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.document().root()); block;
         block = nextTopBlockNode(*block)) {
        // Prepending turns the order round, so the loop below tries the last block of the note
        // first.
        blocks.prepend(block);
    }
    // The editor must be clean on entry, as isDirty() is what tells that a block took the text.
    // With France's card open in kCapitals, Lima, Peru's card, Tokyo and Japan's card refuse it,
    // and Paris, the fifth try, takes it.
    for (const MkNode::Ptr &block : blocks) {
        // Done before the caret is placed, so that the block's node is there to hold a position.
        document.document().ensureNodeMaterialized(*block);
        document.documentViewModel().moveCaretToPosition(DocumentPosition(block, TextNodePosition(0)));
        editor.pane()->executeCommand(InsertTextCommand(text));
        if (editor.isDirty()) {
            return;
        }
    }
    ADD_FAILURE() << "no block of the answer took the text";
}

// Stands for the compact shell above the review page: it takes every title-overlay request and
// remembers it.
class MkTitleOverlayRecorder final : public QWidget
{
public:
    QList<MobileTitleOverlayIntent> intents;

protected:
    bool event(QEvent *event) override
    {
        // The type check is what makes the cast below valid.
        if (event->type() == MobileTitleOverlayRevealNotification::eventType()) {
            intents.append(static_cast<MobileTitleOverlayRevealNotification *>(event)->intent());
            // Accepted and reported as handled, so the request ends here; other events go on to
            // QWidget, which needs them to show and lay out the page.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    }
};

// The review page over a real scheduled review of capitals.md, a note of three new cards in a
// temporary workspace, with the real answer editor, shown in an offscreen window whose frames
// the test pumps.
class MkReviewPageTest : public testing::Test, protected MkWidgetTestHost
{
public:
    static inline const QString kNote = QStringLiteral("capitals.md");
    // The links carry no ids, so an id in the file later shows that a card was written.
    static inline const QByteArray kCapitals =
        "# Capitals\n\n[Capital of France?](mk:card)\n\nParis\n\n"
        "[Capital of Japan?](mk:card)\n\nTokyo\n\n[Capital of Peru?](mk:card)\n\nLima\n";

    MkReviewPageTest()
    {
        // The page is created below as a child of this window, so the theme and texts are put in
        // place first.
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ReviewSessionWidget(&window);
        layout->addWidget(page);
    }

    ~MkReviewPageTest() override
    {
        window.hide();
        settle();
        // Objects given to deleteLater() are otherwise deleted by an event loop, and none runs
        // here. They go now, while the session, clock and inputs they may use still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString notePath() const { return folder.filePath(kNote); }
    void writeNote(const QByteArray &bytes) const
    {
        QFile file(notePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // An unreadable note gives empty bytes, in which no text is found.
    QByteArray readNote() const
    {
        QFile file(notePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Hands out bare pointers to members of the fixture, so it is called once the session exists
    // and again for each new session.
    ReviewPageInputs inputs()
    {
        ReviewPageInputs in;
        in.reviewSession = session.get();
        in.onExit = [this]() -> QCoro::Task<void> {
            ++exits;
            co_return;
        };
        in.onOpenSource = [this]() -> QCoro::Task<void> {
            ++sourceOpens;
            co_return;
        };
        in.answerEditorKey = &answerEditorKey;
        in.onEditorChanged = [this] { ++editorChanges; };
        in.keyEventNormalizer = &normalizer;
        in.clock = &reviewClock;
        return in;
    }

    // A fresh scheduled review of the note; the first card's front shows.
    void startReview(const QByteArray &note = kCapitals, QSize size = {1000, 700})
    {
        // The page must let go of the old session before the next line destroys it.
        page->setInputs({});
        session = std::make_unique<ReviewSessionViewModel>(reviewClock);
        writeNote(note);
        session->startWithCards(CardParser::parseMarkdown(QString::fromUtf8(note), kNote),
                                ReviewSessionMode::scheduled, folder.path());
        page->setInputs(inputs());
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
        // Ends this function alone, which is why tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(cardView(), nullptr);
    }

    // Pumps a fixed number of rounds, for checks that something did not happen; waitUntil pumps
    // until its condition holds and gives false when time runs out.
    void settle(int rounds = 8) { mkPumpReviewFrames(scheduler, rounds); }
    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
    {
        return mkPumpReviewFramesUntil(scheduler, condition, milliseconds);
    }

    ReviewCardView *cardView() const { return page->cardView(); }
    ReviewQuestionBox *box() const { return cardView() ? cardView()->questionBox() : nullptr; }
    ReviewRatingZone *zone(SrsRating rating) const
    {
        // The codes start at 1 and the zones at 0: again has code 1 and index 0, easy has code 4
        // and index 3.
        return box()->zones().at(static_cast<std::size_t>(srsRatingCode(rating) - 1));
    }
    QToolButton *button(const QString &name) const
    {
        // Null when no button has the name.
        return cardView()->findChild<QToolButton *>(name);
    }
    ReviewCardBackEditorWidget *answerEditor() const
    {
        return cardView()->answerSlot()->editor();
    }
    QString currentFront() const
    {
        const std::optional<SrsCard> card = session->currentCard();
        // Empty once the session has no current card.
        return card ? card->front() : QString();
    }

    // Reveals the current card with a click on the question and waits for its answer.
    void revealAnswer()
    {
        // The front must be showing, since on the back a click on the box is no reveal.
        QTest::mouseClick(box(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return cardView() && cardView()->isAnswerReady(); }));
        settle();
    }

    // A drag from the centre of `widget` by `offset`, in a few moves.
    static void drag(QWidget *widget, QPoint offset)
    {
        const QPoint start = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step) {
            // Sends a quarter of the way more each time: an offset of 40 px gives moves at 10, 20,
            // 30 and 40, so the last one is already at the full distance before the release.
            QTest::mouseMove(widget, start + offset * step / 4);
        }
        QTest::mouseRelease(widget, Qt::LeftButton, {}, start + offset);
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // window, with the page in it, goes before the key, session, normalizer and clock that the
    // page points to, and the folder goes last.
    QTemporaryDir folder;
    MkManualClock reviewClock{*MkDateTime::parseIso8601(QStringLiteral("2027-01-10T09:00:00.000Z"))};
    MkKeyEventNormalizer normalizer;
    std::unique_ptr<ReviewSessionViewModel> session;
    ReviewCardBackEditorWidget::Key answerEditorKey;
    MkTitleOverlayRecorder window;
    // Owned by the window through its parent.
    ReviewSessionWidget *page = nullptr;
    int exits = 0;
    int sourceOpens = 0;
    int editorChanges = 0;
};
