// The description of a crypto-service certificate (FillCertInfoFromService): every field in its
// place, the credential dates as date numbers, the visitor's mark and the verification's time.

#include "signature/simplesignverify.h"

#include <QTest>

using namespace signature;

namespace {

// Without a time the result is midnight, which makes a whole date number. UTC keeps the local time
// zone from shifting the numbers expected below.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A certificate with its text fields filled with values that differ from each other, apart from
// the two countries, so a value that lands in the wrong place shows up in the comparison.
// datesAndVisitor changes only the credential dates and the mark.
TCertificateInfo certificate()
{
    TCertificateInfo c;
    c.IDCertificate = QStringLiteral("A1B2C3");
    // This text is taken over as CertName as it stands; it is not put together from the fields
    // below.
    c.CertSubjectName = QStringLiteral("Орлов О.О. (ООО «Прокат») на период с 01.02.2025 по 03.04.2027 ЦС-1");
    c.ValidFrom = utc(2025, 2, 1, 5, 6, 7);
    c.ValidTo = utc(2027, 4, 3, 8, 9, 10);
    c.SubjectCommonName = QStringLiteral("Орлов О.О.");
    c.SubjectOrganizationName = QStringLiteral("ООО «Прокат»");
    c.SubjectCountryName = QStringLiteral("BY");
    c.SubjectRegion = QStringLiteral("Минская обл.");
    c.SubjectDistrict = QStringLiteral("Борисовский р-н");
    c.SubjectCity = QStringLiteral("Борисов");
    c.SubjectStreet = QStringLiteral("ул. Заводская, 5");
    c.SubjectZip = QStringLiteral("222120");
    c.SubjectTitle = QStringLiteral("директор");
    c.SubjectOrganizationUnit = QStringLiteral("сбыт");
    c.SubjectSurName = QStringLiteral("Орлов");
    c.SubjectSubjectName = QStringLiteral("Олег Олегович");
    c.SubjectCredentialDocum = QStringLiteral("Устав");
    c.SubjectCredentialNum = QStringLiteral("7-у");
    // Date numbers count days from 30.12.1899, with the time as a fraction: 15.01.2026 is 46037
    // and noon adds 0,5. The fraction is written with a comma.
    c.SubjectCredentialDate = utc(2026, 1, 15, 12);     // 46037,5
    c.SubjectCredentialDateBegin = QDateTime();         // none
    c.SubjectCredentialDateEnd = utc(1899, 12, 30, 10); // whole part 0: left out
    c.IssuerCommonName = QStringLiteral("ЦС-1");
    c.IssuerOrganizationName = QStringLiteral("РУП ЦС");
    c.IssuerCountryName = QStringLiteral("BY");
    c.IssuerRegion = QStringLiteral("г. Минск");
    c.IssuerCity = QStringLiteral("Минск");
    c.IssuerStreet = QStringLiteral("пр. Независимости, 1");
    // The mail address is expected in the subject's strings as well as in the issuer's.
    c.IssuerMail = QStringLiteral("ca@cs.test");
    c.IssuerKeyldentifier = QStringLiteral("KeyID=01 02");
    c.SubjectType = QStringLiteral("Конечный субъект");
    c.KeyUsage = QStringLiteral("Цифровая подпись (80)");
    c.Keyldentifier = QStringLiteral("0a0b");
    c.ExtendedKeyUsage = QStringLiteral("1.2.3.4");
    c.UNP = QStringLiteral("190000001");
    c.PassportSerial = QStringLiteral("MP1234567");
    c.PassportInfo = QStringLiteral("выдан РОВД");
    c.PublicKey = QStringLiteral("04ABCDEF");
    c.IncorporationForm = QStringLiteral("Юридическое лицо");
    // The mark ends the subject string as the value 99; without it the value is 11.
    c.IsCanBeVisitor = true;
    return c;
}

} // namespace

// One test compares each description string whole, so that order, separators and omissions are all
// fixed; the other varies the dates and the mark and looks only at the end of the subject string.
class TestServiceCertInfo : public QObject {
    Q_OBJECT

private slots:
    void everyField();
    void datesAndVisitor_data();
    void datesAndVisitor();
};

