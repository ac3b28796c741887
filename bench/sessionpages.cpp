// The session pages on the large practice (LargePractice.h): saving a new
// session without files, and opening a session in the view-session section
// with its 12 protocol boxes. Each must stay under 100 ms.

#include "LargePractice.h"

#include "model/Settings.h"
#include "protocols/NewSessionForm.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "protocols/ViewSessionSubViewController.h"

#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

namespace {

// The boxes the practice's sessions hold: four short, eight long.
std::shared_ptr<Template> practiceTemplate()
{
    QByteArray xml = "<SessionTemplate name=\"Praxis\" id=\"bench\"><ProtocolStyles><ProtocolStyleGroup name=\"Kurz\">";
    for (int i = 0; i < LargePractice::boxesPerSession; ++i) {
        if (i == 4)
            xml += "</ProtocolStyleGroup><ProtocolStyleGroup name=\"Lang\">";
        xml += QStringLiteral("<ProtocolElementStyle id=\"ds_%1\" type=\"MultilineTextBox\" header=\"Verlauf\" "
                              "widthPercentage=\"0.5\"/>")
                   .arg(i)
                   .toUtf8();
    }
    xml += "</ProtocolStyleGroup></ProtocolStyles></SessionTemplate>";
    return Template::ReadXml(xml);
}

Therapist *start()
{
    LargePractice::shared();
    Therapist *t = LargePractice::reopen();
    t->settings()->templateLibrary().sessionTemplates = {practiceTemplate()};
    return t;
}

void BM_SaveNewSession(benchmark::State &state)
{
    Therapist *t = start();
    Client *client = t->prop_clients().at(t->prop_clients().size() / 2);
    NewSessionForm form;
    form.setActiveClient(client);
    for (auto _ : state) {
        form.setNewSessionUnitDurationProperty(50);
        if (!form.SaveNewSession())
            state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_SaveNewSession)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SelectSession(benchmark::State &state)
{
    Therapist *t = start();
    QList<Session *> sessions;
    for (Client *c : t->prop_clients().mid(0, 50))
        for (Session *s : c->prop_sessions().mid(0, 2)) {
            s->setSessionTemplateId(QStringLiteral("bench"));
            sessions.append(s);
        }
    ViewSessionSubViewController section;
    section.resize(1000, 800);
    section.show();
    // The short protocol in view, so its boxes are made, not only listed.
    section.tabs()->setCurrentIndex(1);
    qsizetype n = 0;
    for (auto _ : state) {
        section.setActiveSession(sessions.at(n++ % sessions.size()));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SelectSession)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
