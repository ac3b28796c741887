/*
 * Holds the folder and file name of an export and derives a client's folder name for the kinds
 * built on it.
 */
#include "exports/GeneralExportBaseObject.h"

#include "model/Client.h"
#include "model/Person.h"
#include "shell/Extensions.h"

#include <QtGlobal>

GeneralExportBaseObject::GeneralExportBaseObject(const QUrl &directory_, const std::optional<QString> &fileName_)
    : directory(directory_), fileName(fileName_)
{
}

GeneralExportBaseObject::~GeneralExportBaseObject() = default;

std::optional<QUrl> GeneralExportBaseObject::Export()
{
    // Ends the program.
    qFatal("Must Override");
}

QString GeneralExportBaseObject::ClientFolderName(const Client *client)
{
    const Person *person = client ? client->person() : nullptr;
    const QString codeName = person ? person->codeName() : QString();
    // Catches a missing client, person or code name alike, as each leaves the string empty.
    if (codeName.isEmpty())
        return QStringLiteral("UnbekanntesProfil");
    return safePathComponent(codeName);
}
