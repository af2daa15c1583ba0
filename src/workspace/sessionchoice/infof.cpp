#include "infof.h"

#include "bids/sessioncontext.h"
#include "bids/sessionstage.h"
#include "workspace/common/messages.h"

#include "tradingservice/datasetmodel.h"
#include "tradingservice/dmoduleinit.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <iterator>

namespace workspace {

using tradingservice::DataSetModel;

TInfoF::TInfoF(tradingservice::TDModuleInitF &dm, SessionOwner &session, int firmId, int traderId,
               QWidget *parent)
    : QDialog(parent), m_dm(dm), m_session(session), m_firmId(firmId), m_traderId(traderId)
{
    setObjectName(QStringLiteral("TInfoF"));
    setWindowTitle(QStringLiteral("Выбор торговой сессии"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(768, 582);

    m_model = new DataSetModel(m_dm.ClientDataSetSesTobe, this);
    m_model->setColumns({QStringLiteral("DATE_REG"), QStringLiteral("ID_SESSION"),
                         QStringLiteral("NAME_SESSION"), QStringLiteral("NAME"),
                         QStringLiteral("DATE_END_STAGE")});
    m_model->setCaption(QStringLiteral("DATE_REG"), QStringLiteral("Дата торгов"));
    m_model->setCaption(QStringLiteral("ID_SESSION"), QStringLiteral("Номер сессии"));
    m_model->setCaption(QStringLiteral("NAME_SESSION"), QStringLiteral("Наименование торговой сессии"));
    m_model->setCaption(QStringLiteral("NAME"), QStringLiteral("Стадия сессии"));
    m_model->setCaption(QStringLiteral("DATE_END_STAGE"), QStringLiteral("Дата завершения стадии сессии"));

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    header->setMinimumHeight(2 * header->fontMetrics().height() + 8);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 8);
    // Date, number, name, stage; the end of the stage takes the rest.
    const int widths[] = {90, 80, 270, 170};
    for (int column = 0; column < int(std::size(widths)); ++column)
        header->resizeSection(column, widths[column]);
    m_model->followSelection(m_grid->selectionModel());

    auto caption = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: green"));
        return label;
    };
    m_date = new QLabel(this);
    m_date->setObjectName(QStringLiteral("lblDateSession"));
    m_id = new QLabel(this);
    m_id->setObjectName(QStringLiteral("lblIdSession"));
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("lblNameSession"));
    m_name->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Label10"));
    m_status->setWordWrap(true);
    QFont statusFont = m_status->font();
    statusFont.setBold(true);
    statusFont.setUnderline(true);
    m_status->setFont(statusFont);

    auto *details = new QGridLayout;
    details->addWidget(caption(QStringLiteral("Дата торгов")), 0, 0);
    details->addWidget(caption(QStringLiteral("Номер торговой сессии")), 0, 1);
    details->addWidget(caption(QStringLiteral("Наименование торговой сессии")), 0, 2);
    details->addWidget(m_date, 1, 0);
    details->addWidget(m_id, 1, 1);
    details->addWidget(m_name, 1, 2);
    details->setColumnStretch(2, 1);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cxBtnOK"));
    m_ok->setDefault(true);
    m_exit = new QPushButton(QStringLiteral("Выход"), this);
    m_exit->setObjectName(QStringLiteral("cxBtnExit"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(details);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_exit, &QPushButton::clicked, this, [this] {
        Tag = 5;
        reject();
        emit terminateRequested();
    });
    connect(m_dm.ClientDataSetSesTobe, &tradingservice::ClientDataSet::currentRowChanged, this,
            &TInfoF::focusedSessionChanged);

    reload();
}

void TInfoF::reload()
{
    guarded(this, [this] {
        m_dm.ClientDataSetSesTobe->close();
        m_dm.ClientDataSetSesTobe1->close();
        m_dm.ClientDataSetSesTobe->open();
        m_dm.ClientDataSetSesTobe1->open();
    });
    selectCurrentSession();
    focusedSessionChanged();
}

void TInfoF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    selectCurrentSession();
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TInfoF::selectCurrentSession()
{
    const int row = m_dm.ClientDataSetSesTobe->currentRow();
    if (row >= 0 && row < m_model->rowCount() && m_grid->currentIndex().row() != row)
        m_grid->selectRow(row);
}

void TInfoF::focusedSessionChanged()
{
    auto *sessions = m_dm.ClientDataSetSesTobe;
    if (!sessions->active() || sessions->isEmpty()) {
        m_ok->setEnabled(false);
        return;
    }
    m_date->setText(sessions->asString(QStringLiteral("DATE_REG")));
    m_id->setText(sessions->asString(QStringLiteral("ID_SESSION")));
    m_name->setText(sessions->asString(QStringLiteral("NAME_SESSION")));

    int docFirm = 0;
    if (!guarded(this, [&] { docFirm = m_dm.HTTPRIO1.FirmDoc(m_firmId, m_traderId); })) {
        // Unchecked documents: the session cannot be chosen until a new focus asks again.
        m_ok->setEnabled(false);
        return;
    }
    const auto showStatus = [this](const QString &text, bool red) {
        m_status->setText(text);
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::WindowText, red ? Qt::red : Qt::black);
        m_status->setPalette(palette);
    };
    if (docFirm != 0) {
        // Stages without a message of their own keep the previous one.
        if (const auto message = stageMessage(int(sessions->asInt(QStringLiteral("ID_SESSION_STAGE")))))
            showStatus(message->text, message->red);
        m_ok->setEnabled(true);
        m_session.changeSession([docFirm](SessionContext &context) { context.docFirm = docFirm; });
    } else {
        m_ok->setEnabled(false);
        showStatus(expiredDocumentsMessage(), true);
        m_session.changeSession([](SessionContext &context) { context.docFirm = 4; });
    }
}

} // namespace workspace
