#include "preferences/mk_preferences_dialog.h"

#include "config/mk_app_config.h"
#include "foundation/mk_text.h"
#include "key_commands/mk_key_command_id.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "srs/scheduling/mk_review_model_registry.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kNavigationWidth = 160;

QString categoryTitle(const AppLocalizations &texts, PreferencesCategory category)
{
    switch (category) {
    case PreferencesCategory::general:
        return texts.preferencesCategoryGeneral();
    case PreferencesCategory::editor:
        return texts.preferencesCategoryEditor();
    case PreferencesCategory::workspace:
        return texts.preferencesCategoryWorkspace();
    case PreferencesCategory::recall:
        return texts.panelRecall();
    case PreferencesCategory::database:
        return texts.preferencesCategoryDatabase();
    case PreferencesCategory::keyboard:
        return texts.preferencesCategoryKeyboard();
    case PreferencesCategory::diagnostics:
        return texts.preferencesCategoryDiagnostics();
    }
    return {};
}

QString panelTitle(const AppLocalizations &texts, MkWorkspacePanel panel)
{
    switch (panel) {
    case MkWorkspacePanel::outline:
        return texts.panelOutline();
    case MkWorkspacePanel::recall:
        return texts.panelRecall();
    case MkWorkspacePanel::todo:
        return texts.panelTodo();
    case MkWorkspacePanel::folder:
        return texts.panelFolder();
    case MkWorkspacePanel::files:
        return texts.panelFiles();
    case MkWorkspacePanel::fulltext:
        return texts.panelFulltext();
    }
    return {};
}

QString languageTitle(const AppLocalizations &texts, MkUiLanguage language)
{
    switch (language) {
    case MkUiLanguage::system:
        return texts.preferencesLanguageSystem();
    case MkUiLanguage::english:
        return texts.preferencesLanguageEnglish();
    case MkUiLanguage::chinese:
        return texts.preferencesLanguageChinese();
    case MkUiLanguage::traditionalChinese:
        return texts.preferencesLanguageTraditionalChinese();
    case MkUiLanguage::japanese:
        return texts.preferencesLanguageJapanese();
    case MkUiLanguage::korean:
        return texts.preferencesLanguageKorean();
    case MkUiLanguage::spanish:
        return texts.preferencesLanguageSpanish();
    case MkUiLanguage::french:
        return texts.preferencesLanguageFrench();
    case MkUiLanguage::german:
        return texts.preferencesLanguageGerman();
    case MkUiLanguage::brazilianPortuguese:
        return texts.preferencesLanguageBrazilianPortuguese();
    }
    return {};
}

QCheckBox *addCheckBox(QFormLayout *form, const QString &label, bool checked)
{
    auto *box = new QCheckBox(label);
    box->setChecked(checked);
    form->addRow(box);
    return box;
}

QLabel *plainLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The form every category panel holds, in a vertically scrolling area.
QFormLayout *formOf(QWidget *panel)
{
    return static_cast<QFormLayout *>(panel->layout());
}

template <typename Enum>
QComboBox *addComboBox(QFormLayout *form, const QString &label,
                       const QList<std::pair<Enum, QString>> &choices, Enum current)
{
    auto *combo = new QComboBox;
    for (const auto &[value, title] : choices) {
        combo->addItem(title, static_cast<int>(value));
        if (value == current) {
            combo->setCurrentIndex(combo->count() - 1);
        }
    }
    form->addRow(plainLabel(label), combo);
    return combo;
}

QStringList excludePatternsOf(const QList<WorkspaceIndexExcludeRule> &rules)
{
    QStringList patterns;
    for (const WorkspaceIndexExcludeRule &rule : rules) {
        patterns.append(rule.pattern());
    }
    return patterns;
}

QString bindingText(const MkKeyCommandDefinition &definition,
                    const MkKeyBindingOverrides &overrides)
{
    QStringList texts;
    for (const MkKeySequence &sequence : MkKeyCommandRegistry::bindingsFor(definition, overrides)) {
        texts.append(sequence.serialize());
    }
    return texts.join(QStringLiteral(", "));
}

} // namespace

QString toString(PreferencesCategory category)
{
    static const std::array<const char *, 7> names{"general",  "editor",   "workspace",  "recall",
                                                   "database", "keyboard", "diagnostics"};
    return QStringLiteral("PreferencesCategory.")
           + QLatin1String(names.at(static_cast<std::size_t>(category)));
}

