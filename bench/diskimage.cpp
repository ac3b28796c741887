// Attach, change one file, detach on document images of 20 documents of 1 MB
// and 2 recordings of 30 MB per 80 MB: 80 MB and 800 MB (the argument); and
// the same on images of folders as deep as paths go.

#include "diskimage/DiskImage.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using diskimage::DiskImage;

namespace {

constexpr size_t kMiB = 1024 * 1024;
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

// Mount folders lie in the runtime folder, a RAM disk, as in the program.
std::string volumesFolder(const std::string &fallback)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string volumes = runtime && *runtime ? runtime : (fs::is_directory("/dev/shm") ? "/dev/shm" : fallback);
    volumes += "/sorvalin-bench-volumes-XXXXXX";
    if (!::mkdtemp(volumes.data()))
        std::abort();
    return volumes;
}

struct Fixture
{
    std::string folder;
    std::string image;
    std::string root;
    std::string mount;
    size_t totalBytes = 0;

    explicit Fixture(int megabytes)
    {
        const int documents = megabytes / 4;
        const int recordings = megabytes / 40;
        totalBytes = size_t(documents + recordings * 30) * kMiB;
        char templ[] = "/tmp/sorvalin-bench-XXXXXX";
        if (!::mkdtemp(templ))
            std::abort();
        folder = templ;
        image = folder + "/Sicherung/SV_Files.sparseimage";
        root = volumesFolder(folder);
        mount = root + "/SV_Files";
        fs::create_directories(folder + "/Sicherung");
        std::string error;
        if (!DiskImage::create(image, "SV_Files", diskimage::ImageKind::Sparse, kPassword, false, error))
            std::abort();
        attach();
        fs::create_directories(mount + "/Clients/SV_AB123456");
        fs::create_directories(mount + "/AB123456/SessionRecordings");
        for (int i = 0; i < documents; ++i)
            writeFile(mount + "/Clients/SV_AB123456/Dokument" + std::to_string(i) + ".pdf", kMiB, char(i));
        for (int i = 0; i < recordings; ++i)
            writeFile(mount + "/AB123456/SessionRecordings/Aufnahme" + std::to_string(i) + ".m4a", 30 * kMiB, char(i));
        detach();
        removeAside();
    }
    ~Fixture()
    {
        removeAside();
        fs::remove_all(folder);
        fs::remove_all(root);
    }

    void attach()
    {
        std::string error;
        std::string mountPath;
        if (!DiskImage::attach(image, kPassword, root, mountPath, error))
            std::abort();
    }
    // As the tool does it: the caller waits until the image holds the change
    // and the folder is moved aside; the plain files are freed afterwards.
    void detach()
    {
        std::string error;
        if (!DiskImage::detach(mount, root, error, &aside))
            std::abort();
    }
    void removeAside()
    {
        if (!aside.empty())
            fs::remove_all(aside);
        aside.clear();
    }
    std::string aside;
    // Drops the plain files without writing back; only for timing the next attach.
    void discardMount()
    {
        fs::remove_all(mount);
        fs::remove(root + "/.SV_Files.svmount");
    }
};

// One image per size, made once; only one lives at a time (disk space).
Fixture &fixture(int megabytes)
{
    static std::unique_ptr<Fixture> f;
    if (!f || f->totalBytes != size_t(megabytes) * kMiB) {
        f.reset();
        f = std::make_unique<Fixture>(megabytes);
    }
    return *f;
}

void BM_AttachWholeImage(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        f.attach();
        state.PauseTiming();
        f.discardMount();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
}

void BM_DetachAfterChangingOneDocument(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.removeAside();
        f.attach();
        writeFile(f.mount + "/Clients/SV_AB123456/Dokument7.pdf", kMiB, char(100 + round++));
        // What the last round left unwritten is not this detach's cost.
        ::sync();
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
    Fixture &f = fixture(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        f.removeAside();
        f.attach();
        for (const auto &entry : fs::recursive_directory_iterator(f.mount))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), fs::file_time_type::clock::now());
        state.ResumeTiming();
        f.detach();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.totalBytes));
}

