/*
 * Fills a new therapist's profile with two example clients, one active with contingents and
 * sessions, one inactive without, and separately turns images grey. A flag in the therapist's
 * settings makes the automatic creation a one-time step. The creating method itself neither looks
 * at that flag nor saves; its caller does both. Both methods need a current therapist and log an
 * error without one.
 */
#include "clients/ClientManager.h"

#include "model/Client.h"
#include "model/ContingentElement.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <QImage>

namespace {

const QString kSampleEmail = QStringLiteral("beispiel@example.com");

// One row of the session table below. `suffix` and `id` are read as Latin-1, the service and the
// note as UTF-8, so umlauts belong only in the latter two.
struct SampleSession
{
    const char *suffix;
    const char *id;
    qint32 duration;
    double cost;
    const char *typeOfService;
    const char *note;
    QList<qint64> grades;
};

// Builds a client with a fresh id but attaches it to no therapist; the caller does that with
// addClient.
Client *sampleClient(const QString &codeName, const QString &firstName, const QString &lastName,
                     const QString &telNr, const QString &address1, const QString &address2, const QString &avatar,
                     bool active)
{
    Client *c = Client::create();
    c->setId(GetUniqueCode());
    Person *p = c->person();
    p->setCodeName(codeName);
    p->setFirstName(firstName);
    p->setLastName(lastName);
    p->setEmail(kSampleEmail);
    p->setTelNr(telNr);
    p->setAddress1(address1);
    p->setAddress2(address2);
    c->setAvatar1(avatar);
    c->setCostPerHour(60);
    c->setUseUnitsAsDuration(true);
    c->setUnitDuration(3000);
    c->setActive(active);
    c->setDateTimeCreated(QDateTime::currentDateTime());
    return c;
}

}

void ClientManager::CreateSampleClientsOnce()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    // A missing therapist also leaves this null, so the single check below covers both cases.
    Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!settings) {
        LOG_ERROR(QStringLiteral("Sample clients need a logged-in therapist with settings"));
        return;
    }
    if (settings->sampleClientsCreated())
        return;
    // A profile from before this flag may hold the samples (or real clients).
    if (therapist->prop_clients().isEmpty())
        CreateSampleClients();
    // Set even when clients were already there and no samples were made. From then on the method
    // returns early, so samples the user deletes do not come back. The save comes last so that it
    // covers the new clients and the flag together.
    settings->setSampleClientsCreated(true);
    CoreDataManager::shared().SaveData();
}

// Existing clients are not checked: each call adds another pair.
void ClientManager::CreateSampleClients()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist) {
        LOG_ERROR(QStringLiteral("Sample clients need a logged-in therapist"));
        return;
    }
    Client *max = sampleClient(QStringLiteral("MaMu85 (Bsp)"), QStringLiteral("Max"), QStringLiteral("Mustermann"),
                               QStringLiteral("+43 676 123123123"), QStringLiteral("Musterstraße 1"),
                               QStringLiteral("Musterstadt 1234"), QStringLiteral("man_10"), true);
    max->setNote(QStringLiteral("Das hier sind die Notizen des Klienten. Hier können Sie sich beliebige Sachen "
                                "notieren, die auch auf Rechnungen und Bestätigungen exportiert werden können."));
    ContingentElement *youthOffice = ContingentElement::create();
    youthOffice->setKey(QStringLiteral("Jugendamt"));
    youthOffice->setTotalValue(10);
    ContingentElement *insurance = ContingentElement::create();
    insurance->setKey(QStringLiteral("Krankenkasse"));
    insurance->setTotalValue(20);
    max->setProp_contingents({youthOffice, insurance});

    const QList<SampleSession> samples = {
        {"_1", "AA 000001", 5400, 75, "Einzeltherapie", "", {3, 5, 1}},
        {"_2", "AA 000002", 3600, 50, "Paartherapie", "Sehen Sie sich jetzt bitte die dritte Session an", {4, 9, 3}},
        {"_3", "AA 000003", 5400, 75, "Einzeltherapie", "", {6, 3, 8}},
        {"_4", "AA 000004", 5400, 75, "Einzeltherapie", "", {6, 4, 9}},
    };
    QList<Session *> sessions;
    // Taken once, so all four sessions carry the same date and time and differ by name and id
    // instead.
    const QDateTime now = QDateTime::currentDateTime();
    for (const SampleSession &sample : samples) {
        Session *s = Session::create();
        // The first row gives "MaMu85 (Bsp)_1".
        s->setName(max->person()->codeName() + QString::fromLatin1(sample.suffix));
        s->setId(QString::fromLatin1(sample.id));
        s->setDateTime(now);
        s->setDateTimeCreated(now);
        s->setDuration(sample.duration);
        s->setCost_(sample.cost);
        s->setTypeOfService(QString::fromUtf8(sample.typeOfService));
        s->setNote(QString::fromUtf8(sample.note));
        s->setGrades(sample.grades);
        s->setSessionTemplateId(QStringLiteral("Standardsessionv1"));
        s->setPaid(false);
        s->setBillWritten(false);
        sessions.append(s);
    }
    therapist->addClient(max);
    for (Session *s : sessions)
        max->addSession(s);

    Client *nina = sampleClient(QStringLiteral("NiMu86 (Bsp)"), QStringLiteral("Nina"), QStringLiteral("Musterfrau"),
                                QStringLiteral("+43 676 234234234"), QStringLiteral("Musterweg 2"),
                                QStringLiteral("Musterdorf 1234"), QStringLiteral("woman_1"), false);
    therapist->addClient(nina);
}

// Returns a grey copy and leaves the argument's pixels unchanged. A null image, or one whose
// conversion fails, is logged and handed back as it came.
QImage ClientManager::GrayScale(const QImage &image)
{
    // This format stores each pixel as one 32-bit QRgb, which the cast of the scan line below
    // relies on. Its colours are not premultiplied by alpha, so they can be changed while alpha is
    // kept.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || out.isNull()) {
        LOG_ERROR_IN("GrayScale(image:)", QStringLiteral("Grayscale image failed"));
        return image;
    }
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // qGray weights red, green and blue 11:16:5, so pure red (255, 0, 0) becomes 255 * 11
            // / 32 = 87 in all three channels.
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return out;
}
