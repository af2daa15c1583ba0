/*
 * Compares the form's codes, as numbers where both texts read as numbers, to answer questions
 * about the unit, and recognises a size that is given by specification.
 */
#include "bidform.h"

#include "money.h"

namespace workspace {

bool sameCode(const QString &a, const QString &b)
{
    const auto x = Decimal::parse(a);
    const auto y = Decimal::parse(b);
    if (x && y)
        return *x == *y;
    return a.trimmed() == b.trimmed();
}

bool NewBidForm::unitIsBase() const
{
    return sameCode(edIzm.value, baseEdIzm);
}

bool NewBidForm::unitIs(int code) const
{
    return sameCode(edIzm.value, QString::number(code));
}

bool NewBidForm::sizeBySpecification() const
{
    return size.text.left(8).trimmed() == u"см. спец";
}

} // namespace workspace
