#pragma once
// The templates of one document kind in the preferences: the list with the
// active one checked, new templates from the default (and its VAT variant),
// import by open panel or drop, opening for editing, renaming in the list,
// deleting, a preview with the desktop's program, and for invoices a test
// invoice from sample data. The object name (the identifier) picks the kind.

#include "documents/ExcelExportType.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class ExcelExporter;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class TemplateItem;
class TemplateListModel;

class TemplateEditorView : public QWidget
{
    Q_OBJECT
public:
    // "TemplateEditorInvoice", "TemplateEditorShortprotocol",
    // "TemplateEditorLongprotocol", "TemplateEditorProof",
    // "TemplateEditorFinance" or "FinanceOverview".
    explicit TemplateEditorView(const QString &identifier, QWidget *parent = nullptr);
    ~TemplateEditorView() override;

    ExcelExportType exportType = ExcelExportType::Invoice;
    const QList<std::shared_ptr<TemplateItem>> &templateList() const;
    std::shared_ptr<TemplateItem> selectedTemplate;
    int selectedIndex = 0;
    bool undoAvailable = false;
    // The temporary folder of the last test invoice.
    std::optional<QUrl> exportPath;

    QTableView *tableView = nullptr;
    TemplateListModel *model = nullptr;
    QPushButton *menuVat = nullptr;
    QPushButton *testInvoicesBtn = nullptr;
    QPushButton *BtnDelete = nullptr;
    QLabel *LblNoSelectionInfo = nullptr;

    // The help page on own templates.
    static QUrl HelpUrl();

public Q_SLOTS:
    void BtnNewTemplate_Click();
    void BtnNewVatTemplate_Click();
    void BtnImportTemplate_Click();
    void BtnModify_Click();
    void BtnDelete_Click();
    void BtnActivate_Click();
    void testInvoicesAction();
    void helpBtn_Click();

public:
    void UpdateSelection(int index);
    void ReloadTemplates(bool reselect);
    void ActivateTemplateOfRow(int row, bool active);
    void ImportDroppedTemplate(const QList<QUrl> &files);
    void ShowPreview(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectionChanged();
    void readTemplates();
    bool hasSelection();
    void CreateTestInvoice();

    std::unique_ptr<ExcelExporter> m_exporter;
};

// The preferences' "Dokumentvorlagen" pane: one editor per document kind.
QTabWidget *makeDocumentTemplatesPane(QWidget *parent = nullptr);