// The title row: the title is the drag zone that moves the floating window.
class PreferencesDialog::TitleBar final : public QWidget
{
public:
    explicit TitleBar(PreferencesDialog &dialog) : QWidget(&dialog), m_dialog(dialog) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_dialog.m_inputs.titleDrag) {
            m_dragGlobal = event->globalPosition();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragGlobal || !(event->buttons() & Qt::LeftButton) || !m_dialog.m_inputs.titleDrag) {
            m_dragGlobal.reset();
            QWidget::mouseMoveEvent(event);
            return;
        }
        const QPointF delta = event->globalPosition() - *m_dragGlobal;
        m_dragGlobal = event->globalPosition();
        if (!delta.isNull()) {
            // Copied: moving the window rebuilds the dialog's inputs.
            const std::function<void(const QPointF &)> drag = m_dialog.m_inputs.titleDrag;
            drag(delta);
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_dragGlobal.reset();
        QWidget::mouseReleaseEvent(event);
    }

private:
    PreferencesDialog &m_dialog;
    std::optional<QPointF> m_dragGlobal;
};

PreferencesDialog::PreferencesDialog(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_current(m_inputs.settings)
{
    m_category = m_inputs.initialCategory.value_or(PreferencesCategory::general);
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);

    m_titleBar = new TitleBar(*this);
    auto *titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(16, 4, 4, 4);
    m_title = plainLabel(texts.preferencesTitle());
    m_title->setWordWrap(false);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    titleRow->addWidget(m_title, 1);
    m_closeButton = new QPushButton(texts.actionClose());
    m_closeButton->setToolTip(texts.actionClose());
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (const std::function<void()> close = m_inputs.close) {
            close();
        }
    });
    titleRow->addWidget(m_closeButton);
    m_titleBar->setCursor(m_inputs.titleDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);

    m_categoryList = new QListWidget(this);
    m_categoryList->setFixedWidth(kNavigationWidth);
    m_categoryList->setFrameShape(QFrame::NoFrame);
    for (PreferencesCategory category : kPreferencesCategories) {
        m_categoryList->addItem(categoryTitle(texts, category));
    }
    m_panels = new QStackedWidget(this);
    for (PreferencesCategory category : kPreferencesCategories) {
        auto *area = new QScrollArea(m_panels);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto *panel = new QWidget(area);
        auto *form = new QFormLayout(panel);
        form->setContentsMargins(16, 12, 16, 12);
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        area->setWidget(panel);
        m_panels->addWidget(area);
        m_categoryPanels.at(static_cast<std::size_t>(category)) = area;
    }
    buildGeneral(panelOf(PreferencesCategory::general)->widget());
    buildEditor(panelOf(PreferencesCategory::editor)->widget());
    buildWorkspace(panelOf(PreferencesCategory::workspace)->widget());
    buildRecall(panelOf(PreferencesCategory::recall)->widget());
    buildDatabase(panelOf(PreferencesCategory::database)->widget());
    buildKeyboard(panelOf(PreferencesCategory::keyboard)->widget());
    buildDiagnostics(panelOf(PreferencesCategory::diagnostics)->widget());

    connect(m_categoryList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(kPreferencesCategories.size())) {
            setCategory(kPreferencesCategories.at(std::size_t(row)));
        }
    });
    setCategory(m_category);

    auto *content = new QHBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_categoryList);
    auto *verticalDivider = new QFrame(this);
    verticalDivider->setFrameShape(QFrame::VLine);
    content->addWidget(verticalDivider);
    content->addWidget(m_panels, 1);

    auto *layout = new QVBoxLayout(this);
    // Inside the outline.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(divider);
    layout->addLayout(content, 1);

    refreshInputDependentControls();
    loadLegacyImportStatus();
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::setInputs(Inputs inputs)
{
    // The snapshot is taken once; a rebuild only brings new callbacks.
    m_inputs = std::move(inputs);
    m_titleBar->setCursor(m_inputs.titleDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
    refreshInputDependentControls();
}

void PreferencesDialog::setCategory(PreferencesCategory category)
{
    m_category = category;
    const int row = int(category);
    if (m_categoryList->currentRow() != row) {
        const QSignalBlocker blocker(m_categoryList);
        m_categoryList->setCurrentRow(row);
    }
    m_panels->setCurrentWidget(panelOf(category));
}

QScrollArea *PreferencesDialog::panelOf(PreferencesCategory category) const
{
    return m_categoryPanels.at(static_cast<std::size_t>(category));
}

QCheckBox *PreferencesDialog::panelBox(MkWorkspacePanel panel) const
{
    return m_panelBoxes.at(static_cast<std::size_t>(panel));
}

void PreferencesDialog::start(QCoro::Task<void> task)
{
    mkRunDetached(std::move(task), QStringLiteral("Uncaught zone error"), QStringLiteral("app"));
}

void PreferencesDialog::buildGeneral(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);

    QList<std::pair<MkUiLanguage, QString>> languages;
    for (MkUiLanguage language : mkUiLanguages()) {
        languages.append({language, languageTitle(texts, language)});
    }
    QComboBox *language =
        addComboBox(form, texts.preferencesLanguage(), languages, m_current.uiLanguage);
    connect(language, &QComboBox::activated, this, [this, language](int index) {
        m_current.uiLanguage = static_cast<MkUiLanguage>(language->itemData(index).toInt());
        if (m_inputs.operations.applyUiLanguage) {
            start(m_inputs.operations.applyUiLanguage(m_current.uiLanguage));
        }
    });

    QComboBox *theme = addComboBox<MkAppThemeMode>(
        form, texts.uiTheme(),
        {{MkAppThemeMode::system, texts.preferencesAnimationsSystem()},
         {MkAppThemeMode::light, texts.uiLight()},
         {MkAppThemeMode::black, texts.uiBlack()}},
        m_current.themeMode);
    connect(theme, &QComboBox::activated, this, [this, theme](int index) {
        m_current.themeMode = static_cast<MkAppThemeMode>(theme->itemData(index).toInt());
        if (m_inputs.operations.applyAppThemeMode) {
            start(m_inputs.operations.applyAppThemeMode(m_current.themeMode));
        }
    });

    QComboBox *motion = addComboBox<MkMotionMode>(
        form, texts.preferencesAnimations(),
        {{MkMotionMode::system, texts.preferencesAnimationsSystem()},
         {MkMotionMode::enabled, texts.preferencesAnimationsEnabled()},
         {MkMotionMode::disabled, texts.preferencesAnimationsDisabled()}},
        m_current.motionMode);
    connect(motion, &QComboBox::activated, this, [this, motion](int index) {
        m_current.motionMode = static_cast<MkMotionMode>(motion->itemData(index).toInt());
        if (m_inputs.operations.applyMotionMode) {
            start(m_inputs.operations.applyMotionMode(m_current.motionMode));
        }
    });

    QCheckBox *eInk = addCheckBox(form, texts.preferencesEInkMode(), m_current.eInkModeEnabled);
    connect(eInk, &QCheckBox::toggled, this, [this](bool on) {
        m_current.eInkModeEnabled = on;
        if (m_inputs.operations.applyEInkModeEnabled) {
            start(m_inputs.operations.applyEInkModeEnabled(on));
        }
    });
}

