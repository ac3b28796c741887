#pragma once
// The stored content of one protocol box of a session or of a client's anamnesis.
// `attributedContent` holds rich text as a QString (HTML or plain).

#include "model/RecordValues.h"
#include "store/ManagedObject.h"

#include <optional>

namespace store { class EntityDescription; }
class Client;
class DatedDiff;
class Session;

class ProtocolItem : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ProtocolItem"); }
    static std::unique_ptr<store::EntityDescription> describe();

    QString content() const { return stringValue(QStringLiteral("content")); }
    void setContent(const QString &v) { setValue(QStringLiteral("content"), RecordValues::nullable(v)); }
    QString attributedContent() const { return stringValue(QStringLiteral("attributedContent")); }
    void setAttributedContent(const QString &v) { setValue(QStringLiteral("attributedContent"), RecordValues::nullable(v)); }
    QString header() const { return stringValue(QStringLiteral("header")); }
    void setHeader(const QString &v) { setValue(QStringLiteral("header"), RecordValues::nullable(v)); }
    QByteArray style() const { return dataValue(QStringLiteral("style")); }
    void setStyle(const QByteArray &v) { setValue(QStringLiteral("style"), v.isNull() ? QVariant() : QVariant(v)); }
    QString xmlElementId() const { return stringValue(QStringLiteral("xmlElementId")); }
    void setXmlElementId(const QString &v) { setValue(QStringLiteral("xmlElementId"), RecordValues::nullable(v)); }

    Client *clientProtocolItems() const;
    void setClientProtocolItems(Client *v);
    Session *shortProtocolSession() const;
    void setShortProtocolSession(Session *v);
    Session *longProtocolSession() const;
    void setLongProtocolSession(Session *v);
    QList<DatedDiff *> changes() const;
    void setChanges(const QList<DatedDiff *> &v);
};
