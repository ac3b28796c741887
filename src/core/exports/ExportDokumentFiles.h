#pragma once
// Copies the recordings and documents of the chosen clients' sessions out of
// the encrypted document image into "<code name>/Audio" of an export folder.

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <optional>

class Client;

class ExportDokumentFiles
{
public:
    // The period includes both ends.
    ExportDokumentFiles(const QList<Client *> &clients, bool exportSessionRecording, bool exportDokumentFile,
                        const std::optional<QUrl> &baseDir, const QDateTime &dtFrom, const QDateTime &dtTo);

    QList<Client *> clients;
    bool exportSessionRecording;
    bool exportDokumentFile;
    std::optional<QUrl> baseDir;
    QDateTime dtFrom;
    QDateTime dtTo;

    // Attaches the image once for the whole run and detaches it at the end.
    // Copies of one name are numbered ("neue Session(1).m4a"); a copy that
    // fails is shown and ends that client's copying. false when anything
    // could not be copied.
    bool exportTo(const QUrl &folder);

private:
    bool exportClient(Client *client);
};
