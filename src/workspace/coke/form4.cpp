/*
 * Edits a set of coke figures and a free memo, and hands them back as one text through the
 * caller's writer. prepare() stores the sub-group, the tag and the writer, and splits the incoming
 * text into the fields. OK collects the fields through quality(), composes the text for that
 * sub-group and tag, and calls the writer before accepting; Cancel never calls it. Figures pass
 * through normalizeCokeFigure() both on the way into a field and on the way out.
 */
#include "form4.h"

#include "cokefigurevalidator.h"

#include "workspace/common/messages.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace workspace {

namespace {

struct FigureControl {
    const char *edit;
    const char *label;
};

// In CokeFigure order; the form's rows follow it, so a figure's row is its index.
constexpr std::array<FigureControl, CokeFigureCount> figureControls = {{
    {"cxETZoln", "lblZoln"},
    {"cxEdHumidity", "lblHumidity"},
    {"cxETSulfur", "lblSulfur"},
    {"cxETVolatility", "lblVolatility"},
    {"cxETStrength", "lblStrength"},
    {"cxETTrifle", "lblTrifle"},
}};

void showPlainMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

TForm4::~TForm4()
{
    // The fields lose focus while the dialog's children are destroyed; by then this part of
    // the object is gone and must hear nothing.
    for (QLineEdit *edit : m_figures)
        edit->disconnect(this);
}

TForm4::TForm4(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Дополнительная информация"));

    m_form = new QFormLayout;
    m_form->setLabelAlignment(Qt::AlignLeft);
    auto *validator = new CokeFigureValidator(this);
    for (int i = 0; i < CokeFigureCount; ++i) {
        const auto figure = static_cast<CokeFigure>(i);
        auto *label = new QLabel(cokeFigureLabel(figure), this);
        label->setObjectName(QLatin1String(figureControls[i].label));
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(figureControls[i].edit));
        // One validator serves all the fields, which works because validate() keeps no state
        // between calls.
        edit->setValidator(validator);
        edit->setAlignment(Qt::AlignRight);
        edit->setMaximumWidth(120);
        label->setBuddy(edit);
        // Leaving the field shows the figure as it will be composed.
        connect(edit, &QLineEdit::editingFinished, this,
                [this, figure] { setFigure(figure, m_figures[int(figure)]->text()); });
        m_figures[i] = edit;
        m_form->addRow(label, edit);
    }
    // Rows are addressed by figure index, so no row may be added above the figures. The strength
    // row starts hidden, and showStrengthFor() decides on it later.
    m_form->setRowVisible(int(CokeFigure::Strength), false);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("cxMAddInfo"));
    m_memo->setTabChangesFocus(true);
    // The signal also comes when parsing() fills the memo, so a loaded text is held to the same
    // limit as a typed one.
    connect(m_memo->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { limitMemo(position, added); });

    m_ok = new QPushButton(QStringLiteral("ОК"), this);
    m_ok->setObjectName(QStringLiteral("cxBtnOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("cxBtnCancel"));
    connect(m_ok, &QPushButton::clicked, this, &TForm4::cxBtnOKClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(m_memo, 1);
    layout->addLayout(buttons);
    resize(420, 380);
}

int TForm4::editAddInformation(int subGroup, int tag, const QString &addInformation,
                               AddInformationWriter write)
{
    prepare(subGroup, tag, addInformation, std::move(write));
    return exec();
}

void TForm4::prepare(int subGroup, int tag, const QString &addInformation, AddInformationWriter write)
{
    showStrengthFor(subGroup);
    Tag = tag;
    SubGroup = subGroup;
    m_write = std::move(write);
    parsing(addInformation);
}

void TForm4::showStrengthFor(int subGroup)
{
    const CokeFamily family = cokeFamily(subGroup);
    // With no family the row stays as the previous call left it.
    if (family == CokeFamily::None)
        return;
    m_strengthShown = family == CokeFamily::A;
    m_form->setRowVisible(int(CokeFigure::Strength), m_strengthShown);
}

void TForm4::parsing(const QString &addInfo)
{
    const CokeQuality parsed = workspace::parsing(addInfo);
    for (int i = 0; i < CokeFigureCount; ++i)
        setFigure(static_cast<CokeFigure>(i), parsed.figures[i]);
    m_memo->setPlainText(parsed.memo);
}

CokeQuality TForm4::quality() const
{
    CokeQuality result;
    // Normalised again because the field's text may not have gone through setFigure() yet; a
    // figure that cannot be read becomes an empty string.
    for (int i = 0; i < CokeFigureCount; ++i)
        result.figures[i] = normalizeCokeFigure(m_figures[i]->text()).value_or(QString());
    result.memo = m_memo->toPlainText();
    return result;
}

int TForm4::memoMaxLength()
{
    // Room is kept for the figures at their longest, so a memo of this length still fits whatever
    // figures are entered.
    return AddInformationMaxLength - cokeFiguresMaxTextLength();
}

void TForm4::cxBtnOKClick()
{
    const CokeComposition composition = composeCokeText(quality(), cokeFamily(SubGroup), cokeModeForTag(Tag));
    switch (composition.outcome) {
    // The dialog stays open with the focus on the missing figure, and the writer has not been
    // called.
    case CokeComposition::Outcome::MissingField:
        showPlainMessage(this, composition.message);
        m_figures[int(composition.missing)]->setFocus();
        return;
    case CokeComposition::Outcome::NoFamily:
        if (m_write)
            m_write(QString());
        return;
    case CokeComposition::Outcome::Composed:
        // Written before accept(), so the caller already has the text when exec() returns.
        if (m_write)
            m_write(composition.text);
        accept();
        return;
    }
}

void TForm4::setFigure(CokeFigure figure, const QString &text)
{
    m_figures[int(figure)]->setText(normalizeCokeFigure(text).value_or(QString()));
}

void TForm4::limitMemo(int position, int added)
{
    // characterCount() includes the document's closing paragraph separator, hence the 1 taken off.
    const int excess = m_memo->document()->characterCount() - 1 - memoMaxLength();
    // Removing text below raises contentsChange again; nothing is over the limit or added by then,
    // so the nested call ends here.
    if (excess <= 0 || added <= 0)
        return;
    // Cut what was just typed or pasted, from its end, so the text before and after stays.
    const int cut = std::min(excess, added);
    // With a limit of 100 and 95 characters present, pasting 10 at position 20 gives an excess of
    // 5: positions 25 to 30 are removed, and the first 5 pasted characters stay.
    QTextCursor cursor(m_memo->document());
    cursor.setPosition(position + added - cut);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace workspace
