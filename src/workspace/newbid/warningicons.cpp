/*
 * Builds the small warning labels that the bid forms place beside their fields. One function maps
 * the enum value to an object name and a Russian hint, then creates the label with the style's
 * standard warning picture. The label comes back hidden, and showing it is up to the caller.
 */
#include "warningicons.h"

#include <QLabel>
#include <QStyle>

namespace workspace {

QLabel *warningIcon(WarningIcon which, QWidget *parent)
{
    QString name;
    QString hint;
    // There is no default case: an enumerator added without a case here would yield a label with
    // an empty name and no hint.
    switch (which) {
    case WarningIcon::ImgCountry:
        name = QStringLiteral("ImgCountry");
        hint = QStringLiteral("Указание конкретной страны происхождения влечет за собой ограничение "
                              "конкуренции при проведении торгов. Биржа вправе потребовать "
                              "обоснование такой закупки");
        break;
    case WarningIcon::ImgStandart:
        name = QStringLiteral("ImgStandart");
        hint = QStringLiteral("Указание конкретного стандарта влечет за собой ограничение "
                              "конкуренции при проведении торгов. Биржа вправе потребовать "
                              "обоснование такой закупки");
        break;
    case WarningIcon::ImgSize:
        name = QStringLiteral("ImgSize");
        hint = QStringLiteral("Возможность рассмотрения допустимых отклонений от типоразмера можно "
                              "указать в поле \"дополнительная информация\"");
        break;
    case WarningIcon::ImgMarka:
        name = QStringLiteral("ImgMarka");
        hint = QStringLiteral(
            "Возможность рассмотрения иных марок стали можно указать в поле  \"дополнительная информация\"");
        break;
    case WarningIcon::ImUslpost:
        name = QStringLiteral("ImUslpost");
        hint = QStringLiteral("Необходимо выбрать сначала фирму клиента и направление заявки!");
        break;
    }
    auto *icon = new QLabel(parent);
    icon->setObjectName(name);
    // The picture comes from the parent's style, so parent must not be null. It also owns the
    // label, and the caller need not delete it.
    icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    icon->setToolTip(hint);
    icon->hide();
    return icon;
}

} // namespace workspace
