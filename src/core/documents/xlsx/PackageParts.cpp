/*
 * Turns package parts into XML trees on demand and back into bytes, and edits the relationship and
 * content type parts that tie them together. A tree from xml() or createXml() is owned by m_docs
 * and edited in place; the package keeps the earlier bytes until serialize() runs, so that call
 * has to follow the last edit and precede writing the archive. Elements are matched by local name
 * and new ones take the root's prefix, because producers differ in whether they prefix a
 * namespace. Relationship targets are written relative to their source part but compared as full
 * part names.
 */
#include "documents/xlsx/PackageParts.h"

#include <QDir>
#include <QStringList>

#include <cstring>
#include <sstream>

namespace xlsx {

namespace {

constexpr const char *contentTypesPart = "[Content_Types].xml";

struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

}

// Returns a pointer into the given name, so the result is valid only as long as that name is.
const char *localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool hasLocalName(const pugi::xml_node &node, const char *local)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), local) == 0;
}

// Looks at direct children only. A miss is a null node, on which pugixml lookups yield further
// null nodes and attributes, so calls can be chained without checking each step.
pugi::xml_node childByLocalName(const pugi::xml_node &node, const char *local)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (hasLocalName(child, local))
            return child;
    return {};
}

// The colon is part of the result, so it can be put straight in front of a local name: "x:sheets"
// gives "x:", "sheets" gives the empty string.
std::string prefixOf(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? std::string(name, size_t(colon - name) + 1) : std::string();
}

std::string namespacePrefix(pugi::xml_node root, const char *uri, const char *preferred)
{
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(a.value(), uri) != 0)
            continue;
        if (std::strcmp(a.name(), "xmlns") == 0)
            return std::string();
        if (std::strncmp(a.name(), "xmlns:", 6) == 0)
            return std::string(a.name() + 6) + ":";
    }
    // The preferred prefix may already stand for another namespace, so a number is added until one
    // is free: with xmlns:r bound elsewhere, "r" becomes "r1", or "r2" if that is taken too.
    std::string prefix = preferred;
    for (int n = 1; root.attribute(("xmlns:" + prefix).c_str()); ++n)
        prefix = std::string(preferred) + std::to_string(n);
    root.append_attribute(("xmlns:" + prefix).c_str()) = uri;
    return prefix + ":";
}

QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

// Without parse_declaration the XML declaration would be dropped from the tree and be lacking
// after serialize(), which adds none itself.
unsigned parseOptions()
{
    return pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;
}

void addDeclaration(pugi::xml_document &doc)
{
    pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
}

// A cached tree is returned as it stands, edits included. The pointer stays valid while other
// parts are loaded, because the map holds the document through a unique_ptr; removePart() or
// createXml() for the same name destroys it. A failed parse is not cached, so the next call tries
// again.
pugi::xml_document *PackageParts::xml(const QString &name, QString *error)
{
    const auto found = m_docs.find(name);
    if (found != m_docs.end())
        return found->second.get();
    if (!m_package.contains(name)) {
        if (error)
            *error = QStringLiteral("missing part ") + name;
        return nullptr;
    }
    const QByteArray bytes = m_package.part(name);
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result = doc->load_buffer(bytes.constData(), size_t(bytes.size()), parseOptions(),
                                                           pugi::encoding_auto);
    if (!result) {
        if (error)
            *error = name + QStringLiteral(": ") + QString::fromUtf8(result.description());
        return nullptr;
    }
    pugi::xml_document *raw = doc.get();
    m_docs.emplace(name, std::move(doc));
    return raw;
}

pugi::xml_document *PackageParts::createXml(const QString &name)
{
    auto doc = std::make_unique<pugi::xml_document>();
    addDeclaration(*doc);
    pugi::xml_document *raw = doc.get();
    m_docs[name] = std::move(doc);
    // The empty bytes are a placeholder: contains() and freePartName() ask the package, so the new
    // part has to be there before serialize() fills it in.
    m_package.setPart(name, QByteArray());
    return raw;
}

void PackageParts::removePart(const QString &name)
{
    // The tree has to go as well, or serialize() would put the part back into the package.
    m_docs.erase(name);
    m_package.removePart(name);
}

