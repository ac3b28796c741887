#pragma once
// The client profile screen, right of the client list on "Profil ansehen":
// the whole record of the client chosen last, edited in place, in tabs:
// "Stammdaten" (person, substitute person, billing defaults, avatars,
// invoice template, active flag, online session, deletion), the anamnesis,
// "Chronologie", "Finanzen", "Diagnosen" (with the ICD-10 inspector and
// search), "Medikation, Ziele, Ereignisse", "PID", "Dokumente" and "Verlauf".
//
// Edits write the records at once and the autosave stores them; removals and
// the results of the add dialogs are saved at once. The time line, the
// counts and the chart data are built when a client is shown and again when
// its records change, not on every read. Without a client every editing
// control is disabled and the screen says "Kein Profil ausgewählt".

#include "clients/ClientPageParts.h"
#include "clients/ClientProfileData.h"
#include "shell/Segues.h"

#include <QPointer>
#include <QTabWidget>
#include <QVariantList>

#include <array>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class AvatarSelectorView;
class Bindings;
class ChronProfileFilterModel;
class ChronProfileListModel;
class Client;
class ClientRecordsTableModel;
class Diagnostic;
class ICD10SearchDropdown;
class OneViewContainingViewController;
class PIDEntry;
class PersonPropertyTextboxes;
class PointChartView;
class SessionBoxesView;
class Therapist;
class ViewClientDocumentsTab;
class ViewClientViewGradesViewController;
struct BasicServerResponse;

namespace store {
class ManagedObject;
class ObjectNotifier;
}

class ViewClientSubViewController : public QTabWidget, public SegueEnclosureSource
{
    Q_OBJECT
public:
    explicit ViewClientSubViewController(QWidget *parent = nullptr);
    ~ViewClientSubViewController() override;

    static QString noClientText() { return QStringLiteral("Kein Profil ausgewählt"); }
    static QString deleteQuestion()
    {
        return QStringLiteral("Soll das Profil wirklich unwiederruflich gelöscht werden? Alternativ kann ein Profil "
                              "auch deaktiviert werden, um in der Liste nichmehr zu erscheinen.");
    }

    // --- Tabs ---
    QTabWidget *mainTabView() { return this; }
    QWidget *stammdatenTab = nullptr;
    QWidget *anamneseTab = nullptr;
    QWidget *chronologyTab = nullptr;
    QWidget *financeTab = nullptr;
    QWidget *diagnosticsTab = nullptr;
    QWidget *medicsTab = nullptr;
    QWidget *pidTabViewItem = nullptr;
    ViewClientViewGradesViewController *gradesView = nullptr;
    ViewClientDocumentsTab *documentsTab = nullptr;
    QLabel *noClientLabel = nullptr;

    // --- Stammdaten ---
    QLineEdit *tbCodeName = nullptr;
    QLineEdit *tbFirstName = nullptr;
    QLineEdit *tbLastName = nullptr;
    ClientPageParts::ContactFields contactFields;
    PersonPropertyTextboxes *clientPersonProperties = nullptr;
    QCheckBox *cbSubstitutePerson = nullptr;
    QLineEdit *tbSubstituteFirstName = nullptr;
    QLineEdit *tbSubstituteLastName = nullptr;
    ClientPageParts::ContactFields substituteContactFields;
    PersonPropertyTextboxes *clientSubstitutePersonProperties = nullptr;
    QCheckBox *cbUseUnits = nullptr;
    QCheckBox *cbuseUnitRounding = nullptr;
    QLineEdit *unitDurationBox = nullptr;
    QLabel *costPerLabel = nullptr;
    QLineEdit *tbCostPerHour = nullptr;
    QLineEdit *tbGoalNumber = nullptr;
    QComboBox *invoiceTemplateBox = nullptr;
    QCheckBox *cbActive = nullptr;
    QToolButton *btnActiveHelp = nullptr;
    AvatarSelectorView *avatarSelectorView = nullptr;
    QLineEdit *tbConnectCallId = nullptr;
    QToolButton *btnConnectShare = nullptr;
    QPushButton *btnConnectStart = nullptr;
    QPushButton *btnDelete = nullptr;

    // --- Anamnese ---
    QLabel *anamneseTitle = nullptr;
    SessionBoxesView *anamneseProtocol = nullptr;

    // --- Chronologie ---
    std::array<QCheckBox *, 6> chronFlagBoxes{};
    QLineEdit *chronSearchField = nullptr;
    QTableView *chronTable = nullptr;
    QPushButton *chronAction1 = nullptr;
    QPushButton *chronAction2 = nullptr;

    // --- Finanzen ---
    QLabel *labelFinanceUnpaid = nullptr;
    QLabel *labelFinanceUnbilled = nullptr;
    QLabel *labelFinanceIgnored = nullptr;
    QTableView *tableContingents = nullptr;
    QPushButton *btnAddContingent = nullptr;
    QPushButton *btnRemoveContingentButton = nullptr;

    // --- Diagnosen ---
    QTableView *tableDiagnostics = nullptr;
    QPushButton *btnAddDiagnostic = nullptr;
    QPushButton *btnRemoveDiagnostic = nullptr;
    QLineEdit *inspectorCode = nullptr;
    QLineEdit *inspectorLabel = nullptr;
    QLabel *inspectorHeader = nullptr;
    QLabel *inspectorDefinition = nullptr;
    QLabel *inspectorInkl = nullptr;
    QLabel *inspectorExcl = nullptr;
    QPushButton *btnICD10Search = nullptr;
    QPushButton *btnAddDiagnosticFromInspector = nullptr;

