#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <memory>
#include <optional>

class MkCodeBlockNode;

// Commits a scratch board drawn inside a code block: the drawing is stored under the board's
// asset id, the change of its data URI undoes with the step, and the body takes the new text.
class UpdateScratchBoardCommand : public MkRecordedHistoryCommand
{
public:
    static inline const QString kValueChangePrefix = QStringLiteral("scratchAsset:");

    UpdateScratchBoardCommand(std::shared_ptr<MkCodeBlockNode> codeBlock, QString bodyText,
                              QString assetId, QString drawingJson)
        : m_codeBlock(std::move(codeBlock)), m_bodyText(std::move(bodyText)),
          m_assetId(std::move(assetId)), m_drawingJson(std::move(drawingJson))
    {
    }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkCodeBlockNode> m_codeBlock;
    QString m_bodyText;
    QString m_assetId;
    QString m_drawingJson;
};

// Sets a code block's language and writes its opening fence as three backticks and the language.
// The language is one line without backticks, which would otherwise end the fence line or the
// block when the note is read again; none when nothing is left.
class SetCodeLanguageCommand : public MkRecordedHistoryCommand
{
public:
    SetCodeLanguageCommand(std::shared_ptr<MkCodeBlockNode> codeBlock,
                           std::optional<QString> language)
        : m_codeBlock(std::move(codeBlock)), m_language(std::move(language))
    {
    }

    void execute(MkDocumentView &view) const override;

    static std::optional<QString> normalizedLanguage(const std::optional<QString> &language);

private:
    std::shared_ptr<MkCodeBlockNode> m_codeBlock;
    std::optional<QString> m_language;
};
