#include "gridtexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QTranslator>

namespace grid {

const QList<GridText> &gridTexts()
{
    static const QList<GridText> texts = {
        {u"Drag a column header here to group by that column", u"Здесь размещаются столбцы для группировки"},
        {u"Custom Filter", u"Поиск"},
        {u"Show rows where:", u"Показать строки, где:"},
        {u"Use", u"Исп-те"},
        {u"to represent any single character", u"для задания единичного символа"},
        {u"to represent any series of characters", u"для задания группы символов"},
        {u"AND", u"И"},
        {u"OR", u"ИЛИ"},
        {u"Cancel", u"Отмена"},
        {u"NOT AND", u"НЕ И"},
        {u"NOT OR", u"НЕ ИЛИ"},
        {u"(All)", u"(Все)"},
        {u"(Custom...)", u"(Поиск...)"},
        {u"(Blanks)", u"(Пустые)"},
        {u"(NonBlanks)", u"(Непустые)"},
        {u"equals", u"равно"},
        {u"does not equal", u"не равно"},
        {u"is less than", u"меньше"},
        {u"is less than or equal to", u"меньше либо равно"},
        {u"is greater than", u"больше"},
        {u"is greater than or equal to", u"больше либо равно"},
        {u"like", u"подобно"},
        {u"not like", u"не подобно"},
        {u"between", u"между"},
        {u"not between", u"не между"},
        {u"in", u"в"},
        {u"not in", u"не в"},
        {u"is blank", u"пусто"},
        {u"is not blank", u"не пусто"},
        {u"and", u"и"},
        {u"or", u"или"},
        {u"not", u"не"},
        {u"blank", u"пусто"},
        {u"Customize...", u"Параметры..."},
        {u"<Filter is Empty>", u"<Условия для поиска отсутствуют>"},
        {u"Filter builder", u"Конструктор фильтров"},
        {u"untitled.flt", u"Безымянный.flt"},
        {u"&Apply", u"Применить"},
        {u"press the button to add a new condition", u"Добавить новое условие"},
        {u"<empty>", u"<пусто>"},
        {u"<root>", u"<..>"},
        {u"Filter", u"Условие"},
        {u"&Open...", u"Открыть"},
        {u"&Save As...", u"Сохранить как..."},
        {u"Filters (*.flt)|*.flt", u"Фильтры (*.flt)|*.flt"},
        {u"Add &Condition", u"Добавить условие"},
        {u"Add &Group", u"Добавить группу"},
        {u"Clear &All", u"Очистить все"},
    };
    return texts;
}

namespace {

const QHash<QString, QString> &textIndex()
{
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> h;
        for (const GridText &t : gridTexts())
            h.insert(t.english.toString(), t.russian.toString());
        return h;
    }();
    return index;
}

class GridTextTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (!context || qstrcmp(context, kGridTextContext) != 0 || !sourceText)
            return {};
        return textIndex().value(QString::fromUtf8(sourceText));
    }
    bool isEmpty() const override { return false; }
};

} // namespace

QString gridText(QStringView english)
{
    const auto &index = textIndex();
    const auto it = index.constFind(english.toString());
    return it == index.constEnd() ? english.toString() : *it;
}

void installGridTexts()
{
    auto *app = QCoreApplication::instance();
    if (!app ||
        app->findChild<QTranslator *>(QStringLiteral("GridTextTranslator"), Qt::FindDirectChildrenOnly))
        return;
    auto *translator = new GridTextTranslator(app);
    translator->setObjectName(QStringLiteral("GridTextTranslator"));
    QCoreApplication::installTranslator(translator);
}

} // namespace grid
