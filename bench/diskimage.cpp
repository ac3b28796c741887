// Attach, change one file, detach on a document image of 200 documents of
// 1 MB and 20 recordings of 30 MB (800 MB in all).

#include "diskimage/DiskImage.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using diskimage::DiskImage;

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr int kDocuments = 200;
constexpr int kRecordings = 20;
constexpr size_t kTotalBytes = (kDocuments * 1 + kRecordings * 30) * kMiB;
const std::string kPassword = "Benchmark-Passwort";

void writeFile(const std::string &path, size_t size, char seed)
{
    std::vector<char> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 31 + (i >> 12));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

struct Fixture
{
    std::string folder;
    std::string image;
    std::string root;
    std::string mount;

    Fixture()
    {
        char templ[] = "/tmp/sorvalin-bench-XXXXXX";
        if (!::mkdtemp(templ))
            std::abort();
        folder = templ;
        image = folder + "/Sicherung/SV_Files.sparseimage";
        root = folder + "/Volumes";
        mount = root + "/SV_Files";
        fs::create_directories(folder + "/Sicherung");
        std::string error;
        if (!DiskImage::create(image, "SV_Files", diskimage::ImageKind::Sparse, kPassword, false, error))
            std::abort();
        attach();
        fs::create_directories(mount + "/Clients/SV_AB123456");
        fs::create_directories(mount + "/AB123456/SessionRecordings");
        for (int i = 0; i < kDocuments; ++i)
            writeFile(mount + "/Clients/SV_AB123456/Dokument" + std::to_string(i) + ".pdf", kMiB, char(i));
        for (int i = 0; i < kRecordings; ++i)
            writeFile(mount + "/AB123456/SessionRecordings/Aufnahme" + std::to_string(i) + ".m4a", 30 * kMiB, char(i));
        detach();
    }
    ~Fixture() { fs::remove_all(folder); }

    void attach()
    {
        std::string error;
        std::string mountPath;
        if (!DiskImage::attach(image, kPassword, root, mountPath, error))
            std::abort();
    }
    void detach()
    {
        std::string error;
        if (!DiskImage::detach(mount, root, error))
            std::abort();
    }
    // Drops the plain files without writing back; only for timing the next attach.
    void discardMount()
    {
        fs::remove_all(mount);
        fs::remove(root + "/.SV_Files.svmount");
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_AttachWholeImage(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        f.attach();
        state.PauseTiming();
        f.discardMount();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

void BM_DetachAfterChangingOneDocument(benchmark::State &state)
{
    Fixture &f = fixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.attach();
        writeFile(f.mount + "/Clients/SV_AB123456/Dokument7.pdf", kMiB, char(100 + round++));
        state.ResumeTiming();
        f.detach();
    }
    // The bytes that changed, not the image's size: the figure is the cost of
    // one changed document.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kMiB));
}

// For comparison: every file changed, so everything is sealed anew.
void BM_DetachAfterChangingEverything(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.attach();
        for (const auto &entry : fs::recursive_directory_iterator(f.mount))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
        state.ResumeTiming();
        f.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

}

BENCHMARK(BM_AttachWholeImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DetachAfterChangingOneDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DetachAfterChangingEverything)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