QString PackageParts::folderOf(const QString &partName)
{
    const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : partName.left(slash);
}

// The relationships of a part lie in a _rels folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels". An empty name stands for the package itself and gives
// "_rels/.rels".
QString PackageParts::relsNameFor(const QString &partName)
{
    const QString folder = folderOf(partName);
    const QString file = partName.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + file
        + QStringLiteral(".rels");
}

// A leading slash means the target counts from the package root; otherwise it counts from the
// folder of the source. For "xl/worksheets/sheet1.xml" and "../drawings/drawing1.xml" the joined
// path loses "worksheets" to the "..", leaving "xl/drawings/drawing1.xml". A ".." above the root
// is dropped.
QString PackageParts::resolveTarget(const QString &sourcePart, const QString &target)
{
    QString path = target;
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    else if (!folderOf(sourcePart).isEmpty())
        path = folderOf(sourcePart) + QLatin1Char('/') + path;
    QStringList out;
    for (const QString &piece : path.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QStringLiteral("."))
            continue;
        if (piece == QStringLiteral("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(piece);
    }
    return out.join(QLatin1Char('/'));
}

QString PackageParts::relativeTarget(const QString &sourcePart, const QString &targetPart)
{
    const QStringList from = folderOf(sourcePart).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList to = targetPart.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype common = 0;
    // The test on common + 1 keeps the last piece, the file name, out of the shared folders. From
    // "xl/worksheets/sheet1.xml" to "xl/drawings/drawing1.xml" only "xl" is shared, so one ".." is
    // followed by "drawings/drawing1.xml".
    while (common < from.size() && common + 1 < to.size() && from.at(common) == to.at(common))
        ++common;
    QStringList out;
    for (qsizetype i = common; i < from.size(); ++i)
        out.append(QStringLiteral(".."));
    for (qsizetype i = common; i < to.size(); ++i)
        out.append(to.at(i));
    return out.join(QLatin1Char('/'));
}

std::vector<Relationship> PackageParts::relationships(const QString &sourcePart)
{
    std::vector<Relationship> out;
    pugi::xml_document *doc = xml(relsNameFor(sourcePart));
    if (!doc)
        return out;
    for (pugi::xml_node r = doc->document_element().first_child(); r; r = r.next_sibling()) {
        if (!hasLocalName(r, "Relationship"))
            continue;
        Relationship rel;
        rel.id = fromUtf8(r.attribute("Id").value());
        rel.type = fromUtf8(r.attribute("Type").value());
        rel.external = QString::fromUtf8(r.attribute("TargetMode").value()) == QStringLiteral("External");
        const QString target = fromUtf8(r.attribute("Target").value());
        rel.target = rel.external ? target : resolveTarget(sourcePart, target);
        out.push_back(rel);
    }
    return out;
}

QString PackageParts::addRelationship(const QString &sourcePart, const char *type, const QString &targetPart)
{
    const QString relsName = relsNameFor(sourcePart);
    pugi::xml_document *doc = xml(relsName);
    if (!doc) {
        doc = createXml(relsName);
        doc->append_child("Relationships").append_attribute("xmlns") = ns::packageRelationships;
        ensureDefaultContentType(QStringLiteral("rels"),
                                 QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    }
    pugi::xml_node root = doc->document_element();
    // Ids need to be unique only within one .rels part. The lowest free number is taken, so with
    // rId1 and rId3 present the new one is rId2.
    int n = 1;
    auto taken = [&](const QString &id) {
        for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling())
            if (fromUtf8(r.attribute("Id").value()) == id)
                return true;
        return false;
    };
    while (taken(QStringLiteral("rId") + QString::number(n)))
        ++n;
    const QString id = QStringLiteral("rId") + QString::number(n);
    const std::string prefix = prefixOf(root);
    pugi::xml_node r = root.append_child((prefix + "Relationship").c_str());
    r.append_attribute("Id") = toUtf8(id).c_str();
    r.append_attribute("Type") = type;
    r.append_attribute("Target") = toUtf8(relativeTarget(sourcePart, targetPart)).c_str();
    return id;
}

void PackageParts::removeRelationshipsTo(const QString &sourcePart, const QString &targetPart)
{
    pugi::xml_document *doc = xml(relsNameFor(sourcePart));
    if (!doc)
        return;
    pugi::xml_node root = doc->document_element();
    for (pugi::xml_node r = root.first_child(); r;) {
        // Fetched first, because remove_child() destroys the node that next_sibling() would be
        // asked on.
        pugi::xml_node next = r.next_sibling();
        // External targets lie outside the package and must not be resolved as part names. The
        // others are resolved before comparing, since "../drawings/drawing1.xml" and
        // "/xl/drawings/drawing1.xml" can mean the same part.
        if (hasLocalName(r, "Relationship")
            && QString::fromUtf8(r.attribute("TargetMode").value()) != QStringLiteral("External")
            && resolveTarget(sourcePart, fromUtf8(r.attribute("Target").value())).compare(targetPart, Qt::CaseInsensitive)
                == 0)
            root.remove_child(r);
        r = next;
    }
}

void PackageParts::ensureDefaultContentType(const QString &extension, const QString &contentType)
{
    pugi::xml_document *doc = xml(QString::fromLatin1(contentTypesPart));
    if (!doc)
        return;
    pugi::xml_node root = doc->document_element();
    for (pugi::xml_node d = root.first_child(); d; d = d.next_sibling())
        if (hasLocalName(d, "Default")
            && fromUtf8(d.attribute("Extension").value()).compare(extension, Qt::CaseInsensitive) == 0)
            return;
    // Defaults come before the overrides.
    pugi::xml_node firstOverride = childByLocalName(root, "Override");
    const std::string name = prefixOf(root) + "Default";
    pugi::xml_node d = firstOverride ? root.insert_child_before(name.c_str(), firstOverride)
                                     : root.append_child(name.c_str());
    d.append_attribute("Extension") = toUtf8(extension).c_str();
    d.append_attribute("ContentType") = toUtf8(contentType).c_str();
}

void PackageParts::setOverrideContentType(const QString &partName, const QString &contentType)
{
    pugi::xml_document *doc = xml(QString::fromLatin1(contentTypesPart));
    if (!doc)
        return;
    // The old entry goes first, so that the part does not end up with two overrides.
    removeOverrideContentType(partName);
    pugi::xml_node root = doc->document_element();
    pugi::xml_node o = root.append_child((prefixOf(root) + "Override").c_str());
    o.append_attribute("PartName") = toUtf8(QLatin1Char('/') + partName).c_str();
    o.append_attribute("ContentType") = toUtf8(contentType).c_str();
}

void PackageParts::removeOverrideContentType(const QString &partName)
{
    pugi::xml_document *doc = xml(QString::fromLatin1(contentTypesPart));
    if (!doc)
        return;
    pugi::xml_node root = doc->document_element();
    for (pugi::xml_node o = root.first_child(); o;) {
        pugi::xml_node next = o.next_sibling();
        if (hasLocalName(o, "Override")
            && fromUtf8(o.attribute("PartName").value()).compare(QLatin1Char('/') + partName, Qt::CaseInsensitive) == 0)
            root.remove_child(o);
        o = next;
    }
}

// Counts up from 1 until the package has no such name; with "xl/drawings/drawing1.xml" present,
// the answer ends in drawing2.xml. The name is not reserved: a second call gives the same one
// until the part is created.
QString PackageParts::freePartName(const QString &folder, const QString &stem, const QString &extension) const
{
    for (int n = 1;; ++n) {
        const QString name = folder + QLatin1Char('/') + stem + QString::number(n) + QLatin1Char('.') + extension;
        if (!m_package.contains(name))
            return name;
    }
}

void PackageParts::serialize()
{
    for (const auto &[name, doc] : m_docs) {
        StringWriter writer;
        // format_no_declaration only stops pugixml from adding a declaration of its own; one that
        // is in the tree is still written. format_raw adds no indentation, which could otherwise
        // turn into text content.
        doc->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        m_package.setPart(name, QByteArray::fromStdString(writer.out));
    }
}

}
