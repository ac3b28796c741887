/*
 * Moves session templates between the program's resources, the user's template folder and memory.
 * Import first has CreateLocalFiles put the shipped files in place, then parses the XML files by
 * name and sorts them into the library. Import also gives each session template its file path,
 * which Save later needs to write it back. Failures are logged rather than thrown.
 */
#include "protocols/ProtocolTemplateManager.h"

#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const QString ProtocolTemplateManager::AnamneseName = QStringLiteral("Anamnese");
const QString ProtocolTemplateManager::ResourceFolder = QStringLiteral(":/templates/session/");

namespace {

// Written through a temporary file, so a failure leaves the old file whole.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(data) != data.size()) {
        // The error text is taken before cancelling, while it still describes the failed write.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Only the commit puts the new data in place of the target, so its failure must be reported
    // too.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

// The copy is written, not file-copied: a copy of a resource would be
// read-only.
std::optional<QString> copyResource(const QString &name, const QString &target)
{
    // The name comes without its ending: "QUELBv5" reads ":/templates/session/QUELBv5.xml".
    QFile resource(ProtocolTemplateManager::ResourceFolder + name + QStringLiteral(".xml"));
    if (!resource.open(QIODevice::ReadOnly))
        return QStringLiteral("Vorlage %1 fehlt im Programm: %2").arg(name, resource.errorString());
    return writeFileAtomically(target, resource.readAll());
}

} // namespace

std::optional<QString> ProtocolTemplateManager::SessionTemplateFolder(const std::optional<QString> &savePath)
{
    if (!savePath || savePath->isEmpty())
        return std::nullopt;
    const QString folder = QDir(*savePath).filePath(QStringLiteral("SessionTemplate"));
    QDir().mkpath(folder);
    return folder;
}

void ProtocolTemplateManager::CreateLocalFiles(const std::optional<QString> &savePath)
{
    const std::optional<QString> folder = SessionTemplateFolder(savePath);
    if (!folder)
        return;
    const QDir dir(*folder);

    for (const QString &name : {QStringLiteral("DefaultSession"), QStringLiteral("QUELBv5")}) {
        const QString target = dir.filePath(name + QStringLiteral(".xml"));
        // For "DefaultSession" an existing file ends the step; "QUELBv5" is written whether it
        // exists or not.
        const bool exists = QFileInfo::exists(target);
        // The user's own default template is left alone once it exists.
        if (exists && name != QStringLiteral("QUELBv5"))
            continue;
        if (std::optional<QString> error = copyResource(name, target))
            LOG_ERROR_E_IN("CreateLocalFiles()", *error);
    }

    // The resource and the file have different names: "AnamneseQUELB" is stored as "Anamnese.xml".
    const QString anamnese = dir.filePath(QStringLiteral("Anamnese.xml"));
    if (std::optional<QString> error = copyResource(QStringLiteral("AnamneseQUELB"), anamnese))
        LOG_ERROR_E_IN("CreateLocalFiles()", *error);
}

void ProtocolTemplateManager::Import(const std::optional<QString> &savePath, SessionTemplateLibrary &library)
{
    // Cleared before the folder is checked, so without a save folder the list ends up empty while
    // the anamnesis template stays.
    library.sessionTemplates.clear();
    // Must run before the folder is listed, so that freshly copied templates are read in the same
    // pass.
    CreateLocalFiles(savePath);
    const std::optional<QString> folder = SessionTemplateFolder(savePath);
    if (!folder)
        return;

    const QDir dir(*folder);
    if (!dir.exists()) {
        LOG_ERROR_E_IN("Import()", QStringLiteral("Ordner nicht lesbar: ") + logName(*folder));
        return;
    }
    // By name, so the list and the first match of an element id do not
    // depend on the order the file system happens to list.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The comparison is case-sensitive, so a file ending in ".XML" is passed over.
        if (entry.suffix() != QStringLiteral("xml"))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            LOG_ERROR_E_IN("Import()", file.errorString());
            return;
        }
        // The XML reader detects the encoding from the declaration or BOM.
        const std::shared_ptr<Template> sessionTemplate = Template::ReadXml(file.readAll());
        if (!sessionTemplate) {
            LOG_ERROR_IN("Import()", QStringLiteral("Fehler beim Einlesen"));
            continue;
        }
        // Recognised by the name inside the XML, not by the file name. It stays out of the session
        // list, and if several files carry the name, the last one read wins.
        if (sessionTemplate->name() == AnamneseName) {
            library.anamneseTemplate = sessionTemplate;
            continue;
        }
        sessionTemplate->setFilePath(entry.absoluteFilePath());
        library.sessionTemplates.append(sessionTemplate);
    }
}

bool ProtocolTemplateManager::Save(Template &sessionTemplate)
{
    // True here means that nothing failed, not that a file was written.
    if (!sessionTemplate.editable() || !sessionTemplate.id() || sessionTemplate.filePath().isEmpty())
        return true;
    if (std::optional<QString> error = writeFileAtomically(sessionTemplate.filePath(), sessionTemplate.WriteXml())) {
        LOG_ERROR_E_IN("Save(sessionTemplate:)", *error);
        return false;
    }
    return true;
}
