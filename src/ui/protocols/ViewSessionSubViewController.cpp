/*
 * Shows one session with its details, files, trip and two protocols, and offers the actions on it.
 * setActiveSession() switches the page: it stores the session, binds the fields, fills the trip,
 * loads the protocol boxes and refreshes the buttons; null takes the same path to the empty state.
 * Afterwards, bindings on the session's keys call refresh() or showTrip() again, so a change made
 * elsewhere shows here too. Booking a trip, moving and exporting first ask FieldRefusal whether a
 * refused field holds them.
 */
#include "protocols/ViewSessionSubViewController.h"

#include "model/DrivingLog.h"
#include "clients/ClientSelection.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/Binding.h"
#include "controls/DistanceField.h"
#include "controls/HyperlinkTextField.h"
#include "controls/TripFields.h"
#include "diskimage/DmgStorageManager.h"
#include "documents/ExcelDocumentExporters.h"
#include "documents/ExcelError.h"
#include "documents/ExcelExporter.h"
#include "finances/FinancesNavigation.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/SessionDetailsFields.h"
#include "protocols/SessionFiles.h"
#include "protocols/SessionTrip.h"
#include "protocols/Template.h"
#include "protocols/ViewSessionChangeClientViewController.h"
#include "shell/DesktopOpener.h"
#include "shell/FileDialog.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