// Attaching an image whose index holds nothing but deep links whose targets
// climb to the top and come down again to themselves: each is a loop, none is
// made. The cost of checking where links lead, for an index of the
// argument's size in KB.
void BM_AttachIndexOfLoopingDeepLinks(benchmark::State &state)
{
    using Kind = DiskImage::CraftedEntry::Kind;
    char templ[] = "/tmp/sorvalin-bench-XXXXXX";
    if (!::mkdtemp(templ))
        std::abort();
    const std::string folder = templ;
    const std::string image = folder + "/Sicherung/SV_Files.sparseimage";
    const std::string root = folder + "/Volumes";
    fs::create_directories(folder + "/Sicherung");
    std::string deep = "a";
    std::string climb = "../";
    for (int i = 1; i < 800; ++i) {
        deep += "/a";
        climb += "../";
    }
    std::vector<DiskImage::CraftedEntry> entries;
    while (DiskImage::indexFor(entries).size() < size_t(state.range(0)) * 1024) {
        const std::string loop = deep + "/Schleife" + std::to_string(entries.size());
        entries.push_back({Kind::Link, loop, climb + loop});
    }
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        // A detach writes the image anew without them.
        if (!DiskImage::writeCrafted(image, "SV_Files", entries, std::nullopt, error))
            std::abort();
        state.ResumeTiming();
        std::string mountPath;
        if (!DiskImage::attach(image, std::nullopt, root, mountPath, error))
            std::abort();
        state.PauseTiming();
        if (!DiskImage::detach(mountPath, root, error))
            std::abort();
        state.ResumeTiming();
    }
    fs::remove_all(folder);
}


// An image of 20 chains of folders, each as deep as the argument, with one
// letter per folder and a short file at the bottom of each: as deep as paths
// go, with little else in them.
std::vector<DiskImage::CraftedEntry> deepFolders(int depth)
{
    using Kind = DiskImage::CraftedEntry::Kind;
    std::vector<DiskImage::CraftedEntry> entries;
    for (int chain = 0; chain < 20; ++chain) {
        std::string path = "Kette" + std::to_string(chain);
        entries.push_back({Kind::Folder, path, {}});
        for (int level = 1; level < depth; ++level) {
            path += "/a";
            entries.push_back({Kind::Folder, path, {}});
        }
    }
    for (int chain = 0; chain < 20; ++chain) {
        std::string path = "Kette" + std::to_string(chain);
        for (int level = 1; level < depth; ++level)
            path += "/a";
        entries.push_back({Kind::File, path + "/Befund.txt", "Befund " + std::to_string(chain)});
    }
    return entries;
}

struct DeepImage
{
    std::string folder;
    std::string image;
    std::string root;
    std::vector<DiskImage::CraftedEntry> entries;

    explicit DeepImage(int depth) : entries(deepFolders(depth))
    {
        char templ[] = "/tmp/sorvalin-bench-XXXXXX";
        if (!::mkdtemp(templ))
            std::abort();
        folder = templ;
        image = folder + "/Sicherung/SV_Files.sparseimage";
        root = volumesFolder(folder);
        fs::create_directories(folder + "/Sicherung");
        write();
    }
    ~DeepImage()
    {
        fs::remove_all(folder);
        fs::remove_all(root);
    }
    void write()
    {
        std::string error;
        if (!DiskImage::writeCrafted(image, "SV_Files", entries, std::nullopt, error))
            std::abort();
    }
    std::string attach()
    {
        std::string error;
        std::string mountPath;
        if (!DiskImage::attach(image, std::nullopt, root, mountPath, error))
            std::abort();
        return mountPath;
    }
    // As the tool does it: the caller waits until the image holds the folder
    // and the folder is moved aside; `aside` is freed afterwards.
    void detach(const std::string &mountPath, std::string &aside)
    {
        std::string error;
        if (!DiskImage::detach(mountPath, root, error, &aside))
            std::abort();
    }
};

// Attaching an image of deep folders: each folder made once below the one
// that holds it. The argument is the depth of the 20 chains.
void BM_AttachDeepFolders(benchmark::State &state)
{
    DeepImage deep(int(state.range(0)));
    for (auto _ : state) {
        const std::string mountPath = deep.attach();
        state.PauseTiming();
        std::string aside;
        deep.detach(mountPath, aside);
        fs::remove_all(aside);
        deep.write();
        state.ResumeTiming();
    }
    state.counters["folders"] = double(deep.entries.size() - 20);
}

// Detaching it unchanged: the walk of the folder, the check against the
// image and writing its index.
void BM_DetachDeepFolders(benchmark::State &state)
{
    DeepImage deep(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string mountPath = deep.attach();
        state.ResumeTiming();
        std::string aside;
        deep.detach(mountPath, aside);
        state.PauseTiming();
        fs::remove_all(aside);
        state.ResumeTiming();
    }
    state.counters["folders"] = double(deep.entries.size() - 20);
}
}

// The argument is the image's size in MB; the sizes run in order so that each
// image is made once.
BENCHMARK(BM_DetachAfterChangingOneDocument)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_AttachWholeImage)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DetachAfterChangingOneDocument)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DetachAfterChangingEverything)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// The argument is the size of the index in KB.
BENCHMARK(BM_AttachIndexOfLoopingDeepLinks)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The argument is the depth of the folders.
BENCHMARK(BM_AttachDeepFolders)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DetachDeepFolders)->Arg(200)->Arg(600)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
