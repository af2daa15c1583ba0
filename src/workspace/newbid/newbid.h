#pragma once

#include "bids/bidchecks.h"
#include "bids/bidform.h"
#include "bids/deliveryperiod.h"
#include "bids/sessioncontext.h"
#include "placecontrols.h"
#include "workspace/editors/termsfieldbinding.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class GoodCascade;
class LookupComboBox;
class TForm4;

// The "Новая" tab: the form in which the trader composes a new bid, its lookup cascade,
// totals, delivery conditions and filing. The main window owns it; the session choice and
// the loading of a session call the operations below.
//
// Every control's objectName is its member name; labels are named lbl… after their control
// (lblSubGroup, lblMarka, lblSizeGood, lblPlace, …). Events follow the mapping described in
// lookupcombo.h.
class NewBidTab : public QWidget {
    Q_OBJECT
public:
    NewBidTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent = nullptr);
    ~NewBidTab() override;

    // The form's payment and delivery terms as the editors leave them; all start at 0.
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;
    // 1 while the form is filled from another bid: the unit is that bid's, not the good's
    // base unit.
    int Idadd = 0;

    // The client lookup: shown for a broker, hidden for a firm filing for itself.
    void setClientShown(bool shown);
    // A non-resident firm (FirmRez 2 in the session context) files with VAT only.
    void applyResidence();

    // Operations shared with the session loading and the bid-editing window.
    int MetallGroup(int IdMetallGroup);
    int code_pref_client(int id_firm);
    int Standart(int IdNaprav);
    void NapravNewGood(int Id_naprav);
    // NapravNewGood's part on the lists the bid-editing window shares: the countries, the
    // manufacturers and the standards filtered for the direction (2 sale, else purchase).
    void filterListsForDirection(int Id_naprav);
    // Builds the delivery conditions' list afresh for the direction; false when the form has no
    // list to build (no direction, conditions of the financing source, a broker without a client).
    bool OpenUslPost();
    void UslPost(int id_naprav, int vat, const QString &add_usl_post);
    void UslPostRezident(int id_firm, int FirmDoc, int Id_Type_market, int id_ses_type, int Id_naprav);
    void GetBranch(int pr_client);
    void SUMNDS();
    void parsing(const QString &add_info);
    void ClearNewForm();

    // The direction-dependent part of the form for a session stage (OpenPageControl calls it
    // for stages 2 to 22).
    void Naprav(int IdSessionStage);

    // The session's stage applied to the new-bid side (OpenPageControl's part of it): stage 1
    // the standards, manufacturer and country filters and the location panel by the
    // direction, the direction unlocked; stages 2, 6, 9 and 3, 5, 8 the direction preset to
    // purchase or sale, the delivery conditions rebuilt, the direction locked (the caller
    // then runs Naprav); nothing for the others. Service failures propagate.
    void applyStage(int stage);

    // Session loading, steps that set up this form: the financing lookup (market type 1 and
    // stage 1, 2 or 6), the location for session type 5, the price and quantity minimum,
    // the preset currency 933 and unit "168". Also applies FirmRez 2 to "Без НДС".
    void loadSession(int stage, int idTypeMarket, int idSessionType);

    // The direction lookup's value: 1 purchase, 2 sale, 0 none.
    int direction() const;

    // "Подать встречную": the registry's current bid copied into the form with the other
    // direction (a sale bid answered by a purchase, a purchase bid by a sale). False, after
    // telling the trader, when the bid cannot be answered; the caller then stays on its tab.
    // Service failures propagate.
    bool counterBid(const tradingservice::ClientDataSet &bid, bool answeringSale);

    // The form as the checks and the bid record read it.
    NewBidForm formState() const;
    // "Подать заявку" with its messages through `ui` (the button uses message boxes).
    FilingOutcome fileNewBid(IFilingUi &ui);

    // The form's terms fields, which the payment-terms editor resets whichever window called it.
    ITermsTarget &termsTarget() { return *m_terms; }

    // The coke-quality window of the "..." button: the tab creates its own unless the main
    // window hands it the one instance of the run first.
    void setCokeWindow(TForm4 *window);
    TForm4 &cokeWindow();

    // Controls other windows read or set (names as on the form).
    LookupComboBox *CBxNaprav1 = nullptr;
    LookupComboBox *cxLCBxSubGroup = nullptr;
    LookupComboBox *cxLCBNameGood = nullptr;
    LookupComboBox *cxLCBSizeGood = nullptr;
    LookupComboBox *cxLCBMarka = nullptr;
    LookupComboBox *cxLCBStandart = nullptr;
    LookupComboBox *cxLCBCodeTnVed = nullptr;
    LookupComboBox *cxLCBOKRB = nullptr;
    LookupComboBox *cxLCBCountry = nullptr;
    LookupComboBox *cxLCBFirmMade = nullptr;
    LookupComboBox *cxLCBLocation = nullptr;
    LookupComboBox *cxLCBEdIzm = nullptr;
    LookupComboBox *cxLCBCodeVal = nullptr;
    LookupComboBox *cxLCBUslPost = nullptr;
    LookupComboBox *cxLCBPlace = nullptr;
    LookupComboBox *cxLCBClientAgreem = nullptr;
    LookupComboBox *cxLCBClient = nullptr;
    LookupComboBox *cxLCBBranch = nullptr;
    LookupComboBox *cxLCBFinance = nullptr;
    QWidget *Panel35 = nullptr; // location panel
    QLabel *lblClient = nullptr;
    QLabel *lblPlace = nullptr;
    QLabel *lblWareHouse = nullptr;
    QLabel *lblClientAgreem = nullptr;
    QLabel *lblSubGroup = nullptr;
    QLabel *lblSizeGood = nullptr;
    QLabel *lblMarka = nullptr;
    QLabel *lblCefEdIzm = nullptr;
    QLabel *lblNds = nullptr;
    QLabel *lblBranch = nullptr;
    QLabel *ImgCountry = nullptr;
    QLabel *ImgStandart = nullptr;
    QLabel *ImgSize = nullptr;
    QLabel *ImgMarka = nullptr;
    QLabel *ImUslpost = nullptr;
    QLineEdit *cxETPlace = nullptr;
    QLineEdit *cxETUslPostresult = nullptr;
    QLineEdit *cxCurEdWareHouse = nullptr;
    QLineEdit *cxBEDeliveryPeriod = nullptr;
    QLineEdit *cxBEUslOpl = nullptr;
    QToolButton *cxBEDeliveryPeriodButton = nullptr; // the ellipsis buttons
    QToolButton *cxBEUslOplButton = nullptr;
    QLineEdit *cxCurEdLotValue = nullptr;
    QLineEdit *cxCurEdCefEdIzm = nullptr;
    QLineEdit *cxCalcEdNds = nullptr;
    QLineEdit *cxCurrencyEdit1 = nullptr;
    QLineEdit *cxCurEdPrice = nullptr;
    QLineEdit *cxETDopUslpPost = nullptr;
    QLineEdit *cxETAddInformation = nullptr;
    QComboBox *CBOrganization = nullptr;
    QRadioButton *RBNotNds = nullptr;
    QRadioButton *RBNds = nullptr;
    QPushButton *cxBtnAddInfoKoks = nullptr;
    QPushButton *cxBtnClearNewForm = nullptr;
    QPushButton *cxBtnInsertNewGood = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void connectEvents();

    // Cascade and direction.
    void directionChanged();
    void directionLeft();
    void refreshWarnings(bool directionChanged);
    void showCoefficientForUnit();

    // Delivery conditions, client firm, financing.
    void uslPostChanged();
    void placeChanged();
    void clientPicked();
    void financeChanged();
    void wareHouseLeft();
    void ndsRateEdited();

    // Buttons.
    void paymentTermsClicked();
    void deliveryPeriodClicked();
    void addInfoKoksClicked();
    void insertNewGoodClicked();

    // Helpers.
    void reopen(LookupComboBox *lookup);
    TermsWindows termsWindows() const;
    int ownBidsSessionType() const { return ownBidsSessionValue("ID_SESSION_TYPE"); }
    int financePrFinance() const;
    void hidePlace();
    void hideWareHouse();
    void setFilter(tradingservice::ClientDataSet *dataSet, const QString &filter);
    // The counter-bid's steps shared by both directions.
    void reloadGoodLists(const tradingservice::ClientDataSet &bid);
    void copyAmountsAndTerms(const tradingservice::ClientDataSet &bid);
    void tell(const QString &text);
    QString resultWithPlace() const;
    bool financeWithConditions() const;
    int sessionValue(const char *field) const;
    int ownBidsSessionValue(const char *field) const;
    int sessionMetallGroup() const { return sessionValue("ID_METALL_GROUP"); }
    int sessionTypeMarket() const { return sessionValue("ID_TYPE_MARKET"); }
    int sessionType() const { return sessionValue("ID_SESSION_TYPE"); }
    PlaceControls placeControls() const;
    void setPlaceTag(int tag);
    int placeTag() const;

    tradingservice::TDModuleInitF &m_dm;
    // The main window's session context.
    const SessionContext &m_session;
    std::unique_ptr<TermsFieldBinding> m_terms;
    // The lookup cascade of the good, over this form's lookups.
    GoodCascade *m_cascade = nullptr;
    QPointer<TForm4> m_coke;
    bool m_clearing = false;
};

} // namespace workspace
