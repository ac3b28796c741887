// hdiutil: creates, attaches, detaches and re-keys Sorvalin's encrypted disk
// images with the command lines the app uses. Passwords come only on standard
// input. Success is exit status 0 and nothing on standard error.

#include "diskimage/DiskImage.h"
#include "diskimage/MountPaths.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using diskimage::DiskImage;

namespace {

struct Arguments
{
    std::string verb;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
    std::vector<std::string> positional;
};

const std::set<std::string> kFlags = {"-stdinpass", "-oldstdinpass", "-newstdinpass", "-ov", "-force", "-readwrite"};
// "-fs" is accepted for the app's command lines; our images have one format.
const std::set<std::string> kValued = {"-fs", "-volname", "-type", "-encryption", "-sectors"};

int fail(const std::string &verb, const std::string &text)
{
    std::fprintf(stderr, "hdiutil: %s failed - %s\n", verb.c_str(), text.c_str());
    return 1;
}

bool parse(int argc, char **argv, Arguments &out, std::string &error)
{
    if (argc < 2) {
        error = "Aufruf: hdiutil <create|attach|detach|isencrypted|resize|compact|chpass> …";
        return false;
    }
    out.verb = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (kFlags.count(arg)) {
            out.flags.insert(arg);
        } else if (kValued.count(arg)) {
            if (i + 1 >= argc) {
                error = "Wert fehlt für " + arg;
                return false;
            }
            out.values[arg] = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            error = "Unbekannte Option " + arg;
            return false;
        } else {
            out.positional.push_back(arg);
        }
    }
    return true;
}