// Most widgets are made without a parent and get theirs from the layouts, tabs or scroll area they
// are put in; the bindings and the detail fields are given the page at once. m_addTrip is made in
// the body, beside the trip form it belongs to.
ViewSessionSubViewController::ViewSessionSubViewController(QWidget *parent)
    : QWidget(parent)
    , m_bindings(new Bindings(this))
    , m_details(new SessionDetailsFields(this))
    , m_tabs(new QTabWidget)
    , m_detailsScroll(new QScrollArea)
    , m_columns(new QBoxLayout(QBoxLayout::LeftToRight))
    , m_actions(new QBoxLayout(QBoxLayout::LeftToRight))
    , m_short(new SessionBoxesView)
    , m_long(new SessionBoxesView)
    , m_title(new QLabel)
    , m_cost(new QLineEdit)
    , m_recording(new QPushButton)
    , m_recordingDelete(new QPushButton(QStringLiteral("Löschen")))
    , m_document(new QPushButton)
    , m_documentDelete(new QPushButton(QStringLiteral("Löschen")))
    , m_ignore(new QPushButton)
    , m_delete(new QPushButton(QStringLiteral("Session löschen")))
    , m_move(new QPushButton(QStringLiteral("Klient ändern")))
    , m_export(new QPushButton(QStringLiteral("Langprotokoll exportieren")))
    , m_billCodeLink(new HyperlinkTextField)
    , m_tripFrom(new QLineEdit)
    , m_tripTo(new QLineEdit)
    , m_tripDistance(new DistanceField)
    , m_tripReason(new AutoCompleteTextField)
    , m_tripRetour(new QCheckBox)
    , m_tripStatus(new QLabel)
{
    auto *layout = new QVBoxLayout(this);
    // The splitter's handle sets the section apart: no margin beside it.
    layout->setContentsMargins(0, layout->contentsMargins().top(), 0, layout->contentsMargins().bottom());
    m_title->setProperty("role", "pageTitle");
    layout->addWidget(m_title);

    auto *details = new QWidget;
    auto *columns = m_columns;
    details->setLayout(columns);
    auto *fields = new QGroupBox(QStringLiteral("Session"));
    auto *form = new QFormLayout(fields);
    form->addRow(QStringLiteral("Datum"), m_details->date);
    m_cost->setObjectName(QStringLiteral("cost"));
    form->addRow(QStringLiteral("Dauer"), m_details->durationRow());
    form->addRow(QStringLiteral("Kosten"), m_cost);
    form->addRow(QStringLiteral("Leistung"), m_details->typeOfService);
    form->addRow(QStringLiteral("Kontingent"), m_details->contingent);
    auto *grades = new QHBoxLayout;
    for (QSpinBox *g : m_details->grades)
        grades->addWidget(g);
    form->addRow(QStringLiteral("Bewertung"), grades);
    form->addRow(QStringLiteral("Rechnung"), m_billCodeLink);
    columns->addWidget(fields, 1);

    auto *right = new QVBoxLayout;
    auto *files = new QGroupBox(QStringLiteral("Dateien"));
    // One row per file: the add-or-open button over the full width, the
    // removal beside it.
    auto *fileGrid = new QGridLayout(files);
    fileGrid->addWidget(m_recording, 0, 0);
    fileGrid->addWidget(m_recordingDelete, 0, 1);
    fileGrid->addWidget(m_document, 1, 0);
    fileGrid->addWidget(m_documentDelete, 1, 1);
    fileGrid->setColumnStretch(0, 1);
    m_recordingDelete->setToolTip(QStringLiteral("Sessionaufnahme löschen"));
    m_documentDelete->setToolTip(QStringLiteral("Session-Dokument löschen"));
    right->addWidget(files);
    auto *trip = new QGroupBox(QStringLiteral("Fahrt"));
    m_tripReason->autoCompleteAssetType = int(AutoCompleteAssetManager::AutoCompleteAssetType::ReasonDrivingLog);
    auto *tripForm = TripFields::form(trip, m_tripFrom, m_tripTo, m_tripDistance, m_tripReason, m_tripRetour);
    m_addTrip = new QPushButton(QStringLiteral("Fahrt hinzufügen"));
    m_tripStatus->setProperty("role", "secondary");
    auto *tripActions = new QHBoxLayout;
    tripActions->addWidget(m_tripStatus, 1);
    tripActions->addWidget(m_addTrip);
    tripForm->addRow(tripActions);
    right->addWidget(trip);
    auto *noteBox = new QGroupBox(QStringLiteral("Notiz"));
    (new QVBoxLayout(noteBox))->addWidget(m_details->note);
    right->addWidget(noteBox, 1);
    columns->addLayout(right, 1);

    // A window too low for the details scrolls them rather than squashing
    // their fields below their height.
    m_detailsScroll->setWidget(details);
    // Resizable, so the details follow the viewport. With the horizontal bar off, a column cut off
    // at the right could not be scrolled to, which is why eventFilter() stacks the columns.
    m_detailsScroll->setWidgetResizable(true);
    m_detailsScroll->setFrameShape(QFrame::NoFrame);
    m_detailsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both are watched because the columns depend on two widths: the room in the viewport and what
    // the details need.
    m_detailsScroll->viewport()->installEventFilter(this);
    details->installEventFilter(this);
    m_tabs->addTab(m_detailsScroll, QStringLiteral("Details"));
    m_tabs->addTab(m_short, QStringLiteral("Kurzprotokoll"));
    m_tabs->addTab(m_long, QStringLiteral("Langprotokoll"));
    layout->addWidget(m_tabs, 1);

    auto *financeAction = new QHBoxLayout;
    financeAction->addWidget(m_ignore);
    financeAction->addStretch(1);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_export);
    actions->addWidget(m_move);
    m_delete->setProperty("role", "danger");
    actions->addWidget(m_delete);
    m_actions->addLayout(financeAction);
    m_actions->addLayout(actions);
    layout->addLayout(m_actions);

    connect(m_recording, &QPushButton::clicked, this, &ViewSessionSubViewController::AddOrOpenRecording);
    connect(m_document, &QPushButton::clicked, this, &ViewSessionSubViewController::AddOrOpenDocument);
    connect(m_recordingDelete, &QPushButton::clicked, this, &ViewSessionSubViewController::DeleteRecording);
    connect(m_documentDelete, &QPushButton::clicked, this, &ViewSessionSubViewController::DeleteDocument);
    connect(m_ignore, &QPushButton::clicked, this, &ViewSessionSubViewController::ToggleIgnoreInFinance);
    connect(m_delete, &QPushButton::clicked, this, &ViewSessionSubViewController::DeleteSession);
    connect(m_move, &QPushButton::clicked, this, &ViewSessionSubViewController::MoveSession);
    connect(m_export, &QPushButton::clicked, this, &ViewSessionSubViewController::ExportLongProtocol);
    connect(m_addTrip, &QPushButton::clicked, this, &ViewSessionSubViewController::AddDrivingLog);
    // On this signal the page gives up the session, so neither its fields nor its bindings keep
    // pointing to an object of the data being swapped.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] {
        setActiveSession(nullptr);
        m_bindings->clear();
    });
    // This comes last because it runs refresh() and showTrip(), which use m_addTrip and the other
    // widgets set up above.
    setActiveSession(nullptr);
}

