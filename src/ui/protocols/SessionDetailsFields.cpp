/*
 * Makes the fields of a session form and ties them to one session record. bind() drops the
 * bindings of the session before, then either empties and disables the form or binds each field
 * anew, so it can be called as often as the session changes. Date, type of service and duration
 * ask refusesUnlessFree() before they write; the duration is read through FieldRefusal instead of
 * at each key. setUpProtocols() uses none of the fields: it passes the session's two protocol
 * lists and their styles to the box editors.
 */
#include "protocols/SessionDetailsFields.h"

#include "controls/Binding.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/Client.h"
#include "model/ContingentElement.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "protocols/NewSessionForm.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/SessionDuration.h"
#include "protocols/Template.h"
#include "shell/Theme.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

namespace {
// Suggestions only: the combo box is editable, so a session can hold another text.
const QStringList kServices = {QStringLiteral("Einzeltherapie"), QStringLiteral("Paartherapie"),
                               QStringLiteral("Gruppentherapie"), QStringLiteral("Erstgespräch")};
}

SessionDetailsFields::SessionDetailsFields(QWidget *parent)
    : QObject(parent)
    , date(new TextualAndVisualDatePickerElement(parent))
    , duration(new QLineEdit(parent))
    , durationUnit(new QLabel(parent))
    , typeOfService(new QComboBox(parent))
    , contingent(new QComboBox(parent))
    , note(new QPlainTextEdit(parent))
    , m_bindings(new Bindings(this))
{
    typeOfService->setEditable(true);
    typeOfService->addItems(kServices);
    typeOfService->setObjectName(QStringLiteral("typeOfService"));
    contingent->setObjectName(QStringLiteral("contingent"));
    date->setObjectName(QStringLiteral("date"));
    // No session reads as a dash, not as a date.
    date->setSpecialValueText(QStringLiteral("–"));
    duration->setObjectName(QStringLiteral("duration"));
    durationUnit->setObjectName(QStringLiteral("durationUnit"));
    // The longest length stays readable beside a unit's long name.
    duration->setMinimumWidth(duration->fontMetrics().horizontalAdvance(QStringLiteral("35.791.394")) + Theme::spacingLarge);
    note->setObjectName(QStringLiteral("note"));
    note->setPlaceholderText(QStringLiteral("Notiz"));
    for (int i = 0; i < 3; ++i) {
        grades[i] = new QSpinBox(parent);
        grades[i]->setRange(0, 10);
        // The names count from 1, the array from 0: grades[0] is "grade1".
        grades[i]->setObjectName(QStringLiteral("grade%1").arg(i + 1));
    }
}

