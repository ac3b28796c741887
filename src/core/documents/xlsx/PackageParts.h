#pragma once
// The parsed XML parts of an open workbook package, its relationships and its
// content types. Only the workbook layer includes this header (it brings in
// pugixml); parts that were parsed are written back when the package is saved,
// every other part is saved byte for byte as it was read.

#include "documents/xlsx/Package.h"

#include <QString>

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace xlsx {

namespace ns {
inline constexpr const char *relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char *packageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char *spreadsheetDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char *drawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
}

namespace reltype {
inline constexpr const char *drawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
inline constexpr const char *image = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
}

// Element and attribute names without their namespace prefix.
const char *localName(const char *name);
bool hasLocalName(const pugi::xml_node &node, const char *local);
pugi::xml_node childByLocalName(const pugi::xml_node &node, const char *local);
// The prefix ("x:" or "") of the root element, for creating siblings.
std::string prefixOf(const pugi::xml_node &node);
// The prefix bound to a namespace on the root element ("" for the default
// namespace), declared with `preferred` when there is none.
std::string namespacePrefix(pugi::xml_node root, const char *uri, const char *preferred);

QString fromUtf8(const char *text);
std::string toUtf8(const QString &text);

struct Relationship
{
    QString id;
    QString type;
    // Resolved part name ("xl/worksheets/sheet1.xml"); the raw target for
    // external relationships.
    QString target;
    bool external = false;
};

class PackageParts
{
public:
    explicit PackageParts(Package package) : m_package(std::move(package)) {}

    Package &package() { return m_package; }
    bool contains(const QString &name) const { return m_package.contains(name); }

    // The parsed part, parsed on first use; null when missing or not XML.
    pugi::xml_document *xml(const QString &name, QString *error = nullptr);
    // A new, empty XML part (replacing any of that name).
    pugi::xml_document *createXml(const QString &name);
    void removePart(const QString &name);

    static QString relsNameFor(const QString &partName);
    static QString folderOf(const QString &partName);
    // The part name a relationship target of `sourcePart` points at.
    static QString resolveTarget(const QString &sourcePart, const QString &target);
    // The target text that points from `sourcePart` to `targetPart`.
    static QString relativeTarget(const QString &sourcePart, const QString &targetPart);

    std::vector<Relationship> relationships(const QString &sourcePart);
    // Adds a relationship (creating the .rels part) and returns its id.
    QString addRelationship(const QString &sourcePart, const char *type, const QString &targetPart);
    void removeRelationshipsTo(const QString &sourcePart, const QString &targetPart);

    void ensureDefaultContentType(const QString &extension, const QString &contentType);
    void setOverrideContentType(const QString &partName, const QString &contentType);
    void removeOverrideContentType(const QString &partName);

    // A part name "<folder>/<stem>N.<ext>" that no part has yet.
    QString freePartName(const QString &folder, const QString &stem, const QString &extension) const;

    // Writes every parsed part back into the package.
    void serialize();

private:
    Package m_package;
    std::map<QString, std::unique_ptr<pugi::xml_document>> m_docs;
};

// A declaration node for parts we create.
void addDeclaration(pugi::xml_document &doc);
// Parse options that keep the whitespace of a lone <t> </t>.
unsigned parseOptions();

}