ViewSessionSubViewController::~ViewSessionSubViewController() = default;

namespace {

// The width the row's items need side by side.
int sideBySideWidth(const QBoxLayout *row)
{
    const QMargins margins = row->contentsMargins();
    // There is one gap fewer than items: three items of 100, 200 and 150 with a spacing of 6 and
    // no margins need 450 + 12 = 462. The items' own minimum widths are summed, since the minimum
    // of a stacked row would be that of its widest item alone.
    int width = margins.left() + margins.right() + row->spacing() * (row->count() - 1);
    for (int i = 0; i < row->count(); ++i)
        width += row->itemAt(i)->minimumSize().width();
    return width;
}

QBoxLayout::Direction directionIn(const QBoxLayout *row, int width)
{
    // The exact width is enough to stand side by side.
    return width >= sideBySideWidth(row) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
}

}

// The section asks for the room its details and buttons need side by side,
// which the page gives it beside the lists in a window of 1280 pixels. A
// narrower window (1100 pixels) squeezes it below that: there the details'
// two columns and the two groups of buttons stack, where side by side their
// fields and buttons were cut off.
QSize ViewSessionSubViewController::minimumSizeHint() const
{
    QSize hint = QWidget::minimumSizeHint();
    // The tab widget's minimum less that of its widest page leaves what the tabs and the frame add
    // around a page.
    int widestPage = 0;
    for (int i = 0; i < m_tabs->count(); ++i)
        widestPage = std::max(widestPage, m_tabs->widget(i)->minimumSizeHint().width());
    // Room for the scroll bar too, which a low window shows beside them.
    const int tabFrame = m_tabs->minimumSizeHint().width() - widestPage
        + m_detailsScroll->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout()->contentsMargins();
    // The buttons lie outside the tabs, so the frame counts for the columns alone: columns of 700
    // with a frame of 40 against buttons of 600 give 740.
    const int sideBySide = std::max(sideBySideWidth(m_columns) + tabFrame, sideBySideWidth(m_actions));
    // The default hint stays the lower bound.
    hint.setWidth(std::max(hint.width(), sideBySide + margins.left() + margins.right()));
    return hint;
}

void ViewSessionSubViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The constructor set the layout's side margins to 0, so the width of the page's contents is
    // the width the buttons get.
    m_actions->setDirection(directionIn(m_actions, contentsRect().width()));
}

bool ViewSessionSubViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The details tab is resized only while it is shown. The room is the
    // viewport's: the details themselves are as wide as their columns need,
    // which changes with what they show (a client's long unit beside
    // "Dauer"), so they are laid out anew then too.
    if ((event->type() == QEvent::Resize && watched == m_detailsScroll->viewport())
        || (event->type() == QEvent::LayoutRequest && watched == m_detailsScroll->widget())) {
        const QBoxLayout::Direction direction = directionIn(m_columns, m_detailsScroll->viewport()->width());
        m_columns->setDirection(direction);
        // Stacked, the height to spare goes to the note, not below the
        // session's fields.
        m_columns->setStretch(0, direction == QBoxLayout::LeftToRight ? 1 : 0);
    }
    // The filter watches without consuming: the event still goes on to its widget.
    return QWidget::eventFilter(watched, event);
}

