#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/mk_search_match.h"

#include <QList>
#include <QString>

// Replaces every given match in one step, so that one undo brings them all back. The caller
// materialises the matches' blocks first; a match that does not resolve to a text node is a
// broken tree and fails with a state error.
class ReplaceAllSearchMatchesCommand : public MkRecordedHistoryCommand
{
public:
    ReplaceAllSearchMatchesCommand(QList<MkSearchMatch> matches, QString replacement);

    const QList<MkSearchMatch> &matches() const { return m_matches; }
    const QString &replacement() const { return m_replacement; }

    void execute(MkDocumentView &view) const override;

private:
    QList<MkSearchMatch> m_matches;
    QString m_replacement;
};
