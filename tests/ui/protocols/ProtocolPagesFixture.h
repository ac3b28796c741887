#pragma once
// A logged-in therapist with a client, a session and a small template that
// has a box of every kind, for the protocol editor, its windows and the
// session list.

#include "../clients/ClientPagesFixture.h"

#include "model/ProtocolItem.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/ProtocolTemplateManager.h"
#include "protocols/SessionBoxesItems.h"
#include "protocols/SessionListViewController.h"
#include "protocols/SessionBoxesView.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"

#include <QFile>
#include <QTableView>
#include <QTest>

class ProtocolPagesFixture : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        therapist->settings()->templateLibrary().sessionTemplates = {kinds()};
        anna = client(QStringLiteral("anna"));
        session = Session::create();
        session->setDateTime(QDateTime(QDate(2026, 11, 3), QTime(10, 0)));
        session->setSessionTemplateId(QStringLiteral("kinds"));
        anna->addSession(session);
    }

    // Every kind: a collapse holding a box and a filter, the filter holding
    // two optional boxes.
    static std::shared_ptr<Template> kinds()
    {
        return Template::ReadXml(R"(<SessionTemplate name="Alle Arten" id="kinds"><ProtocolStyles>
            <ProtocolStyleGroup name="Kurz">
              <ProtocolElementStyle id="k_head" type="Text" header="Überblick" widthPercentage="1.0"/>
              <ProtocolElementStyle id="k_line" type="TextBox" header="Anliegen" widthPercentage="0.5" content="Vorgabe"/>
              <ProtocolElementStyle id="k_check" type="CheckBox" header="Krise" widthPercentage="0.5"/>
              <ProtocolElementStyle id="k_drop" type="Dropdown" header="Setting" widthPercentage="0.5">
                <item>Einzel</item><item>Paar</item></ProtocolElementStyle>
              <ProtocolElementStyle id="k_text" type="MultilineTextBox" header="Verlauf" widthPercentage="1.0"/>
              <ProtocolElementStyle id="k_more" type="Collapse" header="Mehr" widthPercentage="1.0">
                <item>k_sub</item><item>k_filter</item></ProtocolElementStyle>
              <ProtocolElementStyle id="k_sub" type="MultilineTextBox" header="Unterpunkt" widthPercentage="1.0"/>
              <ProtocolElementStyle id="k_filter" type="Filter" header="Weitere" widthPercentage="1.0">
                <item>k_opt1</item><item>k_opt2</item></ProtocolElementStyle>
              <ProtocolElementStyle id="k_opt1" type="MultilineTextBox" header="Option eins" content="Standard"/>
              <ProtocolElementStyle id="k_opt2" type="TextBox" header="Option zwei"/>
            </ProtocolStyleGroup>
            <ProtocolStyleGroup name="Lang">
              <ProtocolElementStyle id="k_long" type="MultilineTextBox" header="Langtext"/>
            </ProtocolStyleGroup></ProtocolStyles></SessionTemplate>)");
    }
    // A rich session template: headings, collapsed and filtered sections.
    static std::shared_ptr<Template> richTemplate()
    {
        QFile file(QStringLiteral(SORVALIN_FIXTURES_DIR "/RichSessionTemplate.xml"));
        return file.open(QIODevice::ReadOnly) ? Template::ReadXml(file.readAll()) : nullptr;
    }
    static SessionBoxesModel::Styles group(const std::shared_ptr<Template> &tpl, int index)
    {
        return tpl->protocolStyles().at(index)->protocolElementStyles();
    }

    // A click on a row of a session list, as a user picks a session.
    static void clickRow(SessionListViewController &pane, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTableView *table = pane.sessionListTable();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Sets the editor up on the session's short protocol, as the session
    // pages do.
    void setUpShort(SessionBoxesView &view, const SessionBoxesModel::Styles &styles)
    {
        view.Setup(session->prop_shortProtocols(), styles, [this](ProtocolItem *item) {
            QList<ProtocolItem *> list = session->prop_shortProtocols();
            list.append(item);
            session->setProp_shortProtocols(list);
            reported.append(item);
        });
    }
    // The editor, 600 wide, on the short protocol of the template with every kind.
    void showKinds(SessionBoxesView &view, int height)
    {
        view.resize(600, height);
        setUpShort(view, group(kinds(), 0));
        view.show();
    }
    static QStringList ids(const QList<ProtocolItem *> &items)
    {
        QStringList out;
        for (const ProtocolItem *i : items)
            out.append(i->xmlElementId());
        return out;
    }
    // The element ids of the boxes the editor shows, in order.
    static QStringList shownIds(const SessionBoxesView &view)
    {
        QStringList out;
        for (const SessionBoxesBaseItem *box : view.shownBoxes())
            out.append(box->style->id().value_or(QString()));
        return out;
    }
    template<class T>
    static T *box(const SessionBoxesView &view, const QString &id)
    {
        for (SessionBoxesBaseItem *b : view.shownBoxes())
            if (b->style->id() == id)
                return qobject_cast<T *>(b);
        return nullptr;
    }
    ProtocolItem *itemOf(const QString &id) const
    {
        for (ProtocolItem *i : session->prop_shortProtocols())
            if (i->xmlElementId() == id)
                return i;
        return nullptr;
    }

    Client *anna = nullptr;
    Session *session = nullptr;
    QList<ProtocolItem *> reported;
};