void ViewSessionSubViewController::bindSession()
{
    // The old session's bindings go before new ones are made; otherwise the fields would stay tied
    // to both sessions.
    m_bindings->clear();
    if (Session *s = m_session) {
        // The writer needs the binding that formatted() has yet to return, so it holds a shared
        // slot that the assignment fills. A write before that would pass a null binding on.
        auto cost = std::make_shared<Binding *>();
        *cost = m_bindings->formatted(
            m_cost, s, Formatters::currency(), &Session::cost,
            [cost](Session *session, double v) {
                SessionDetailsFields::writeUnlessBilled(session, *cost, "cost", [&] { session->setCost(v); });
            },
            {Session::Keys::cost_});
        // A session moved to another client is shown and read in that
        // client's units and contingents.
        m_bindings->custom(m_details->duration, s, {Session::Keys::client}, [this, s, shownFor = s->client()]() mutable {
            // shownFor lives in the lambda from call to call, hence mutable. The fields are bound
            // anew only when the client really differs, and the new client is noted in the same
            // step.
            if (s->client() != shownFor)
                m_details->bind(s, shownFor = s->client());
        });
        // A change to one of these keys, from here or elsewhere, redraws the title, the button
        // texts and the bill link.
        m_bindings->custom(m_recording, s, {Session::Keys::sessionRecording, Session::Keys::sessionVoiceProtocoll,
                                            Session::Keys::ignoreInFinance, Session::Keys::billCode,
                                            Session::Keys::billWritten, Session::Keys::name},
                           [this] { refresh(); });
        // The trip shown is the session's: after its booking, its deletion
        // in the driving log, the bill and the Storno.
        m_bindings->custom(m_addTrip, s, {Session::Keys::drivingLog, Session::Keys::billWritten},
                           [this] { showTrip(); });
    }
}

// The session is stored first because bindSession(), showTrip(), LoadProtocolBoxes() and refresh()
// read m_session; only the detail fields get it handed over.
void ViewSessionSubViewController::setActiveSession(Session *session)
{
    m_session = session;
    m_details->bind(session, session ? session->client() : nullptr);
    bindSession();
    showTrip();
    LoadProtocolBoxes();
    m_billCodeLink->clickAction = [this] { ShowBilledTransaction(); };
    refresh();
}

void ViewSessionSubViewController::refresh()
{
    Session *s = m_session;
    // With a session everything is switched on first, and the two removal buttons are then
    // narrowed to links that are set. The other order would enable them for files that are not
    // there.
    for (QWidget *w : std::initializer_list<QWidget *>{m_recording, m_recordingDelete, m_document, m_documentDelete,
                                                      m_ignore, m_delete, m_move, m_export, m_addTrip, m_cost,
                                                      m_tabs})
        w->setEnabled(s);
    // Without session nothing is bound: the cost cleared is written nowhere.
    if (!s)
        m_cost->clear();
    m_title->setText(s ? s->name() : QStringLiteral("Keine Session ausgewählt"));
    m_recording->setText(s ? s->prop_sessionRecording() : QStringLiteral("Sessionaufnahme hinzufügen"));
    m_document->setText(s ? s->prop_sessionDocument() : QStringLiteral("Session-Dokument hinzufügen"));
    m_recordingDelete->setEnabled(s && !s->sessionRecording().isEmpty());
    m_documentDelete->setEnabled(s && !s->sessionDocument().isEmpty());
    m_ignore->setText(ignoreInFinanceText());
    m_billCodeLink->setText(s ? s->billCodeText() : QString());
}