void PreferencesDialog::buildEditor(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);

    form->addRow(plainLabel(texts.preferencesMediaStorage()));
    QComboBox *mode = addComboBox<MkMediaStorageMode>(
        form, texts.preferencesMediaStorage(),
        {{MkMediaStorageMode::embedded, texts.uiInsideDocument()},
         {MkMediaStorageMode::relativePath, texts.uiRelativeFolderBesideNote()},
         {MkMediaStorageMode::absolutePath, texts.uiAbsoluteFolder()}},
        m_current.mediaStorageMode);
    m_mediaFolder = new QLineEdit(m_current.mediaStoragePath);
    form->addRow(QString(), m_mediaFolder);
    connect(mode, &QComboBox::activated, this, [this, mode](int index) {
        m_current.mediaStorageMode = static_cast<MkMediaStorageMode>(mode->itemData(index).toInt());
        if (m_inputs.operations.applyMediaStorage) {
            start(m_inputs.operations.applyMediaStorage(m_current.mediaStorageMode,
                                                        m_mediaFolder->text()));
        }
    });
    connect(m_mediaFolder, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_current.mediaStoragePath = text;
        if (m_inputs.operations.applyMediaStorage) {
            start(m_inputs.operations.applyMediaStorage(m_current.mediaStorageMode, text));
        }
    });

    form->addRow(plainLabel(texts.preferencesEditingSection()));
    m_autosave = addCheckBox(form, texts.preferencesDocumentAutosave(),
                             m_current.documentAutosaveEnabled);
    connect(m_autosave, &QCheckBox::toggled, this, [this](bool on) {
        m_current.documentAutosaveEnabled = on;
        if (m_inputs.operations.applyDocumentAutosaveEnabled) {
            start(m_inputs.operations.applyDocumentAutosaveEnabled(on));
        }
    });
    m_spellCheck = addCheckBox(form, texts.preferencesSpellCheck(), m_current.spellCheckEnabled);
    connect(m_spellCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_current.spellCheckEnabled = on;
        if (m_inputs.operations.applySpellCheckEnabled) {
            start(m_inputs.operations.applySpellCheckEnabled(on));
        }
    });
    QComboBox *destination = addComboBox<MkCustomDictionaryDestination>(
        form, texts.preferencesCustomDictionarySaveTo(),
        {{MkCustomDictionaryDestination::device, texts.preferencesCustomDictionaryDevice()},
         {MkCustomDictionaryDestination::workspace, texts.preferencesCustomDictionaryWorkspace()}},
        m_current.customDictionaryDestination);
    connect(destination, &QComboBox::activated, this, [this, destination](int index) {
        m_current.customDictionaryDestination =
            static_cast<MkCustomDictionaryDestination>(destination->itemData(index).toInt());
        if (m_inputs.operations.applyCustomDictionaryDestination) {
            start(m_inputs.operations.applyCustomDictionaryDestination(
                m_current.customDictionaryDestination));
        }
    });
    QCheckBox *autoCorrect = addCheckBox(form, texts.preferencesAutoCorrection(),
                                         m_current.autoCorrectTypingEnabled);
    connect(autoCorrect, &QCheckBox::toggled, this, [this](bool on) {
        m_current.autoCorrectTypingEnabled = on;
        if (m_inputs.operations.applyAutoCorrectTypingEnabled) {
            start(m_inputs.operations.applyAutoCorrectTypingEnabled(on));
        }
    });
    QCheckBox *autoPair = addCheckBox(form, texts.preferencesAutoPairMarkdownSyntax(),
                                      m_current.autoPairMarkdownSyntaxEnabled);
    connect(autoPair, &QCheckBox::toggled, this, [this](bool on) {
        m_current.autoPairMarkdownSyntaxEnabled = on;
        if (m_inputs.operations.applyAutoPairMarkdownSyntaxEnabled) {
            start(m_inputs.operations.applyAutoPairMarkdownSyntaxEnabled(on));
        }
    });
    // One box per symbol, in the stored order.
    auto *symbols = new QWidget;
    auto *symbolRow = new QHBoxLayout(symbols);
    symbolRow->setContentsMargins(0, 0, 0, 0);
    for (const QString &symbol : MkAppConfig::autoPairSymbolChoices()) {
        auto *box = new QCheckBox(symbol, symbols);
        box->setChecked(m_current.autoPairMarkdownSyntaxSymbols.contains(symbol));
        connect(box, &QCheckBox::toggled, this, [this, symbol](bool on) {
            m_current.autoPairMarkdownSyntaxSymbols.removeAll(symbol);
            if (on) {
                m_current.autoPairMarkdownSyntaxSymbols.append(symbol);
            }
            if (m_inputs.operations.applyAutoPairMarkdownSyntaxSymbols) {
                start(m_inputs.operations.applyAutoPairMarkdownSyntaxSymbols(
                    m_current.autoPairMarkdownSyntaxSymbols));
            }
        });
        symbolRow->addWidget(box);
    }
    symbolRow->addStretch(1);
    form->addRow(QString(), symbols);

    form->addRow(plainLabel(texts.preferencesContextMenu()));
    const std::array<std::pair<MkContextMenuAction, QString>, 2> actions{
        {{MkContextMenuAction::lookupWord, texts.uiLookUpWord()},
         {MkContextMenuAction::onlineSearch, texts.uiSearchOnline()}}};
    for (const auto &[action, title] : actions) {
        QCheckBox *shown = addCheckBox(form, title, m_current.contextMenuPreferences.shows(action));
        connect(shown, &QCheckBox::toggled, this, [this, action](bool on) {
            m_current.contextMenuPreferences = m_current.contextMenuPreferences.withActionVisibility(action, on);
            if (m_inputs.operations.applyContextMenuPreferences) {
                start(m_inputs.operations.applyContextMenuPreferences(
                    m_current.contextMenuPreferences));
            }
        });
    }
    m_lookupUrl = new QLineEdit(m_current.lookupUrlTemplate);
    form->addRow(plainLabel(texts.uiLookUpWordURL()), m_lookupUrl);
    connect(m_lookupUrl, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_current.lookupUrlTemplate = text;
        if (m_inputs.operations.applyLookupUrlTemplate) {
            start(m_inputs.operations.applyLookupUrlTemplate(text));
        }
    });
    auto *onlineSearch = new QLineEdit(m_current.onlineSearchUrlTemplate);
    form->addRow(plainLabel(texts.uiOnlineSearchURL()), onlineSearch);
    connect(onlineSearch, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_current.onlineSearchUrlTemplate = text;
        if (m_inputs.operations.applyOnlineSearchUrlTemplate) {
            start(m_inputs.operations.applyOnlineSearchUrlTemplate(text));
        }
    });
}

