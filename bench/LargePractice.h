#pragma once
// A large practice of real records under the real attribute encryption, for
// the benchmarks: clients with code names, first and last names, customer
// numbers and one in ten inactive; 30 sessions per client with their 12
// protocol boxes (each with its first history entry); 20,000 transactions
// with reference numbers over two years, half of them paid, each number
// recorded as issued by the reference-number manager. All counts but
// the sessions per client and the boxes grow with SORVALIN_BENCH_SCALE
// (default 1). Built once per process into a temporary folder and saved.
// With SORVALIN_BENCH_DIR set it is kept in a folder per scale below that
// one and used again by later runs: a run then measures memory without the
// making of the practice in its heap. (Benchmarks that save add their
// records to it.) SORVALIN_BENCH_PRACTICE names the folder of a practice
// made before, as the first-display benchmarks hand theirs to the fresh
// processes they start.

#include "model/AccElement.h"
#include "model/BillCodeFormat.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "model/BillCodeStored.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "model/TherapistRecordAccess.h"
#include "model/ValueTransformers.h"
#include "shell/AppState.h"
#include "shell/LocalTimeZone.h"
#include "store/Context.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <cstdlib>

class LargePractice
{
public:
    static constexpr int sessionsPerClient = 30;
    static constexpr int boxesPerSession = 12;

    static double scale()
    {
        const QByteArray raw = qgetenv("SORVALIN_BENCH_SCALE");
        bool ok = false;
        const double s = raw.toDouble(&ok);
        return ok && s > 0 ? s : 1.0;
    }
    static int scaled(int count) { return qMax(1, int(count * scale())); }

    const int clients = scaled(1000);
    const int transactions = scaled(20000);

    // Resident memory of this process now and at its peak since the last
    // resetPeakRss(), in MB (from /proc/self/status).
    static double rssMB(const char *field = "VmRSS:")
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
        return 0;
    }
    static double peakRssMB() { return rssMB("VmHWM:"); }
    // Bytes the heap hands out now, free memory not counted.
    static double heapInUseMB()
    {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    }
    static void resetPeakRss()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    // The folder of the practice: its home, with the stores in "data".
    QString home() const { return m_home; }

    static LargePractice &shared()
    {
        static LargePractice practice;
        return practice;
    }

    // The logged-in therapist of the stored practice.
    static Therapist *login()
    {
        AppState::loginUserName = QStringLiteral("bench");
        TherapistManager::currentTherapist = Therapist::loadOrCreate();
        return TherapistManager::currentTherapist;
    }
    // A fresh start of the program on the stored practice: stores opened
    // again, nothing of it in memory yet, the therapist logged in.
    static Therapist *reopen()
    {
        CoreDataManager::resetForTests();
        ++openings();
        return login();
    }
    // Counts the reopenings: a record kept from before the last one is gone.
    static int &openings()
    {
        static int count = 0;
        return count;
    }

