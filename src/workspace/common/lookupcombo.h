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
//    (the user or the program); a list that gains or loses the value's row changes only
//    the text, not the value.
//  - rowLost(): the list, fetched or filtered anew, no longer holds the row it showed for
//    the value (the value stays, without a text), for what the form composed from that row.
//  Edit controls map the same way: textChanged is "change" (whoever made it), editingFinished
//  (focus lost or Enter) is "leaving"; buttons and radio buttons use clicked.
//
// The value lives in the box, not in the list: a value set by the program, or kept across a
// refetch, a new filter or a close of the list, stays the value whether or not the list holds
// it. While the list holds the key the box shows that row's text (following the row through
// refetches); while it does not — the list is closed, not yet fetched, or fetched without that
// key — the box shows no text and `hasText` is false, and the text comes back as soon as a
// fetch holds the key again. Only the user choosing a row, or the program setting or clearing
// the value, replaces it. A value shown also makes its row the list's current row, as the
// forms read fields of "the current row" of the list behind a lookup.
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

    // The value (an invalid QVariant when nothing is chosen), whether or not the list holds
    // it, and its shown text (empty while the list does not hold it).
    QVariant value() const;
    QString valueText() const; // the value as text; empty when nothing is chosen
    QString text() const;      // the shown text; empty when nothing is shown
    bool hasText() const { return !text().trimmed().isEmpty(); }
    // The list holds the value: a row is shown (and is the list's current row).
    bool hasRow() const { return currentIndex() >= 0; }

    // Makes the value the box's value and shows the row whose key equals it (numbers compare
    // as numbers, texts as trimmed texts), if the list holds one; an invalid value or an
    // empty text clears it. Emits valueChanged when the value changes, never picked.
    void setValue(const QVariant &value);
    void clearValue();
    // Chooses the first row whose shown text equals `text` (both trimmed), as typing a list's
    // text into the box does; false, and nothing chosen, when no row shows it.
    bool setValueByText(const QString &text);

    // Row of the list (filtered view) that holds the key; -1 when none does.
    int rowOf(const QVariant &key) const;
    // The key of a row of the list; invalid outside the list.
    QVariant keyAt(int row) const;

    // Makes the dataset's current row the shown one (a locate on the key); false when the
    // list does not hold the value.
    bool syncDataSetToValue();

    // Fetches the list again (opens it when closed); the value stays, shown when the new rows
    // hold it. A failure leaves the list as it was, emits failed and returns false.
    bool refetch();

    void showPopup() override;

signals:
    void picked();
    void leftWithText();
    void valueChanged();
    void rowLost();
    // The lookup could not read its list; the message is for the user.
    void failed(const QString &message);

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void listChanged();
    bool sameValue(const QVariant &a, const QVariant &b) const;
    void userActivated(int row);
    void showRow(int row);
    void updateToolTip();
    int widestItem() const;

    QPointer<tradingservice::ClientDataSet> m_dataSet;
    tradingservice::DataSetModel *m_model = nullptr;
    QString m_keyField;
    QStringList m_listFields;
    QVariant m_value;
    // The list showed the value the last time it was open.
    bool m_shownInList = false;
    bool m_showing = false;
    QList<QMetaObject::Connection> m_listConnections;
};

} // namespace workspace