void PreferencesDialog::buildWorkspace(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);
    form->addRow(plainLabel(texts.preferencesPanelsDescription()));
    for (MkWorkspacePanel workspacePanel : kMkWorkspacePanels) {
        QCheckBox *box = addCheckBox(form, panelTitle(texts, workspacePanel),
                                     m_current.enabledWorkspacePanels.contains(workspacePanel));
        m_panelBoxes.at(static_cast<std::size_t>(workspacePanel)) = box;
        connect(box, &QCheckBox::toggled, this, [this, workspacePanel](bool on) {
            m_current.enabledWorkspacePanels.removeAll(workspacePanel);
            if (on) {
                m_current.enabledWorkspacePanels.append(workspacePanel);
            }
            if (m_inputs.operations.applyWorkspacePanelEnabled) {
                start(m_inputs.operations.applyWorkspacePanelEnabled(workspacePanel, on));
            }
        });
    }
}

void PreferencesDialog::buildRecall(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);
    form->addRow(plainLabel(texts.preferencesRecallDescription()));
    auto *model = new QComboBox;
    const ReviewModelRegistry registry = ReviewModelRegistry::builtIn();
    for (const std::shared_ptr<const ReviewModel> &entry : registry.models()) {
        model->addItem(entry->id(), entry->id());
        if (entry->id() == m_current.defaultReviewModelProfile.model()) {
            model->setCurrentIndex(model->count() - 1);
        }
    }
    form->addRow(plainLabel(texts.preferencesRecallDefaultModel()), model);
    connect(model, &QComboBox::activated, this, [this, model](int index) {
        const ReviewModelRegistry models = ReviewModelRegistry::builtIn();
        const ReviewModel *chosen = models.find(model->itemData(index).toString());
        if (chosen == nullptr || chosen->id() == m_current.defaultReviewModelProfile.model()) {
            return;
        }
        QList<double> defaults;
        for (const ReviewModelParameter &parameter : chosen->parameters()) {
            defaults.append(parameter.defaultValue);
        }
        m_current.defaultReviewModelProfile = ReviewModelProfile(chosen->id(), defaults);
        if (m_inputs.operations.applyDefaultReviewModelProfile) {
            start(m_inputs.operations.applyDefaultReviewModelProfile(
                m_current.defaultReviewModelProfile));
        }
    });
}

