#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;

// One entry of the synchronization interval dialog: -1 the provider's default, 0 manual, else a
// polling period in seconds.
struct MkCloudSyncIntervalChoice
{
    QString label;
    int value = -1;

    bool operator==(const MkCloudSyncIntervalChoice &) const = default;
};

// "Synchronization interval": an explanation, then one option per choice, the saved one ticked.
// Picking an option closes the dialog with its value.
class MkCloudSyncIntervalDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kCheckSlotWidth = 32;
    static constexpr int kCheckSize = 18;

    MkCloudSyncIntervalDialog(QList<MkCloudSyncIntervalChoice> choices, int saved, QWidget *parent);

    // None until an option was picked.
    const std::optional<int> &chosenValue() const { return m_chosen; }
    const QList<QAbstractButton *> &options() const { return m_options; }
    // The option that carries the check mark, or none.
    std::optional<int> tickedIndex() const { return m_ticked; }

private:
    std::optional<int> m_chosen;
    std::optional<int> m_ticked;
    QList<QAbstractButton *> m_options;
};
