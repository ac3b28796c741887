/*
 * Represents one workbook file by its address, its kind and a flag for being the active one. The
 * displayed name is derived from the address, so a rename moves the file first and then updates
 * the address. The flag is only a copy for display: which template is used is recorded through
 * TemplateManager.
 */
#include "documents/TemplateItem.h"

#include "documents/TemplateManager.h"
#include "shell/Extensions.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

TemplateItem::TemplateItem(const QUrl &pathToFile, bool isActive, ExcelExportType type, QObject *parent)
    : QObject(parent), m_pathToFile(pathToFile), m_isActive(isActive), m_type(type)
{
}

// Changes the flag alone, not the record; an unchanged value sends no signal.
void TemplateItem::setIsActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    Q_EMIT isActiveChanged();
}

QString TemplateItem::fileName() const
{
    // Removes the last suffix only: "Praxis.2.xlsx" gives "Praxis.2".
    return QFileInfo(m_pathToFile.toLocalFile()).completeBaseName();
}

void TemplateItem::setFileName(const QString &name)
{
    const QString source = m_pathToFile.toLocalFile();
    // The typed name stays one file in the template's folder.
    const QString target = QFileInfo(source).path() + QLatin1Char('/') + safePathComponent(name + QStringLiteral(".xlsx"));
    // Looks at what the cleaning of the name left of the added extension.
    if (QFileInfo(target).suffix() != QStringLiteral("xlsx")) {
        UserNotification::NewNotify(QStringLiteral("Fehler"),
                                    QStringLiteral("Nur Dateien mit der Endung \"xlsx\" sind erlaubt"),
                                    UserNotification::categories::warn);
        return;
    }
    if (target == source)
        return;
    // exists() follows links and is false for a broken one, so links are asked for separately.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        UserNotification::NewNotify(QStringLiteral("Fehler"),
                                    QStringLiteral("Eine Vorlage mit dem selben Namen existiert bereits"),
                                    UserNotification::categories::warn);
        return;
    }
    // The record names the file: it moves with it, or the next document
    // would report the active template as missing.
    const bool active = TemplateManager::IsActiveTemplate(m_pathToFile, m_type);
    QFile file(source);
    if (!file.rename(target)) {
        LOG_ERROR_E_IN("fileName", file.errorString());
        UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Fehler beim Umbenennen"),
                                    UserNotification::categories::warn);
        return;
    }
    // Must precede SetActiveTemplate, which records the address it reads from this item.
    m_pathToFile = QUrl::fromLocalFile(target);
    if (active)
        TemplateManager::SetActiveTemplate(*this);
    Q_EMIT pathToFileChanged();
}

QIcon TemplateItem::icon() const
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(m_pathToFile.toLocalFile());
    // The generic icon steps in when the theme lacks the exact one.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}