// The text names what the next click does, not the present state: a session left out of the
// finances offers to be taken in again. Without a session it reads as for one that counts.
QString ViewSessionSubViewController::ignoreInFinanceText() const
{
    return m_session && m_session->ignoreInFinance() ? QStringLiteral("In Finanzen berücksichtigen")
                                                      : QStringLiteral("Von Finanzen ausnehmen");
}

// Runs for a newly set session, at each showing of the page and through reloadProtocolBoxes;
// m_session may be null here.
void ViewSessionSubViewController::LoadProtocolBoxes()
{
    SessionDetailsFields::setUpProtocols(m_session, m_short, m_long, m_tabs);
}

void ViewSessionSubViewController::ToggleIgnoreInFinance()
{
    // The flag is flipped from its stored value, and refresh() turns the button's text over with
    // it.
    if (m_session)
        m_session->setProp_ignoreInFinance(!m_session->ignoreInFinance());
    refresh();
}

// One path serves both kinds of file: an empty link means pick a file, copy it in and store the
// link; a set link means open it. The flag chooses the dialog, the folder, the setter and the
// message.
void ViewSessionSubViewController::addOrOpen(bool recording)
{
    Session *s = m_session;
    if (!s)
        return;
    // Files belong to the session's own client, whichever client is listed.
    Client *owner = s->client();
    const QUrl stored = recording ? s->sessionRecording() : s->sessionDocument();
    if (stored.isEmpty()) {
        if (!owner)
            return;
        const auto source = recording ? FileDialog::OpenAudioFile()
                                      : FileDialog::OpenFile(QStringLiteral("Dokument zu Session hinzufügen"), false,
                                                             std::nullopt);
        // A cancelled dialog gives no file and changes nothing.
        if (!source)
            return;
        QUrl target;
        if (recording) {
            // The copy's name is made from the session's id, and copyIn() reports where it went
            // through target. The link is stored only after a successful copy, so a failed one
            // leaves the session without a link.
            if (SessionFiles::copyIn(*source, owner->sessionRecordingsURL(), SessionFiles::fileName(s->id(), {}, *source),
                                     target))
                s->setSessionRecording(target.adjusted(QUrl::NormalizePathSegments));
            else
                MessageBox::Show(SessionFiles::recordingCopyFailed);
        } else {
            if (SessionFiles::copyIn(*source, owner->voiceProtocolsURL(),
                                     SessionFiles::fileName(s->id(), SessionFiles::laterDocumentSuffix, *source), target))
                s->setSessionDocument(target);
            else
                MessageBox::Show(SessionFiles::documentCopyFailed);
        }
        refresh();
        return;
    }
    const char *function = recording ? "btnAddOpenAudio_Click(_:)" : "btnAddOpenDocument_Click(_:)";
    // A link that points outside the image is not opened.
    if (!SessionFiles::isInsideImage(stored, function))
        return;
    const auto image = DmgStorageManager::documentImage();
    // The stored file lies in the image, so the image must be attached before the desktop can find
    // the file.
    if (!image || !DmgStorageManager::attach(*image)) {
        LOG_ERROR_IN(function, QStringLiteral("failed to attach SV_Files"));
        return;
    }
    DesktopOpener::openUrl(stored);
}

void ViewSessionSubViewController::AddOrOpenRecording()
{
    addOrOpen(true);
}

void ViewSessionSubViewController::AddOrOpenDocument()
{
    addOrOpen(false);
}

// Getter and setter come as member pointers, so recording and document share one sequence: ask,
// remove the file, clear the link, redraw. Nothing to delete counts as removed, which lets
// DeleteSession() go on for a session without files.
ViewSessionSubViewController::Removal ViewSessionSubViewController::deleteFile(QUrl (Session::*get)() const,
                                                                             void (Session::*set)(const QUrl &))
{
    Session *s = m_session;
    if (!s || (s->*get)().isEmpty())
        return Removal::removed;
    const QUrl file = (s->*get)();
    if (!MessageBox::Question(SessionFiles::removalQuestion(file)))
        return Removal::declined;
    // A failed removal keeps the link, so the file stays reachable.
    if (!SessionFiles::remove(file)) {
        MessageBox::Show(SessionFiles::removalFailed);
        return Removal::failed;
    }
    (s->*set)(QUrl());
    refresh();
    return Removal::removed;
}

