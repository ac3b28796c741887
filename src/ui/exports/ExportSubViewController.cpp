/*
 * Lets the user choose what to export for the selected clients and a period, shows live counts of
 * it, and runs the export. The check boxes write into one flag array through setFlag, and the
 * counters, the parent boxes and the export steps read from that array. RunExport picks a dated
 * folder, creates a fresh ExcelExporter and calls the Export…Method steps. Most of them only queue
 * work on that exporter, so CreateAll has to come after them. What the exporter and
 * m_runIncomplete then hold decides between the notification that the export is finished and the
 * report of an incomplete run.
 */
#include "exports/ExportSubViewController.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/InvoiceData.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelError.h"
#include "documents/ExcelExporter.h"
#include "exports/ExportBMDFinance.h"
#include "exports/ExportCounts.h"
#include "exports/ExportDATEVFinance.h"
#include "exports/ExportDokumentFiles.h"
#include "exports/ExportProtocolRtf.h"
#include "exports/GeneralExportConfig.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CountryLocalization.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/FileDialog.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"
#include "shell/WriteRefusal.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace {

// A parent box: a click turns both children on, or off when both are on;
// the mixed state only ever shows what the children hold.
class ParentCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    // A tristate box would normally step through the mixed state on clicks. Here unchecked and
    // mixed both go to checked, and checked goes to unchecked. Qt calls this before it emits
    // clicked, so cbBill_Click already reads the new state.
    void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("role", QStringLiteral("sectionTitle"));
    label->setFont(Theme::sectionTitleFont(label->font()));
    return label;
}

// Gives an empty string when no localization is active, which the callers treat like a country
// other than "de".
QString countryCode()
{
    const auto localization = activeLocalization();
    return localization ? localization->CountryCode : QString();
}

// Both ends belong to the range, and an invalid time is never inside it.
bool inRange(const QDateTime &when, const QDateTime &from, const QDateTime &to)
{
    return when.isValid() && from <= when && when <= to;
}

// The order matches the counter labels and the values built in refreshCounters; a new counter
// needs an entry in each of the three.
const char *const counterTexts[] = {"Ausgewählte Klient/innen:", "Kurzprotokolle:", "Langprotokolle:",
                                    "Sessionaufnahmen:", "Sessiondokumente:", "Rechnungen:"};

// Counting on the interface thread stops after this long and goes on at the
// next turn of the event loop, so the window stays responsive.
constexpr int countingBudgetMs = 5;

}

