#pragma once
// One tab of the session-template editor: the boxes of a template's short
// and long protocol as two tables, each row editing header, type, width and
// height and carrying a delete button.

#include <QWidget>

#include <memory>

class QBoxLayout;
class QPushButton;
class SessionTemplateTableView;
class Template;

class SessionTemplateView : public QWidget
{
    Q_OBJECT
public:
    explicit SessionTemplateView(std::shared_ptr<Template> sessionTemplate, QWidget *parent = nullptr);

    const std::shared_ptr<Template> &sessionTemplate() const { return m_template; }
    SessionTemplateTableView *sessionTemplateTableViewShortProtocol() const { return m_tables[0]; }
    SessionTemplateTableView *sessionTemplateTableViewLongProtocol() const { return m_tables[1]; }
    void addShortProtocolHeader() { addHeader(0); }
    void addLongProtocolHeader() { addHeader(1); }
    QPushButton *addButton(int group) const { return m_add[group]; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addHeader(int group);
    void showDeleteButtons(int group);

    std::shared_ptr<Template> m_template;
    SessionTemplateTableView *m_tables[2];
    QPushButton *m_add[2];
    QBoxLayout *m_layout = nullptr;
};
