#pragma once
// What the session-template editor does to the templates held in memory:
// their order on its tabs and the boxes it adds and removes.

#include <QList>

#include <memory>

class ProtocolElementStyle;
class ProtocolStyleGroup;
class Template;

namespace SessionTemplateEditing {

// Ascending by position in natural order ("2" before "10"); templates
// without a position last; equal ones keep their order.
QList<std::shared_ptr<Template>> sortedByPosition(const QList<std::shared_ptr<Template>> &templates);

// Appends a multi-line box "Neue Überschrift", 200 high, a third wide, with a
// random 25-character id; returns it.
std::shared_ptr<ProtocolElementStyle> addBox(ProtocolStyleGroup &group);

// Removes this very style from the group; false when it is not there.
bool removeBox(ProtocolStyleGroup &group, const ProtocolElementStyle *style);

} // namespace SessionTemplateEditing
