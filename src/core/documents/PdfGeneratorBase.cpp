/*
 * Turns finished HTML into PDF, either into a file or into memory. Print does the layout and is
 * shared by both routes: PrintToFile wraps it with a temporary file and a rename, PdfData hands it
 * a buffer. CreatePdf goes through PrintLater, which queues PrintToFile on the application's
 * thread. The document kinds add records beside the HTML, and printing does not read them.
 */
#include "documents/PdfGeneratorBase.h"

#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/UserNotification.h"
#include "shell/WholeWrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

namespace {

// Images of the layouts come inline as data addresses ("data:image/jpeg;
// base64,…", possibly in lines); nothing is ever fetched from elsewhere.
class LayoutDocument : public QTextDocument
{
    Q_OBJECT
protected:
    // Gets an image out of its own address. For "data:image/jpeg;base64,AAAA" the path is
    // "image/jpeg;base64,AAAA", cut at the first comma into header and payload. The base class is
    // not asked, so a file or web address yields an invalid QVariant instead of being read. The
    // bytes returned are still the encoded JPEG, which the text document decodes itself.
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme() != QStringLiteral("data"))
            return QVariant();
        const QString address = name.path(QUrl::FullyDecoded);
        const qsizetype comma = address.indexOf(QLatin1Char(','));
        if (comma < 0)
            return QVariant();
        const QString header = address.left(comma);
        QByteArray payload = address.mid(comma + 1).toLatin1();
        if (!header.endsWith(QStringLiteral(";base64")))
            return QVariant(QByteArray::fromPercentEncoding(payload));
        // simplified() shrinks each run of blanks and line ends to one blank, and replace() takes
        // those out. This undoes the CR LF that QRCode::GetDataUrl puts after every 64 characters,
        // which the strict decoding below would refuse.
        payload = payload.simplified().replace(' ', QByteArray());
        const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QVariant();
        Q_UNUSED(type);
        return QVariant(*decoded);
    }
};

// The log gets the technical reason, while the user sees one fixed sentence whatever went wrong.
void reportFailure(const QString &message)
{
    LOG_ERROR_IN("CreatePdf(url:)", message);
    UserNotification::NewNotify(QStringLiteral("Fehler"), QStringLiteral("Das PDF-Dokument konnte nicht erstellt werden."),
                                UserNotification::categories::warn);
}

}

PdfGeneratorBase::PdfGeneratorBase(QString htmlTemplate_, QString fileName_, bool horizontal_, QString subdir_)
    : htmlTemplate(std::move(htmlTemplate_)),
      fileName(std::move(fileName_)),
      horizontal(horizontal_),
      subdir(std::move(subdir_))
{
}

// Virtual, so deleting a document kind through a base pointer also destroys its records. Members
// held as plain pointers are not deleted: their objects belong to someone else.
PdfGeneratorBase::~PdfGeneratorBase() = default;

void PdfGeneratorBase::Print(const QString &html, QIODevice *device, bool horizontal)
{
    QPdfWriter writer(device);
    const QSizeF a4(595.22, 841.85);
    // Landscape comes from the swapped sides alone, so the orientation below stays Portrait;
    // setting Landscape as well would turn the page a second time. ExactMatch keeps the fractions
    // of a point instead of snapping to a similar standard size.
    writer.setPageSize(QPageSize(horizontal ? a4.transposed() : a4, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Point);
    writer.setCreator(QStringLiteral("Sorvalin"));
    LayoutDocument document;
    document.setHtml(html);
    // A page size makes the document paginated: printed as laid out, without
    // the extra 2 cm margin and page numbers of an unpaginated one. The
    // document measures in pixels of 96 per inch.
    const QSizeF paint = writer.pageLayout().paintRect(QPageLayout::Point).size();
    // Points are 72 per inch. Portrait leaves 595.22 - 20 = 575.22 by 821.85 pt inside the
    // margins, which becomes about 766.96 by 1095.8 pixels.
    document.setPageSize(paint * (96.0 / 72.0));
    document.print(&writer);
}

bool PdfGeneratorBase::PrintToFile(const QString &html, const QString &path, bool horizontal)
{
    const QFileInfo target(path);
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system. The random part keeps two prints at the same time apart, and the leading dot hides
    // the file on Unix desktops.
    const QString temporary =
        target.absolutePath() + QStringLiteral("/.") + GetRandomString(12) + QStringLiteral(".pdf.part");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly)) {
            reportFailure(QStringLiteral("The PDF cannot be written: ") + file.errorString());
            return false;
        }
        Print(html, &file, horizontal);
        // Checked before close(), while the file is still open. An empty file counts as a failure
        // too, so it cannot replace an older good one.
        const bool written = wroteWhole(file) && file.size() > 0;
        file.close();
        if (!written) {
            QFile::remove(temporary);
            reportFailure(QStringLiteral("The PDF cannot be written: ") + file.errorString());
            return false;
        }
    }
    // Replaces an older file of the same name whole.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        reportFailure(QStringLiteral("The PDF cannot be moved to its name"));
        return false;
    }
    return true;
}

