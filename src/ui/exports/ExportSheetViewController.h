#pragma once
// The export sheet: receives a prepared export job, shows how many
// recordings and documents it will copy, previews its PDF documents and, on
// saving, writes them with the copies into "Export_<Datum>" below the chosen
// folder. Whoever presents it sets `mode` and that mode's inputs first.

#include <QDateTime>
#include <QDialog>
#include <QList>

#include <memory>

class AccElement;
class Client;
class CreateBillGeneratePdfViewController;
class Exporter;
class PdfGeneratorBase;
class QLabel;
class Session;

class ExportSheetViewController : public QDialog
{
    Q_OBJECT
public:
    explicit ExportSheetViewController(QWidget *parent = nullptr);
    ~ExportSheetViewController() override;

    // Mode 1: flags, period and clients.
    bool exportSessionRecordings = false;
    bool exportVoiceProcotols = false;
    bool exportShortProtocol = false;
    bool exportProf = false;
    bool exportLongProtocol = false;
    bool exportFinanceExport = false;
    bool exportBillsClient = false;
    bool exportBillsFinance = false;
    QDateTime dateFrom = QDateTime::currentDateTime();
    QDateTime dateTo = QDateTime::currentDateTime();
    QList<Client *> clients;
    // Mode 2: one session.
    Session *singleSessionToExport = nullptr;
    Client *singleSessionClientToExport = nullptr;
    // Mode 3: one transaction.
    AccElement *singleAccElementToExport = nullptr;
    bool singleAccElementToExportCreateForFinanceDep = false;
    bool singleAccElementToExportCreateForClient = false;

    int mode = 1;
    std::unique_ptr<Exporter> exporter;
    QList<std::shared_ptr<PdfGeneratorBase>> pdfGeneratorList;

    CreateBillGeneratePdfViewController *preview = nullptr;
    QLabel *AudioNrExplanation = nullptr;
    QLabel *AudioNrValue = nullptr;

    // Builds the job from the inputs; runs once, when the sheet is first shown.
    void viewDidLoad();
    // The folder the documents go below.
    QString targetFolder() const;
    void setTargetFolder(const QString &folder);

public Q_SLOTS:
    void btnSaveClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_loaded = false;
};
