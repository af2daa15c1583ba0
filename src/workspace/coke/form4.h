#pragma once

#include "bids/cokequality.h"

#include <QDialog>

#include <array>
#include <functional>

class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace workspace {

// Where the window hands its text: the caller's additional-information field.
using AddInformationWriter = std::function<void(const QString &text)>;

// The coke-quality window "Дополнительная информация". One instance lives for the whole run;
// the new-bid form and the edit window open it from their "..." buttons, each with its own
// tag and writer:
//
//   form4.editAddInformation(subGroup, cokeTagForNewBid(direction), cxETAddInformation->text(),
//                            [&](const QString &text) { cxETAddInformation->setText(text); });
class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);
    ~TForm4() override;

    // The bid's goods subgroup; it picks the family (what is composed and required).
    int SubGroup = 0;
    // Who called and in which mode: 0 and 2 strict, 1 and 3 lenient (cokeTagFor...).
    int Tag = 0;

    // The "..." button of either caller: prepare, then show modally. Returns Accepted when a
    // composed text was handed back and the window closed, Rejected after "Отмена".
    int editAddInformation(int subGroup, int tag, const QString &addInformation, AddInformationWriter write);
    // All that precedes showing: strength row by the subgroup's family, tag, subgroup, writer,
    // and the caller's current text parsed into the fields.
    void prepare(int subGroup, int tag, const QString &addInformation, AddInformationWriter write);

    // Family A shows the strength row, family B hides it, any other subgroup leaves it.
    void showStrengthFor(int subGroup);
    bool strengthShown() const { return m_strengthShown; }

    // Fills the fields from an additional-information text; an empty text clears them all.
    // A figure that is not a percentage in the shown form is left empty.
    void parsing(const QString &addInfo);
    // The fields as shown (figures in ",0.##" form).
    CokeQuality quality() const;

    // The longest memo the window accepts, so that the composed text fits the caller's field.
    static int memoMaxLength();

private:
    void cxBtnOKClick();
    void setFigure(CokeFigure figure, const QString &text);
    void limitMemo(int position, int added);

    std::array<QLineEdit *, CokeFigureCount> m_figures{};
    QFormLayout *m_form = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    AddInformationWriter m_write;
    bool m_strengthShown = false;
};

} // namespace workspace