// Image files arrive as file:// URL texts with percent-escapes; a plain path
// is accepted as well.
std::optional<std::string> localPath(const std::string &text)
{
    if (text.rfind("file:", 0) == 0) {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
            return std::nullopt;
        const QString path = url.toLocalFile();
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString());
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string readStandardInput()
{
    std::string data;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    return data;
}

// Standard input holds NUL-terminated passwords; the last may lack its NUL.
std::vector<std::string> passwordsFromInput(size_t count)
{
    std::string data = readStandardInput();
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() < count) {
        const size_t end = data.find('\0', start);
        out.push_back(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    OPENSSL_cleanse(data.data(), data.size());
    return out;
}

class Secret
{
public:
    std::optional<std::string> value;
    ~Secret()
    {
        if (value)
            OPENSSL_cleanse(value->data(), value->size());
    }
};

std::optional<std::string> singleImage(const Arguments &args, std::string &error)
{
    if (args.positional.size() != 1) {
        error = "Genau ein Image muss angegeben werden";
        return std::nullopt;
    }
    auto path = localPath(args.positional.front());
    if (!path)
        error = "Ungültiger Ort des Images: " + diskimage::quotedName(args.positional.front());
    return path;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int runCreate(const Arguments &args)
{
    std::string error;
    auto path = singleImage(args, error);
    if (!path)
        return fail(args.verb, error);
    diskimage::ImageKind kind = diskimage::ImageKind::Udif;
    const auto type = args.values.find("-type");
    if (type != args.values.end()) {
        if (type->second == "SPARSE") {
            kind = diskimage::ImageKind::Sparse;
            if (!endsWith(*path, ".sparseimage"))
                *path += ".sparseimage";
        } else if (type->second == "UDIF") {
            if (!endsWith(*path, ".dmg"))
                *path += ".dmg";
        } else {
            return fail(args.verb, "Unbekannte Art des Images " + type->second);
        }
    }
    Secret password;
    const auto encryption = args.values.find("-encryption");
    if (encryption != args.values.end()) {
        if (encryption->second != "AES-256")
            return fail(args.verb, "Nur AES-256 wird unterstützt");
        if (!args.flags.count("-stdinpass"))
            return fail(args.verb, "Das Passwort wird nur über -stdinpass angenommen");
        password.value = passwordsFromInput(1).front();
    }
    const auto name = args.values.find("-volname");
    const std::string volumeName = name == args.values.end() ? std::string("untitled") : name->second;
    if (!DiskImage::create(*path, volumeName, kind, password.value, args.flags.count("-ov") > 0, error))
        return fail(args.verb, error);
    std::printf("created: %s\n", path->c_str());
    return 0;
}

int runAttach(const Arguments &args)
{
    std::string error;
    const auto path = singleImage(args, error);
    if (!path)
        return fail(args.verb, error);
    Secret password;
    if (args.flags.count("-stdinpass"))
        password.value = passwordsFromInput(1).front();
    std::string mountPath;
    std::vector<std::string> damaged;
    std::vector<std::string> leftOut;
    if (!DiskImage::attach(*path, password.value, diskimage::volumesRootFromEnvironment(), mountPath, error, &damaged,
                           &leftOut))
        return fail(args.verb, error);
    // The image is attached without them; the caller names them to the user.
    // The mount folder is the last line.
    for (std::string file : damaged) {
        std::replace(file.begin(), file.end(), '\n', '?');
        std::printf("%s%s\n", diskimage::kDamagedFilePrefix, file.c_str());
    }
    for (std::string link : leftOut) {
        std::replace(link.begin(), link.end(), '\n', '?');
        std::printf("%s%s\n", diskimage::kLeftOutPrefix, link.c_str());
    }
    std::printf("%s\n", mountPath.c_str());
    return 0;
}

// The image holds everything by now; the caller need not wait while the
// plain files of a large image are freed. A child removes them, away from
// the caller's pipes. It holds the folder, whose name gives this process,
// which ends first: a run of the tool meanwhile leaves the folder to the
// child; should the child die, the next run removes it.
void removeInTheBackground(const std::string &folder)
{
    std::fflush(nullptr);
    const int hold = DiskImage::holdMovedAside(folder);
    const pid_t child = hold >= 0 ? ::fork() : -1;
    if (child != 0) {
        if (child < 0)
            DiskImage::removeFolder(folder);
        if (hold >= 0)
            ::close(hold);
        return;
    }
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd)
        ::dup2(null, fd);
    DiskImage::removeFolder(folder);
    ::_exit(0);
}

int runDetach(const Arguments &args)
{
    if (args.positional.size() != 1)
        return fail(args.verb, "Genau ein Ordner muss angegeben werden");
    std::string error;
    std::string aside;
    std::vector<std::string> leftOut;
    std::vector<std::string> busy;
    // "-force" does not detach over a file open for writing: a real volume
    // cuts that program off, and its later saves fail; here they would
    // vanish without an error. The caller learns which files to close, and
    // may then ask for the detach over them, having told the user.
    const char *overOpenFiles = std::getenv(diskimage::kDetachOpenFilesVariable);
    if (!DiskImage::detach(args.positional.front(), diskimage::volumesRootFromEnvironment(), error, &aside, &leftOut,
                           &busy, overOpenFiles && std::string(overOpenFiles) == "1")) {
        for (std::string path : busy) {
            std::replace(path.begin(), path.end(), '\n', '?');
            std::printf("%s%s\n", diskimage::kOpenForWritingPrefix, path.c_str());
        }
        return fail(args.verb, error);
    }
    // Still a success: everything an image can hold is in it. What it could
    // not hold is named on standard output, one line each, for the caller.
    for (std::string path : leftOut) {
        std::replace(path.begin(), path.end(), '\n', '?');
        std::printf("%s%s\n", diskimage::kLeftOutPrefix, path.c_str());
    }
    if (!aside.empty())
        removeInTheBackground(aside);
    return 0;
}

int runIsEncrypted(const Arguments &args)
{
    std::string error;
    const auto path = singleImage(args, error);
    if (!path)
        return fail(args.verb, error);
    const auto encrypted = DiskImage::isEncrypted(*path, error);
    if (!encrypted)
        return fail(args.verb, error);
    std::printf("encrypted: %s\n", *encrypted ? "YES" : "NO");
    return 0;
}

// Our images grow as they need; resize only checks the image: it opens with
// the password and every file's data are whole. Compact also drops the space
// of replaced files.
int runResizeOrCompact(const Arguments &args)
{
    std::string error;
    const auto path = singleImage(args, error);
    if (!path)
        return fail(args.verb, error);
    const auto sectors = args.values.find("-sectors");
    if (args.verb == "resize" && sectors != args.values.end() && sectors->second != "min")
        return fail(args.verb, "Nur -sectors min wird unterstützt");
    Secret password;
    if (args.flags.count("-stdinpass"))
        password.value = passwordsFromInput(1).front();
    const bool ok = args.verb == "compact" ? DiskImage::compact(*path, password.value, error)
                                           : DiskImage::verify(*path, password.value, error);
    return ok ? 0 : fail(args.verb, error);
}

int runChangePassword(const Arguments &args)
{
    std::string error;
    const auto path = singleImage(args, error);
    if (!path)
        return fail(args.verb, error);
    if (!args.flags.count("-oldstdinpass") || !args.flags.count("-newstdinpass"))
        return fail(args.verb, "Die Passwörter werden nur über -oldstdinpass -newstdinpass angenommen");
    std::vector<std::string> passwords = passwordsFromInput(2);
    bool ok = passwords.size() == 2;
    if (!ok)
        error = "Altes und neues Passwort werden erwartet";
    ok = ok && DiskImage::changePassword(*path, passwords[0], passwords[1], error);
    for (std::string &p : passwords)
        OPENSSL_cleanse(p.data(), p.size());
    if (ok)
        DiskImage::removeUnusedMountRecord(*path, diskimage::volumesRootFromEnvironment());
    return ok ? 0 : fail(args.verb, error);
}

}

int main(int argc, char **argv)
{
    // An image attached here is held for the program that started the tool;
    // once that program has ended, it no longer keeps others from the image.
    DiskImage::setHoldingProgram(static_cast<int>(::getppid()));
    Arguments args;
    std::string error;
    if (!parse(argc, argv, args, error))
        return fail(argc > 1 ? argv[1] : "hdiutil", error);
    if (args.verb == "create")
        return runCreate(args);
    if (args.verb == "attach")
        return runAttach(args);
    if (args.verb == "detach")
        return runDetach(args);
    if (args.verb == "isencrypted")
        return runIsEncrypted(args);
    if (args.verb == "resize" || args.verb == "compact")
        return runResizeOrCompact(args);
    if (args.verb == "chpass")
        return runChangePassword(args);
    return fail(args.verb, "Unbekannter Befehl");
}
