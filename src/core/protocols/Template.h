#pragma once
// A session template: groups of protocol boxes, read from and written to one
// XML file of the therapist's template folder.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ProtocolElementStyle;
class ProtocolStyleGroup;

class Template : public QObject
{
    Q_OBJECT

public:
    using Groups = QList<std::shared_ptr<ProtocolStyleGroup>>;

    Template();
    ~Template() override;

    // None when the text is no XML document or has no root element; the
    // reason goes to errorText.
    static std::shared_ptr<Template> ReadXml(const QByteArray &xml, QString *errorText = nullptr);
    // Styles without height take their default from then on, as after reading.
    QByteArray WriteXml();

    const std::optional<QString> &nodeName() const { return m_nodeName; }
    void setNodeName(const std::optional<QString> &value) { m_nodeName = value; }
    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &value);
    const std::optional<QString> &position() const { return m_position; }
    void setPosition(const std::optional<QString> &value);
    const std::optional<QString> &id() const { return m_id; }
    void setId(const std::optional<QString> &value);
    bool editable() const { return m_editable; }
    void setEditable(bool value) { m_editable = value; }
    const Groups &protocolStyles() const { return m_groups; }
    void setProtocolStyles(const Groups &groups);

    // The file this template was read from; empty for one made in memory.
    // Kept per template, so two files with the same id stay apart.
    const QString &filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

    // The styles of all groups, group by group.
    QList<std::shared_ptr<ProtocolElementStyle>> AllElementStyles() const;
    std::shared_ptr<ProtocolElementStyle> FindStyle(const QString &elementId) const;

    // Every stored field equal (the file path is not part of the model).
    bool SameAs(const Template &other) const;

Q_SIGNALS:
    void nameChanged();
    void positionChanged();
    void idChanged();
    void protocolStylesChanged();

private:
    std::optional<QString> m_nodeName;
    std::optional<QString> m_name;
    std::optional<QString> m_position;
    std::optional<QString> m_id;
    bool m_editable = false;
    Groups m_groups;
    QString m_filePath;
};
