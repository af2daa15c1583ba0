#include "archivetab.h"

#include "workspace/common/bidgrids.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"

#include "tradingservice/dmoduleinit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace workspace {

ArchiveTab::ArchiveTab(tradingservice::TDModuleInitF &dm, QWidget *parent) : QWidget(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("cxTabSheetGoodsOff"));
    auto *layout = new QVBoxLayout(this);

    lblArchivInfo =
        label(this, "lblArchivInfo",
              QStringLiteral("Можете выбрать вашу заявку из архива и подать ее на выбранную вами сессию"));
    cxLCBSesOff =
        lookup(this, "cxLCBSesOff", m_dm.ClientDataSessionOff, "id_session",
               {QStringLiteral("id_session"), QStringLiteral("name_session"), QStringLiteral("date_reg")});
    cxLCBSubGroupGoodOff = lookup(this, "cxLCBSubGroupGoodOff", m_dm.ClientDataSetSubGroupOff, "ID_SUBGROUP",
                                  {QStringLiteral("NAME_SUBGROUP")});
    cxLCBGoodOff =
        lookup(this, "cxLCBGoodOff", m_dm.ClientDataSetGoodOff, "ID_NM_GOOD", {QStringLiteral("name_good")});
    cxButton1 = button(this, "cxButton1", QStringLiteral("Показать"));

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("Дата и номер сессии"), this), 0, 0);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), this), 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("Наименование товара"), this), 0, 2);
    filters->addWidget(cxLCBSesOff, 1, 0);
    filters->addWidget(cxLCBSubGroupGoodOff, 1, 1);
    filters->addWidget(cxLCBGoodOff, 1, 2);
    filters->addWidget(cxButton1, 1, 3);
    filters->setColumnStretch(4, 1);

    pnlArchivActions = new QWidget(this);
    pnlArchivActions->setObjectName(QStringLiteral("pnlArchivActions"));
    auto *actions = new QHBoxLayout(pnlArchivActions);
    actions->setContentsMargins(0, 0, 0, 0);
    const QString copyAllHint =
        QStringLiteral("Скопируются все корректные заявки на выбранную торговую сессию. "
                       "(не обязательно выделять галочками заявки)");
    cxBtnInsertgood =
        button(pnlArchivActions, "cxBtnInsertgood", QStringLiteral("Подать заявку(и) на сессию"), false,
               QStringLiteral("Скопируются заявки выделенные галочками"));
    cxBtnInfoOff = button(pnlArchivActions, "cxBtnInfoOff", QStringLiteral("Подробнее о заявке"), false);
    cxBtnInsertAllGoods = button(pnlArchivActions, "cxBtnInsertAllGoods",
                                 QStringLiteral("Скопировать все заявки"), false, copyAllHint);
    Label126 = label(pnlArchivActions, "Label126", QStringLiteral("Общее кол-во заявок"));
    LblCountGoods = label(pnlArchivActions, "LblCountGoods", QStringLiteral("0"));
    actions->addWidget(cxBtnInsertgood);
    actions->addWidget(cxBtnInsertAllGoods);
    actions->addWidget(cxBtnInfoOff);
    actions->addStretch();
    actions->addWidget(Label126);
    actions->addWidget(LblCountGoods);

    auto *legends = new QHBoxLayout;
    PnlErrorGood =
        legend(this, "PnlErrorGood", "#FC87F3",
               QStringLiteral("Данным цветом выделяются Некорректные заявки (не будут скопированы в торги)"));
    PnlReestrN =
        legend(this, "PnlReestrN", "#AACD66",
               QStringLiteral("Для допуска к участию в биржевых торгах заявка должна подаваться только на "
                              "определенных условиях (п. 77.1 Правил биржевой торговли)"));
    PnlLimitPrice = legend(this, "PnlLimitPrice", "#A63F00", limitHintDesign());
    PnlKomplekt =
        legend(this, "PnlKomplekt", "#77380F",
               QStringLiteral("Заявки на покупку (продажу) Комплект предварительно изолированных "
                              "трубопроводов. Данные заявки не возможно скопировать на будущие торговые "
                              "сессии"));
    for (QLabel *panel : {PnlErrorGood, PnlReestrN, PnlLimitPrice, PnlKomplekt})
        legends->addWidget(panel);
    legends->addWidget(label(
        this, "lblArchivNotice",
        QStringLiteral("Внимание! Заявки на покупку/продажу, имеющие спецификации, не копируются на будущие "
                       "сессии")));
    legends->addStretch();

    cxGridDBTableView7 =
        bidGrid(this, "cxGridDBTableView7", m_dm.ClientDataSetGoodsOff, archiveColumns(), TickRule{0, 1});

    layout->addWidget(lblArchivInfo);
    layout->addLayout(filters);
    layout->addWidget(pnlArchivActions);
    layout->addLayout(legends);
    layout->addWidget(gridPlace(this, "cxGrid7", cxGridDBTableView7, true), 1);

    connectSessionPickers();
}

void ArchiveTab::connectSessionPickers()
{
    // Each picker borrows the data module's session parameter for the lists of another
    // session; the own-bids show and the session loading give it back.
    const auto onLeaving = [this](LookupComboBox *picker, auto action) {
        connect(picker, &LookupComboBox::leftWithText, this, [this, picker, action] {
            if (picker->hasText())
                guarded(this, action);
        });
    };
    onLeaving(cxLCBSesOff, [this] {
        m_dm.id_session = cxLCBSesOff->valueText();
        reopen(m_dm.ClientDataSetSubGroupOff);
    });
    onLeaving(cxLCBSubGroupGoodOff, [this] {
        cxLCBGoodOff->setValue(0);
        m_dm.id_session = cxLCBSesOff->valueText();
        m_dm.wsIdSubGroup = cxLCBSubGroupGoodOff->valueText();
        reopen(m_dm.ClientDataSetGoodOff);
    });
}

} // namespace workspace
