#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class QDialog;
class QPushButton;

namespace workspace {

// A two-level property grid: category rows holding value rows (caption on the left, an
// always-open editor on the right), and under them a read-only bold text. Rows are found by
// name; each editor carries its row's name as objectName so that tests drive it directly.
//
// Only the user's edits are reported (valueEdited); values set from code stay silent, so the
// owner can refresh the grid from its record without feeding its own changes back.
class PropertyGrid : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QVariant value;
        QString text;
    };

    explicit PropertyGrid(QWidget *parent = nullptr);

    void addCategory(const QString &name, const QString &caption);
    // Value rows under a category added before: a drop-down over choices, a whole number in
    // [min, max], a line of text.
    void addChoiceRow(const QString &category, const QString &name, const QString &caption);
    void addNumberRow(const QString &category, const QString &name, const QString &caption, int min, int max);
    void addTextRow(const QString &category, const QString &name, const QString &caption);

    void setChoices(const QString &row, const QList<Choice> &choices);
    QList<Choice> choices(const QString &row) const;

    // A drop-down shows a value outside its choices as offListText (the value's own text when
    // empty) with no item chosen; an invalid value shows nothing.
    void setValue(const QString &row, const QVariant &value, const QString &offListText = {});
    QVariant value(const QString &row) const;
    QString displayText(const QString &row) const;

    void setRowReadOnly(const QString &row, bool readOnly);
    // Rows and categories; hiding a category hides its rows.
    void setRowVisible(const QString &name, bool visible);
    bool isRowVisible(const QString &name) const;

    QWidget *editor(const QString &row) const;
    QTreeWidget *tree() const { return m_tree; }

    // The read-only bold text under the rows.
    void setWording(const QString &text);
    QString wording() const;
    QLabel *wordingLabel() const { return m_wording; }

signals:
    void valueEdited(const QString &row, const QVariant &value);

private:
    enum class Kind { Category, Choice, Number, Text };
    struct Row {
        Kind kind;
        QTreeWidgetItem *item = nullptr;
        QWidget *editor = nullptr;
        QVariant value; // a drop-down's value, including one outside its choices
    };

    QTreeWidgetItem *addValueItem(const QString &category, const QString &name, const QString &caption,
                                  Kind kind, QWidget *editor);
    const Row &row(const QString &name) const;
    Row &row(const QString &name);
    void leaveRow();

    QTreeWidget *m_tree = nullptr;
    QLabel *m_wording = nullptr;
    QHash<QString, Row> m_rows;
};

// The body of an editor window: the grid above a "Сохранить" / "Отмена" row that accepts
// and rejects the dialog (buttons named btnSave and btnCancel).
struct EditorButtons {
    QPushButton *save;
    QPushButton *cancel;
};
EditorButtons layOutEditor(QDialog *dialog, PropertyGrid *grid);

} // namespace workspace
