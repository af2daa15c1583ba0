#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QWidget;

namespace tradingservice {
class ClientDataSet;
class TDModuleInitF;
} // namespace tradingservice

namespace workspace {

class LookupComboBox;

// Codes the cascade and the forms around it compare with.
inline const QString kNoCountry = QStringLiteral("000");
inline constexpr int kNoStandart = 5114;
inline constexpr int kThousandthsUnit = 166;
inline constexpr int kTonneUnit = 168;
inline constexpr int kScrapMetallGroup = 8;

// The lookup cascade of a bid form: the subgroup opens its goods; the good opens its sizes,
// grades, standards, TN VED and OKRB codes and units, and picks the single row of each; the
// country opens its manufacturers. A picked subgroup or good clears what depends on it; the
// unit shows the coefficient field when it is not the subgroup's base unit. The new-bid tab
// and the bid-editing window each build one over their own lookups. Handlers that reach the
// server run guarded: a failure is shown over the owner and the step ends where it got.
//
// The bid-editing window (Kind::EditWindow) differs: it has no subgroup lookup (the stored
// bid's subgroup is given with setSubGroup); every change of the good, the program's too,
// reopens the good's lists and chooses nothing for the trader (the stored bid's values follow);
// the OKRB lookup opens by the own-bids session row whatever the direction; leaving the
// country does not filter the manufacturers; and the coefficient shows for every unit but the
// tonne.
class GoodCascade : public QObject {
    Q_OBJECT
public:
    enum class Kind { NewBid, EditWindow };

    struct Controls {
        LookupComboBox *subGroup = nullptr;
        LookupComboBox *good = nullptr;
        LookupComboBox *size = nullptr;
        LookupComboBox *marka = nullptr;
        LookupComboBox *standart = nullptr;
        LookupComboBox *codeTnVed = nullptr;
        LookupComboBox *okrb = nullptr;
        LookupComboBox *unit = nullptr;
        LookupComboBox *country = nullptr;
        LookupComboBox *firmMade = nullptr;
        QLabel *coefficientCaption = nullptr;
        QLineEdit *coefficient = nullptr;
    };

    // direction: the form's direction (1 purchase, 2 sale, 0 none). filledFromBid: the form's
    // Idadd, 1 while the form is filled from another bid (its unit is kept once, then 0).
    GoodCascade(tradingservice::TDModuleInitF &dm, const Controls &controls, std::function<int()> direction,
                int &filledFromBid, QWidget *owner, Kind kind = Kind::NewBid);

    // The edit window's subgroup (the stored bid's code_subgroup); it has no lookup for it.
    void setSubGroup(const QString &idSubGroup) { m_subGroupId = idSubGroup; }

    // The subgroup's base unit; empty without a subgroup (or one the subgroup list lacks).
    QString baseEdIzm() const;
    bool unitIsBase() const;
    // The OKRB lookup is open for purchases of a regular session on the domestic market with
    // codes to choose.
    void updateOkrbEnabled();

private:
    void subGroupPicked();
    void subGroupLeft();
    void goodPicked();
    void goodLeft();
    void goodChangedInEditWindow();
    void countryLeft();
    void unitChanged();
    void unitChangedInEditWindow();

    static void reopen(LookupComboBox *lookup);
    static void chooseSingleRow(LookupComboBox *lookup);
    static void setFilter(tradingservice::ClientDataSet *dataSet, const QString &filter);
    int sessionValue(const char *field) const;
    int ownBidsSessionValue(const char *field) const;

    tradingservice::TDModuleInitF &m_dm;
    Controls m_c;
    std::function<int()> m_direction;
    int &m_filledFromBid;
    QWidget *m_owner;
    Kind m_kind;
    QString m_subGroupId;
};

} // namespace workspace