    // --- Medikation, Ziele, Ereignisse ---
    QTableView *tableMedics = nullptr;
    QTableView *tableGoals = nullptr;
    QTableView *tableEvents = nullptr;
    QPushButton *btnAddMedic = nullptr;
    QPushButton *btnRemoveMedicButton = nullptr;
    QPushButton *btnAddGoal = nullptr;
    QPushButton *btnAddEvent = nullptr;

    // --- PID ---
    QDateEdit *pidDate = nullptr;
    std::array<QCheckBox *, 4> pidValueBoxes{};
    std::array<QLineEdit *, 4> pidValueFields{};
    QPushButton *btnAddPID = nullptr;
    // The client's entries, newest first: an added entry shows here at once,
    // also before the charts have enough entries to draw.
    QTableView *tablePIDEntries = nullptr;
    std::array<PointChartView *, 4> singlePIDCharts{};
    PointChartView *sumPIDChart = nullptr;

    // --- State ---
    Client *activeClient() const { return m_activeClient; }
    Therapist *therapist() const;
    PIDEntry *dummyPIDEntry() const { return m_dummyPIDEntry; }
    Diagnostic *inspectedDiagnostic() const { return m_inspectedDiagnostic; }

    // The one way the shown client changes.
    void ShowClient(Client *client);

    QString anamneseTabname() const;

    // The chronological profile, built once per shown client and its changes.
    const QList<ChronProfileElement> &chronProfileList() const { return m_chronList; }
    const ChronProfileFilter &chronFilter() const;
    void setChronFilter(const ChronProfileFilter &filter);
    // The rows the table shows.
    QList<const ChronProfileElement *> shownChronElements() const;

    QString FinanceUnpaid() const { return QString::number(m_counts.unpaid); }
    QString FinanceUnbilled() const { return QString::number(m_counts.unbilled); }
    QString FinanceIgnored() const { return QString::number(m_counts.ignored); }

    QStringList invoiceTeamplates() const;
    std::optional<QString> selectedInvoiceTemplate() const;
    void setSelectedInvoiceTemplate(const std::optional<QString> &entry);

    QStringList ICD10CodesLabel() const;

    // --- Actions ---
    void btnDelete_Click();
    void showActiveHelp();
    void btnRemoveContingent();
    void pidEntryAdd_Click() { AddPIDEntry(); }
    void AddPIDEntry();
    void UpdatePIDCharts();
    const PIDChartData &pidChartData() const { return m_pidData; }
    void btnRemoveDiagnostic_Click();
    void btnRemoveMedic();
    void btnAddDiagnosticFromInspector_Click() { AddDiagnosticFromInspector(); }
    void AddDiagnosticFromInspector();
    void btnAddClientGoal();
    std::optional<QList<int>> selectedDiagnositcs() const { return m_selectedDiagnositcs; }
    void setSelectedDiagnositcs(const std::optional<QList<int>> &rows);
    void ApplyDialogResult(store::ManagedObject *object, const QVariantList &values);

    // The online session: the share pop-up's chosen item, the start button,
    // and the server's answer.
    void ConnectShareSelected(const QString &itemTitle);
    void ConnectStartSesion();
    void HandleSessionCreatorReply(const std::optional<BasicServerResponse> &response, const QString &clientId);

    // The ICD-10 search popup; its chosen entry writes the inspector's code.
    void openICD10Search();
    ICD10SearchDropdown *icd10Search() const;

    // The add dialogs; `present` shows them (tests answer them directly).
    using Presenter = std::function<void(QDialog *)>;
    void openDiagnosticDialog(const Presenter &present = {});
    void openMedicDialog(const Presenter &present = {});
    void openEventDialog(const Presenter &present = {});
    void openContingentDialog(const Presenter &present = {});

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeStammdatenTab();
    QWidget *makeAnamneseTab();
    QWidget *makeChronologyTab();
    QWidget *makeFinanceTab();
    QWidget *makeDiagnosticsTab();
    QWidget *makeMedicsTab();
    QWidget *makePidTab();

    void bindClient();
    void setUpAnamnesis();
    void bindSubstitutePerson();
    void bindInspector();
    void bindPidForm();
    void makeBuffers();
    void dropBuffers();
    void watchClient();
    // Builds the time line and the counts again, once, after the current event.
    void scheduleRebuild();
    void rebuild();
    void updateEnabled();
    void updateInvoiceTemplates();
    void updateChronActions();
    static void present(QDialog *dialog, const Presenter &present);

    Client *m_activeClient = nullptr;
    PIDEntry *m_dummyPIDEntry = nullptr;
    Diagnostic *m_inspectedDiagnostic = nullptr;
    std::optional<QList<int>> m_selectedDiagnositcs;
    QList<AccElement *> m_transactions;
    QList<ChronProfileElement> m_chronList;
    FinanceCounts m_counts;
    PIDChartData m_pidData;
    bool m_rebuildPending = false;
    bool m_building = false;
    QList<QMetaObject::Connection> m_clientWatches;

    Bindings *m_bindings;
    Bindings *m_substituteBindings;
    Bindings *m_inspectorBindings;
    Bindings *m_pidBindings;
    ChronProfileListModel *m_chronModel = nullptr;
    ChronProfileFilterModel *m_chronProxy = nullptr;
    ClientRecordsTableModel *m_contingents = nullptr;
    ClientRecordsTableModel *m_diagnostics = nullptr;
    ClientRecordsTableModel *m_medics = nullptr;
    ClientRecordsTableModel *m_goals = nullptr;
    ClientRecordsTableModel *m_events = nullptr;
    ClientRecordsTableModel *m_pidEntries = nullptr;
    QWidget *m_substituteFields = nullptr;
    QList<QWidget *> m_clientControls;
    QPointer<OneViewContainingViewController> m_icd10Popup;
};