// True also when there was no recording; a declined question and a failed removal both give false.
bool ViewSessionSubViewController::DeleteRecording()
{
    return deleteFile(&Session::sessionRecording, &Session::setSessionRecording) == Removal::removed;
}

bool ViewSessionSubViewController::DeleteDocument()
{
    return deleteFile(&Session::sessionDocument, &Session::setSessionDocument) == Removal::removed;
}

// The files go before the session because their links are read from it. The document comes first:
// if its removal fails, the || below stops there and the recording is not asked about. The
// session's data is touched only after both.
void ViewSessionSubViewController::DeleteSession()
{
    Session *s = m_session;
    if (!s)
        return;
    if (s->billWritten()) {
        // A billed session without a code shows "?" in the message.
        const QString code = s->billCode().isEmpty() ? QStringLiteral("?") : s->billCode();
        MessageBox::Show(QStringLiteral("Diese Session wurde bereits verrechnet. Stornieren Sie zuerst die Transaktion ")
                             + code + QStringLiteral(" bevor diese Session gelöscht werden kann."),
                         QStringLiteral("Ungültige Aktion"));
        return;
    }
    Client *client = m_client;
    // m_client is the page's client, not looked up from the session; a session missing from that
    // client's list is left alone.
    if (!client || !client->prop_sessions().contains(s))
        return;
    if (!MessageBox::Question(QStringLiteral("Soll die Session unwiderruflich gelöscht werden?")))
        return;
    // A declined question keeps the file in the image; a removal that failed
    // keeps the session.
    if (deleteFile(&Session::sessionDocument, &Session::setSessionDocument) == Removal::failed
        || deleteFile(&Session::sessionRecording, &Session::setSessionRecording) == Removal::failed)
        return;
    // The list is changed in a local copy and set back whole, so the removal goes through the
    // client's setter.
    QList<Session *> sessions = client->prop_sessions();
    sessions.removeOne(s);
    client->setProp_sessions(sessions);
    // The page and then the program let go of the session before deleteObject(); otherwise the
    // bindings and the open-session property would still point to a deleted object.
    setActiveSession(nullptr);
    // A different open session is left as it is.
    if (globalSelectedSession().value() == s)
        globalSelectedSession().setValue(nullptr);
    // A failed delete is logged, and the data is saved all the same.
    if (auto error = CoreDataManager::shared().contextUserData()->deleteObject(s))
        LOG_ERROR_E_IN("DeleteSession()", error->description);
    CoreDataManager::shared().SaveData();
}

void ViewSessionSubViewController::showTrip()
{
    // Runs without a session too; the fields are then set from what tripInputOf() gives for null.
    const TripInput trip = tripInputOf(m_session);
    m_tripFrom->setText(trip.from);
    m_tripTo->setText(trip.to);
    m_tripDistance->setDistance(trip.distance);
    m_tripReason->setText(trip.reason);
    m_tripRetour->setChecked(trip.retour);
    const DrivingLog *stored = m_session ? m_session->drivingLog() : nullptr;
    // A billed session's trip is shown as it was billed; the button still
    // says why it does not change.
    const bool billed = m_session && m_session->billWritten();
    for (QLineEdit *field : {m_tripFrom, m_tripTo, static_cast<QLineEdit *>(m_tripReason)})
        field->setReadOnly(billed);
    m_tripDistance->setReadOnly(billed);
    // A check box has no read-only state, so it is disabled instead, and also while there is no
    // session.
    m_tripRetour->setEnabled(m_session && !billed);
    m_tripStatus->setText(stored ? stored->status() : QString());
    // A stored trip turns the button from adding to changing; AddDrivingLog() serves both.
    m_addTrip->setText(stored ? QStringLiteral("Fahrt ändern") : QStringLiteral("Fahrt hinzufügen"));
}

