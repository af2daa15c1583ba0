#include "workspace/coke/cokefigurevalidator.h"

#include <QTest>

using workspace::CokeFigureValidator;

// Typing and pasting into the coke window's figure fields.
class TestCokeFigureValidator : public QObject {
    Q_OBJECT
private slots:
    void validator_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("outPos");

        QTest::newRow("point becomes comma") << "1.5" << 3 << int(QValidator::Acceptable) << "1,5" << 3;
        QTest::newRow("blanks before the cursor move it")
            << " 1 2" << 3 << int(QValidator::Acceptable) << "12" << 1;
        QTest::newRow("unfinished fraction") << "5," << 2 << int(QValidator::Acceptable) << "5," << 2;
        QTest::newRow("third decimal") << "1,234" << 5 << int(QValidator::Invalid) << "1,234" << 5;
        QTest::newRow("sign") << "-5" << 2 << int(QValidator::Invalid) << "-5" << 2;
        QTest::newRow("above hundred") << "150" << 3 << int(QValidator::Invalid) << "150" << 3;
    }
    void validator()
    {
        QFETCH(QString, input);
        QFETCH(int, pos);
        QFETCH(int, state);
        QFETCH(QString, output);
        QFETCH(int, outPos);
        CokeFigureValidator v;
        QCOMPARE(int(v.validate(input, pos)), state);
        QCOMPARE(input, output);
        QCOMPARE(pos, outPos);
    }
};

QTEST_GUILESS_MAIN(TestCokeFigureValidator)
#include "test_cokefigurevalidator.moc"
