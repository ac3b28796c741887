/*
 * Builds the form for a new appointment and carries its entries into the calendar. The fields hold
 * what the user types, except the note, which goes through m_noteText, and the client, which goes
 * through setClient(). save() gathers these into one CalendarEvent, validates it, passes it to
 * EventsCalendarManager and only then adds it to the day and closes. A failure on the way leaves
 * the form open with its entries.
 */
#include "calendar/AddAppointmentPopover.h"

#include "calendar/EventsCalendarManager.h"
#include "controls/SelectionList.h"
#include "controls/TextView.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/Extensions.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Gives an empty string for no client and for a client without a person, so callers need not check
// first.
QString codeNameOf(const Client *client)
{
    const Person *person = client ? client->person() : nullptr;
    return person ? person->codeName() : QString();
}

}

// The day must not be null: it is read at once for the times and the heading. It is moved into
// m_day, so the body uses only the member. The note editor keeps no link to the appointment; it
// reads and writes m_noteText through the two functions given here.
AddAppointmentPopover::AddAppointmentPopover(DayPtr day, int currentHour, QWidget *owner)
    : CalendarPopover(owner)
    , m_day(std::move(day))
    , m_title(new QLineEdit(this))
    , m_clientLabel(new QLabel(this))
    , m_profileButton(new QPushButton(QStringLiteral("Termin mit Profil"), this))
    , m_removeClient(new QPushButton(this))
    , m_details(new QPushButton(QStringLiteral("Details"), this))
    , m_note(new TextView([this] { return m_noteText; }, [this](const QString &text) { m_noteText = text; }, this))
    , m_noteLabel(new QLabel(QStringLiteral("Notiz:"), this))
    , m_save(new QPushButton(QStringLiteral("Speichern"), this))
{
    setObjectName(QStringLiteral("addAppointmentPopover"));
    const auto [start, stop] = m_day->newAppointmentTimes(currentHour);
    // Passed as a function, since the time fields ask for the date again whenever editing ends, to
    // replace a time the clock skips on that day.
    const auto date = [this] { return m_day->date.date(); };
    m_start = timeEdit(start.time(), date);
    m_stop = timeEdit(stop.time(), date);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);

    auto *heading = new QLabel(QStringLiteral("Neuer Termin am ")
                                   + QLocale(QLocale::German, QLocale::Germany)
                                         .toString(m_day->date.date(), QStringLiteral("dd.MM.yyyy")),
                               this);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    heading->setFont(Theme::sectionTitleFont(heading->font()));
    layout->addWidget(heading);
    layout->addWidget(divider());

    auto *titleRow = new QHBoxLayout;
    m_title->setPlaceholderText(QStringLiteral("Name des Termins"));
    m_title->setMinimumWidth(220);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_clientLabel);
    layout->addLayout(titleRow);

    layout->addLayout(timeRow(m_start, m_stop));

    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(m_profileButton);
    clientRow->addWidget(m_removeClient);
    clientRow->addStretch(1);
    layout->addLayout(clientRow);

    // The label comes with its editor ("Details"), never alone.
    auto *noteArea = new QVBoxLayout;
    noteArea->setSpacing(Theme::spacingTiny);
    noteArea->addWidget(m_noteLabel);
    noteArea->addWidget(m_note);
    CalendarPopover::growWithText(m_note);
    m_noteLabel->hide();
    m_note->hide();
    layout->addLayout(noteArea);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_details);
    buttons->addStretch(1);
    m_save->setProperty("role", QStringLiteral("primary"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // Brings label and buttons into the state without a client: only the profile button shows.
    setClient(nullptr);
    connect(m_profileButton, &QPushButton::clicked, this, &AddAppointmentPopover::showClientPicker);
    connect(m_removeClient, &QPushButton::clicked, this, [this] { setClient(nullptr); });
    // Hiding this button also serves as the mark that the note is in use: save() takes the note
    // text only when the button is hidden.
    connect(m_details, &QPushButton::clicked, this, [this] {
        m_noteLabel->show();
        m_note->show();
        m_details->hide();
        adjustSize();
        m_note->setFocus();
    });
    connect(m_save, &QPushButton::clicked, this, &AddAppointmentPopover::save);
    connect(m_title, &QLineEdit::returnPressed, this, &AddAppointmentPopover::save);
    m_title->setFocus();
}

SelectionList *AddAppointmentPopover::clientPicker() const
{
    return m_picker;
}

// Sets the client, or removes it when given null, and switches the row to match: either the
// profile button shows, or the label and the remove button do. A client with the code name "AB"
// gives "mit AB" and "AB aus Termin löschen".
void AddAppointmentPopover::setClient(Client *client)
{
    m_client = client;
    // m_client is a bare pointer and does not notice when the client is deleted. The guarded
    // pointer to its notifier becomes null then, which save() checks.
    m_clientAlive = client ? client->notifier() : nullptr;
    m_clientLabel->setText(QStringLiteral("mit ") + codeNameOf(client));
    m_clientLabel->setVisible(client);
    m_removeClient->setText(codeNameOf(client) + QStringLiteral(" aus Termin löschen"));
    m_removeClient->setVisible(client);
    m_profileButton->setVisible(!client);
    adjustSize();
}

void AddAppointmentPopover::showClientPicker()
{
    // The guarded pointer clears itself when the picker is deleted with its frame, so the button
    // works again afterwards.
    if (m_picker)
        return;
    Therapist *therapist = TherapistManager::currentTherapist;
    // Without a current therapist the picker still opens, with an empty list.
    const QList<Client *> clients = therapist ? therapist->prop_clients() : QList<Client *>();
    QList<QPixmap> images;
    QStringList names;
    const QPixmap fallback = QIcon(QStringLiteral(":/images/avatars/man_default.svg")).pixmap(20, 20);
    // Images and names are filled in the order of the clients, one entry for each, because the
    // picker reports only an index.
    for (Client *c : clients) {
        const QImage avatar = c->prop_avatar();
        images.append(avatar.isNull() ? fallback : QPixmap::fromImage(avatar));
        names.append(codeNameOf(c));
    }
    auto *frame = new QFrame(this, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setProperty("role", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<AddAppointmentPopover> self(this);
    // The function keeps its own copy of the list, so an index still means the line that was shown
    // even if the therapist's clients change meanwhile. The range check drops an index that stands
    // for no entry, such as -1.
    auto *list = new SelectionList(images, names, [self, clients](int index) {
        if (self && index >= 0 && index < clients.size())
            self->setClient(clients.at(index));
    }, frame);
    list->setFixedSize(200, 150);
    layout->addWidget(list);
    m_picker = list;
    frame->adjustSize();
    frame->move(m_profileButton->mapToGlobal(QPoint(0, m_profileButton->height() + Theme::spacingSmall)));
    frame->show();
    list->searchField()->setFocus();
}

void AddAppointmentPopover::save()
{
    // If the client was deleted while the form was open, the appointment is saved without one
    // rather than with a dangling pointer.
    Client *client = m_clientAlive ? m_client : nullptr;
    // Start and end both use this one date, so an appointment made here cannot run past midnight.
    const QDate date = m_day->date.date();
    // The note counts only once "Details" showed its editor.
    auto appointment = std::make_shared<CalendarEvent>(m_title->text(), m_details->isHidden() ? m_noteText : QString(),
                                                       localDateTime(date, m_start->time()), localDateTime(date, m_stop->time()),
                                                       false, client);
    // The validator returns a text only when something is wrong. Nothing has been written or added
    // to the day by then, so the user can correct the entries and save again.
    if (const auto problem = CalendarEventValidator().validate(*appointment)) {
        UserNotification::NewNotify(QStringLiteral("Fehler"), *problem, UserNotification::categories::warn);
        return;
    }
    // The function holds the appointment and not the popover, so it can still store the identifier
    // if it runs after the form has closed.
    const bool written = EventsCalendarManager::shared().addEventToCalendar(
        *appointment, [appointment](std::optional<QString> identifier) {
            appointment->eventIdentifier = identifier;
            // A later change is compared with what was written.
            appointment->setReadFromCalendar(appointment->fullTitle());
        });
    if (!written)
        return; // told to the user; the form keeps its entries
    // The day gets the same object that the function above updates, so the identifier also reaches
    // the appointment shown in the cell.
    m_day->addEvent(appointment);
    close();
}
