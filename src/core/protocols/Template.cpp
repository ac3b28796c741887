/*
 * Reads a template from XML and writes it back, and holds its fields in between. Reading walks
 * root, groups, boxes and items with nested loops that each stop at the end of their own element,
 * and skips elements it doesn't know. An absent attribute stays apart from an empty one in both
 * directions, so optional text survives a round trip. Errors inside the loops just end them; a
 * single check after the whole document decides whether the result is returned. Groups and boxes
 * are shared pointers, so lists handed out refer to the template's own boxes.
 */
#include "protocols/Template.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"

#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

std::optional<QString> attribute(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    // An attribute that is there but empty gives an empty string, not none; writeOptional keeps
    // the same distinction when writing.
    if (!attributes.hasAttribute(name))
        return std::nullopt;
    return attributes.value(name).toString();
}

// A value that is no number counts as absent.
std::optional<double> numberAttribute(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    if (!attributes.hasAttribute(name))
        return std::nullopt;
    bool ok = false;
    const double value = attributes.value(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString numberText(double value)
{
    // The shortest text that reads back as the same double: a third becomes 0.3333333333333333 and
    // loses nothing on a round trip.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void readStyle(QXmlStreamReader &xml, ProtocolElementStyle &style)
{
    const QXmlStreamAttributes a = xml.attributes();
    style.setNodeName(xml.name().toString());
    style.setId(attribute(a, QLatin1StringView("id")));
    style.setType(attribute(a, QLatin1StringView("type")));
    style.setWidthPercentage(numberAttribute(a, QLatin1StringView("widthPercentage")));
    style.setHeight(numberAttribute(a, QLatin1StringView("height")));
    style.setMarginTop(numberAttribute(a, QLatin1StringView("marginTop")).value_or(0));
    style.setHeader(attribute(a, QLatin1StringView("header")));
    // -1 is what WriteXml writes for a box without a font size, so it is read back as none.
    // Fractions are ignored too: "12.0" gives 12, "12.5" leaves the size unset. The bound keeps
    // the conversion to int in range.
    if (const std::optional<double> size = numberAttribute(a, QLatin1StringView("fontSize"));
        size && *size != -1 && *size == std::trunc(*size) && std::abs(*size) < 1e6)
        style.setFontSize(int(*size));
    style.setToolTip(attribute(a, QLatin1StringView("toolTip")));
    style.setAttributedContent(attribute(a, QLatin1StringView("attributedContent")));
    style.setContent(attribute(a, QLatin1StringView("content")));
    style.ApplyDefaultHeight();

    QStringList items;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1StringView("item"))
            items.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        else
            xml.skipCurrentElement();
    }
    style.setItems(items);
}

void readGroup(QXmlStreamReader &xml, ProtocolStyleGroup &group)
{
    group.setNodeName(xml.name().toString());
    group.setName(attribute(xml.attributes(), QLatin1StringView("name")));
    ProtocolStyleGroup::Styles styles;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1StringView("ProtocolElementStyle")) {
            auto style = std::make_shared<ProtocolElementStyle>();
            readStyle(xml, *style);
            styles.append(style);
        } else {
            // Without the skip the next call would step into the unknown element's children and
            // could take a box nested there for one of this group.
            xml.skipCurrentElement();
        }
    }
    group.setProtocolElementStyles(styles);
}

void writeOptional(QXmlStreamWriter &xml, const char *name, const std::optional<QString> &value)
{
    if (value)
        xml.writeAttribute(QLatin1StringView(name), *value);
}

} // namespace

Template::Template() = default;
Template::~Template() = default;

