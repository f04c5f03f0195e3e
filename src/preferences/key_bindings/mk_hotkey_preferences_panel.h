#pragma once

#include "key_commands/mk_key_command_registry.h"
#include "platform/global_hot_keys/mk_hot_key.h"
#include "preferences/key_bindings/mk_hot_key_recorder.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppLocalizations;
class MkElidedLabel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// One key command's row: its label, the field of its binding text with the row's error under
// it, and reset. Enter submits the field; leaving it does not.
class KeyBindingRow final : public QWidget
{
    Q_OBJECT

public:
    KeyBindingRow(const MkKeyCommandDefinition &definition, const QString &bindingText,
                  std::function<void(const QString &text)> submit, std::function<void()> reset,
                  QWidget *parent = nullptr);

    void update(bool overridden, const std::optional<QString> &error);

    // The translated label of a command's row.
    static QString keyCommandLabel(const AppLocalizations &texts, MkKeyCommandId id);

    const MkKeyCommandDefinition &definition() const { return m_definition; }
    MkElidedLabel *label() const { return m_label; }
    QLineEdit *field() const { return m_field; }
    QLabel *errorLabel() const { return m_error; }
    QToolButton *resetButton() const { return m_reset; }

private:
    MkKeyCommandDefinition m_definition;
    std::function<void(const QString &)> m_submit;
    std::function<void()> m_resetAction;
    MkElidedLabel *m_label = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    QToolButton *m_reset = nullptr;
};

// The keyboard category: the summon hot key with its recorder and Clear, then one row per key
// command under the headings of their groups. It shows what the dialog hands it and reports
// every change to the dialog.
class HotkeyPreferencesPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Operations
    {
        std::function<void(std::optional<MkHotKey>)> setSummonHotKey;
        std::function<void(const MkKeyCommandDefinition &, const QString &text)> submitKeyBinding;
        // Removes the command's override.
        std::function<void(const MkKeyCommandDefinition &)> resetKeyBinding;
    };

    HotkeyPreferencesPanel(Operations operations,
                           const std::function<QString(const MkKeyCommandDefinition &)> &bindingText,
                           QWidget *parent = nullptr);

    void update(const std::optional<MkHotKey> &summonHotKey, const MkKeyBindingOverrides &overrides,
                const QMap<MkKeyCommandId, QString> &errors);

    KeyBindingRow *row(MkKeyCommandId id) const { return m_rows.value(id); }
    MkHotKeyRecorder *recorder() const { return m_recorder; }
    QToolButton *clearButton() const { return m_clear; }
    // The texts of the headings, in order.
    QStringList headings() const;

private:
    void makeRecorder(const std::optional<MkHotKey> &hotKey);

    Operations m_operations;
    QLabel *m_appHeading = nullptr;
    MkElidedLabel *m_summonLabel = nullptr;
    QFrame *m_recorderBox = nullptr;
    QHBoxLayout *m_recorderLayout = nullptr;
    QPointer<MkHotKeyRecorder> m_recorder;
    std::optional<MkHotKey> m_recorderHotKey;
    QToolButton *m_clear = nullptr;
    QLabel *m_summonDescription = nullptr;
    QList<QLabel *> m_groupHeadings;
    QMap<MkKeyCommandId, KeyBindingRow *> m_rows;
};