void TestServiceCertInfo::everyField()
{
    TCertInfo info;
    // An earlier signing time is set first to show that the verification's time replaces it.
    info.setSigningTime(utc(2001, 2, 3));
    TVerifyInfo verified;
    verified.SigningDate = utc(2026, 5, 6, 7, 8, 9);
    FillCertInfoFromService(certificate(), info, &verified);

    // Nothing in the certificate supplies this number; the function sets it itself.
    QCOMPARE(info.ProviderType(), 99999u);
    QCOMPARE(info.SerialNumber(), QStringLiteral("A1B2C3"));
    QCOMPARE(info.PublicKey(), QStringLiteral("04ABCDEF"));
    // The length counts the characters of the hex text, 8 for "04ABCDEF", and not the 4 bytes they
    // stand for.
    QCOMPARE(info.PublicKeyLength(), 8);
    QCOMPARE(info.ValidFrom(), utc(2025, 2, 1, 5, 6, 7));
    QCOMPARE(info.ValidTo(), utc(2027, 4, 3, 8, 9, 10));
    QCOMPARE(info.SigningTime(), utc(2026, 5, 6, 7, 8, 9));
    QCOMPARE(info.CertName(),
             QStringLiteral("Орлов О.О. (ООО «Прокат») на период с 01.02.2025 по 03.04.2027 ЦС-1"));
    // Entries are "OID=value", joined by line breaks with none at the end. Of the three credential
    // dates only the first appears, as 46037,5: the second is null and the third has the whole
    // part 0. The mark comes last.
    QCOMPARE(info.SubjectString(),
             QStringLiteral("2.5.4.3=Орлов О.О.\n2.5.4.10=ООО «Прокат»\n2.5.4.6=BY\n2.5.4.8=Минская обл.\n"
                            "2.5.4.7=Борисов\n2.5.4.9=ул. Заводская, 5\n2.5.4.4=Орлов\n2.5.4.11=сбыт\n"
                            "2.5.4.12=директор\n2.5.4.41=Олег Олегович\n2.5.4.17=222120\n"
                            "1.3.6.1.4.1.12156.2.2.5=Борисовский р-н\n1.2.840.113549.1.9.1=ca@cs.test\n"
                            "1.3.6.1.4.1.12656.104.3=190000001\n1.3.6.1.4.1.12656.5.3=MP1234567\n"
                            "1.3.6.1.4.1.12156.2.2.17=выдан РОВД\n1.3.6.1.4.1.12156.2.2.2.1=Устав\n"
                            "1.3.6.1.4.1.12156.2.2.2.2=7-у\n1.2.643.6.3.1.2.1=Юридическое лицо\n"
                            "1.3.6.1.4.1.12156.2.2.2.3=46037,5\n1.3.6.1.4.1.40346.1=99"));
    QCOMPARE(info.SubjectOIDString(), info.SubjectString());
    QCOMPARE(
        info.SubjectX500String(),
        QStringLiteral("CN=Орлов О.О.\nO=ООО «Прокат»\nC=BY\nS=Минская обл.\nL=Борисов\n"
                       "STREET=ул. Заводская, 5\nOU=сбыт\nT=директор\nSN=Орлов Олег Олегович\nE=ca@cs.test"));
    // The issuer's plain and OID strings are the same text, so one constant serves for both.
    const QString issuer = QStringLiteral("2.5.4.3=ЦС-1\n2.5.4.10=РУП ЦС\n2.5.4.6=BY\n2.5.4.8=г. Минск\n"
                                          "2.5.4.7=Минск\n2.5.4.9=пр. Независимости, 1\n"
                                          "1.2.840.113549.1.9.1=ca@cs.test");
    QCOMPARE(info.IssuerString(), issuer);
    QCOMPARE(info.IssuerOIDString(), issuer);
    QCOMPARE(info.IssuerX500String(), QStringLiteral("CN=ЦС-1\nO=РУП ЦС\nC=BY\nS=г. Минск\nL=Минск\n"
                                                     "STREET=пр. Независимости, 1\nE=ca@cs.test"));
    // The authority's key identifier comes first and the certificate's own one fourth. The two
    // differ in the test data, so exchanging them would fail here.
    QCOMPARE(
        info.ExtensionsOIDString(),
        QStringLiteral("2.5.29.35=KeyID=01 02\n2.5.29.19=Конечный субъект\n2.5.29.15=Цифровая подпись (80)\n"
                       "2.5.29.14=0a0b\n2.5.29.37=1.2.3.4"));
}

// The three credential dates (each left out when its whole part is not above 0) and the mark.
void TestServiceCertInfo::datesAndVisitor_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("begin");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("visitor");
    // The tail starts with the value just before the dates, so it fixes everything from there to
    // the end: an extra date entry would fail the row as surely as a missing one.
    QTest::addColumn<QString>("tail");

    QTest::newRow("none, not a visitor") << QDateTime() << QDateTime() << QDateTime() << false
                                         << QStringLiteral("Юридическое лицо\n1.3.6.1.4.1.40346.1=11");
    // 01.01.1900 is day 2, counted from 30.12.1899, and 18:00 on 31.12.2026 gives 46387,75. A
    // whole number is written without a comma.
    QTest::newRow("all three") << utc(2026, 1, 15) << utc(1900, 1, 1) << utc(2026, 12, 31, 18) << true
                               << QStringLiteral(
                                      "Юридическое лицо\n1.3.6.1.4.1.12156.2.2.2.3=46037\n"
                                      "1.3.6.1.4.1.12156.2.2.2.4=2\n"
                                      "1.3.6.1.4.1.12156.2.2.2.5=46387,75\n1.3.6.1.4.1.40346.1=99");
    // The smallest number that is kept is 1, for 31.12.1899. 29.12.1899 would be -1 and is left
    // out, like the null date after it.
    QTest::newRow("day one and before the epoch")
        << utc(1899, 12, 31) << utc(1899, 12, 29) << QDateTime() << false
        << QStringLiteral("Юридическое лицо\n1.3.6.1.4.1.12156.2.2.2.3=1\n1.3.6.1.4.1.40346.1=11");
}

void TestServiceCertInfo::datesAndVisitor()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, begin);
    QFETCH(QDateTime, end);
    QFETCH(bool, visitor);
    QFETCH(QString, tail);
    TCertificateInfo c = certificate();
    c.SubjectCredentialDate = date;
    c.SubjectCredentialDateBegin = begin;
    c.SubjectCredentialDateEnd = end;
    c.IsCanBeVisitor = visitor;
    TCertInfo info;
    info.setSigningTime(utc(2001, 2, 3));
    // The verification is left out here, unlike in everyField, so there is no new signing time to
    // take over.
    FillCertInfoFromService(c, info);
    // The "=" in front makes sure that the tail begins at the start of a value and not in the
    // middle of one.
    QVERIFY2(info.SubjectString().endsWith(u'=' + tail), qPrintable(info.SubjectString()));
    QCOMPARE(info.SigningTime(), utc(2001, 2, 3)); // no verification given: kept
}

// The function under test needs no window system, so the program runs without a GUI application.
// The .moc include below supplies the meta-object code for the class defined in this source file.
QTEST_GUILESS_MAIN(TestServiceCertInfo)
#include "test_servicecertinfo.moc"
