#pragma once

#include "bids/bidedit.h"
#include "bids/deliveryperiod.h"
#include "bids/sessioncontext.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace grid {
class BidGrid;
}

namespace tradingservice {
class TDModuleInitF;
}

namespace workspace {

class GoodCascade;
class LookupComboBox;
class NewBidTab;
class TermsFieldBinding;

// What "Редактировать заявку" works with: the data module (the focused own bid is the current
// row of ClientDataSetOLDZAJAV), the main window's session context, the "Новая" tab whose
// lists and operations the edit window shares, the session whose own bids are shown
// (IdSessionCur) and their grid.
struct OwnBidEditing {
    tradingservice::TDModuleInitF &dm;
    const SessionContext &session;
    NewBidTab &newBid;
    int IdSessionCur = 0;
    grid::BidGrid *ownBids = nullptr;
    QWidget *parent = nullptr;
};

// "Редактировать заявку" on the focused own bid: the refusals of a purchase past its deadline
// or above the limit and of the stage, then the edit window filled from the bid, shown
// modally and destroyed when it closes. Failures are shown; the window is not opened then.
void EditOwnBid(const OwnBidEditing &editing);

// The edit window "редактировать заявку". Every control's objectName is its member name;
// labels are named lbl… after their control (lblNameGood, lblSizeGood, lblCountry, lblPlace,
// lblWareHouse, lblCefEdIzm, lblLocation, lblBranch, lblNds, …). Events follow the mapping
// described in lookupcombo.h.
class TForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TForm1(const OwnBidEditing &editing, QWidget *parent = nullptr);
    ~TForm1() override;

    // The window filled from the focused own bid (opening, after the refusals). Service
    // failures propagate and leave the window as far as it got.
    void fillFromBid();

    // The window as the checks and the edit record read it.
    NewBidForm formState() const;
    EditedBid editedBid() const;
    EditContext editContext() const;
    // "Изменить заявку" with its messages through `ui` (the button uses message boxes); the
    // window closes when the stage refuses the edit or updateGood has answered.
    EditOutcome saveBid(IFilingUi &ui);

    // The terms as the editors leave them.
    int PrepayPercentNew = 0;
    int PrepayDaysNew = 0;
    int RemainDaysNew = 0;
    int DeliveryDaysNew = 0;
    int DeliveryDayFromNew = 0;

    LookupComboBox *cxLCBNameGood = nullptr;
    LookupComboBox *cxLCBSizeGood = nullptr;
    QLineEdit *cxETSizeGood = nullptr;
    LookupComboBox *cxLCBMarka = nullptr;
    LookupComboBox *cxLCBStandart = nullptr;
    LookupComboBox *cxLCBTnVed = nullptr;
    LookupComboBox *cxLCBCountry = nullptr;
    LookupComboBox *cxLCBFirmMade = nullptr;
    LookupComboBox *cxLCBEdIzm = nullptr;
    QLineEdit *cxUpdateCurEdLotValue = nullptr;
    LookupComboBox *cxLCBCodeVal = nullptr;
    QLineEdit *cxCurEdPrice = nullptr;
    QRadioButton *RBNds = nullptr;
    QRadioButton *RBNotNds = nullptr;
    QLineEdit *cxCalcEdNds = nullptr;
    QLineEdit *cxCurrencyEdit1 = nullptr;
    LookupComboBox *cxLCBLocation = nullptr;
    LookupComboBox *cxLCBUslPost = nullptr;
    LookupComboBox *cxLCBPlace = nullptr;
    QLineEdit *cxETPlace = nullptr;
    QLineEdit *cxETUslPostresult = nullptr;
    QLineEdit *cxBEUslOpl = nullptr;
    QToolButton *cxBEUslOplButton = nullptr; // the ellipsis buttons
    QLineEdit *cxBEDeliveryPeriod = nullptr;
    QToolButton *cxBEDeliveryPeriodButton = nullptr;
    QLineEdit *cxETAddInformation = nullptr;
    QPushButton *cxBtnAddInfoKoks = nullptr;
    QComboBox *CBOrganization = nullptr;
    QLineEdit *cxCurEdWareHouse = nullptr;
    QLineEdit *cxCurEdCefEdIzm = nullptr;
    LookupComboBox *cxLCBBranch = nullptr;
    LookupComboBox *cxLCBOKRB = nullptr;
    LookupComboBox *cxLCBFinance = nullptr;
    QComboBox *CBxNaprav = nullptr; // hidden; its "Tag" property: 1 purchase, 2 sale
    QLineEdit *cxETDopUslpPost = nullptr;
    QLabel *lblTypeSession = nullptr;
    QLabel *lblSizeGood = nullptr;
    QLabel *lblMarka = nullptr;
    QLabel *lblPlace = nullptr;
    QLabel *lblWareHouse = nullptr;
    QLabel *lblCefEdIzm = nullptr;
    QLabel *lblLocation = nullptr;
    QLabel *lblBranch = nullptr;
    QLabel *lblNds = nullptr;
    QLabel *ImgSize = nullptr;
    QLabel *ImgMarka = nullptr;
    QLabel *ImgCountry = nullptr;
    QLabel *ImgStandart = nullptr;
    QPushButton *Button5 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The stored bid's fields the window goes on reading after opening.
    struct StoredBid {
        QString id_naprav;
        QString id_session;
        QString name_client;
        QString id_trader;
        QString id_saler;
        QString id_good;
        QString code_subgroup;
        QString id_usl_post;
        QString add_usl_post;
        int vat = 0;
        QString id_branch;
    };

    void buildForm();
    void connectEvents();

    // Opening steps.
    void setDirection(bool sale);
    void fillSize(const QString &codeSize, const QString &sizeText);
    void chooseLocationByText(const QString &text);
    void fillTerms();
    void applyVat(const QString &act);
    void GetBranch(int pr_client);

    // Field behaviour.
    void goodChanged();
    void countryLeft();
    void refreshStandartWarning();
    void refreshMarkaWarning();
    void refreshSizeWarning();
    void uslPostChanged();
    void placeChanged();
    void financeChanged();
    void vatClicked();
    void SUMNDS();
    void ndsRateEdited();
    void paymentTermsClicked();
    void deliveryPeriodClicked();
    void addInfoKoksClicked();
    void button5Click();
    // The editors write into this window (the "Мои заявки" tab is the active one).
    TermsWindows termsWindows();

    // Helpers.
    int directionTag() const;
    bool isSaleWindow() const { return directionTag() == 2; }
    int financePrFinance() const;
    int viewedSessionValue(const char *field) const;
    int currentSessionValue(const char *field) const;
    QString bidText(const char *field) const;
    void showWareHouse(bool shown);

    OwnBidEditing m_e;
    StoredBid m_bid;
    std::unique_ptr<TermsFieldBinding> m_terms;
    GoodCascade *m_cascade = nullptr;
    int m_filledFromBid = 0; // the cascade's Idadd; the window has no subgroup lookup to use it
};

} // namespace workspace
