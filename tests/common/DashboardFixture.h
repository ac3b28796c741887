/*
 * Adds clients and sessions straight to the logged-in therapist, without saving them, with dates
 * counted back from now.
 */
#pragma once
// A logged-in therapist to fill with clients and sessions for the
// dashboard's counts and page.

#include "ModelFixture.h"

#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"

class DashboardFixture : public LoggedInFixture
{
protected:
    Client *client(const QString &codeName, bool active = true)
    {
        Client *c = Client::create();
        // The id comes from the code name, so each client of a test needs its own.
        c->setId(QStringLiteral("ID") + codeName);
        c->person()->setCodeName(codeName);
        c->setActive(active);
        therapist->addClient(c);
        return c;
    }
    Session *session(Client *c, const QDateTime &at, qint32 seconds = 0)
    {
        Session *s = Session::create();
        s->setDateTime(at);
        s->setDuration(seconds);
        c->addSession(s);
        return s;
    }
    // Goes back by calendar days, keeping the present time of day.
    static QDateTime daysAgo(int days) { return QDateTime::currentDateTime().addDays(-days); }
};
