// Cost of one recorded protocol change and of replaying a box's history.
#include "protocols/TextDiff.h"

#include <benchmark/benchmark.h>

namespace {

// Lines differ by their number alone. The emoji takes two UTF-16 units, so size() counts units,
// not visible characters.
QString protocolText(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("Zeile %1: Die Klientin berichtet über Schlafprobleme und Grübeln 😴\n").arg(i);
    return text;
}

void OneWordTyped(benchmark::State &state)
{
    const QString before = protocolText(int(state.range(0)));
    QString after = before;
    // A single insertion with equal text before and after it, as typing in the middle leaves it.
    after.insert(after.size() / 2, QStringLiteral("neu "));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextDiff::Delta(before, after));
    state.SetLabel(QStringLiteral("%1 Zeichen").arg(before.size()).toStdString());
}
BENCHMARK(OneWordTyped)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// Changes one word per line: with 200 lines the texts differ in 200 places, "Kl" becoming "Pat"
// before the shared "ientin".
void TextReplacedEntirely(benchmark::State &state)
{
    const QString before = protocolText(int(state.range(0)));
    QString after = before;
    after.replace(QStringLiteral("Klientin"), QStringLiteral("Patientin"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TextDiff::Delta(before, after));
}
BENCHMARK(TextReplacedEntirely)->Arg(200)->Unit(benchmark::kMillisecond);

void ReplayHundredChanges(benchmark::State &state)
{
    QStringList chain;
    QString text;
    for (int i = 0; i < 100; ++i) {
        const QString next = text + QStringLiteral("Eintrag %1 mit Umlauten äöü\n").arg(i);
        // Each delta leads from one version to the next, the first from the empty text, so the
        // chain has to be replayed in this order.
        chain.append(*TextDiff::Delta(text, next));
        text = next;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(TextDiff::RebuildVersions(chain));
}
BENCHMARK(ReplayHundredChanges)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