void PreferencesDialog::buildDatabase(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);
    form->addRow(plainLabel(texts.preferencesDatabaseDescription()));

    // The patterns kept out of the index, separated by ";".
    auto *patterns =
        new QLineEdit(excludePatternsOf(m_current.workspaceIndexExcludeRules).join(QStringLiteral("; ")));
    patterns->setPlaceholderText(QStringLiteral("node_modules/"));
    patterns->setToolTip(texts.uiPathPatternHelp());
    form->addRow(plainLabel(texts.preferencesIndexExcludedPaths()), patterns);
    connect(patterns, &QLineEdit::editingFinished, this,
            [this, patterns] { replaceExcludePatterns(patterns->text()); });

    m_rebuildButton = new QPushButton(texts.preferencesRebuildSearchIndex());
    form->addRow(plainLabel(texts.preferencesIndexMaintenance()), m_rebuildButton);
    connect(m_rebuildButton, &QPushButton::clicked, this, [this] {
        if (!m_inputs.rebuildSearchIndex || m_isRebuildingSearchIndex) {
            return;
        }
        m_isRebuildingSearchIndex = true;
        refreshInputDependentControls();
        QPointer<PreferencesDialog> self(this);
        std::function<QCoro::Task<void>()> rebuild = m_inputs.rebuildSearchIndex;
        start([](QPointer<PreferencesDialog> self,
                 std::function<QCoro::Task<void>()> rebuild) -> QCoro::Task<void> {
            try {
                co_await rebuild();
            } catch (...) {
                if (self) {
                    self->m_isRebuildingSearchIndex = false;
                    self->refreshInputDependentControls();
                }
                throw;
            }
            if (self) {
                self->m_isRebuildingSearchIndex = false;
                self->refreshInputDependentControls();
            }
        }(self, std::move(rebuild)));
    });

    m_maintenanceButton = new QPushButton(texts.preferencesManageReviewHistory());
    form->addRow(plainLabel(texts.preferencesReviewHistory()), m_maintenanceButton);
    connect(m_maintenanceButton, &QPushButton::clicked, this, [this] {
        if (const std::function<QCoro::Task<void>()> show = m_inputs.showReviewHistoryMaintenance) {
            start(show());
        }
    });

    m_legacyImportLabel = plainLabel(QString());
    m_legacyImportButton = new QPushButton(texts.preferencesLegacyReviewImportAction());
    form->addRow(plainLabel(texts.preferencesLegacyReviewImport()), m_legacyImportLabel);
    form->addRow(QString(), m_legacyImportButton);
    connect(m_legacyImportButton, &QPushButton::clicked, this, [this] {
        if (!m_inputs.requestLegacyReviewHistoryImport || m_isRequestingLegacyImport) {
            return;
        }
        m_isRequestingLegacyImport = true;
        showLegacyImportStatus();
        std::function<QCoro::Task<void>()> request = m_inputs.requestLegacyReviewHistoryImport;
        start([](QPointer<PreferencesDialog> self,
                 std::function<QCoro::Task<void>()> request) -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await request();
            } catch (...) {
                failure = std::current_exception();
            }
            if (self) {
                self->m_isRequestingLegacyImport = false;
                self->loadLegacyImportStatus();
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        }(QPointer<PreferencesDialog>(this), std::move(request)));
    });
}