std::shared_ptr<Template> Template::ReadXml(const QByteArray &data, QString *errorText)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement()) {
        // An empty input may stop without a parser error, so the missing root gets its own text.
        if (errorText)
            *errorText = xml.hasError() ? xml.errorString() : QStringLiteral("no root element");
        return nullptr;
    }
    auto result = std::make_shared<Template>();
    const QXmlStreamAttributes a = xml.attributes();
    // The members are set directly, not through the setters, as nobody can be connected to the new
    // object yet.
    result->m_nodeName = xml.name().toString();
    result->m_name = attribute(a, QLatin1StringView("name"));
    result->m_position = attribute(a, QLatin1StringView("position"));
    result->m_id = attribute(a, QLatin1StringView("id"));
    result->m_editable = a.value(QLatin1StringView("editable")) == QLatin1StringView("true");

    Groups groups;
    bool stylesSeen = false;
    while (xml.readNextStartElement()) {
        // Only the first such element counts; a second one falls to the skip below instead of
        // adding its groups.
        if (xml.name() == QLatin1StringView("ProtocolStyles") && !stylesSeen) {
            stylesSeen = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1StringView("ProtocolStyleGroup")) {
                    auto group = std::make_shared<ProtocolStyleGroup>();
                    readGroup(xml, *group);
                    groups.append(group);
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // Whatever follows the root must still be well-formed.
    while (!xml.atEnd())
        xml.readNext();
    // readNextStartElement also returns false on an error, so a broken file leaves the loops above
    // as if its elements had ended. This check is what keeps a half-read template from being
    // returned.
    if (xml.hasError()) {
        if (errorText)
            *errorText = xml.errorString();
        return nullptr;
    }
    result->m_groups = groups;
    return result;
}

QByteArray Template::WriteXml()
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    // A template that was read keeps its own root name; the default is for one made in memory.
    xml.writeStartElement(m_nodeName.value_or(QStringLiteral("SessionTemplate")));
    writeOptional(xml, "name", m_name);
    writeOptional(xml, "position", m_position);
    writeOptional(xml, "id", m_id);
    xml.writeAttribute(QLatin1StringView("editable"),
                       m_editable ? QLatin1StringView("true") : QLatin1StringView("false"));
    xml.writeStartElement(QLatin1StringView("ProtocolStyles"));
    for (const std::shared_ptr<ProtocolStyleGroup> &group : std::as_const(m_groups)) {
        xml.writeStartElement(QLatin1StringView("ProtocolStyleGroup"));
        writeOptional(xml, "name", group->name());
        for (const std::shared_ptr<ProtocolElementStyle> &style : group->protocolElementStyles()) {
            xml.writeStartElement(QLatin1StringView("ProtocolElementStyle"));
            // Attributes have to be written before the items, since the stream writer closes the
            // start tag with the first child element.
            writeOptional(xml, "id", style->id());
            writeOptional(xml, "type", style->type());
            if (style->widthPercentage())
                xml.writeAttribute(QLatin1StringView("widthPercentage"), numberText(*style->widthPercentage()));
            if (style->height())
                xml.writeAttribute(QLatin1StringView("height"), numberText(*style->height()));
            xml.writeAttribute(QLatin1StringView("marginTop"), numberText(style->marginTop()));
            writeOptional(xml, "header", style->header());
            xml.writeAttribute(QLatin1StringView("fontSize"), QString::number(style->fontSize().value_or(-1)));
            writeOptional(xml, "toolTip", style->toolTip());
            writeOptional(xml, "attributedContent", style->attributedContent());
            writeOptional(xml, "content", style->content());
            for (const QString &item : style->items())
                xml.writeTextElement(QLatin1StringView("item"), item);
            xml.writeEndElement();
            // Runs after the box is written, so a height missing in memory is missing in this
            // output as well, and the default is taken only afterwards.
            style->ApplyDefaultHeight();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

void Template::setName(const std::optional<QString> &value)
{
    // Setting the same value emits nothing, so listeners that write the value back don't start a
    // loop.
    if (m_name == value)
        return;
    m_name = value;
    Q_EMIT nameChanged();
}

void Template::setPosition(const std::optional<QString> &value)
{
    if (m_position == value)
        return;
    m_position = value;
    Q_EMIT positionChanged();
}

void Template::setId(const std::optional<QString> &value)
{
    if (m_id == value)
        return;
    m_id = value;
    Q_EMIT idChanged();
}

void Template::setProtocolStyles(const Groups &groups)
{
    // Signals without comparing: equality of the lists would only compare pointers, which stay the
    // same when boxes inside a group have changed.
    m_groups = groups;
    Q_EMIT protocolStylesChanged();
}

QList<std::shared_ptr<ProtocolElementStyle>> Template::AllElementStyles() const
{
    QList<std::shared_ptr<ProtocolElementStyle>> styles;
    // Copies pointers, not boxes: a change to a returned box is a change to the template.
    for (const std::shared_ptr<ProtocolStyleGroup> &group : m_groups)
        styles += group->protocolElementStyles();
    return styles;
}

std::shared_ptr<ProtocolElementStyle> Template::FindStyle(const QString &elementId) const
{
    // With duplicate ids the first box wins, in group order and then in box order.
    for (const std::shared_ptr<ProtocolStyleGroup> &group : m_groups)
        for (const std::shared_ptr<ProtocolElementStyle> &style : group->protocolElementStyles())
            if (style->id() == elementId)
                return style;
    return nullptr;
}

bool Template::SameAs(const Template &o) const
{
    if (m_nodeName != o.m_nodeName || m_name != o.m_name || m_position != o.m_position || m_id != o.m_id
        || m_editable != o.m_editable || m_groups.size() != o.m_groups.size())
        return false;
    // The equal group counts checked above keep at(i) in range. Groups are compared place by
    // place, so the same groups in another order make a different template.
    for (qsizetype i = 0; i < m_groups.size(); ++i)
        if (!m_groups.at(i)->SameAs(*o.m_groups.at(i)))
            return false;
    return true;
}
