#pragma once

#include "editor/mk_editor/view/mk_editor_view_host.h"

#include <QLineEdit>
#include <QPointer>

// The text field a node view asked for, laid over its rectangle of the viewport: borderless,
// dense, growing with its text. Enter reports a submit; losing the focus reports it once.
class MkOverlayLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    MkOverlayLineEdit(MkLineEditRequest request, QWidget *viewport);

    void updatePlacement();
    // Reports nothing more: its view let it go.
    void forgetRequest();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    MkLineEditRequest m_request;
    bool m_focusLostReported = false;
};

// Owns the field for the node view; dropping it deletes the field later, since it may go while
// the field's own signal runs.
class MkOverlayLineEditPlacement : public MkLineEditPlacement
{
public:
    explicit MkOverlayLineEditPlacement(MkOverlayLineEdit *field) : m_field(field) {}
    ~MkOverlayLineEditPlacement() override;

    QString text() const override;
    bool hasFocus() const override;
    void clearFocus() override;
    void updatePlacement() override;
    MkOverlayLineEdit *field() const { return m_field; }

private:
    QPointer<MkOverlayLineEdit> m_field;
};
