#pragma once
// One group of protocol boxes of a template: group 0 is the short protocol,
// group 1 the long protocol; the name labels the protocol tab.

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class ProtocolElementStyle;

class ProtocolStyleGroup : public QObject
{
    Q_OBJECT

public:
    using Styles = QList<std::shared_ptr<ProtocolElementStyle>>;

    ProtocolStyleGroup();
    ~ProtocolStyleGroup() override;

    const std::optional<QString> &nodeName() const { return m_nodeName; }
    void setNodeName(const std::optional<QString> &value) { m_nodeName = value; }
    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &value);
    const Styles &protocolElementStyles() const { return m_styles; }
    void setProtocolElementStyles(const Styles &styles);

    bool SameAs(const ProtocolStyleGroup &other) const;

Q_SIGNALS:
    void nameChanged();
    void protocolElementStylesChanged();

private:
    std::optional<QString> m_nodeName;
    std::optional<QString> m_name;
    Styles m_styles;
};