// Without a session the form is emptied and disabled. A session without a client is bound all the
// same; its contingent box then starts with "Kein" as the one choice.
void SessionDetailsFields::bind(Session *session, Client *client)
{
    // Goes first, so that emptying or refilling the fields below doesn't write into the session
    // shown before.
    m_bindings->clear();
    const auto offerContingents = [this, client] {
        // Clearing and refilling the list changes the current text. Unblocked, that would reach
        // the session as if the user had chosen another contingent.
        const QSignalBlocker quiet(contingent);
        contingent->clear();
        contingent->addItems(client ? client->contingentNames() : QStringList{QStringLiteral("Kein")});
    };
    offerContingents();
    for (QWidget *w : {static_cast<QWidget *>(date), static_cast<QWidget *>(duration),
                       static_cast<QWidget *>(typeOfService), static_cast<QWidget *>(contingent),
                       static_cast<QWidget *>(note)})
        w->setEnabled(session);
    for (QSpinBox *g : grades)
        g->setEnabled(session);
    if (!session) {
        // Nothing of the session shown before stays in the empty form.
        date->setDate(date->minimumDate());
        duration->clear();
        durationUnit->clear();
        FieldRefusal::markRead(duration);
        typeOfService->setCurrentIndex(-1);
        typeOfService->clearEditText();
        contingent->setCurrentIndex(-1);
        for (QSpinBox *g : grades)
            g->clear();
        note->clear();
        // No binding is made for the empty form.
        return;
    }
    // A cleared grade shows its value again only when it is set.
    for (QSpinBox *g : grades)
        g->setValue(g->value());
    // The writer needs the binding, but the binding is the result of the call that takes the
    // writer. Both share this slot, which is null until that call returns; refusesUnlessFree()
    // copes with a null binding.
    auto day = std::make_shared<Binding *>();
    const auto writeDay = [day](Session *s, const QDateTime &v) {
        writeUnlessBilled(s, *day, "prop_dateTime", [&] { s->setProp_dateTime(v); });
    };
    *day = m_bindings->date(date, session, &Session::prop_dateTime, writeDay, {Session::Keys::dateTime});
    bindDuration(session, client);
    // The text is set only when it differs: setting the same text again would move the caret to
    // the end while the user types.
    auto *service = m_bindings->custom(typeOfService, session, {Session::Keys::typeOfService}, [this, session] {
        if (typeOfService->currentText() != session->typeOfService())
            typeOfService->setCurrentText(session->typeOfService());
    });
    // The binding is the connection's context, so the connection ends with it.
    connect(typeOfService, &QComboBox::currentTextChanged, service, [service, session](const QString &text) {
        service->commit([&] {
            writeUnlessBilled(session, service, "typeOfService", [&] { session->setTypeOfService(text); });
        });
    });
    auto *booked = m_bindings->custom(contingent, session, {Session::Keys::contingentUsedName}, [this, session] {
        // The box isn't editable and can show only texts from its list. A session booked on "A"
        // that the client no longer offers gets "A" added, or the box would go on showing another
        // name.
        const QString name = session->contingentUsedName();
        if (contingent->findText(name) < 0)
            contingent->addItem(name);
        contingent->setCurrentText(name);
    });
    connect(contingent, &QComboBox::currentTextChanged, booked, [booked, session](const QString &text) {
        // An empty text means that nothing is chosen, as while the list is refilled; it isn't
        // written.
        if (!text.isEmpty())
            booked->commit([&] { session->setProp_contingentUsedName(text); });
    });
    // A contingent the client gets or loses while the form is shown (the
    // profile's finance tab) is offered at once; the session keeps its own.
    // One renamed there takes the session along, also one not saved yet,
    // which is none of the client's sessions the rename carries.
    if (client) {
        // The contingents under the names they had at the last look. After a rename this is what
        // still leads from the old name to the element.
        auto byName = std::make_shared<QHash<QString, ContingentElement *>>();
        const auto remember = [client, byName] {
            byName->clear();
            for (ContingentElement *c : client->contingents())
                byName->insert(c->prop_name(), c);
        };
        remember();
        m_bindings->custom(contingent, client, {Client::Keys::contingentNames},
                           [client, session, byName, remember, offerContingents, booked] {
                               // With the session on "A" and that element now called "B", byName
                               // still finds it under "A" and the session takes "B". If the
                               // session already says "B", the lookup finds nothing and nothing is
                               // written. The contains() test comes before prop_name(), since an
                               // element the client has lost may no longer exist.
                               ContingentElement *bookedOn = byName->value(session->contingentUsedName());
                               if (bookedOn && client->contingents().contains(bookedOn)
                                   && bookedOn->prop_name() != session->contingentUsedName())
                                   session->setProp_contingentUsedName(bookedOn->prop_name());
                               // The new names are noted only after the old ones were used above.
                               // Refilling the list loses the choice shown, so the refresh that
                               // puts the session's own name back has to come last.
                               remember();
                               offerContingents();
                               booked->refresh();
                           });
    }
    // The three grades share one key, so a change under it concerns all three fields.
    m_bindings->value(grades[0], session, &Session::prop_grade1, &Session::setProp_grade1, {Session::Keys::grades});
    m_bindings->value(grades[1], session, &Session::prop_grade2, &Session::setProp_grade2, {Session::Keys::grades});
    m_bindings->value(grades[2], session, &Session::prop_grade3, &Session::setProp_grade3, {Session::Keys::grades});
    m_bindings->plainText(note, session, &Session::note, &Session::setNote, {Session::Keys::note});
}

QHBoxLayout *SessionDetailsFields::durationRow() const
{
    auto *row = new QHBoxLayout;
    row->addWidget(duration, 1);
    row->addWidget(durationUnit);
    return row;
}

void SessionDetailsFields::bindDuration(Session *session, Client *client)
{
    // Read when the user is done (leaving the field, a save): a length out of
    // range or no number at all never reaches the session, not even while
    // it is typed.
    auto *length = m_bindings->custom(duration, session, {Session::Keys::duration}, [this, session, client] {
        // Unit and number are set together: both depend on the client's settings, and one without
        // the other would misstate the length.
        durationUnit->setText(SessionDuration::label(client));
        duration->setText(SessionDuration::text(session->duration(), client));
        FieldRefusal::markRead(duration);
    });
    // Switching between units and minutes, or changing the unit's length, leaves the stored
    // duration alone but changes how it reads.
    if (client)
        m_bindings->custom(durationUnit, client, {Client::Keys::useUnitsAsDuration, Client::Keys::unitDuration_},
                           [length] { length->refresh(); });
    // The result is the text of the refusal, or nullopt when there is none to show under the
    // field. A billed session also gives nullopt: refusesUnlessFree() has already told the user
    // and put the old length back.
    FieldRefusal::setReader(duration, length, [length, session, client](const QString &typed) -> std::optional<QString> {
        // Whatever was typed: the length stays as billed.
        if (refusesUnlessFree(session, length, "duration"))
            return std::nullopt;
        // On a refusal the function returns before the commit: the session keeps its length and
        // the typed text stays.
        const SessionDuration::Reading read = SessionDuration::read(typed, client);
        if (read.refusal)
            return read.refusal;
        length->commit([&] { SessionDuration::write(session, read.value, client); });
        // Shows the length as the session now has it, in the usual form instead of as typed.
        length->refresh();
        return std::nullopt;
    });
    // The text just filled in comes from the session and is no input waiting to be read.
    FieldRefusal::markRead(duration);
}

