/*
 * Picks one catalogue file, decodes its bytes to text and parses that, replacing the shared
 * entries only once all steps have succeeded.
 */
#include "clients/Assets.h"

#include "clients/ICD10.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

QString Assets::catalogueOverridePath()
{
    return QDir(CoreDataManager::dataFolder()).filePath(QStringLiteral("icd10.json"));
}

void Assets::ImportICD10EntriesAsset()
{
    const char *function = "ImportICD10EntriesAsset()";
    // Existence alone decides: an override that is there but fails to open or decode ends the
    // import, without falling back to the shipped catalogue.
    const QString path =
        QFileInfo::exists(catalogueOverridePath()) ? catalogueOverridePath() : shippedCataloguePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR_E_IN(function, file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // A converted catalogue may come as UTF-16 with a byte-order mark.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decode(encoding);
    const QString text = decode(bytes);
    // The decoder converts when its result is assigned to the QString, so its error state means
    // something only after that line.
    if (decode.hasError()) {
        LOG_ERROR_E_IN(function, QStringLiteral("The ICD-10 catalogue is not valid text"));
        return;
    }
    QString error;
    // Whatever encoding the file had, the parser gets UTF-8.
    auto entries = ICD10Entry::decodeCatalogue(text.toUtf8(), &error);
    if (!entries) {
        LOG_ERROR_E_IN(function, QStringLiteral("The ICD-10 catalogue cannot be read: ") + error);
        return;
    }
    icd10Entries = std::move(*entries);
}