// Builds the page from top to bottom and fills the counters last, when the boxes, the pickers and
// the labels they depend on exist.
ExportSubViewController::ExportSubViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ExportSubViewController"));
    m_counts = new ExportCounts(this);
    m_countersTimer = new QTimer(this);
    // Single shot with interval 0 means once, at the next turn of the event loop. Several changes
    // in a row restart the same timer and so lead to one recount.
    m_countersTimer->setSingleShot(true);
    m_countersTimer->setInterval(0);
    connect(m_countersTimer, &QTimer::timeout, this, &ExportSubViewController::refreshCounters);
    // Edits on other pages change what an export would hold.
    connect(m_counts, &ExportCounts::invalidated, this, &ExportSubViewController::scheduleCounters);
    // A restore closes the store, and the selected clients go with it.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] { setActiveClients({}); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacingLarge);

    auto *title = new QLabel(QStringLiteral("Dateien exportieren"));
    title->setProperty("role", QStringLiteral("pageTitle"));
    title->setFont(Theme::pageTitleFont(title->font()));
    layout->addWidget(title);

    // Creates the box of one flag and enters it in m_boxes, so that setFlag can bring the box in
    // line when the flag is changed from code.
    const auto makeBox = [this](Flag f, const QString &text) {
        auto *box = new QCheckBox(text);
        box->setObjectName(QStringLiteral("flag%1").arg(int(f)));
        m_boxes[f] = box;
        connect(box, &QCheckBox::toggled, this, [this, f](bool on) { setFlag(f, on); });
        return box;
    };
    const auto makeParent = [this](const QString &text, Flag client, Flag finance) {
        auto *box = new ParentCheckBox(text);
        box->setTristate(true);
        // Connected to clicked, which only a user's click or click() emits. updateParent changes
        // the same box with setCheckState, and that must not write back into the children.
        connect(box, &QCheckBox::clicked, this, [this, box, client, finance] { cbBill_Click(box, client, finance); });
        return box;
    };
    const auto indented = [](QWidget *w) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(Theme::spacingLarge + Theme::spacing, 0, 0, 0);
        row->addWidget(w);
        return row;
    };

    auto *columns = new QHBoxLayout;
    columns->setSpacing(Theme::spacingLarge * 2);

    auto *section1 = new QWidget;
    tut_section1 = section1;
    auto *s1 = new QVBoxLayout(section1);
    s1->setContentsMargins(0, 0, 0, 0);
    s1->setSpacing(Theme::spacingSmall);
    s1->addWidget(sectionTitle(QStringLiteral("Ausgewählte Profile")));
    cbBill = makeParent(QStringLiteral("Rechnungen der ausgewählten Profile"), exportBillsClient, exportBillsFinance);
    s1->addWidget(cbBill);
    s1->addLayout(indented(makeBox(exportBillsClient, QStringLiteral("Kopie für Klient/in"))));
    s1->addLayout(indented(makeBox(exportBillsFinance, QStringLiteral("Kopie für Finanzen (anonym)"))));
    s1->addWidget(makeBox(exportSessionRecordings, QStringLiteral("Sessionaufnahmen")));
    s1->addWidget(makeBox(exportSessionDocuments, QStringLiteral("Sessiondokumente")));
    s1->addWidget(makeBox(exportShortProtocol, QStringLiteral("Kurzprotokoll")));
    s1->addWidget(makeBox(exportProf, QStringLiteral("Bestätigungen")));
    s1->addWidget(makeBox(exportLongProtocol, QStringLiteral("Langprotokolle")));
    s1->addWidget(makeBox(exportAllProtocols, QStringLiteral("Protokolle (RTF)")));
    s1->addStretch();
    columns->addWidget(section1);

    auto *section2 = new QWidget;
    tut_section2 = section2;
    auto *s2 = new QVBoxLayout(section2);
    s2->setContentsMargins(0, 0, 0, 0);
    s2->setSpacing(Theme::spacingSmall);
    s2->addWidget(sectionTitle(QStringLiteral("Finanzen")));
    cbAllBill = makeParent(QStringLiteral("Alle Rechnungen des Zeitraums"), exportAllBillsClient, exportAllBillsFinance);
    s2->addWidget(cbAllBill);
    s2->addLayout(indented(makeBox(exportAllBillsClient, QStringLiteral("Kopie für Klient/in"))));
    s2->addLayout(indented(makeBox(exportAllBillsFinance, QStringLiteral("Kopie für Finanzen (anonym)"))));
    s2->addWidget(makeBox(exportFinanceExport, QStringLiteral("Finanzzusammenfassung")));
    s2->addWidget(makeBox(exportProfitOverview, QStringLiteral("Gewinnermittlung")));
    bmdExportOt = makeBox(exportBmdFinance, QStringLiteral("BMD-Export"));
    s2->addWidget(bmdExportOt);
    s2->addWidget(makeBox(exportDatevFinance, QStringLiteral("DATEV-Export")));
    s2->addStretch();
    columns->addWidget(section2);
    columns->addStretch();
    layout->addLayout(columns);

    layout->addWidget(sectionTitle(QStringLiteral("Zeitraum")));
    auto *dates = new QHBoxLayout;
    dates->setSpacing(Theme::spacing);
    fromPicker = new TextualAndVisualDatePickerElement;
    untilPicker = new TextualAndVisualDatePickerElement;
    fromPicker->setObjectName(QStringLiteral("exportFrom"));
    untilPicker->setObjectName(QStringLiteral("exportUntil"));
    const QDateTime now = QDateTime::currentDateTime();
    // The offsets are 31 days back (31 × 86400 = 2678400 seconds) and 7 days ahead (604800
    // seconds). Opened on 31 May, the period runs from 30 April to 7 June. The dates are set
    // before the pickers are connected, so they start no counting yet.
    fromPicker->setDate(now.addSecs(-2678400).date());
    untilPicker->setDate(now.addSecs(604800).date());
    // The labels name a date refused in its box.
    auto *fromLabel = new QLabel(QStringLiteral("Von"));
    auto *untilLabel = new QLabel(QStringLiteral("Bis"));
    fromLabel->setBuddy(fromPicker);
    untilLabel->setBuddy(untilPicker);
    dates->addWidget(fromLabel);
    dates->addWidget(fromPicker);
    dates->addSpacing(Theme::spacingLarge);
    dates->addWidget(untilLabel);
    dates->addWidget(untilPicker);
    dates->addStretch();
    layout->addLayout(dates);
    connect(fromPicker, &QDateEdit::dateChanged, this, &ExportSubViewController::refreshCounters);
    connect(untilPicker, &QDateEdit::dateChanged, this, &ExportSubViewController::refreshCounters);

    layout->addWidget(sectionTitle(QStringLiteral("Umfang")));
    auto *counters = new QGridLayout;
    counters->setHorizontalSpacing(Theme::spacingLarge);
    counters->setVerticalSpacing(Theme::spacingSmall);
    // The number of labels drives this loop, so counterTexts needs at least that many entries.
    for (int i = 0; i < int(counterLabels.size()); ++i) {
        auto *name = new QLabel(QString::fromUtf8(counterTexts[i]));
        name->setProperty("role", QStringLiteral("secondary"));
        auto *value = new QLabel(QStringLiteral("0"));
        value->setObjectName(QStringLiteral("counter%1").arg(i));
        counterLabels[size_t(i)] = value;
        counters->addWidget(name, i, 0);
        counters->addWidget(value, i, 1, Qt::AlignRight);
    }
    counters->setColumnStretch(2, 1);
    layout->addLayout(counters);
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    changeTemplateButton = new QPushButton(QStringLiteral("Vorlagen ändern"));
    exportButton = new QPushButton(QStringLiteral("Exportieren"));
    exportButton->setProperty("role", QStringLiteral("primary"));
    exportButton->setDefault(true);
    buttons->addWidget(changeTemplateButton);
    buttons->addStretch();
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, &ExportSubViewController::RunExport);
    connect(changeTemplateButton, &QPushButton::clicked, this, [this] {
        if (AppState::appDelegate)
            AppState::appDelegate->showPreferences(this, 3);
    });

    // The country can change while the page is open, so the BMD box is checked again on this
    // signal as well as on each show.
    connect(&LocalizationEvents::instance(), &LocalizationEvents::changed, this,
            &ExportSubViewController::updateBmdVisibility);
    updateBmdVisibility();
    refreshCounters();

    // Registers this page with the tutorial shell when there is one.
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->exportSubView = this;
}

ExportSubViewController::~ExportSubViewController() = default;

QCheckBox *ExportSubViewController::checkBox(Flag f) const
{
    return m_boxes[f];
}

// Catches up on a recount that scheduleCounters put off while the page was hidden.
void ExportSubViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateBmdVisibility();
    if (m_countersStale)
        scheduleCounters();
}

void ExportSubViewController::updateBmdVisibility()
{
    // This only hides the box. The flag behind it keeps its value, and RunExport leaves it out of
    // its check for a choice when the country is "de".
    bmdExportOt->setHidden(countryCode() == QStringLiteral("de"));
}

