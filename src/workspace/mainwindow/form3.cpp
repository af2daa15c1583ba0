/*
 * Builds a help dialog with three tabs, each holding a fixed Russian text in a read-only editor.
 * The constructor does all the work: helpText makes the editors, addTab gives them captions, and a
 * Close button rejects the dialog. Nothing is loaded from outside, so changing the help means
 * changing the literals here.
 */
#include "form3.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace workspace {

namespace {

// The name goes through QLatin1String and must stay within Latin-1. The text is shown as plain
// text, so markup in it would appear literally.
QPlainTextEdit *helpText(const char *name, const QString &text, QWidget *parent)
{
    auto *memo = new QPlainTextEdit(text, parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    return memo;
}

} // namespace

TForm3::TForm3(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Помощь"));
    resize(640, 480);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControlHelp"));
    // The text quotes captions such as the tab "Новая", which buildFrame sets in the main window;
    // a renamed caption has to be changed here as well.
    Memo1 = helpText(
        "Memo1",
        QStringLiteral("Подача новой заявки.\n\n"
                       "1. После входа в программу выберите торговую сессию и нажмите \"OK\". Стадия сессии "
                       "определяет, какие заявки можно подавать: на покупку и продажу, только на покупку или "
                       "только на продажу.\n"
                       "2. На закладке \"Новая\" выберите направление заявки, затем последовательно товарную "
                       "подгруппу, наименование товара, типоразмер, марку и стандарт.\n"
                       "3. Укажите количество, единицу измерения, валюту и цену без НДС, ставку НДС, условия "
                       "поставки, срок поставки и условия оплаты.\n"
                       "4. Нажмите \"Подать заявку\" и подтвердите подачу. Ответ биржи будет показан в "
                       "отдельном сообщении."),
        pages);
    // Adjacent literals join without a gap, so the space at the end of a piece is what separates
    // two words.
    Memo2 = helpText(
        "Memo2",
        QStringLiteral(
            "Мои заявки и архив.\n\n"
            "На закладке \"Мои заявки\" выберите дату и номер сессии и нажмите \"Показать (обновить) "
            "мои заявки\". Заявки, отмеченные галочками, можно снять, перенести на текущую сессию "
            "или восстановить на странице \"Снятые заявки\".\n\n"
            "На закладке \"Архив\" выберите одну из прошедших сессий и нажмите \"Показать\". "
            "Отмеченные галочками или все корректные заявки архива можно скопировать на текущую "
            "сессию. Цвет строки показывает состояние заявки; пояснение к цвету появляется при "
            "наведении указателя мыши на цветную панель."),
        pages);
    // The last sentence quotes the caption of cxBtnSelectRetturnSession, and the two must stay the
    // same.
    Memo3 =
        helpText("Memo3",
                 QStringLiteral(
                     "Реестры заявок и встречные заявки.\n\n"
                     "На закладках \"Заявки на продажу\" и \"Заявки на покупку\" выберите товарную подгруппу "
                     "и нажмите кнопку \"Показать\". Кнопка \"Подать встречную\" переносит выбранную заявку "
                     "на закладку \"Новая\" с противоположным направлением; заполните недостающие поля и "
                     "подайте заявку как обычно.\n\n"
                     "Чтобы сменить торговую сессию, нажмите \"Вернуться к выбору сессии\"."),
                 pages);
    pages->addTab(Memo1, QStringLiteral("Новая заявка"));
    pages->addTab(Memo2, QStringLiteral("Мои заявки и архив"));
    pages->addTab(Memo3, QStringLiteral("Реестры"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The standard Close button has the reject role, so the box emits rejected; without this
    // connection the button would do nothing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    // Stretch 1 gives the extra height to the texts, while the button row keeps its own.
    layout->addWidget(pages, 1);
    layout->addWidget(buttons);
}

} // namespace workspace
