// Ladder steps on clients and the records right below them: cost per hour,
// customer numbers, the name split, the invoice template, grade scales, the
// online-session id and creation dates.

#include "backup/LadderSteps.h"
#include "backup/VersionUpdater.h"

#include "clients/DefaultText.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/GradeText.h"
#include "model/Medic.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "shell/MessageBox.h"
#include "shell/SetupProgress.h"

#include <algorithm>

namespace {

// Clients with sessions by their first session, earliest first; clients
// without sessions after them, in list order.
QList<Client *> byFirstSession(QList<Client *> clients)
{
    QHash<const Client *, std::optional<QDateTime>> first;
    for (const Client *c : clients) {
        SetupProgress::keepAnswering();
        first.insert(c, c->firstSessionDate());
    }
    // A client with a date goes before one without. Two clients without dates count as equal, and
    // the stable sort then leaves them in list order.
    std::stable_sort(clients.begin(), clients.end(), [&](const Client *a, const Client *b) {
        const auto &da = first[a];
        const auto &db = first[b];
        if (!da || !db)
            return da.has_value() && !db.has_value();
        return *da < *db;
    });
    return clients;
}

QString asText(const std::optional<QString> &part)
{
    return part.value_or(QString());
}

// The example is the client with the smallest customer number. Without any numbered client, or
// when that client's name is null, the text is empty and the question is asked without an example.
QString splitExample(const LadderRun &run)
{
    std::optional<qint64> smallest;
    for (const Client *c : run.allClients())
        if (const auto n = c->customerNumber(); n && (!smallest || *n < *smallest))
            smallest = n;
    if (!smallest)
        return {};
    for (const Client *c : run.allClients()) {
        if (c->customerNumber() != smallest)
            continue;
        if (c->realNameUnEdited().isNull())
            return {};
        const QString n = c->realNameUnEdited();
        const auto [f1, l1] = VersionUpdater::SplitName(NameSplitMode::firstLast, n);
        const auto [f2, l2] = VersionUpdater::SplitName(NameSplitMode::lastFirst, n);
        return QStringLiteral("\n") + n + QStringLiteral(" würde zum Beispiel so aufgetrennt werden:\n\nModus \"Vor- Nachname\"\n") + n
            + QStringLiteral(" -> Vorname: \"") + asText(f1) + QStringLiteral("\", Nachname: \"") + asText(l1)
            + QStringLiteral("\"\n\nModus \"Nach- Vorname\"\n") + n + QStringLiteral(" -> Vorname: \"") + asText(f2)
            + QStringLiteral("\", Nachname: \"") + asText(l2) + QStringLiteral("\"");
    }
    return {};
}

NameSplitMode askSplitMode(const LadderRun &run)
{
    AlertRequest request;
    request.messageText = QStringLiteral("Neues Namensystem");
    request.informativeText =
        QStringLiteral("Um die Profilnamen in Vor und Nachname auftrennen zu können, muss Sorvalin wissen in welcher "
                       "Reihenfolge die Namen eingetragen wurden. Bitte klicken Sie die entsprechende Option an. ")
        + splitExample(run) + QStringLiteral("\n\n\"Abbrechen\" weist den ganzen Name dem Vorname zu.");
    request.buttons = {QStringLiteral("Vor- Nachname"), QStringLiteral("Nach- Vorname"), QStringLiteral("Abbrechen")};
    // The cases follow the order of the buttons above, so the two must change together. Anything
    // but the first two answers puts the whole name into the first name.
    switch (MessageBoxPresenter::current().run(request).button) {
    case AlertResponse::FirstButton:
        return NameSplitMode::firstLast;
    case AlertResponse::SecondButton:
        return NameSplitMode::lastFirst;
    default:
        return NameSplitMode::wholeAsFirstName;
    }
}

}