void PreferencesDialog::replaceExcludePatterns(const QString &text)
{
    QList<WorkspaceIndexExcludeRule> rules;
    const QStringList patterns = text.split(QLatin1Char(';'));
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (const QString &raw : patterns) {
        const QString pattern = mkTrim(raw);
        if (pattern.isEmpty()) {
            continue;
        }
        // A pattern that was there keeps its rule (id, type, enabled flag).
        auto kept = std::find_if(m_current.workspaceIndexExcludeRules.cbegin(),
                                 m_current.workspaceIndexExcludeRules.cend(),
                                 [&](const WorkspaceIndexExcludeRule &rule) {
                                     return rule.pattern() == pattern;
                                 });
        if (kept != m_current.workspaceIndexExcludeRules.cend()) {
            rules.append(*kept);
        } else {
            rules.append(WorkspaceIndexExcludeRule(
                QStringLiteral("rule-") + QString::number(stamp++),
                WorkspaceIndexExcludeRuleType::pathPattern, pattern, true));
        }
    }
    if (rules == m_current.workspaceIndexExcludeRules) {
        return;
    }
    m_current.workspaceIndexExcludeRules = rules;
    if (m_inputs.operations.applyWorkspaceIndexExcludeRules) {
        start(m_inputs.operations.applyWorkspaceIndexExcludeRules(rules));
    }
}

