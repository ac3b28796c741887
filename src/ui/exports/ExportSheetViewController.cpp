/*
 * Turns the inputs set by the presenter into an Exporter the first time the dialog is shown, then
 * counts the files to copy and passes the PDF generators to the embedded preview. Saving creates a
 * dated folder, lets each generator write its PDF there, runs the file copier and closes the
 * dialog. The mode and its inputs must therefore be set before showing, because later changes do
 * not rebuild the job.
 */
#include "exports/ExportSheetViewController.h"

#include "documents/CreateBillGeneratePdfViewController.h"
#include "documents/PdfGeneratorBase.h"
#include "exports/ExportDokumentFiles.h"
#include "exports/Exporter.h"
#include "model/Client.h"
#include "model/Session.h"
#include "shell/LogManager.h"
#include "shell/Theme.h"

#include <QDate>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

ExportSheetViewController::ExportSheetViewController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Exportieren"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacing);

    auto *count = new QHBoxLayout;
    AudioNrExplanation = new QLabel(QStringLiteral("Zu kopierende Aufnahmen und Dokumente:"));
    AudioNrExplanation->setProperty("role", QStringLiteral("secondary"));
    AudioNrValue = new QLabel(QStringLiteral("0"));
    count->addWidget(AudioNrExplanation);
    count->addWidget(AudioNrValue);
    count->addStretch();
    layout->addLayout(count);

    // The PDF preview with its folder choice; saving is the sheet's own.
    preview = new CreateBillGeneratePdfViewController;
    // The preview's own handling of its save button is cut first; otherwise one click would run
    // both that and the sheet's saving.
    disconnect(preview->btnSave, &QPushButton::clicked, preview, nullptr);
    connect(preview->btnSave, &QPushButton::clicked, this, &ExportSheetViewController::btnSaveClicked);
    layout->addWidget(preview, 1);
    resize(560, 200);
}

ExportSheetViewController::~ExportSheetViewController() = default;

QString ExportSheetViewController::targetFolder() const
{
    return preview->pathSelector->text();
}

void ExportSheetViewController::setTargetFolder(const QString &folder)
{
    preview->pathSelector->setText(folder);
}

void ExportSheetViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come more than once for one dialog; the guard in viewDidLoad keeps the job
    // from being built again.
    viewDidLoad();
}

void ExportSheetViewController::viewDidLoad()
{
    if (m_loaded)
        return;
    // Set before the inputs are checked, so a sheet shown without its input does not try again at
    // the next show.
    m_loaded = true;
    switch (mode) {
    case 1:
        std::puts("---------- Starting Export ---------");
        // The flags are passed by position, so this order has to stay in step with what Exporter
        // expects.
        exporter = std::make_unique<Exporter>(
            QList<bool>{exportSessionRecordings, exportVoiceProcotols, exportShortProtocol, exportProf,
                        exportLongProtocol, exportFinanceExport, exportBillsClient, exportBillsFinance},
            dateFrom, dateTo, clients);
        pdfGeneratorList = exporter->PdfGenerators();
        std::puts("---------- Finishing Export ---------");
        break;
    case 2:
        if (!singleSessionToExport) {
            std::puts("singleSessionToExport should not be nil");
            LOG_ERROR_IN("viewDidLoad()", QStringLiteral("SingleSessionToExport shall not be nil"));
            return;
        }
        exporter = std::make_unique<Exporter>(singleSessionToExport);
        break;
    case 3:
        if (!singleAccElementToExport) {
            std::puts("singleAccElementToExport must not be nil with mode 3");
            LOG_ERROR_IN("viewDidLoad()", QStringLiteral("singleAccElementToExport must not be nil with mode 3"));
            return;
        }
        exporter = std::make_unique<Exporter>(singleAccElementToExport, singleAccElementToExportCreateForClient,
                                              singleAccElementToExportCreateForFinanceDep);
        break;
    default:
        return;
    }

    qint64 files = 0;
    // Without a copier the count stays 0 and the counter row is hidden.
    if (const ExportDokumentFiles *copier = exporter->audioFileExporter.get()) {
        for (const Client *client : copier->clients) {
            for (const Session *session : client->prop_sessions()) {
                // A session can add two files. With both flags on, three sessions of which two
                // have a recording and one has a document give 3.
                files += copier->exportSessionRecording && !session->sessionRecording().isEmpty() ? 1 : 0;
                files += copier->exportDokumentFile && !session->sessionDocument().isEmpty() ? 1 : 0;
            }
        }
    }
    // With no PDF to show, the viewer, its paging buttons and the status text are hidden, while
    // the folder choice and the save button are not touched.
    const bool noDocuments = pdfGeneratorList.isEmpty();
    for (QWidget *w : {static_cast<QWidget *>(preview->webView), static_cast<QWidget *>(preview->btnNext),
                       static_cast<QWidget *>(preview->btnPrev), static_cast<QWidget *>(preview->lblStatus)})
        w->setHidden(noDocuments);
    AudioNrExplanation->setHidden(files == 0);
    AudioNrValue->setHidden(files == 0);
    AudioNrValue->setText(QString::number(files));
    preview->setPdfGeneratorList(pdfGeneratorList);
}

void ExportSheetViewController::btnSaveClicked()
{
    const QString target =
        targetFolder() + QStringLiteral("/Export_") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    if (!QDir().mkdir(target)) {
        const QString error = QStringLiteral("Cannot create the folder ") + logName(target);
        LOG_ERROR_IN("btnSaveClicked(_:)", error);
        std::puts(qPrintable(LogManager::shown(error)));
    }
    for (const std::shared_ptr<PdfGeneratorBase> &generator : std::as_const(pdfGeneratorList)) {
        // The subfolder is made before the PDF is written into it. With subdir "A" the file goes
        // to target/A/fileName, with an empty one directly to target/fileName.
        generator->CreateSubdir(QUrl::fromLocalFile(target));
        const QString sub = generator->subdir;
        const QString folder = sub.isEmpty() ? target : target + QLatin1Char('/') + sub;
        generator->CreatePdf(QUrl::fromLocalFile(folder + QLatin1Char('/') + generator->fileName));
    }
    // There is no exporter when viewDidLoad returned early, and an exporter may come without a
    // copier.
    if (exporter && exporter->audioFileExporter)
        exporter->audioFileExporter->exportTo(QUrl::fromLocalFile(target));
    accept();
}