private:
    QTemporaryDir m_dir;
    QString m_home;

    LargePractice()
    {
        pinLocalTimeZone(); // as the program does at start
        const QString kept = qEnvironmentVariable("SORVALIN_BENCH_DIR");
        const QString given = qEnvironmentVariable("SORVALIN_BENCH_PRACTICE");
        // (-v2: practices kept from before lack the issued reference numbers.)
        const QString home = !given.isEmpty() ? given
            : kept.isEmpty()                  ? m_dir.path()
                                              : QDir(kept).filePath(QStringLiteral("scale-%1-v2").arg(scale()));
        m_home = home;
        QDir().mkpath(home);
        qputenv("HOME", home.toUtf8());
        CoreDataManager::setDataFolder(QDir(home).filePath(QStringLiteral("data")));
        registerValueTransformers();
        AppState::dataKey = QStringLiteral("Bench-Datenpasswort 2024");
        TherapistRecordAccess::install();
        const QString made = QDir(home).filePath(QStringLiteral("complete"));
        if (QFile::exists(made)) {
            std::fprintf(stderr, "using the practice kept in %s\n", qPrintable(home));
            return;
        }

        QElapsedTimer timer;
        timer.start();
        // In parts of a thousand clients, each saved and let go, so that
        // making a large scale needs no more memory than making the small one.
        constexpr int clientsPerPart = 1000;
        for (int first = 0; first < clients; first += clientsPerPart) {
            makeClients(login(), first, qMin(clients, first + clientsPerPart));
            // The tick gives every new box its first history entry and saves.
            CoreDataManager::shared().startAutoSave();
            CoreDataManager::shared().autoSaveTick();
            CoreDataManager::shared().stopAutoSave();
            CoreDataManager::resetForTests();
        }
        makeTransactions(login());
        CoreDataManager::shared().SaveData();
        CoreDataManager::resetForTests();
        std::fprintf(stderr, "made %d clients, %d sessions with their first history entries, %d transactions in %lld ms\n",
                     clients, clients * sessionsPerClient, transactions, timer.elapsed());
        QFile marker(made);
        if (!marker.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "the practice cannot be marked as made\n");
    }

    void makeClients(Therapist *therapist, int first, int end)
    {
        store::Context *ctx = CoreDataManager::shared().contextUserData();
        static const char *const firstNames[] = {"Anna", "Bernd", "Clara", "Dominik", "Elif", "Franz", "Greta",
                                                 "Hannes", "Ines", "Jakob", "Katrin", "Lukas", "Mira", "Nikola"};
        static const char *const lastNames[] = {"Berger", "Huber", "Gruber", "Wagner", "Pichler", "Moser",
                                                "Steiner", "Hofer", "Leitner", "Yilmaz", "Öztürk", "Novak"};
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = QStringLiteral("Klientin berichtet über Schlafprobleme seit dem Umzug; Übung zur "
                                            "Entspannung besprochen, Tagebuch bis zur nächsten Sitzung. ");
        for (int c = first; c < end; ++c) {
            Client *client = Client::create();
            client->setId(QStringLiteral("BC%1").arg(c, 6, 10, QLatin1Char('0')));
            Person *p = client->person();
            p->setCodeName(QStringLiteral("K%1").arg(c));
            p->setFirstName(QString::fromUtf8(firstNames[c % 14]));
            p->setLastName(QString::fromUtf8(lastNames[(c / 14) % 12]));
            client->setNameUnEdited(p->codeName());
            client->setCustomerNumber(c + 1);
            client->setCostPerHour(90);
            client->setActive(c % 10 != 9);
            therapist->addClient(client);
            for (int s = 0; s < sessionsPerClient; ++s) {
                Session *session = Session::create();
                // Every client's last session on another day.
                session->setDateTime(now.addDays(-7 * s - (c * 13) % 400));
                session->setDuration(3000);
                session->setCost(75);
                session->setClient(client);
                QList<ProtocolItem *> shortBoxes, longBoxes;
                for (int i = 0; i < boxesPerSession; ++i) {
                    auto *box = ctx->insert<ProtocolItem>();
                    box->setXmlElementId(QStringLiteral("ds_%1").arg(i));
                    box->setHeader(QStringLiteral("Verlauf"));
                    box->setContent(text + QString::number(i));
                    (i < 4 ? shortBoxes : longBoxes).append(box);
                }
                session->setProp_shortProtocols(shortBoxes);
                session->setProp_longProtocols(longBoxes);
            }
        }
    }

    void makeTransactions(Therapist *therapist)
    {
        store::Context *ctx = CoreDataManager::shared().contextUserData();
        const QDateTime start = QDateTime::currentDateTime().addYears(-2);
        const qint64 span = start.secsTo(QDateTime::currentDateTime());
        QList<AccElement *> earnings;
        QStringList codes;
        earnings.reserve(transactions);
        BillCodeFormat *format = therapist->billCodePrinter()->ActiveFormat();
        QHash<BillCodeKey *, QList<BillCodeStored *>> issued;
        for (int i = 0; i < transactions; ++i) {
            auto *e = ctx->insert<AccElement>();
            const QDateTime when = start.addSecs(span * i / transactions);
            const QString code = QStringLiteral("R%1-%2").arg(when.date().year()).arg(i + 1, 5, 10, QLatin1Char('0'));
            e->setId(QStringLiteral("BT%1").arg(i, 6, 10, QLatin1Char('0')));
            e->setType(QStringLiteral("Sessiontransaktion"));
            e->setCbt(75.0 + (i % 7) * 5);
            e->setDateTime(when);
            e->setBillCode(code);
            e->setSourceId(QStringLiteral("BC%1").arg(i % clients, 6, 10, QLatin1Char('0')));
            e->setSourceName(QStringLiteral("K%1").arg(i % clients));
            e->setPaid(i % 2 == 0);
            if (i % 2 == 0)
                e->setPaidAtDate(when.addDays(10));
            earnings.append(e);
            codes.append(code);
            issued[format->GetKey(when.date().year(), AccElementDirection::Earning)].append(
                BillCodeStored::Create(ctx, code, when));
        }
        for (auto it = issued.cbegin(); it != issued.cend(); ++it)
            it.key()->setStoredCodes(it.value());
        therapist->setProp_accElements(earnings);
        therapist->setUniqueBillCodeList(codes);
    }
};