void PreferencesDialog::buildKeyboard(QWidget *panel)
{
    QFormLayout *form = formOf(panel);
    for (const MkKeyCommandDefinition &definition : MkKeyCommandRegistry::definitions()) {
        auto *field = new QLineEdit(bindingText(definition, m_current.keyBindingOverrides));
        form->addRow(plainLabel(definition.label.isEmpty() ? toCode(definition.id) : definition.label),
                     field);
        connect(field, &QLineEdit::editingFinished, this,
                [this, definition, field] { setKeyBinding(definition, field->text()); });
    }
}

void PreferencesDialog::setKeyBinding(const MkKeyCommandDefinition &definition, const QString &text)
{
    QStringList sequences;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString sequence = mkTrim(part);
        if (!sequence.isEmpty()) {
            sequences.append(sequence);
        }
    }
    QStringList defaults;
    for (const MkKeySequence &sequence : definition.defaultSequences) {
        defaults.append(sequence.serialize());
    }
    MkKeyBindingOverrides overrides = m_current.keyBindingOverrides;
    const QString code = toCode(definition.id);
    if (sequences == defaults) {
        overrides.remove(code);
    } else {
        overrides.insert(code, sequences);
    }
    if (overrides == m_current.keyBindingOverrides) {
        return;
    }
    m_current.keyBindingOverrides = overrides;
    if (m_inputs.operations.applyKeyBindingOverrides) {
        start(m_inputs.operations.applyKeyBindingOverrides(overrides));
    }
}

void PreferencesDialog::buildDiagnostics(QWidget *panel)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parentWidget());
    QFormLayout *form = formOf(panel);
    form->addRow(plainLabel(texts.preferencesDiagnosticsDescription()));
    form->addRow(plainLabel(texts.preferencesLogsDescription()));
    auto *open = new QPushButton(texts.preferencesOpenLogFolder());
    form->addRow(plainLabel(texts.preferencesLogs()), open);
    connect(open, &QPushButton::clicked, this, [this] {
        if (const std::function<QCoro::Task<void>()> openLogFolder = m_inputs.openLogFolder) {
            start(openLogFolder());
        }
    });
}

void PreferencesDialog::refreshInputDependentControls()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_rebuildButton->setVisible(bool(m_inputs.rebuildSearchIndex));
    m_rebuildButton->setEnabled(!m_isRebuildingSearchIndex);
    m_rebuildButton->setText(m_isRebuildingSearchIndex ? texts.preferencesRebuildingSearchIndex()
                                                       : texts.preferencesRebuildSearchIndex());
    m_maintenanceButton->setVisible(bool(m_inputs.showReviewHistoryMaintenance));
    showLegacyImportStatus();
}

void PreferencesDialog::loadLegacyImportStatus()
{
    if (!m_inputs.legacyReviewHistoryImportStatus) {
        return;
    }
    std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load =
        m_inputs.legacyReviewHistoryImportStatus;
    start([](QPointer<PreferencesDialog> self,
             std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> load)
              -> QCoro::Task<void> {
        const MkLegacyReviewHistoryImportStatus status = co_await load();
        if (self) {
            self->m_legacyImportStatus = status;
            self->showLegacyImportStatus();
        }
    }(QPointer<PreferencesDialog>(this), std::move(load)));
}

void PreferencesDialog::showLegacyImportStatus()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    QString text;
    bool canRequest = false;
    if (m_isRequestingLegacyImport) {
        text = texts.preferencesLegacyReviewImportWorking();
    } else if (m_legacyImportStatus) {
        switch (*m_legacyImportStatus) {
        case MkLegacyReviewHistoryImportStatus::available:
            text = texts.preferencesLegacyReviewImportDescription();
            canRequest = true;
            break;
        case MkLegacyReviewHistoryImportStatus::requested:
            text = texts.preferencesLegacyReviewImportRequested();
            break;
        case MkLegacyReviewHistoryImportStatus::completed:
            text = texts.preferencesLegacyReviewImportCompleted();
            break;
        case MkLegacyReviewHistoryImportStatus::unavailable:
            text = texts.preferencesLegacyReviewImportUnavailable();
            break;
        }
    }
    m_legacyImportLabel->setText(text);
    m_legacyImportButton->setEnabled(canRequest && bool(m_inputs.requestLegacyReviewHistoryImport));
}

void PreferencesDialog::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), mkColor(theme.colorScheme.surface));
    painter.setPen(mkColor(theme.colorScheme.outlineVariant));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
