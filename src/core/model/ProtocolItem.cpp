#include "model/ProtocolItem.h"

#include "model/Client.h"
#include "model/DatedDiff.h"
#include "model/Session.h"
#include "model/ProtocolChangeTracker.h"
#include "protocols/ProtocolItemText.h"
#include "protocols/QUELBSpecific.h"
#include "store/ModelDescription.h"

#include <QTextDocument>

using store::AttributeType;

std::unique_ptr<store::EntityDescription> ProtocolItem::describe()
{
    return store::EntityBuilder(entityName())
        .transformable(QStringLiteral("content"), QStringLiteral("EncryptedStringTransformer"))
        .transformable(QStringLiteral("attributedContent"), QStringLiteral("EncryptedAttributedStringTransformer"))
        .attribute(QStringLiteral("header"), AttributeType::String)
        .attribute(QStringLiteral("style"), AttributeType::Binary)
        .attribute(QStringLiteral("xmlElementId"), AttributeType::String)
        .toOne(QStringLiteral("clientProtocolItems"), QStringLiteral("Client"), QStringLiteral("anamnesis"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("shortProtocolSession"), QStringLiteral("Session"), QStringLiteral("shortProtocols"), store::DeleteRule::Nullify)
        .toOne(QStringLiteral("longProtocolSession"), QStringLiteral("Session"), QStringLiteral("longProtocols"), store::DeleteRule::Nullify)
        .toMany(QStringLiteral("changes"), QStringLiteral("DatedDiff"), QStringLiteral("diffProtocolItem"), store::DeleteRule::Cascade)
        .record<ProtocolItem>()
        .build();
}

Client *ProtocolItem::clientProtocolItems() const
{
    return toOneAs<Client>(QStringLiteral("clientProtocolItems"));
}

void ProtocolItem::setClientProtocolItems(Client *v)
{
    setToOne(QStringLiteral("clientProtocolItems"), v);
}

Session *ProtocolItem::shortProtocolSession() const
{
    return toOneAs<Session>(QStringLiteral("shortProtocolSession"));
}

void ProtocolItem::setShortProtocolSession(Session *v)
{
    setToOne(QStringLiteral("shortProtocolSession"), v);
}

Session *ProtocolItem::longProtocolSession() const
{
    return toOneAs<Session>(QStringLiteral("longProtocolSession"));
}

void ProtocolItem::setLongProtocolSession(Session *v)
{
    setToOne(QStringLiteral("longProtocolSession"), v);
}

QList<DatedDiff *> ProtocolItem::changes() const
{
    return toManyAs<DatedDiff>(QStringLiteral("changes"));
}

void ProtocolItem::setChanges(const QList<DatedDiff *> &v)
{
    setToMany(QStringLiteral("changes"), RecordValues::objects(v));
}

void ProtocolItem::setContent(const QString &v)
{
    if (RecordValues::nullable(v) == value(QStringLiteral("content")))
        return;
    ensureBaseline();
    setValue(QStringLiteral("content"), RecordValues::nullable(v));
    ProtocolChangeTracker::shared().itemChanged(this);
}

std::optional<RichText> ProtocolItem::attributedContent() const
{
    const QVariant v = value(QStringLiteral("attributedContent"));
    if (v.metaType() != QMetaType::fromType<RichText>())
        return std::nullopt;
    return v.value<RichText>();
}

void ProtocolItem::setAttributedContent(const std::optional<RichText> &v)
{
    ensureBaseline();
    setValue(QStringLiteral("attributedContent"), v ? QVariant::fromValue(*v) : QVariant());
    if (v)
        setContent(v->string());
    ProtocolChangeTracker::shared().itemChanged(this);
}

std::optional<QString> ProtocolItem::currentText() const
{
    const QVariant c = value(QStringLiteral("content"));
    if (!c.isNull())
        return c.toString();
    if (const auto rich = attributedContent())
        return rich->string();
    return std::nullopt;
}

void ProtocolItem::ensureBaseline()
{
    if (!_oldContent && !isInserted())
        RecordChange();
}

void ProtocolItem::RecordChange()
{
    const auto text = currentText();
    if (!text)
        return;
    const bool hadBaseline = _oldContent.has_value();
    const auto delta = ProtocolItemRules::NextChange(_oldContent, text, hadBaseline || !changes().isEmpty());
    if (delta)
        addToMany(QStringLiteral("changes"), DatedDiff::create(*delta, QDateTime::currentDateTime()));
}

ProtocolItemText ProtocolItem::textView(QTextDocument &document) const
{
    ProtocolItemText view;
    const QString id = xmlElementId();
    const QString head = header();
    const QVariant c = value(QStringLiteral("content"));
    if (!id.isNull())
        view.xmlElementId = id;
    if (!head.isNull())
        view.header = head;
    if (!c.isNull())
        view.content = c.toString();
    if (const auto rich = attributedContent()) {
        rich->toDocument(document);
        view.attributedContent = &document;
    }
    return view;
}

std::optional<QString> ProtocolItem::cleanText() const
{
    QTextDocument document;
    return QUELBSpecific::CleanText(textView(document));
}

void ProtocolItem::awakeFromInsert()
{
    ProtocolChangeTracker::shared().itemChanged(this);
}