// The single way to change a flag, used by the boxes and by code alike. It keeps the flag, its
// box, the parent box and the counters in step.
void ExportSubViewController::setFlag(Flag f, bool on)
{
    const bool changed = m_flags[f] != on;
    // The flag is stored before the box is touched. The toggled signal then calls this method
    // again with the same value, finds nothing changed, and so neither loops nor counts twice.
    m_flags[f] = on;
    if (m_boxes[f] && m_boxes[f]->isChecked() != on)
        m_boxes[f]->setChecked(on); // comes back here unchanged
    if (f == exportBillsClient || f == exportBillsFinance)
        updateParent(cbBill, exportBillsClient, exportBillsFinance);
    if (f == exportAllBillsClient || f == exportAllBillsFinance)
        updateParent(cbAllBill, exportAllBillsClient, exportAllBillsFinance);
    // An unchanged flag leaves the totals as they are, so the recount is spared.
    if (changed)
        refreshCounters();
}

// Derives the parent's state from the two flags: none on gives unchecked, one gives mixed, two
// give checked. With the client copy on and the finance copy off the sum is 1, so the box shows
// the mixed state.
void ExportSubViewController::updateParent(QCheckBox *parent, Flag client, Flag finance)
{
    if (!parent)
        return;
    const int on = int(m_flags[client]) + int(m_flags[finance]);
    parent->setCheckState(on == 2 ? Qt::Checked : on == 1 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void ExportSubViewController::cbBill_Click(QCheckBox *parent, Flag client, Flag finance)
{
    // The state is read once and kept, because the first setFlag below already changes the parent
    // box. Clicking with both children off gives checked; after the client flag is set the parent
    // is mixed for a moment, yet the finance flag still gets the kept value, and the parent ends
    // up checked.
    const Qt::CheckState state = parent->checkState();
    // The mixed state carries no instruction for the children, so they are left alone.
    if (state == Qt::PartiallyChecked)
        return;
    setFlag(client, state == Qt::Checked);
    setFlag(finance, state == Qt::Checked);
}

// Returns a filtered copy and leaves m_activeClients as it is. The pointers are followed here, so
// the Client objects have to be alive; that is why the selection is emptied before the store is
// swapped.
QList<Client *> ExportSubViewController::ActiveClients() const
{
    // The client list keeps a deleted client selected until the user chooses
    // again; its records must not be counted or exported.
    QList<Client *> live = m_activeClients;
    live.removeIf([](const Client *client) { return client->isDeleted(); });
    return live;
}

// Replaces the selection and recounts at once. Deleted clients may be in the list, since
// ActiveClients filters them on reading.
void ExportSubViewController::setActiveClients(const QList<Client *> &clients)
{
    m_activeClients = clients;
    refreshCounters();
}

QDate ExportSubViewController::dtExportFromDatePicker() const
{
    return fromPicker->date();
}

void ExportSubViewController::setDtExportFromDatePicker(const QDate &date)
{
    fromPicker->setDate(date);
}

QDate ExportSubViewController::dtExportUntilDatePicker() const
{
    return untilPicker->date();
}

void ExportSubViewController::setDtExportUntilDatePicker(const QDate &date)
{
    untilPicker->setDate(date);
}

// The period starts at midnight of the first day, so that day's sessions belong to it.
QDateTime ExportSubViewController::exportFrom() const
{
    return QDateTime(dtExportFromDatePicker(), QTime(0, 0));
}

// The period ends at 23:59:59 of the last day. A session at 18:00 on that day is exported;
// midnight here would leave it out.
QDateTime ExportSubViewController::exportUntil() const
{
    return QDateTime(dtExportUntilDatePicker(), QTime(23, 59, 59));
}

qint64 ExportSubViewController::NumberOfClients() const
{
    return ActiveClients().size();
}

// Counts in one go, without the time budget refreshCounters uses. The result is dereferenced
// unchecked, so this relies on count() giving full totals when no budget is passed.
ExportTotals ExportSubViewController::totalsNow(bool sessions, bool bills) const
{
    return *m_counts->count(ActiveClients(), exportFrom(), exportUntil(), sessions, bills);
}

qint64 ExportSubViewController::NumberOfShortProtocols() const
{
    // With the flag off the answer is 0 and nothing is counted.
    return m_flags[exportShortProtocol] ? totalsNow(true, false).sessionsInRange : 0;
}

qint64 ExportSubViewController::NumberOfLongProtocols() const
{
    return m_flags[exportLongProtocol] ? totalsNow(true, false).sessionsInRange : 0;
}

qint64 ExportSubViewController::NumberOfAudioFiles() const
{
    return m_flags[exportSessionRecordings] ? totalsNow(true, false).recordings : 0;
}

qint64 ExportSubViewController::NumberOfSessiondocuments() const
{
    return m_flags[exportSessionDocuments] ? totalsNow(true, false).documents : 0;
}

qint64 ExportSubViewController::NumberOfBills() const
{
    // The two copies of a bill are not counted separately: four bills stay 4 whether one copy or
    // both are chosen.
    return m_flags[exportBillsClient] || m_flags[exportBillsFinance] ? totalsNow(false, true).bills : 0;
}

// Asks for a recount soon. While the page is hidden it only marks the figures as stale, and
// showEvent picks that up, so edits on other pages cost no counting here.
void ExportSubViewController::scheduleCounters()
{
    m_countersStale = !isVisible();
    if (!m_countersStale)
        m_countersTimer->start();
}

// Recounts within the time budget and writes the labels. If the budget runs out, it starts the
// timer, which calls this method again until the totals are in.
void ExportSubViewController::refreshCounters()
{
    // A recount still waiting is covered by this one, so its timer is stopped.
    m_countersTimer->stop();
    m_countersStale = false;
    // Sessions and bills are gone through only when a flag needs them; the number of clients comes
    // from the list itself.
    const bool sessions = m_flags[exportShortProtocol] || m_flags[exportLongProtocol]
        || m_flags[exportSessionRecordings] || m_flags[exportSessionDocuments];
    const bool bills = m_flags[exportBillsClient] || m_flags[exportBillsFinance];
    const QList<Client *> clients = ActiveClients();
    const auto totals = m_counts->count(clients, exportFrom(), exportUntil(), sessions, bills, countingBudgetMs);
    // Until every figure is in, the chosen counters show that they are still counting.
    const auto shown = [&totals](bool on, qint64 ExportTotals::*value) {
        // A counter whose flag is off shows 0 even while the others are still counting.
        if (!on)
            return QStringLiteral("0");
        return totals ? QString::number((*totals).*value) : QStringLiteral("…");
    };
    // Short and long protocols both show the sessions in the period: with 12 sessions and both
    // chosen, each label reads 12.
    const QString values[] = {QString::number(clients.size()),
                              shown(m_flags[exportShortProtocol], &ExportTotals::sessionsInRange),
                              shown(m_flags[exportLongProtocol], &ExportTotals::sessionsInRange),
                              shown(m_flags[exportSessionRecordings], &ExportTotals::recordings),
                              shown(m_flags[exportSessionDocuments], &ExportTotals::documents),
                              shown(bills, &ExportTotals::bills)};
    for (size_t i = 0; i < counterLabels.size(); ++i) {
        if (counterLabels[i])
            counterLabels[i]->setText(values[i]);
    }
    // No totals means the budget was used up. The timer goes on with the count after the event
    // loop has handled waiting input.
    if (!totals)
        m_countersTimer->start();
}

// Asks for the parent folder and returns the URL of a dated folder below it, or nothing when the
// dialog gives no folder. The dated name passes through uniqueFolderURL, and this method itself
// creates no folder.
std::optional<QUrl> ExportSubViewController::SelectExportFolder()
{
    const std::optional<QUrl> chosen =
        FileDialog::OpenFolder(QStringLiteral("Ordner für Export auswählen"), QStringLiteral("Hier exportieren!"));
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString name = QStringLiteral("Export_") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    return uniqueFolderURL(QUrl::fromLocalFile(chosen->toLocalFile() + QLatin1Char('/') + name));
}

void ExportSubViewController::OpenExportFolder()
{
    if (exportPath)
        DesktopOpener::openUrl(*exportPath);
}

namespace {

// The bookings a booking file holds without their document, and what gives
// them one. Those whose anonymised invoice this run was to make lack it only
// because it could not be written: the run again makes it. The others need
// their invoice made ("Rechnung öffnen"), or the period's anonymised copies
// exported with them where these were not.
QString bookingsWithoutInvoiceText(const QStringList &codes, const QStringList &madeByTheRun,
                                   bool withAnonymousCopies)
{
    QStringList notWritten;
    QStringList others;
    // Splits the bookings by what the user can do about them. With codes A, B and C and only B
    // queued by this run, B goes to notWritten and gets the advice to export again, while A and C
    // go to others.
    for (const QString &code : codes)
        (madeByTheRun.contains(code) ? notWritten : others) << code;
    QStringList texts;
    // The singular or plural sentence is chosen first, and arg() then fills the codes into the
    // chosen one, so both need the %1.
    if (!notWritten.isEmpty())
        texts << (notWritten.size() == 1
                      ? QStringLiteral("Die anonymisierte Rechnungsdatei zur Buchung %1 ließ sich in diesem Export nicht "
                                       "erstellen; die Buchung steht daher ohne Beleg im Buchungsexport.")
                      : QStringLiteral("Die anonymisierten Rechnungsdateien zu den Buchungen %1 ließen sich in diesem "
                                       "Export nicht erstellen; die Buchungen stehen daher ohne Beleg im "
                                       "Buchungsexport."))
                         .arg(germanEnumeration(notWritten))
                + QStringLiteral(" Exportieren Sie erneut, sobald die Dateien des Exports geschrieben werden können.");
    // These sentences end without a full stop, because the tail adds either the stop or the
    // further advice. That advice is left out when the anonymised copies were already part of the
    // run.
    if (!others.isEmpty())
        texts << (others.size() == 1
                      ? QStringLiteral("Zur Buchung %1 gibt es keine anonymisierte Rechnungsdatei; sie steht daher ohne "
                                       "Beleg im Buchungsexport. Um den Beleg mitzugeben, erstellen Sie die "
                                       "Rechnungsdateien unter „Finanzen“ mit einem Rechtsklick auf die Transaktion und "
                                       "„Rechnung öffnen“ und exportieren erneut")
                      : QStringLiteral("Zu den Buchungen %1 gibt es keine anonymisierten Rechnungsdateien; sie stehen "
                                       "daher ohne Beleg im Buchungsexport. Um die Belege mitzugeben, erstellen Sie die "
                                       "Rechnungsdateien unter „Finanzen“ mit einem Rechtsklick auf eine Transaktion und "
                                       "„Rechnung öffnen“ und exportieren erneut"))
                         .arg(germanEnumeration(others))
                + (withAnonymousCopies ? QStringLiteral(".")
                                       : QStringLiteral(", oder Sie exportieren „Alle Rechnungen des Zeitraums“ mit "
                                                        "„Kopie für Finanzen (anonym)“ mit."));
    return texts.join(QStringLiteral("\n\n"));
}

// Takes away the folders a failed run made and left empty, deepest first,
// and the dated folder too when nothing is left in it. Only empty folders
// go, so nothing written and nothing put there meanwhile is lost; nothing
// above the dated folder, which is the user's, is touched.
void removeEmptyFolders(const QString &folder)
{
    QStringList below;
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    // The paths are collected before anything is removed, so the iterator never walks a tree that
    // is changing under it.
    while (it.hasNext())
        below << it.next();
    // A folder's path is longer than those of the folders above it.
    std::sort(below.begin(), below.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // rmdir refuses a folder that still holds something, and that failure is ignored on purpose.
    // For folder/A/B with nothing inside, B goes first, then A, then folder; a file in A keeps A
    // and folder.
    for (const QString &path : std::as_const(below) + QStringList{folder})
        ::rmdir(QFile::encodeName(path).constData());
}

// The bills left out as still being made: the store may not hold them yet.
QString billsInProgressText(const QStringList &codes)
{
    // The parentheses let arg() fill the codes into whichever of the two sentences was chosen.
    return (codes.size() == 1 ? QStringLiteral("Die Rechnung %1 ist noch nicht fertig erstellt und fehlt daher in "
                                               "diesem Export. Sobald sie fertig erstellt ist, exportieren Sie erneut.")
                              : QStringLiteral("Die Rechnungen %1 sind noch nicht fertig erstellt und fehlen daher in "
                                               "diesem Export. Sobald sie fertig erstellt sind, exportieren Sie erneut."))
        .arg(germanEnumeration(codes));
}

}

// Runs a whole export on the interface thread: check the choice, pick the folder, reset what the
// last run left behind, run the steps in order, then report once. The checks come before the
// folder dialog, so a run that cannot start does not ask for a folder.
void ExportSubViewController::RunExport()
{
    const bool de = countryCode() == QStringLiteral("de");
    QList<Flag> counted = {exportFinanceExport, exportShortProtocol, exportSessionRecordings, exportSessionDocuments,
                           exportProf,          exportLongProtocol,  exportBillsClient,       exportBillsFinance,
                           exportAllBillsFinance, exportAllBillsClient};
    // The BMD box is hidden for "de", so a BMD flag alone does not count as a choice there.
    if (de)
        counted << exportAllProtocols << exportDatevFinance << exportProfitOverview;
    else
        counted << exportBmdFinance << exportAllProtocols;
    if (std::none_of(counted.cbegin(), counted.cend(), [this](Flag f) { return m_flags[f]; })) {
        MessageBox::Warning(QStringLiteral("Bitte wählen Sie mindestens einen Export aus!"));
        return;
    }
    // A period date typed and refused is not exported as the date shown.
    if (FieldRefusal::holdsSave(this, QStringLiteral("exportiert")))
        return;
    if (tut_export)
        tut_export();

    // Replaced at the start of each run. A cancelled dialog leaves it empty, and OpenExportFolder
    // then does nothing.
    exportPath = SelectExportFolder();
    if (!exportPath)
        return;
    // The dated folder is new; a run that fails takes away what it made.
    const bool folderMadeByRun = !QFileInfo::exists(exportPath->toLocalFile());
    // Deleted clients are taken out of the selection itself here, because the steps below read
    // m_activeClients directly and not through ActiveClients.
    m_activeClients = ActiveClients();
    // Left over from an earlier run, these codes would make bookingsWithoutInvoiceText blame this
    // run for invoices it never queued.
    m_anonymousInvoicesQueued.clear();
    // A new exporter for each run starts with empty queues and empty failure lists.
    exporter = std::make_unique<ExcelExporter>();
    // Failures are told once, for the whole run, below.
    exporter->callerReportsFailures = true;
    m_runIncomplete = false;
    const QUrl base = *exportPath;
    const QDateTime from = exportFrom();
    const QDateTime until = exportUntil();

    // The order matters at the end: the steps before CreateAll fill the exporter's lists, so
    // anything queued after it would not be part of the run. Each step checks its own flags and
    // returns early when it has nothing to do, so the list is the same for every choice. The
    // lambdas refer to local variables and must not outlive this function.
    const std::function<void()> steps[] = {
        [&] { ExportBillsMethod(base); },
        [&] { ExportShortprotocolMethod(base); },
        [&] { ExportLongprotocolMethod(base); },
        [&] { ExportFinanceMethod(base); },
        [&] { ExportFinanceOverviewMethod(base); },
        [&] { ExportProofMethod(base); },
        [&] { ExportDocumentsMethod(base); },
        [&] { ExportAllBillsMethod(base, from, until, m_flags[exportAllBillsFinance], m_flags[exportAllBillsClient]); },
        [&] { ExportBmdMethod(from, until); },
        [&] { ExportDatevMethod(from, until); },
        [&] { ExportProtocolsMethod(from, until); },
        [&] { exporter->CreateAll(false, false); },
    };
    const int total = int(std::size(steps));
    // The bar counts finished steps, not files, so it stands still during a long step. There is no
    // cancel button, since the loop below has no way to stop between steps.
    QProgressDialog progress(QStringLiteral("Export wird erstellt …"), QString(), 0, total, window());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setCancelButton(nullptr);
    for (int i = 0; i < total; ++i) {
        // For a modal dialog setValue also handles waiting events, which lets the bar be drawn
        // before the next step blocks the thread.
        progress.setValue(i);
        steps[i]();
    }
    // Reaching the maximum closes the dialog, so it is gone before a message is shown.
    progress.setValue(total);

    // A run with any part missing is never reported as done.
    const QStringList inProgress = exporter->billsInProgress;
    const QStringList changed = exporter->billsChangedSinceBooking;
    const QStringList withoutInvoice = exporter->bookingsWithoutInvoice;
    // Two sources are checked: documents the exporter could not write, and steps that failed
    // before they could queue anything or while copying, which set m_runIncomplete.
    if (!exporter->failedDocuments.isEmpty() || m_runIncomplete) {
        // Only a folder that did not exist before the run is tidied up; one the user already had
        // is kept, even if empty.
        if (folderMadeByRun)
            removeEmptyFolders(exportPath->toLocalFile());
        ReportIncompleteRun(exporter->failedDocuments, exporter->refusedErrors, withoutInvoice, inProgress, changed);
        return;
    }

    // What the run left out or made otherwise is said in its last word, so
    // "fertig" is never read before it.
    QStringList notes;
    // Bills in progress, bills changed since booking and bookings without a document do not make
    // the run fail. They are put before the closing sentence, with a blank line between the parts.
    if (!inProgress.isEmpty())
        notes << billsInProgressText(inProgress);
    if (!changed.isEmpty())
        notes << ExcelExporter::changedSinceBookingText(changed);
    if (!withoutInvoice.isEmpty())
        notes << bookingsWithoutInvoiceText(withoutInvoice, m_anonymousInvoicesQueued, m_flags[exportAllBillsFinance]);
    notes << QStringLiteral("Ihr Export wurde fertiggestellt! Wollen Sie ihn öffnen?");
    // The user may answer the notification after this page is gone, so the callback holds a
    // guarded pointer and checks it.
    QPointer<ExportSubViewController> self(this);
    UserNotification::NewNotifyOpen(QStringLiteral("Export fertig!"), notes.join(QStringLiteral("\n\n")), [self] {
        if (self)
            self->OpenExportFolder();
    });
}

// Builds one warning for the whole run: what happened, why as far as the system told it, and then
// the same notes a finished run would carry. The missing files go into the separate detail text.
void ExportSubViewController::ReportIncompleteRun(const QStringList &notWritten, const QList<int> &refusedErrors,
                                                  const QStringList &withoutInvoice, const QStringList &inProgress,
                                                  const QStringList &changed) const
{
    const QString folder = exportPath ? exportPath->toLocalFile() : QString();
    // Looks for a single file at any depth, hidden ones included. Folders alone do not count, and
    // a dated folder already removed gives no files either, so both read as a failed export and
    // not as an incomplete one.
    const bool nothingWritten =
        !QDirIterator(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories).hasNext();
    QStringList names;
    // Paths are shown relative to the export folder: a file below Alle_Rechnungen_Einnahmen is
    // listed as Alle_Rechnungen_Einnahmen/name. A file that failed more than once is listed once.
    for (const QString &path : notWritten)
        names << QDir(folder).relativeFilePath(path);
    names.removeDuplicates();
    QString text = nothingWritten ? QStringLiteral("Es konnte keine Datei des Exports geschrieben werden.")
                                  : QStringLiteral("Nicht alle Teile des Exports konnten erstellt werden.");
    // What refused the files, as the system told it, named at the folder the
    // user chose; a part that failed on its own (a copy from the document
    // image, say) asks the folder.
    const QString chosen = QFileInfo(folder).path();
    QStringList causes;
    // With no recorded errors the loop still runs once with 0, so that the folder itself is asked.
    // Equal explanations are kept only once, so ten files refused for the same reason give one
    // line.
    for (const int error : refusedErrors.isEmpty() ? QList<int>{0} : refusedErrors)
        if (const QString why = refusalOf(chosen, error); !why.isEmpty() && !causes.contains(why))
            causes << why;
    if (!causes.isEmpty())
        text += QStringLiteral("\n\n") + causes.join(QLatin1Char('\n'));
    // The names can be empty when only a step failed, and then the text must not point to a list
    // below. The general advice on space and permissions is given only when no cause was found.
    if (!names.isEmpty()) {
        text += causes.isEmpty()
            ? QStringLiteral("\n\nDie unten genannten Dateien fehlen im Export. Bitte prüfen Sie, ob im Export-Ordner "
                             "genug Speicherplatz frei ist und ob Sie dort schreiben dürfen. Eine Excel-Datei kann auch "
                             "an ungültigen Elementen ihrer Vorlage scheitern.")
            : QStringLiteral("\n\nDie unten genannten Dateien fehlen im Export.");
    }
    if (!withoutInvoice.isEmpty())
        text += QStringLiteral("\n\n")
            + bookingsWithoutInvoiceText(withoutInvoice, m_anonymousInvoicesQueued, m_flags[exportAllBillsFinance]);
    if (!inProgress.isEmpty())
        text += QStringLiteral("\n\n") + billsInProgressText(inProgress);
    if (!changed.isEmpty())
        text += QStringLiteral("\n\n") + ExcelExporter::changedSinceBookingText(changed);
    // The title follows the same test as the first sentence, so both speak either of a failed or
    // of an incomplete export.
    MessageBox::Warning(text,
                        nothingWritten ? QStringLiteral("Export fehlgeschlagen") : QStringLiteral("Export unvollständig"),
                        names.join(QLatin1Char('\n')));
}

// Queues the bills of the selected clients, with an anonymised copy, a client copy or both for
// each. Bills are found through the therapist's transactions and matched to the clients by id.
void ExportSubViewController::ExportBillsMethod(const QUrl &baseDir)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!exporter || !therapist || m_activeClients.isEmpty()
        || (!m_flags[exportBillsFinance] && !m_flags[exportBillsClient]))
        return;
    // The ids go into a set so that each transaction is matched by one lookup and not by a walk
    // through the clients.
    QSet<QString> ids;
    for (const Client *client : m_activeClients)
        ids.insert(client->id());
    const QDateTime from = exportFrom();
    const QDateTime until = exportUntil();
    QString warnings;
    const auto collect = [&warnings](const QString &w) { warnings += QStringLiteral("\n- ") + w; };
    for (AccElement *e : therapist->prop_accElements()) {
        // Other kinds of transaction are passed over, even when they belong to a selected client.
        if (!ids.contains(e->sourceId()) || e->accountingType() != AccountingType::SessionBill)
            continue;
        const QDateTime when = e->prop_dateTime();
        // A bill without a valid date is kept. This differs from a plain inRange test, which would
        // drop it.
        if (when.isValid() && !inRange(when, from, until))
            continue;
        // A transaction whose invoice must not be generated still passes when an external invoice
        // was created for it. Forbidden without an external invoice gives false, and neither copy
        // is queued.
        const bool allowed = !e->GenerateInvoiceIsForbidden() || e->ExternalInvoiceCreated();
        if (m_flags[exportBillsFinance]) {
            InvoiceData bill(e, AccElementAnonymity::anonym, collect);
            // A bill with an external invoice gets no anonymised copy here. The code is remembered
            // only when AddInvoice accepted the bill, since a booking that still lacks its
            // document is later explained from this list.
            if (allowed && !e->GetExternalInvoice(AccElementAnonymity::any) && exporter->AddInvoice(bill, baseDir, false))
                m_anonymousInvoicesQueued << e->billCode();
        }
        if (m_flags[exportBillsClient]) {
            InvoiceData bill(e, AccElementAnonymity::notAnonym, collect);
            if (allowed)
                exporter->AddInvoice(bill, baseDir, false);
        }
    }
    // Warnings are collected over the whole loop and shown together, one "- " line each, so many
    // bills lead to one message.
    if (!warnings.isEmpty())
        MessageBox::Warning(QStringLiteral("Beim Exportieren sind folgende Warnungen aufgetreten: ") + warnings,
                            QStringLiteral("Achtung"));
}

// Queues one table covering the selected clients and the period. If it cannot be built, the user
// is told at once, the run is marked incomplete, and the later steps still run.
void ExportSubViewController::ExportShortprotocolMethod(const QUrl &baseDir)
{
    if (!m_flags[exportShortProtocol] || m_activeClients.isEmpty() || !exporter)
        return;
    try {
        auto table = std::make_unique<ExcelShortprotocolExporter>(m_activeClients, exportFrom(), exportUntil(), baseDir);
        // Read before the move below, after which table is null.
        const QString leftOut = ExcelExportBaseObj::LeftOutBoxesText(false, table->leftOutBoxes);
        exporter->exporterList.push_back(std::move(table));
        if (!leftOut.isEmpty())
            MessageBox::Warning(leftOut, QStringLiteral("Achtung"));
    } catch (const ExcelError &error) {
        LOG_ERROR_E_IN("ExportShortprotocolMethod(_baseDir:)", QString::fromStdString(error.what()));
        MessageBox::Warning(QStringLiteral("Das Kurzprotokoll konnte nicht exportiert werden!"), QStringLiteral("Achtung"));
        m_runIncomplete = true;
    }
}

// Queues one document for each session in the period. A session that fails is reported by name and
// marks the run incomplete, and the loop goes on with the next one.
void ExportSubViewController::ExportLongprotocolMethod(const QUrl &baseDir)
{
    if (!m_flags[exportLongProtocol] || m_activeClients.isEmpty())
        return;
    const QDateTime from = exportFrom();
    const QDateTime until = exportUntil();
    QMap<int, QString> leftOut;
    for (Client *client : m_activeClients) {
        for (Session *session : client->prop_sessions()) {
            // inRange drops sessions without a valid date, unlike the bills in ExportBillsMethod.
            if (!inRange(session->prop_dateTime(), from, until) || !exporter)
                continue;
            try {
                auto protocol = std::make_unique<ExcelLongprotocolExporter>(client, session, baseDir);
                // Merges the boxes left out across the sessions, keeping the first non-empty name
                // for each key. If one session gives {3: A} and the next {3: B, 5: C}, the result
                // is {3: A, 5: C}, so a repeated box is named once in the message.
                for (auto it = protocol->leftOutBoxes.cbegin(); it != protocol->leftOutBoxes.cend(); ++it)
                    if (leftOut.value(it.key()).isEmpty())
                        leftOut.insert(it.key(), it.value());
                exporter->exporterList.push_back(std::move(protocol));
            } catch (const ExcelError &error) {
                LOG_ERROR_E_IN("ExportLongprotocolMethod(_baseDir:)", QString::fromStdString(error.what()));
                MessageBox::Warning(QStringLiteral("Das Langprotokoll der Session ") + session->name()
                                        + QStringLiteral(" konnte nicht generiert werden"),
                                    QStringLiteral("Achtung"));
                m_runIncomplete = true;
            }
        }
    }
    // Shown once after the loop; an empty text means there is nothing to tell.
    if (const QString text = ExcelExportBaseObj::LeftOutBoxesText(true, leftOut); !text.isEmpty())
        MessageBox::Warning(text, QStringLiteral("Achtung"));
}

// Queues the finance summary for the period. It does not look at the selected clients, so it also
// works with none selected.
void ExportSubViewController::ExportFinanceMethod(const QUrl &baseDir)
{
    if (!m_flags[exportFinanceExport])
        return;
    if (exporter) {
        try {
            exporter->exporterList.push_back(std::make_unique<ExcelFinanceExporter>(exportFrom(), exportUntil(), baseDir));
        } catch (const ExcelError &error) {
            LOG_ERROR_E_IN("ExportFinanceMethod(_baseDir:)", QString::fromStdString(error.what()));
            MessageBox::Warning(QStringLiteral("Der Finanzexport konnte nicht generiert werden."), QStringLiteral("Achtung"));
            m_runIncomplete = true;
            // Leaves before tut_export, so the tutorial hook is not called for a summary that
            // could not be built.
            return;
        }
    }
    if (tut_export)
        tut_export();
}

// Follows the same pattern as ExportFinanceMethod: queue on success; on failure tell the user,
// mark the run incomplete and skip the tutorial hook.
void ExportSubViewController::ExportFinanceOverviewMethod(const QUrl &baseDir)
{
    if (!m_flags[exportProfitOverview])
        return;
    if (exporter) {
        try {
            exporter->exporterList.push_back(
                std::make_unique<ExcelExportFinanceOverview>(exportFrom(), exportUntil(), baseDir));
        } catch (const ExcelError &error) {
            LOG_ERROR_E_IN("ExportFinanceOverviewMethod(_baseDir:)", QString::fromStdString(error.what()));
            MessageBox::Warning(QStringLiteral("Der Finanzexport konnte nicht generiert werden."), QStringLiteral("Achtung"));
            m_runIncomplete = true;
            return;
        }
    }
    if (tut_export)
        tut_export();
}

// Queues one confirmation for each selected client, without passing the period. The try block sits
// inside the loop, so one client's failure does not cost the others their document.
void ExportSubViewController::ExportProofMethod(const QUrl &baseDir)
{
    if (!m_flags[exportProf] || m_activeClients.isEmpty())
        return;
    for (Client *client : m_activeClients) {
        if (!exporter)
            return;
        try {
            exporter->exporterList.push_back(std::make_unique<ExcelProofExporter>(client, baseDir));
        } catch (const ExcelError &error) {
            LOG_ERROR_E_IN("ExportProofMethod(_baseDir:)", QString::fromStdString(error.what()));
            MessageBox::Warning(QStringLiteral("Die Bestätigung konnte nicht generiert werden."), QStringLiteral("Achtung"));
            m_runIncomplete = true;
        }
    }
}

// Copies the recordings and documents at once and queues nothing, so these files are already in
// place when CreateAll runs. The copier lives only for this call, and its result is kept through
// m_runIncomplete.
void ExportSubViewController::ExportDocumentsMethod(const QUrl &baseDir)
{
    if (m_activeClients.isEmpty() || (!m_flags[exportSessionDocuments] && !m_flags[exportSessionRecordings]))
        return;
    // A copy that fails reports itself.
    if (!ExportDokumentFiles(m_activeClients, m_flags[exportSessionRecordings], m_flags[exportSessionDocuments],
                             std::nullopt, exportFrom(), exportUntil())
             .exportTo(baseDir))
        m_runIncomplete = true;
}

// Queues the bills of the period for the whole practice, whichever clients are selected. Earnings
// and spendings go into separate folders below the export folder.
void ExportSubViewController::ExportAllBillsMethod(const QUrl &baseDir, const QDateTime &from,
                                                   const QDateTime &until, bool finance, bool client)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if ((!finance && !client) || !therapist || !exporter)
        return;
    QList<AccElement *> earnings;
    for (AccElement *e : therapist->prop_accElements()) {
        if (e->IsInTimeRange(from, until))
            earnings << e;
    }
    QList<AccElement *> spendings;
    // Spendings are taken only when an external invoice was created for them; others are passed
    // over.
    for (AccElement *e : therapist->prop_accElementsSpendings()) {
        if (e->IsInTimeRange(from, until) && e->ExternalInvoiceCreated())
            spendings << e;
    }
    const QUrl earningsFolder = QUrl::fromLocalFile(baseDir.toLocalFile() + QStringLiteral("/Alle_Rechnungen_Einnahmen"));
    const QUrl spendingsFolder = QUrl::fromLocalFile(baseDir.toLocalFile() + QStringLiteral("/Alle_Rechnungen_Ausgaben"));
    // Each chosen kind of copy makes its own pass over both lists. With both kinds, three earnings
    // and one spending, add runs 2 × 4 = 8 times.
    QList<AccElementAnonymity> targets;
    if (finance)
        targets << AccElementAnonymity::anonym;
    if (client)
        targets << AccElementAnonymity::notAnonym;
    QString warnings;
    const auto collect = [&warnings](const QString &w) { warnings += QStringLiteral("\n- ") + w; };
    for (const AccElementAnonymity target : targets) {
        const auto add = [&](AccElement *e, const QUrl &folder) {
            InvoiceData bill(e, target, collect);
            // The same rule as in ExportBillsMethod: a forbidden invoice is skipped unless an
            // external one was created.
            if (e->GenerateInvoiceIsForbidden() && !e->ExternalInvoiceCreated())
                return;
            // Transactions with an external invoice are left out of the anonymised pass but stay
            // in the client pass.
            if (target == AccElementAnonymity::anonym && e->GetExternalInvoice(AccElementAnonymity::any))
                return;
            // Only accepted anonymised copies are noted. Noting client copies too would make
            // bookingsWithoutInvoiceText give the wrong advice for a booking without a document.
            if (exporter->AddInvoice(bill, folder, true) && target == AccElementAnonymity::anonym)
                m_anonymousInvoicesQueued << e->billCode();
        };
        for (AccElement *e : earnings)
            add(e, earningsFolder);
        for (AccElement *e : spendings)
            add(e, spendingsFolder);
    }
    if (!warnings.isEmpty())
        MessageBox::Warning(warnings, QStringLiteral("Achtung"));
}

