#pragma once

#include "editor/outline/mk_outline_rule.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

// One editable row of the rules dialog: the pattern as typed, the level and the syntax.
struct OutlineRuleDraft
{
    static OutlineRuleDraft fromRule(const MkOutlineRule &rule);

    QString pattern;
    int level = 1;
    MkOutlinePatternSyntax syntax = MkOutlinePatternSyntax::simple;
};

// Edits the heading rules of plain-text notes: orders, adds, removes and restores them, and
// accepts only a list that an outline compiles. The result is read with acceptedRules() once the
// dialog is accepted.
class OutlineRulesDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 620;
    static constexpr int kContentHeight = 420;
    static constexpr int kRowSpacing = 8;

    // Widgets of one shown row, for scripted use and the tests.
    struct RowWidgets
    {
        QComboBox *level = nullptr;
        QComboBox *syntax = nullptr;
        QLineEdit *pattern = nullptr;
        QLabel *help = nullptr;
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
        QToolButton *remove = nullptr;
    };

    // "# {*}", "## {*}", "### {*}", "chapter *", "chap. *" and numbered Chinese chapter lines.
    static QList<MkOutlineRule> defaultRules();

    explicit OutlineRulesDialog(const QList<MkOutlineRule> &rules, QWidget *parent = nullptr);
    ~OutlineRulesDialog() override;

    const std::optional<QString> &errorText() const { return m_error; }
    QLabel *errorLabel() const { return m_errorLabel; }
    qsizetype rowCount() const { return m_drafts.size(); }
    RowWidgets row(qsizetype index) const;
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *defaultButton() const { return m_defaultButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *applyButton() const { return m_applyButton; }
    // The rules as the rows hold them now (patterns as typed).
    QList<MkOutlineRule> draftRules() const;
    // What Apply accepted; empty before.
    const QList<MkOutlineRule> &acceptedRules() const { return m_accepted; }

    void addRule();
    void removeRule(qsizetype index);
    void moveRule(qsizetype index, int delta);
    void restoreDefaults();
    // Accepts the dialog when the rows make a valid list; otherwise shows the first problem.
    void apply();

private:
    void replaceDrafts(const QList<MkOutlineRule> &rules);
    void setError(std::optional<QString> error);
    // Lays the rows out again after a change of their number or order.
    void rebuildRows();
    QWidget *buildRow(qsizetype index);

    QList<OutlineRuleDraft> m_drafts;
    QList<QWidget *> m_rowWidgets;
    std::optional<QString> m_error;
    QList<MkOutlineRule> m_accepted;
    QLabel *m_errorLabel;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rows;
    QPushButton *m_addButton;
    QPushButton *m_defaultButton;
    QPushButton *m_cancelButton;
    QPushButton *m_applyButton;
};
