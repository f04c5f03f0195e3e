#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The patterns kept out of the workspace index: the field that adds one (Enter or "Add"), and
// the list of patterns, each with its delete button, or a line saying there is none.
class WorkspacePathPatternsPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaximumWidth = 520;
    static constexpr int kRowHeight = 40;

    WorkspacePathPatternsPreferencesSection(QLineEdit *patternField, std::function<void()> add,
                                            std::function<void(const QString &pattern)> remove,
                                            QWidget *parent = nullptr);

    void update(const QStringList &patterns);

    QPushButton *addButton() const { return m_add; }
    QLabel *emptyLabel() const { return m_empty; }
    // The rows' patterns and delete buttons, in order.
    const QStringList &patterns() const { return m_patterns; }
    QList<QPushButton *> deleteButtons() const;

private:
    std::function<void()> m_addPattern;
    std::function<void(const QString &)> m_remove;
    QLineEdit *m_field = nullptr;
    QLabel *m_fieldLabel = nullptr;
    QLabel *m_help = nullptr;
    QLabel *m_empty = nullptr;
    QFrame *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_add = nullptr;
    QStringList m_patterns;
    bool m_built = false;
};
