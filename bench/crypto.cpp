// Cost of the attribute cipher once the key is cached, of the key derivation
// itself, and of the bcrypt hash the login computes.

#include "crypto/AttributeCipher.h"
#include "crypto/BCrypt.h"

#include <benchmark/benchmark.h>

#include <vector>

using crypto::AttributeCipher;

namespace {

const QString kPassword = QStringLiteral("$2a$10$abcdefghijklmnopqrstuuHashOfTheLoginPassword012345");
constexpr int kValues = 100000;

// The running number makes every text different, from 18 bytes for number 0 to 22 bytes for 99999.
std::vector<QByteArray> storedShortTexts()
{
    std::vector<QByteArray> stored;
    stored.reserve(kValues);
    for (int i = 0; i < kValues; ++i) {
        const QByteArray plain = "Klientin " + QByteArray::number(i) + " - Notiz";
        stored.push_back(*AttributeCipher::encrypt(plain, kPassword));
    }
    return stored;
}

// 100,000 short texts per iteration; the counter gives the time per 10,000.
void BM_DecryptShortTexts(benchmark::State &state)
{
    // Made before the loop, so neither the encryption nor the key derivation it needs is timed.
    const std::vector<QByteArray> stored = storedShortTexts();
    for (auto _ : state) {
        for (const QByteArray &value : stored) {
            auto plain = AttributeCipher::decrypt(value, kPassword);
            benchmark::DoNotOptimize(plain);
        }
    }
    // One iteration is ten units of 10,000: if it takes 50 ms, this shows 2 million items per
    // second and the counter below 5 ms.
    state.SetItemsProcessed(state.iterations() * kValues);
    // Seconds per 10,000 decryptions (printed with an "m" for milliseconds).
    state.counters["per_10000"] = benchmark::Counter(
        kValues / 10000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecryptShortTexts)->Unit(benchmark::kMillisecond);

void BM_EncryptShortTexts(benchmark::State &state)
{
    const QByteArray plain("Klientin 4711 - Notiz");
    // The result is dropped: this call only gets the key derived and cached before the timing
    // starts.
    AttributeCipher::encrypt(plain, kPassword);
    for (auto _ : state) {
        // With 10,000 values per iteration, the time column compares directly with per_10000 of
        // the decryption.
        for (int i = 0; i < 10000; ++i) {
            auto stored = AttributeCipher::encrypt(plain, kPassword);
            benchmark::DoNotOptimize(stored);
        }
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EncryptShortTexts)->Unit(benchmark::kMillisecond);

void BM_KeyDerivation(benchmark::State &state)
{
    for (auto _ : state) {
        auto key = AttributeCipher::deriveKey(kPassword);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_KeyDerivation)->Unit(benchmark::kMillisecond);

void BM_BcryptHash(benchmark::State &state)
{
    // The cost must have two digits, so 4 is padded to "$2a$04$"; 22 characters of salt follow.
    const QString setting = QStringLiteral("$2a$%1$abcdefghijklmnopqrstuu").arg(state.range(0), 2, 10, QLatin1Char('0'));
    for (auto _ : state) {
        auto hash = crypto::BCrypt::hashPassword(QStringLiteral("Passwort123!"), setting);
        benchmark::DoNotOptimize(hash);
    }
}
// The cost is a power of two: 2^10 rounds against 2^4, so the second figure should be about 64
// times the first.
BENCHMARK(BM_BcryptHash)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
