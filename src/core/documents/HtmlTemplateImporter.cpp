/*
 * Finds HTML layouts among the program's resources and reads them as text. The constructor looks
 * up a fixed set of paths once, while Read does its own lookup by name and does not use those
 * stored paths.
 */
#include "documents/HtmlTemplateImporter.h"

#include <QFile>

HtmlTemplateImporter::HtmlTemplateImporter()
    : invoicePath(ResourcePath(QStringLiteral("Invoice"))),
      invoiceItemPath(ResourcePath(QStringLiteral("SingleItem"))),
      invoiceItemLastPath(ResourcePath(QStringLiteral("SingleItemLast"))),
      shortProtocolPath(ResourcePath(QStringLiteral("ShortProtocolTemplate"))),
      shortProtocolSessionPath(ResourcePath(QStringLiteral("ShortProtocolSessionTemplate"))),
      longProtocolPath(ResourcePath(QStringLiteral("LongProtocolTemplate"))),
      longProtocolEntryPath(ResourcePath(QStringLiteral("LongProtocolEntryTemplate"))),
      proofPath(ResourcePath(QStringLiteral("ProofTemplate"))),
      proofICD10ItemPath(ResourcePath(QStringLiteral("ProofICD10Template"))),
      proofICD10ContainerPath(ResourcePath(QStringLiteral("ProofICD10ContainerTemplate"))),
      financePath(ResourcePath(QStringLiteral("FinanceTemplate"))),
      financeItemPath(ResourcePath(QStringLiteral("FinanceAccElementTemplate")))
{
}

std::optional<QString> HtmlTemplateImporter::ResourcePath(const QString &name)
{
    // "Receipt" becomes ":/templates/html/Receipt.html"; the leading colon makes Qt search the
    // compiled-in resources.
    const QString path = QStringLiteral(":/templates/html/") + name + QStringLiteral(".html");
    // Tested here so that a path handed out names a resource that exists.
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

QString HtmlTemplateImporter::Read(const QString &name)
{
    const std::optional<QString> path = ResourcePath(name);
    // A missing layout and one that cannot be opened both give an empty string, so callers cannot
    // tell them apart.
    if (!path)
        return QString();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The bytes are decoded as UTF-8, so layouts must be stored in that encoding.
    return QString::fromUtf8(file.readAll());
}
