/*
 * Shows the deposit rows for one session in a grid fed from memory instead of from a server-side
 * provider. Each non-spontaneous show queues fill, which clears the table, asks the service with
 * the stored request and hands the converted rows to setRows. That method replaces the packet held
 * by Source and refreshes the dataset, which reads the packet back through fetch. The request
 * therefore has to be set before the window is shown.
 */
#include "form5.h"

#include "workspace/common/messages.h"

#include "grid/bidgrid.h"
#include "tradingservice/clientdataset.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace workspace {

using tradingservice::DataPacket;
using tradingservice::FieldDef;
using tradingservice::FieldKind;

// The window's table lives in memory: its "provider" hands out the rows last put in.
class TForm5::Source : public tradingservice::IPacketSource {
public:
    // Starts with the columns but no rows, so the dataset can be opened in the constructor before
    // anything has been asked of the service.
    DataPacket packet{fields()};

    DataPacket fetch(const QString &, const std::optional<QString> &) override { return packet; }

    // The order here is the order of values in setRows: a field added or moved in one place must
    // be changed in the other. id_client and code_val travel with each row but have no grid
    // column.
    static QList<FieldDef> fields()
    {
        const auto text = [](const char *name, int width) {
            FieldDef f;
            f.name = QLatin1String(name);
            f.kind = FieldKind::WideString;
            f.varying = true;
            f.size = 2;
            f.width = width;
            return f;
        };
        FieldDef client;
        client.name = QStringLiteral("id_client");
        client.kind = FieldKind::Int;
        client.size = 4;
        return {text("NAME_CLIENT", 500), text("MIN_SUM", 50),  text("MAX_SUM", 50),  text("SUM_DEPOSIT", 50),
                text("free_sum", 50),     text("lock_sum", 50), text("name_eng", 50), client,
                text("code_val", 10)};
    }
};

TForm5::TForm5(const tradingservice::ILOADER_OFFERTS &service, QWidget *parent)
    : QDialog(parent), m_service(service), m_source(std::make_unique<Source>())
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Задаток на сессию"));
    resize(1300, 320);

    ClDtSDeposit = new tradingservice::ClientDataSet(QStringLiteral("ClDtSDeposit"), this);
    ClDtSDeposit->setSource(m_source.get());
    ClDtSDeposit->setProviderName(QStringLiteral("ClDtSDeposit"));

    using Column = grid::GridColumn;
    cxGrid1DBTableView1 = new grid::BidGrid(ClDtSDeposit, this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    cxGrid1DBTableView1->setColumns({
        Column("NAME_CLIENT", "Наименование участника/Клиента брокера"),
        Column("MIN_SUM", "Минимальная сумма задатка"),
        Column("MAX_SUM", "Максимальная сумма задатка"),
        Column("SUM_DEPOSIT", "Расчетная сумма задатка"),
        Column("free_sum", "Свободный задаток"),
        Column("lock_sum", "Заблокированный задаток").unavailable(),
        Column("name_eng", "Валюта"),
    });
    cxGrid1DBTableView1->setGroupByBoxVisible(false);
    QHeaderView *header = cxGrid1DBTableView1->view()->header();
    header->resizeSection(0, 300);
    // Stops before the last section, which gets its own width: with seven sections, 1 to 5 become
    // 215 wide and section 6 becomes 90.
    for (int column = 1; column < header->count() - 1; ++column)
        header->resizeSection(column, 215);
    header->resizeSection(header->count() - 1, 90); // the currency
    cxGrid1DBTableView1->setNoDataText(QStringLiteral("Нет данных"));

    pnlSummary = new QWidget(this);
    pnlSummary->setObjectName(QStringLiteral("pnlSummary"));
    auto *summary = new QGridLayout(pnlSummary);
    summary->addWidget(new QLabel(QStringLiteral("Минимальная сумма задатка на сессию"), pnlSummary), 0, 0);
    summary->addWidget(new QLabel(QStringLiteral("Максимальная сумма задатка на сессию"), pnlSummary), 1, 0);
    summary->addWidget(new QLabel(QStringLiteral("Расчетная сумма задатка"), pnlSummary), 2, 0);
    pnlSummary->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid1DBTableView1, 1);
    layout->addWidget(pnlSummary);
    ClDtSDeposit->open();
}

// Defined here because unique_ptr needs the complete Source type to delete it, and the header only
// declares that class.
TForm5::~TForm5() = default;

void TForm5::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and must not query again. The zero timer delays the call until control returns to
    // the event loop.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &TForm5::fill);
}

void TForm5::setRows(const QList<DepositRow> &rows)
{
    DataPacket packet(Source::fields());
    for (const DepositRow &r : rows)
        packet.appendRow({r.nameClient, r.minSum, r.maxSum, r.sumDeposit, r.freeSum, r.lockSum, r.nameEng,
                          r.idClient, r.codeVal});
    // Only the packet is replaced, never the Source object, so the pointer given to the dataset
    // stays valid.
    m_source->packet = std::move(packet);
    ClDtSDeposit->refresh();
}

void TForm5::fill()
{
    // Clearing first keeps the previous request's rows from remaining when the call fails.
    setRows({});
    guarded(this, [this] {
        QList<QStringList> deposit;
        m_service.Deposit(m_request.idSession, m_request.idFirm, m_request.idTrader, m_request.docFirm,
                          deposit);
        setRows(depositRows(deposit));
    });
    emit filled();
}

} // namespace workspace