// html, url and the callback are captured by value, because the caller's objects may be gone when
// the lambda runs. The application object must exist, as its thread's event loop runs the work.
// `finished` is called after a failed print too, so it is no sign of success.
void PdfGeneratorBase::PrintLater(const QString &html, const QUrl &url, bool horizontal,
                                  std::function<void()> finished)
{
    // The layout is synchronous; the next turn keeps the caller's order of
    // events (and lets any thread ask).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [html, url, horizontal, finished = std::move(finished)] {
            PrintToFile(html, url.toLocalFile(), horizontal);
            if (finished)
                finished();
        },
        Qt::QueuedConnection);
}

// `url` is the whole path of the file; fileName and subdir play no part here. The HTML is copied
// into the queued call, so this object may be destroyed before the print.
void PdfGeneratorBase::CreatePdf(const QUrl &url, std::function<void()> finished) const
{
    PrintLater(htmlTemplate, url, horizontal, std::move(finished));
}

void PdfGeneratorBase::CreateSubdir(const QUrl &baseDir) const
{
    if (subdir.isEmpty())
        return;
    const QString path = baseDir.toLocalFile() + QLatin1Char('/') + subdir;
    // mkpath makes missing parents as well and succeeds when the folder is already there. The
    // caller is not told of a failure.
    if (!QDir().mkpath(path)) {
        LOG_ERROR_IN("CreateSubdir(baseDir:)", QStringLiteral("The folder cannot be created"));
        std::printf("The folder cannot be created\n");
    }
}

// Prints at once on the calling thread. Print's writer is gone when it returns, so the buffer then
// holds the finished document.
QByteArray PdfGeneratorBase::PdfData() const
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Print(htmlTemplate, &buffer, horizontal);
    return buffer.data();
}

PdfBillGenerator::PdfBillGenerator(const InvoiceData &bill_, QString html, QString fileName, bool horizontal,
                                   QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      bill(bill_)
{
}

// The element is not owned, and the flag is stored without changing the HTML passed in.
PdfBillFromAccelementGenerator::PdfBillFromAccelementGenerator(AccElement *accElement_, bool blackify_, QString html,
                                                               QString fileName, bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      accElement(accElement_),
      blackify(blackify_)
{
}

PdfProofGenerator::PdfProofGenerator(Client *client_, QString html, QString fileName, bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      client(client_)
{
}

// The list is the generator's own copy, but the clients in it are not.
PdfShortprotocolGenerator::PdfShortprotocolGenerator(QList<Client *> clients_, QString html, QString fileName,
                                                     bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      clients(std::move(clients_))
{
}

PdfLongprotocolGenerator::PdfLongprotocolGenerator(Session *session_, QString html, QString fileName,
                                                   bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      session(session_)
{
}

// The period is kept as information; it does not filter the finished HTML.
PdfFinanceGenerator::PdfFinanceGenerator(QDateTime dateFrom_, QDateTime dateTo_, QString html, QString fileName,
                                         bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir)),
      dateFrom(std::move(dateFrom_)),
      dateTo(std::move(dateTo_))
{
}

ExportReceipt::ExportReceipt(QString html, QString fileName, bool horizontal, QString subdir)
    : PdfGeneratorBase(std::move(html), std::move(fileName), horizontal, std::move(subdir))
{
}

#include "PdfGeneratorBase.moc"
