#include "shell/FileDialog.h"

#include "shell/FilePicker.h"

#include <QApplication>
#include <QFileDialog>

namespace {

class QtFilePicker : public FilePicker
{
public:
    QString prompt;

    std::optional<QUrl> pickFile(const QString &title, bool canChooseDirectories,
                                 const std::optional<QStringList> &allowedFileTypes) override
    {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setSizeGripEnabled(true);
        dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (!prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, prompt);
        // Qt's dialog picks either files or folders; with folders allowed it
        // offers folders, as the callers that allow them want a folder.
        dialog.setFileMode(canChooseDirectories ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (allowedFileTypes) {
            QStringList patterns;
            for (const QString &type : *allowedFileTypes)
                patterns << QStringLiteral("*.") + type;
            dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        const QUrl url = dialog.selectedUrls().constFirst();
        if (!canChooseDirectories && !FilePicker::isAllowed(url.fileName(), allowedFileTypes))
            return std::nullopt;
        return url;
    }

    QList<QUrl> pickFiles(const QString &title) override
    {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setSizeGripEnabled(true);
        dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setOption(QFileDialog::ReadOnly);
        // Qt's dialog takes files or a folder, not both: folders come in by
        // drag and drop.
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedUrls();
    }
};

}

std::optional<QUrl> FileDialog::OpenFile(const QString &title, bool canChooseDirectories,
                                         const std::optional<QStringList> &allowedFileTypes)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFile(title, canChooseDirectories, allowedFileTypes);
    QtFilePicker dialog;
    return dialog.pickFile(title, canChooseDirectories, allowedFileTypes);
}

QList<QUrl> FileDialog::OpenFiles(const QString &title)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFiles(title);
    QtFilePicker dialog;
    return dialog.pickFiles(title);
}

std::optional<QUrl> FileDialog::OpenFolder(const QString &message, const QString &prompt)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFile(message, true, std::nullopt);
    QtFilePicker dialog;
    dialog.prompt = prompt;
    return dialog.pickFile(message, true, std::nullopt);
}

std::optional<QUrl> FileDialog::OpenAudioFile()
{
    return OpenFile(QStringLiteral("Audio Datei auswählen"), false, audioFileTypes());
}

const QStringList &FileDialog::audioFileTypes()
{
    static const QStringList types = {
        QStringLiteral("3gp"),  QStringLiteral("aa"),    QStringLiteral("aac"),  QStringLiteral("aax"),
        QStringLiteral("act"),  QStringLiteral("aiff"),  QStringLiteral("amr"),  QStringLiteral("ape"),
        QStringLiteral("au"),   QStringLiteral("awb"),   QStringLiteral("dct"),  QStringLiteral("dss"),
        QStringLiteral("dvf"),  QStringLiteral("flac"),  QStringLiteral("gsm"),  QStringLiteral("iklax"),
        QStringLiteral("ivs"),  QStringLiteral("m4a"),   QStringLiteral("m4b"),  QStringLiteral("m4p"),
        QStringLiteral("mmf"),  QStringLiteral("mp3"),   QStringLiteral("mpc"),  QStringLiteral("msv"),
        QStringLiteral("nsf"),  QStringLiteral("ogg"),   QStringLiteral("oga"),  QStringLiteral("mogg"),
        QStringLiteral("opus"), QStringLiteral("ra"),    QStringLiteral("rm"),   QStringLiteral("raw"),
        QStringLiteral("sln"),  QStringLiteral("tta"),   QStringLiteral("vox"),  QStringLiteral("wav"),
        QStringLiteral("wv"),   QStringLiteral("webm"),  QStringLiteral("8svx"),
    };
    return types;
}
