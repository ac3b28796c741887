#pragma once
// The export panel: fourteen kinds of export for the selected clients and a
// period, counters of what the chosen exports will hold, and the run that
// writes everything into one dated folder "Export_<Datum>" below a folder
// the user picks.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class Client;
class Session;
class ExcelExporter;
class ExportCounts;
struct ExportTotals;
class QTimer;
class TextualAndVisualDatePickerElement;

class ExportSubViewController : public QWidget
{
    Q_OBJECT
public:
    // The export flags in the panel's order.
    enum Flag {
        exportBillsClient,
        exportBillsFinance,
        exportAllBillsClient,
        exportAllBillsFinance,
        exportSessionRecordings,
        exportSessionDocuments,
        exportShortProtocol,
        exportProf,
        exportLongProtocol,
        exportFinanceExport,
        exportBmdFinance,
        exportProfitOverview,
        exportDatevFinance,
        exportAllProtocols,
        FlagCount
    };

    explicit ExportSubViewController(QWidget *parent = nullptr);
    ~ExportSubViewController() override;

    bool flag(Flag f) const { return m_flags[f]; }
    // Keeps the flag's check box and its parent box in step.
    void setFlag(Flag f, bool on);
    QCheckBox *checkBox(Flag f) const;

    // The selected clients; one deleted since it was selected no longer counts.
    QList<Client *> ActiveClients() const;
    void setActiveClients(const QList<Client *> &clients);

    QDate dtExportFromDatePicker() const;
    void setDtExportFromDatePicker(const QDate &date);
    QDate dtExportUntilDatePicker() const;
    void setDtExportUntilDatePicker(const QDate &date);
    // The first day from 00:00:00, the last day until 23:59:59.
    QDateTime exportFrom() const;
    QDateTime exportUntil() const;

    qint64 NumberOfClients() const;
    qint64 NumberOfShortProtocols() const;
    qint64 NumberOfLongProtocols() const;
    qint64 NumberOfAudioFiles() const;
    qint64 NumberOfSessiondocuments() const;
    qint64 NumberOfBills() const;

    // The whole run behind "Exportieren".
    void RunExport();
    // The free dated folder below the folder the user picks; none when the
    // choice is cancelled.
    std::optional<QUrl> SelectExportFolder();
    void OpenExportFolder();

    // The dated folder of the last run.
    std::optional<QUrl> exportPath;
    // Set by the tutorial; told when an export starts.
    std::function<void()> tut_export;
    QPointer<QWidget> tut_section1;
    QPointer<QWidget> tut_section2;
    QPointer<QCheckBox> cbBill;
    QPointer<QCheckBox> cbAllBill;
    QPointer<QCheckBox> bmdExportOt;
    QPointer<QPushButton> exportButton;
    QPointer<QPushButton> changeTemplateButton;
    QPointer<TextualAndVisualDatePickerElement> fromPicker;
    QPointer<TextualAndVisualDatePickerElement> untilPicker;
    // The counter labels, in the order of the counters above.
    std::array<QPointer<QLabel>, 6> counterLabels;

    // The BMD option is offered outside Germany only.
    void updateBmdVisibility();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cbBill_Click(QCheckBox *parent, Flag client, Flag finance);
    void updateParent(QCheckBox *parent, Flag client, Flag finance);
    void refreshCounters();
    // Counts again on the next turn of the event loop (once however often
    // asked), or when the page is shown next.
    void scheduleCounters();
    // The totals of the selection and period, counted to the end.
    ExportTotals totalsNow(bool sessions, bool bills) const;

    // The one message of a run that left files out: "fehlgeschlagen" when
    // nothing at all was written, with what refused the files and where. It
    // also names the bookings that went without their document, the bills
    // left out as still being made and those whose sessions were changed
    // since they were booked.
    void ReportIncompleteRun(const QStringList &notWritten, const QList<int> &refusedErrors,
                             const QStringList &withoutInvoice, const QStringList &inProgress,
                             const QStringList &changed) const;
    void ExportBillsMethod(const QUrl &baseDir);
    void ExportShortprotocolMethod(const QUrl &baseDir);
    void ExportLongprotocolMethod(const QUrl &baseDir);
    void ExportFinanceMethod(const QUrl &baseDir);
    void ExportFinanceOverviewMethod(const QUrl &baseDir);
    void ExportProofMethod(const QUrl &baseDir);
    void ExportDocumentsMethod(const QUrl &baseDir);
    void ExportAllBillsMethod(const QUrl &baseDir, const QDateTime &from, const QDateTime &until, bool finance,
                              bool client);
    bool ExportBmdMethod(const QDateTime &from, const QDateTime &until);
    bool ExportDatevMethod(const QDateTime &from, const QDateTime &until);
    void ExportProtocolsMethod(const QDateTime &from, const QDateTime &until);

    std::array<bool, FlagCount> m_flags{};
    std::array<QPointer<QCheckBox>, FlagCount> m_boxes;
    QList<Client *> m_activeClients;
    std::unique_ptr<ExcelExporter> exporter;
    ExportCounts *m_counts = nullptr;
    QTimer *m_countersTimer = nullptr;
    bool m_countersStale = false;
    // A part of the running export could not be made (and told so).
    bool m_runIncomplete = false;
    // The reference numbers whose anonymised invoice the running export makes
    // or copies.
    QStringList m_anonymousInvoicesQueued;
};
