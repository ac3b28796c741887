// The data-version ladder and the model migration on the large practice
// (LargePractice.h): the ladder after a program update over converted data,
// the whole ladder from data version 0, and the migration of a model-2 store
// with the practice's 30,000 sessions of 12 protocol texts each.
// Run pinned to one core: taskset -c 0 build/bench/bench_ladder

#include "LargePractice.h"

#include "backup/VersionUpdater.h"
#include "model/DataModels.h"
#include "model/Settings.h"
#include "model/TherapistSteps.h"
#include "shell/MessageBox.h"
#include "shell/SetupProgress.h"
#include "shell/Shell.h"
#include "store/ModelDescription.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Answers every alert with its first button.
class AnsweringPresenter : public MessageBoxPresenter
{
public:
    AlertResponse run(const AlertRequest &) override { return AlertResponse{AlertResponse::FirstButton, {}}; }
};

AnsweringPresenter &presenter()
{
    static AnsweringPresenter p;
    MessageBoxPresenter::setCurrent(&p);
    return p;
}

Therapist *loggedIn()
{
    LargePractice::shared();
    presenter();
    Therapist *t = LargePractice::reopen();
    // Converted data as the current program leaves them, with the document image.
    t->setVersion(1);
    t->storageImage();
    CoreDataManager::shared().contextUserData()->save();
    return t;
}

// The per-step times of the last run, to stderr.
void timeSteps()
{
    static QElapsedTimer timer;
    timer.start();
    VersionUpdater::failStepSave = [](int step) {
        std::fprintf(stderr, "  step %d: %lld ms\n", step, timer.restart());
        return false;
    };
}

void BM_LadderOverConvertedData(benchmark::State &state)
{
    Therapist *t = loggedIn();
    // The generated practice names payers by code name: converted once first.
    t->setSavedCoredataVersion(QStringLiteral("0.8"));
    VersionUpdater().updateAll();
    for (auto _ : state) {
        t->setSavedCoredataVersion(QStringLiteral("0.9"));
        CoreDataManager::shared().contextUserData()->save();
        timeSteps();
        QElapsedTimer timer;
        timer.start();
        VersionUpdater().updateAll();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        VersionUpdater::failStepSave = nullptr;
        if (t->savedCoredataVersion() == QLatin1String("0.9"))
            state.SkipWithError("the ladder did not finish");
    }
}
BENCHMARK(BM_LadderOverConvertedData)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_LadderFromVersionZero(benchmark::State &state)
{
    for (auto _ : state) {
        Therapist *t = loggedIn();
        for (Client *c : t->prop_clientsUnfiltered())
            c->setVersion(0);
        for (AccElement *a : t->accElements())
            a->setVersion(0);
        t->setVersion(0);
        t->setSavedCoredataVersion(QString());
        CoreDataManager::shared().contextUserData()->save();
        timeSteps();
        QElapsedTimer timer;
        timer.start();
        // How long the login window would go without a chance to repaint.
        QElapsedTimer sinceReport;
        sinceReport.start();
        qint64 longestUnanswered = 0;
        SetupProgress::setHandler([&](const QString &) {
            longestUnanswered = std::max(longestUnanswered, sinceReport.restart());
        });
        VersionUpdater().updateAll();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        longestUnanswered = std::max(longestUnanswered, sinceReport.elapsed());
        SetupProgress::setHandler({});
        state.counters["longest_unanswered_ms"] = double(longestUnanswered);
        VersionUpdater::failStepSave = nullptr;
        if (t->savedCoredataVersion().isEmpty())
            state.SkipWithError("the ladder did not finish");
    }
}
BENCHMARK(BM_LadderFromVersionZero)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The sessions of model 2: their twenty protocol texts, no protocol items yet.
std::shared_ptr<const store::Model> sessionModel2()
{
    store::Model m(QStringLiteral("Sorvalin"), 2);
    store::EntityBuilder session(QStringLiteral("Session"));
    session.attribute(QStringLiteral("id"), store::AttributeType::String);
    for (const char *group : {"shortProtocol", "longProtocol"})
        for (int i = 1; i <= 10; ++i)
            session.transformable(QString::fromLatin1(group) + QString::number(i), QStringLiteral("EncryptedStringTransformer"));
    m.addEntity(session.build());
    m.finish();
    return std::make_shared<const store::Model>(std::move(m));
}

void BM_MigrateModelTwoSessions(benchmark::State &state)
{
    LargePractice::shared();
    const int sessions = LargePractice::shared().clients * LargePractice::sessionsPerClient;
    const QString text = QStringLiteral("Klientin berichtet über Schlafprobleme seit dem Umzug; Übung zur "
                                        "Entspannung besprochen, Tagebuch bis zur nächsten Sitzung. ");
    for (auto _ : state) {
        const QString file = QDir::homePath() + QStringLiteral("/model2.sqlite");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(file + QString::fromLatin1(suffix));
        {
            auto ctx = store::Context::open(sessionModel2(), file).value();
            for (int s = 0; s < sessions; ++s) {
                store::ManagedObject *session = ctx->insert(QStringLiteral("Session"));
                session->setValue(QStringLiteral("id"), QStringLiteral("S%1").arg(s));
                for (int i = 1; i <= 12; ++i)
                    session->setValue(i <= 4 ? QStringLiteral("shortProtocol%1").arg(i) : QStringLiteral("longProtocol%1").arg(i - 4),
                                      text + QString::number(i));
            }
            ctx->save();
        }
        QElapsedTimer timer;
        timer.start();
        auto migrated = store::Context::open(DataModels::userData(), file);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!migrated.ok())
            state.SkipWithError(qPrintable(migrated.error().description));
    }
}
BENCHMARK(BM_MigrateModelTwoSessions)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    installTherapistSteps();
    Shell::setToolFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