void ViewSessionSubViewController::AddDrivingLog()
{
    Session *s = m_session;
    // A distance that is none holds it as a refused cost does.
    if (!s || FieldRefusal::holdsSave(this))
        return;
    // The five fields are read before the write: setting the trip can run showTrip() through the
    // binding on drivingLog, which would overwrite what was typed. Outer spaces are cut from the
    // texts, so " Wien " becomes "Wien".
    const TripInput typed{m_tripFrom->text().trimmed(), m_tripTo->text().trimmed(), m_tripDistance->distance(),
                          m_tripReason->text().trimmed(), m_tripRetour->isChecked()};
    // A refused change shows the trip as it stays; a new trip not yet
    // complete keeps what was typed.
    if (SetSessionTrip(s, s->client(), typed) || s->drivingLog())
        showTrip();
}

void ViewSessionSubViewController::MoveSession()
{
    // A text the page refused (a duration, a cost, a date) holds the move as
    // it holds a save: the session is not moved as if it had been taken.
    if (!m_session || FieldRefusal::holdsSave(this))
        return;
    // The page keeps no pointer to the dialog: it deletes itself on closing, and open() returns at
    // once without a result. What the dialog changes in the session reaches the page through the
    // bindings.
    auto *dialog = new ViewSessionChangeClientViewController(this);
    dialog->segueObject = m_session;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void ViewSessionSubViewController::ShowBilledTransaction()
{
    // An unbilled session yields an empty code even if one is stored, so the click does nothing.
    const QString code = m_session && m_session->billWritten() ? m_session->billCode() : QString();
    // The hook is tested before the call; while it is unset, a click on the link has no effect.
    if (!code.isEmpty() && FinancesNavigation::showBillCode)
        FinancesNavigation::showBillCode(code);
}

void ViewSessionSubViewController::ExportLongProtocol()
{
    // The workbook carries the name of the session's own client.
    Session *s = m_session;
    Client *owner = s ? s->client() : nullptr;
    // A date typed and refused is not exported as the date from before.
    if (!owner || FieldRefusal::holdsSave(m_details->date, QStringLiteral("exportiert")))
        return;
    // The workbook is written to a temporary folder; without one the export ends with a message.
    const auto folder = lib::GetTempPath();
    if (!folder) {
        MessageBox::Show(QStringLiteral("Es konnte kein temporärer Ordner erstellt werden, und somti das Langprotokoll "
                                        "nicht generiert werden"));
        return;
    }
    ExcelExporter exporter;
    try {
        // Making the exporter can throw an ExcelError. The error is then logged, the user is told
        // and CreateAll() is not reached.
        exporter.exporterList.push_back(
            std::make_unique<ExcelLongprotocolExporter>(owner, s, QUrl::fromLocalFile(*folder)));
    } catch (const ExcelError &error) {
        LOG_ERROR_E_IN("BtnExportSingle_Click(_:)", error.text());
        MessageBox::Show(QStringLiteral("Das Langprotokoll konnte nicht exportiert werden!"));
        return;
    }
    exporter.CreateAll(true, false);
}

QLineEdit *ViewSessionSubViewController::tripReason() const
{
    // The conversion to QLineEdit needs the complete type of the field, which is included above.
    return m_tripReason;
}

void ViewSessionSubViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The hook is set again at each showing. The QPointer turns null when the page is destroyed,
    // so a later call does nothing instead of reaching a deleted page.
    reloadProtocolBoxes = [self = QPointer(this)] {
        if (self)
            self->LoadProtocolBoxes();
    };
    // The boxes are loaded anew at each showing rather than kept from the last one.
    LoadProtocolBoxes();
}
