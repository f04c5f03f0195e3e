#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class MkCircularProgressIndicator;
class MkDocumentPaneController;
class MkDocumentPaneEditor;
class MkElidedLabel;
class QLabel;
class QToolButton;

// The review page's second layer while the current card's note is open for editing: a title bar
// with a back button, the note's name (" *" while it has unsaved changes) and a save button, a
// warning strip while the file on disk is not the one the editor holds, and the note's editor.
// The workspace opens and closes the note; the view only calls back.
class ReviewSourceDocumentView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTitleBarHeight = 48;

    struct Inputs
    {
        MkDocumentPaneController *controller = nullptr;
        bool isSaving = false;
        std::function<QCoro::Task<bool>()> onSave;
        std::function<QCoro::Task<void>()> onBack;
    };

    explicit ReviewSourceDocumentView(QWidget *parent = nullptr);
    ~ReviewSourceDocumentView() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QToolButton *backButton() const { return m_back; }
    QToolButton *saveButton() const { return m_save; }
    MkCircularProgressIndicator *savingRing() const { return m_ring; }
    QString title() const;
    // Null while the file is in step with the editor.
    QWidget *warningStrip() const;
    QString warningText() const;
    MkDocumentPaneEditor *editor() const { return m_editor.get(); }

private:
    void refresh();

    Inputs m_inputs;
    QMetaObject::Connection m_listener;
    QMetaObject::Connection m_paneGone;
    QWidget *m_titleBar;
    QToolButton *m_back;
    MkElidedLabel *m_title;
    QToolButton *m_save;
    MkCircularProgressIndicator *m_ring;
    QWidget *m_warning;
    QLabel *m_warningIcon;
    QLabel *m_warningText;
    QWidget *m_editorHolder;
    std::unique_ptr<MkDocumentPaneEditor> m_editor;
    QPointer<MkDocumentPaneController> m_editorPane;
};
