/*
 * Checks which key presses the editor's focus key handler keeps and which travel on to the
 * surrounding widget. KeyTarget gives each event to the handler first; a handled one ends there,
 * while an ignored key press takes Qt's usual way up to RecordingParent. The fixture's resolver
 * offers bold alone and the window has a rival Ctrl+B action, so the two counters and the recorded
 * keys show who got the key.
 */
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/event/mk_editor_focus_key_handler.h"
#include "editor/mk_editor/view/event/mk_repeat_input_controller.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "platform/clipboard/mk_fake_clipboard.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records the key presses that reach it; a workspace would handle them.
class RecordingParent : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // A click with a modifier also sends a press of the modifier key itself, which would
        // otherwise be recorded ahead of the key under test.
        if (!QList<int>{Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt}.contains(event->key())) {
            keys.append(event->key());
        }
        event->accept();
    }
};

// Stands in for the editing surface: its events go through the focus key handler first.
class KeyTarget : public QWidget
{
public:
    explicit KeyTarget(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    MkEditorFocusKeyHandler *handler = nullptr;

protected:
    bool event(QEvent *event) override
    {
        // Hooking in at event() rather than keyPressEvent() lets the handler see the
        // ShortcutOverride event too, with which Qt asks the focus widget whether it wants a key
        // before a shortcut runs.
        if (handler != nullptr && handler->handleEvent(*event)) {
            return true;
        }
        return QWidget::event(event);
    }
};

class BoldOnlyHandle : public MkDocActionHandle
{
public:
    explicit BoldOnlyHandle(int &invocations) : m_invocations(invocations) {}
    bool isEnabled() const override { return true; }
    bool invoke() override
    {
        ++m_invocations;
        return true;
    }

private:
    // The resolver makes a new handle for each request, so the count lives in the fixture and is
    // only referenced here.
    int &m_invocations;
};

class EditorKeyPropagationTest : public testing::Test
{
protected:
    EditorKeyPropagationTest()
    {
        services.keyEventNormalizer = &normalizer;
        services.clipboard = &clipboard;
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        editor->documentView().realizeScopedContentNow();
        // A document type that offers bold and nothing else.
        editor->setDocActionResolver(
            [this](MkDocActionId id,
                   const std::optional<DocumentPosition> &) -> std::shared_ptr<MkDocActionHandle> {
                if (id != MkDocActionId::bold) {
                    // With no handle for any other action, Ctrl+0 and Ctrl+7 find nothing to run
                    // and are left for the parent.
                    return nullptr;
                }
                return std::make_shared<BoldOnlyHandle>(boldInvocations);
            });
        MkEditorFocusKeyCallbacks callbacks;
        callbacks.currentView = [this]() { return &editor->documentView(); };
        handler = std::make_unique<MkEditorFocusKeyHandler>(std::move(callbacks), repeat);
        target->handler = handler.get();
        workspaceBold->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
        workspaceBold->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(workspaceBold, &QAction::triggered, [this]() { ++workspaceBoldRuns; });
        parent.addAction(workspaceBold);
        parent.resize(200, 100);
        parent.show();
        parent.activateWindow();
        target->setFocus();
    }

    // Modifiers come from the keys the normaliser sees, as on a real keyboard.
    MkKeyEventNormalizer normalizer{[]() { return MkKeyEventModifiers{}; }};
    MkFakeClipboard clipboard;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document = 
        MkDocument::fromMarkdown(QStringLiteral("ab"), std::nullopt, MkDocument::defaultClock());
    std::unique_ptr<MkDocumentEditor> editor;
    MkRepeatInputController repeat{{}, {}, {}, {}};
    std::unique_ptr<MkEditorFocusKeyHandler> handler;
    // Declared after the handler, so the parent and the target it owns are destroyed first and the
    // target never outlives the handler it points to.
    RecordingParent parent;
    KeyTarget *target = new KeyTarget(&parent);
    QAction *workspaceBold = new QAction(&parent);
    int boldInvocations = 0;
    int workspaceBoldRuns = 0;
};

} // namespace

TEST_F(EditorKeyPropagationTest, AnIgnoredKeyReachesTheParentWidget)
{
    QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_7, Qt::ControlModifier);
    EXPECT_EQ(parent.keys, (QList<int>{Qt::Key_0, Qt::Key_7}));
    EXPECT_EQ(boldInvocations, 0);
}

TEST_F(EditorKeyPropagationTest, AHandledKeyStopsAtTheEditorBeforeAnyWindowShortcut)
{
    // A window shortcut fires only in the active window, so without this wait a count of 0 for the
    // workspace action would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier);
    // Exactly one: the shortcut query and the key press of a single click must not both run the
    // action.
    EXPECT_EQ(boldInvocations, 1);
    EXPECT_EQ(workspaceBoldRuns, 0);
    EXPECT_TRUE(parent.keys.isEmpty());
}
