// sorvalin-devserver: the outside services on 127.0.0.1 for tests and trial
// runs. Prints "listening on 127.0.0.1:<port>" once it accepts connections.
#include "AccountServerService.h"
#include "CloudConvertService.h"
#include "HelloCashService.h"
#include "TestControl.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Goes to standard output with exit status 0 when asked for, and to standard error with status 2
// after an option that is not understood.
void usage(FILE *out)
{
    std::fputs("usage: sorvalin-devserver [--port N] [--hellocash-token TOKEN] [--hellocash-basic CREDENTIAL]\n"
               "                          [--hellocash-test-mode] [--cloudconvert-token TOKEN]\n"
               "                          [--accounts FILE] [--state FILE] [--min-version VERSION] [--exit-with-parent]\n"
               "  --port N                 port on 127.0.0.1; 0 (default) picks a free one\n"
               "  --hellocash-token TOKEN  accepted as \"Authorization: Bearer TOKEN\" (default sorvalin-dev)\n"
               "  --hellocash-basic CRED   accepted as \"Authorization: Basic CRED\" (default c29ydmFsaW46ZGV2)\n"
               "  --hellocash-test-mode    the register issues test receipts only, whatever a request asks\n"
               "  --cloudconvert-token T   accepted by CloudConvert as \"Bearer T\" (default sorvalin-dev-cloudconvert)\n"
               "  --accounts FILE          users of the account server (JSON, see trial-accounts.json);\n"
               "                           without it one trial account: user probe, password Probe2024\n"
               "  --state FILE             keeps accepted terms, changed passwords (as hashes) and countries\n"
               "                           in FILE (made 0600) and reads them back at the next start\n"
               "  --min-version VERSION    minimum program version named by the version file (default 0)\n"
               "  --exit-with-parent       stop when the process that started it ends\n"
               "The account server answers under /account/, HelloCash under /api/v1/, CloudConvert under /v2/.\n",
               out);
}

} // namespace

int main(int argc, char **argv)
{
    int port = 0;
    std::string token = "sorvalin-dev";
    std::string basic = "c29ydmFsaW46ZGV2";
    bool helloCashTestMode = false;
    std::string cloudConvertToken = "sorvalin-dev-cloudconvert";
    // Stands unless --accounts replaces the whole set; the two are not merged.
    QJsonObject accounts = AccountServerService::TrialAccounts();
    std::string minVersion = "0";
    QString stateFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in the
        // usage text. A value is taken as it stands, even if it starts with dashes, and a repeated
        // option overrides the earlier one.
        const bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue) {
            char *end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it could not use, so "80x" is refused as
            // well as -1 and 70000. A number too big for long comes back as the largest long and
            // fails the range check.
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "sorvalin-devserver: bad port %s\n", argv[i]);
                return 2;
            }
            port = int(value);
        } else if (option == "--hellocash-token" && hasValue) {
            token = argv[++i];
        } else if (option == "--hellocash-basic" && hasValue) {
            basic = argv[++i];
        } else if (option == "--hellocash-test-mode") {
            helloCashTestMode = true;
        } else if (option == "--cloudconvert-token" && hasValue) {
            cloudConvertToken = argv[++i];
        } else if (option == "--accounts" && hasValue) {
            QFile file(QString::fromLocal8Bit(argv[++i]));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "sorvalin-devserver: cannot read %s\n", argv[i]);
                return 2;
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            // An empty text means the accounts can be used. Any other ends the start with status 2
            // before a port is opened, instead of falling back to the trial account.
            const QString problem = document.isObject() ? AccountServerService::Problem(document.object())
                                                        : error.errorString();
            if (!problem.isEmpty()) {
                std::fprintf(stderr, "sorvalin-devserver: %s: %s\n", argv[i], qPrintable(problem));
                return 2;
            }
            accounts = document.object();
        } else if (option == "--state" && hasValue) {
            stateFile = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--min-version" && hasValue) {
            minVersion = argv[++i];
        } else if (option == "--exit-with-parent") {
            // Linux sends the signal when the thread that started this process ends, not just when
            // its whole program does, so the caller should start it from a thread that lives long
            // enough. No handler is set here, so SIGTERM simply ends the process.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        } else if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }

    // Declared before the server and the control object, so it is destroyed after them; both hold
    // callbacks that lead to these services.
    std::vector<std::unique_ptr<Service>> services;
    services.push_back(std::make_unique<HelloCashService>(token, basic, helloCashTestMode));
    // Kept under its own type until the state file is set, because Service has no such method.
    auto accountServer = std::make_unique<AccountServerService>(accounts, minVersion);
    accountServer->SetStateFile(stateFile);
    services.push_back(std::move(accountServer));
    services.push_back(std::make_unique<CloudConvertService>(cloudConvertToken));

    httplib::Server server;
    // Holds the vector by reference and walks it at each reset, on the server thread that handles
    // the request.
    TestControl control([&services] {
        for (const auto &service : services)
            service->Reset();
    });
    // This order decides who answers: control routes, then services, then the 404 for the rest.
    // With the fallback earlier, its ".*" would take the services' requests.
    control.Install(server);
    for (const auto &service : services)
        service->RegisterRoutes(server, control);
    control.InstallFallback(server);

    const std::string host = "127.0.0.1";
    if (port == 0) {
        // The system picks a free port, and its number replaces the 0 so that the line printed
        // below names the real one.
        port = server.bind_to_any_port(host);
        if (port < 0) {
            std::fprintf(stderr, "sorvalin-devserver: cannot listen on %s\n", host.c_str());
            return 1;
        }
    } else if (!server.bind_to_port(host, port)) {
        std::fprintf(stderr, "sorvalin-devserver: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    // Binding has already put the socket into the listening state, so a client that connects right
    // after reading this line is queued until the loop below accepts it.
    std::printf("listening on %s:%d\n", host.c_str(), port);
    // Standard output to a pipe is buffered in blocks; without the flush a test waiting for the
    // line would not see it while the server runs.
    std::fflush(stdout);
    // Blocks until the server stops. Status 1 stands for trouble with listening, 2 for bad
    // arguments.
    return server.listen_after_bind() ? 0 : 1;
}
