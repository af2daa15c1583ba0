#pragma once

#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace tradingservice {
class ClientDataSet;
class DataSetModel;
} // namespace tradingservice

namespace workspace {

// The lookup combo box of the bid forms: a drop-down list over a client dataset, keyed by
// one field and showing another (or several columns in the drop-down), that follows the
// dataset as it is refetched, filtered or closed.
//
// How the Delphi-style events of the forms map onto Qt, the same way for every lookup (the
// windows connect to these signals only, never to QComboBox's own):
//  - picked(): "drop-down closed with a value" — the user chose an item: a click or Enter
//    in the drop-down, the arrow keys or the wheel on the closed box, or typing the first
//    letters of an item (QComboBox::activated). Never when the program sets the value.
//  - leftWithText(): "leaving a lookup with a text" — the control loses focus to another
//    control of the window (not to its own drop-down, nor because another window became
//    active), or the user presses Enter on the closed box, while it holds a value.
//  - valueChanged(): "properties change" — every change of the value, whoever made it
//    (the user, the program, or the list losing the chosen row).
//  Edit controls map the same way: textChanged is "change" (whoever made it), editingFinished
//  (focus lost or Enter) is "leaving"; buttons and radio buttons use clicked.
//
// The value lives in the box, not in the list: a refetch or a new filter that still offers
// the chosen key keeps it (and the text follows the new row); one that no longer offers it
// clears it. While the list is closed the box shows nothing and keeps the key for the next
// fetch (so a value set before the list is opened, or across a close and open, comes back
// when the list holds it). A chosen value also makes its row the list's current row,
// as the forms read fields of "the current row" of the list behind a lookup.
//
// Names are often longer than the box: its tip shows the chosen row whole (every shown
// column), and the drop-down is as wide as its longest item, however narrow the box.
class LookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit LookupComboBox(QWidget *parent = nullptr);

    // The list: keyField is the value, listFields[0] the shown text; further list fields are
    // extra columns of the drop-down.
    void setList(tradingservice::ClientDataSet *dataSet, const QString &keyField,
                 const QStringList &listFields);
    tradingservice::ClientDataSet *dataSet() const { return m_dataSet; }

    // The chosen key (an invalid QVariant when nothing is chosen) and its shown text.
    QVariant value() const;
    QString valueText() const; // the key as text; empty when nothing is chosen
    QString text() const;      // the shown text; empty when nothing is chosen
    bool hasText() const { return !text().trimmed().isEmpty(); }

    // Chooses the row whose key equals the value (numbers compare as numbers, texts as
    // trimmed texts); a value the open list lacks leaves nothing chosen, one set while the
    // list is closed waits for its fetch. Emits valueChanged when the
    // value changes, never picked.
    void setValue(const QVariant &value);
    void clearValue();

    // Row of the list (filtered view) that holds the key; -1 when none does.
    int rowOf(const QVariant &key) const;
    // The key of a row of the list; invalid outside the list.
    QVariant keyAt(int row) const;

    // Makes the dataset's current row the chosen one (a locate on the key); false when
    // nothing is chosen.
    bool syncDataSetToValue();

    // Fetches the list again (opens it when closed) and keeps the value when the new rows
    // still hold it. A failure leaves the list as it was, emits failed and returns false.
    bool refetch();

    void showPopup() override;

signals:
    void picked();
    void leftWithText();
    void valueChanged();
    // The lookup could not read its list; the message is for the user.
    void failed(const QString &message);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void listChanged();
    void userActivated(int row);
    void showRow(int row);
    void updateToolTip();
    int widestItem() const;

    QPointer<tradingservice::ClientDataSet> m_dataSet;
    tradingservice::DataSetModel *m_model = nullptr;
    QString m_keyField;
    QStringList m_listFields;
    QVariant m_value;
    bool m_showing = false;
    QList<QMetaObject::Connection> m_listConnections;
};

} // namespace workspace