// `write` runs before this returns or not at all, so callers may capture locals by reference.
void SessionDetailsFields::writeUnlessBilled(Session *session, Binding *shown, const char *function,
                                             const std::function<void()> &write)
{
    if (!refusesUnlessFree(session, shown, function))
        write();
}

bool SessionDetailsFields::refusesUnlessFree(Session *session, Binding *shown, const char *function)
{
    // Every key typed into such a field is refused; the user is told once
    // until the field is left for another of its window, not with a
    // notification a key. The alert that tells it (where the desktop shows
    // no notifications) takes the focus while it is open: that is no leaving.
    static const char *const kTold = "sorvalinToldBilled";
    // Without a binding there is no field to remember the telling on, so each refusal is told.
    QWidget *field = shown ? qobject_cast<QWidget *>(shown->widget()) : nullptr;
    const bool tell = !field || !field->property(kTold).toBool();
    // One call both decides and, if `tell` is set, informs the user; it must be asked even when
    // nothing is to be told.
    if (!session->refusesModification(function, tell))
        return false;
    if (shown)
        shown->refresh();
    // The mark is taken off when the focus leaves the field. A field without focus would have no
    // leaving to wait for and could stay silent for good.
    if (tell && field && field->hasFocus()) {
        field->setProperty(kTold, true);
        // Shared, because the lambda needs the connection to end itself, and the connection exists
        // only after connect() returns.
        auto left = std::make_shared<QMetaObject::Connection>();
        *left = connect(qApp, &QApplication::focusChanged, field, [field, left](QWidget *, QWidget *now) {
            // Not a leaving: no widget of the application has the focus, the focus is in another
            // window such as the alert, or it is on the field or a child of it.
            if (!now || now->window() != field->window() || now == field || field->isAncestorOf(now))
                return;
            // An invalid QVariant removes the property. Ten refused keys in a row are told once;
            // the first one after coming back is told again.
            field->setProperty(kTold, QVariant());
            disconnect(*left);
        });
    }
    return true;
}

void SessionDetailsFields::setUpProtocols(Session *session, SessionBoxesView *shortView, SessionBoxesView *longView,
                                          QTabWidget *tabs)
{
    // Without a session or a template both editors get an empty list of styles.
    const auto tpl = session ? session->sessionTemplate() : nullptr;
    // A template with one group serves group 0; for group 1 the test 1 > 1 fails and the styles
    // are empty.
    const auto styles = [&tpl](int group) {
        return tpl && tpl->protocolStyles().size() > group ? tpl->protocolStyles().at(group)->protocolElementStyles()
                                                           : SessionBoxesModel::Styles{};
    };
    using Getter = QList<ProtocolItem *> (Session::*)() const;
    using Setter = void (Session::*)(const QList<ProtocolItem *> &);
    // The getter and setter are member pointers, so one body serves both lists. The callback
    // copies what it needs, because the editor keeps it beyond this call.
    const auto setUp = [&](SessionBoxesView *view, int group, Getter get, Setter set) {
        view->Setup(session ? (session->*get)() : QList<ProtocolItem *>{}, styles(group),
                    [session, get, set](ProtocolItem *item) {
                        if (!session)
                            return;
                        // Read anew at each call: a list copied at setup would drop the items
                        // appended since.
                        QList<ProtocolItem *> list = (session->*get)();
                        list.append(item);
                        (session->*set)(list);
                    });
        // Group 0 names tab 1 and group 1 names tab 2; tab 0 keeps its text.
        tabs->setTabText(group + 1, NewSessionForm::tabHeader(session, group));
    };
    setUp(shortView, 0, &Session::prop_shortProtocols, &Session::setProp_shortProtocols);
    setUp(longView, 1, &Session::prop_longProtocols, &Session::setProp_longProtocols);
}
