#pragma once
// One template workbook of a document kind, as the template list shows it.

#include "documents/ExcelExportType.h"

#include <QIcon>
#include <QObject>
#include <QUrl>

class TemplateItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl pathToFile READ pathToFile NOTIFY pathToFileChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY pathToFileChanged)

public:
    TemplateItem(const QUrl &pathToFile, bool isActive, ExcelExportType type, QObject *parent = nullptr);

    QUrl pathToFile() const { return m_pathToFile; }
    bool isActive() const { return m_isActive; }
    void setIsActive(bool active);
    ExcelExportType type() const { return m_type; }

    // The file's name without ".xlsx".
    QString fileName() const;
    // Renames the file in its folder to the name plus ".xlsx"; a taken name
    // or a failed move leaves the file as it was and tells the user. The
    // active template stays recorded under its old address.
    void setFileName(const QString &name);

    // The desktop's icon for the file's type.
    QIcon icon() const;

Q_SIGNALS:
    void pathToFileChanged();
    void isActiveChanged();

private:
    QUrl m_pathToFile;
    bool m_isActive = false;
    ExcelExportType m_type;
};