namespace {

// Every transaction a booking file may take; the file picks the payments of
// the period itself.
QList<AccElement *> bookingCandidates()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    // Without a current therapist the list is empty, and the callers still queue their booking
    // file.
    if (!therapist)
        return {};
    return therapist->prop_accElements() + therapist->prop_accElementsSpendings();
}

}

// Queues the BMD booking file. True also covers the flag being off, as nothing was asked for;
// false means only that no export folder is set.
bool ExportSubViewController::ExportBmdMethod(const QDateTime &from, const QDateTime &until)
{
    if (!m_flags[exportBmdFinance])
        return true;
    if (!exportPath)
        return false;
    const GeneralExportBMDFinanceConfig config(*exportPath, QStringLiteral("BMDExport"), QStringLiteral("BMDExport.csv"),
                                               from, until);
    // The candidates are not filtered by period here; from and until travel in the config instead.
    auto object = std::make_unique<ExportBMDFinance>(bookingCandidates(), config);
    if (exporter)
        exporter->externalInvoiceObjects.push_back(std::move(object));
    return true;
}

// The DATEV counterpart of ExportBmdMethod, with the same meaning of the result. The config is
// handed over as a shared pointer and not as a local object.
bool ExportSubViewController::ExportDatevMethod(const QDateTime &from, const QDateTime &until)
{
    if (!m_flags[exportDatevFinance])
        return true;
    if (!exportPath)
        return false;
    auto config = std::make_shared<GeneralExportDatevConfig>(*exportPath, QStringLiteral("DATEVExport"),
                                                             QStringLiteral("EXTF_DATEVExport.csv"), from, until);
    auto object = std::make_unique<ExportDATEVFinance>(bookingCandidates(), std::move(config));
    if (exporter)
        exporter->externalInvoiceObjects.push_back(std::move(object));
    return true;
}

// Queues the RTF protocols of the selected clients. No file name is set in the config, only the
// folder name, and the period goes to the export object itself.
void ExportSubViewController::ExportProtocolsMethod(const QDateTime &from, const QDateTime &until)
{
    if (!m_flags[exportAllProtocols] || !exportPath)
        return;
    const GeneralExportConfig config(*exportPath, QStringLiteral("Protokolle"), QString());
    auto object = std::make_unique<ExportProtocolRtf>(m_activeClients, config, from, until);
    if (exporter)
        exporter->externalInvoiceObjects.push_back(std::move(object));
}

#include "ExportSubViewController.moc"