namespace LadderSteps {

// Stores what costPerHour() returns in the property. Clients at exactly version 0 are touched, and
// the raise to 1 lets customerNumberCounter, which takes version 1 only, pick them up.
bool costPerHour(LadderRun &run)
{
    for (Client *c : run.clients()) {
        if (c->version() != 0)
            continue;
        c->setProp_costPerHour(c->costPerHour());
        c->setVersion(1);
    }
    return true;
}

// Numbers in use are gathered from allClients(), while new ones go only to those of clients()
// without one, in order of first session. There is no version check: having a number is what
// exempts a client, so a second run changes nothing.
bool customerNumbers(LadderRun &run)
{
    QSet<qint64> used;
    for (const Client *c : run.allClients())
        if (const auto n = c->customerNumber())
            used.insert(*n);
    QList<Client *> without = run.clients();
    without.removeIf([](const Client *c) { return c->customerNumber().has_value(); });
    // Counting from the number of numbered clients can meet a number in use
    // (1, 2 and 4 give 4 again): those are passed over.
    qint64 next = 0;
    for (const Client *c : run.allClients())
        next += c->customerNumber() ? 1 : 0;
    // The counter only moves up, to a number given here. When the therapist has none it stays
    // empty, and customerNumberCounter then counts it as 0.
    std::optional<qint64> counter = run.therapist->currentCustomerNumber();
    for (Client *c : byFirstSession(without)) {
        // With 1, 2 and 4 in use, next starts at 3, steps to 4, finds it taken and settles on 5;
        // the client after that gets 6.
        do
            ++next;
        while (used.contains(next));
        used.insert(next);
        c->setCustomerNumber(next);
        if (counter && *counter < next)
            counter = next;
    }
    if (counter != run.therapist->currentCustomerNumber())
        run.therapist->setCurrentCustomerNumber(counter);
    return true;
}

// Walks the version 1 clients by first session and lets the counter catch up one at a time.
// Clients still at version 0 are left out, so costPerHour has to come first.
bool customerNumberCounter(LadderRun &run)
{
    QList<Client *> clients = run.clients();
    clients.removeIf([](const Client *c) { return c->version() != 1; });
    for (Client *c : byFirstSession(clients)) {
        SetupProgress::keepAnswering();
        const qint64 number = c->customerNumber().value_or(0);
        const std::optional<qint64> counter = run.therapist->currentCustomerNumber();
        // A number above the counter is replaced by the counter plus one. With no counter and
        // numbers 1, 2 and 5, in this order, the clients end with 1, 2 and 3 and the counter at 3.
        // A client without a number stays so while the counter is not negative.
        if ((!counter && number > 0) || (counter && *counter < number)) {
            const qint64 next = counter.value_or(0) + 1;
            run.therapist->setCurrentCustomerNumber(next);
            c->setCustomerNumber(next);
        }
        c->setVersion(2);
    }
    return true;
}

// Asks whether to split and then in which order, and only when some client is below version 3. A
// refusal counts as success and raises no version here.
bool splitNames(LadderRun &run)
{
    const QList<Client *> clients = run.clients();
    if (std::none_of(clients.begin(), clients.end(), [](const Client *c) { return c->version() < 3; }))
        return true;
    const bool split = MessageBox::Question(
        QStringLiteral("Wir haben Verbesserungen in Sorvalin vorgenommen. Die Profil-Kontaktdaten können jetzt besser "
                       "verwaltet werden. Unter anderem werden Vor- und Nachnamen nun getrennt gespeichert\nWenn gewünscht, "
                       "kann Sorvalin versuchen die Profilnamen in Vor und Nachname aufzuteilen.\nSoll das gemacht werden?"),
        QStringLiteral("Neus Namensystem"));
    if (!split)
        return true;
    const NameSplitMode mode = askSplitMode(run);
    for (Client *c : clients) {
        SetupProgress::keepAnswering();
        if (c->version() >= 3)
            continue;
        const QString full = c->realNameUnEdited();
        const auto [first, last] = VersionUpdater::SplitName(mode, full.isNull() ? std::nullopt : std::optional(full));
        if (Person *p = c->person()) {
            p->setFirstName(first.value_or(QString()));
            p->setLastName(last.value_or(QString()));
        }
        // A client without a person record is raised too. Saving after each client means that a
        // failed save ends the step with the earlier clients already at 3, so the next run does
        // not split their names again.
        c->setVersion(3);
        if (!run.save())
            return false;
    }
    return true;
}

bool invoiceTemplateMarker(LadderRun &run)
{
    for (Client *c : run.clients()) {
        if (c->version() >= 5)
            continue;
        if (c->defaultInvoiceTemplateFileName() == Client::invoiceTemplates().defaultTemplateName)
            c->setDefaultInvoiceTemplateFileName(Client::defaultTemplateMarker);
        c->setVersion(5);
    }
    return true;
}

bool defaultGradeScales(LadderRun &run)
{
    for (Client *c : run.clients()) {
        SetupProgress::keepAnswering();
        // saveEvery comes before the version check and nothing saves after the loop, so the last
        // changes are left for the caller to save.
        if (!run.saveEvery(LadderRun::clientsPerSave))
            return false;
        if (c->version() >= 6)
            continue;
        // The former scales are only let go, not deleted.
        c->setGradeText(GradeText::createDefaults());
        c->setVersion(6);
    }
    return true;
}

bool gradeScaleTitles(LadderRun &run)
{
    for (Client *c : run.clients()) {
        if (c->version() >= 10)
            continue;
        // The scales there are, at most three; none are made here.
        QList<GradeText *> scales = c->gradeText();
        std::stable_sort(scales.begin(), scales.end(),
                         [](const GradeText *a, const GradeText *b) { return a->position() < b->position(); });
        // The index is the rank after sorting, not the stored position: scales at positions 2, 5
        // and 9 get titles 0, 1 and 2. A fourth scale keeps its text.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, scales.size()); ++i)
            scales[i]->setText(DefaultText::GetGradeTextTitle(int(i)));
        c->setVersion(10);
    }
    return true;
}

bool onlineSessionId(LadderRun &run)
{
    for (Client *c : run.clients()) {
        if (c->version() >= 11)
            continue;
        const Person *p = c->person();
        // Without a person the id becomes a null string, and the client is raised all the same.
        c->setConnectCallId(p ? p->codeName() : QString());
        c->setVersion(11);
    }
    return true;
}

bool clientCreationDates(LadderRun &run)
{
    for (Client *c : run.clients()) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::clientsPerSave))
            return false;
        if (c->version() >= 12)
            continue;
        auto earliest = [](QDateTime &best, const QDateTime &d) {
            if (d.isValid() && (!best.isValid() || d < best))
                best = d;
        };
        QDateTime created;
        const QList<Session *> sessions = c->sessions();
        for (const Session *s : sessions)
            earliest(created, s->dateTime());
        // Diagnostics and events count only when no session has a valid date. An event on day 2
        // does not beat a session on day 5: the client is created on day 5. With no valid date
        // anywhere the client gets an invalid one.
        if (!created.isValid()) {
            for (const Diagnostic *d : c->diagnostics())
                earliest(created, d->dateTime());
            for (const ClientEvent *e : c->eventLogs())
                earliest(created, e->dateTime());
        }
        c->setDateTimeCreated(created);
        for (Session *s : sessions)
            s->setDateTimeCreated(s->dateTime());
        for (Diagnostic *d : c->diagnostics())
            d->setDateTimeCreated(d->dateTime());
        // Goals and medics get the time of this run, as no date of their own is read here;
        // sessions, diagnostics and events take over theirs.
        for (Goal *g : c->goals())
            g->setDateTimeCreated(run.now);
        for (Medic *m : c->medics())
            m->setDateTimeCreated(run.now);
        for (ClientEvent *e : c->eventLogs())
            e->setDateTimeCreated(e->dateTime());
        c->setVersion(12);
    }
    return true;
}

}
