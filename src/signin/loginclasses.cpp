/*
 * Converts the sign-in service's records to and from soap::Value trees. On the way out, a record's
 * toSoap() lists its fields by wire name under its XML type; on the way in, fromSoap() wraps the
 * value in Fields, which looks fields up by the same names and converts them through the shared
 * converters toInt32 and toDateTime. Nil is read as empty, 0, false or an invalid date, while a
 * value that fails a check throws soap::DecodeError, so the caller gets a complete record or none.
 * No state is kept between calls.
 */
#include "loginclasses.h"

#include <limits>

namespace signin {

using soap::Value;

namespace {

// Passes the string on as it stands, an empty one included; unlike dateTime() below, it has no
// case that turns into nil.
Value text(const QString &s)
{
    return Value::string(s);
}

Value dateTime(const QDateTime &d)
{
    // An invalid QDateTime stands for "no date" and goes out as nil; toDateTime() turns nil back
    // into an invalid one, so an absent date survives the round trip.
    return d.isValid() ? Value::dateTime(d) : Value::nil();
}

// Reads the fields of one record; a nil record reads as an empty one.
class Fields {
public:
    Fields(const Value &record, const soap::QName &type) : m_record(record), m_type(type.name)
    {
        // Checked once here, so the getters can look fields up without testing the shape again.
        // Nil is let through on purpose: the record then decodes with empty fields instead of
        // failing.
        if (!record.isNil() && record.kind() != Value::Kind::Struct)
            throw soap::DecodeError(
                QStringLiteral("Служба входа вернула вместо записи «%1» значение другого вида.").arg(m_type));
    }
    Value value(const char *name) const
    {
        // A nil record has no fields to look up, so nil is returned for whatever name is asked,
        // and the typed getters turn that into their own empty value.
        return m_record.isNil() ? Value::nil() : m_record.field(QString::fromLatin1(name));
    }
    QString text(const char *name) const { return value(name).toString(); }
    qint32 int32(const char *name) const
    {
        // The name passed on is built as type and field, for example "TTraderData.IDFirm", so the
        // error text tells which field was bad.
        return toInt32(value(name), QStringLiteral("%1.%2").arg(m_type, QString::fromLatin1(name)));
    }
    // Accepts exactly the four texts true, 1, false and 0 after trimming. The comparison is
    // case-sensitive: " true " gives true, but "TRUE" throws.
    bool boolean(const char *name) const
    {
        const Value v = value(name);
        // An absent flag counts as false, so a validation verdict that did not arrive is not taken
        // as positive.
        if (v.isNil())
            return false;
        const QString t = v.toString().trimmed();
        if (v.kind() == Value::Kind::Scalar && (t == u"true" || t == u"1"))
            return true;
        if (v.kind() == Value::Kind::Scalar && (t == u"false" || t == u"0"))
            return false;
        // Reached by other texts and by values that are not scalar. The quoted value is cut to 100
        // characters to keep the message short.
        throw soap::DecodeError(QStringLiteral("Служба вернула в «%1.%2» не логическое значение: «%3».")
                                    .arg(m_type, QString::fromLatin1(name), t.left(100)));
    }
    QDateTime dateTime(const char *name) const
    {
        return toDateTime(value(name), QStringLiteral("%1.%2").arg(m_type, QString::fromLatin1(name)));
    }

private:
    // Held by value, so a Fields object does not depend on the lifetime of the value it was built
    // from.
    Value m_record;
    // Used for error texts only. The namespace is dropped and the name is not compared with the
    // type the record itself carries.
    QString m_type;
};

// The two OID records (one per unit's namespace) have the same fields, as have their arrays.
template <typename Record> Value oidToSoap(const Record &oid)
{
    return Value::structure(Record::xmlType(), {{QStringLiteral("OIDName"), text(oid.OIDName)},
                                                {QStringLiteral("OIDValue"), text(oid.OIDValue)}});
}

// Record appears only in the result, so it can't be deduced and callers must name it. It also
// selects the type name shown in errors.
template <typename Record> Record oidFromSoap(const Value &value)
{
    const Fields f(value, Record::xmlType());
    return {f.text("OIDName"), f.text("OIDValue")};
}

template <typename Record> Value oidsToSoap(const QList<Record> &oids, const soap::QName &arrayType)
{
    QList<Value> items;
    items.reserve(oids.size());
    for (const Record &oid : oids)
        items.append(oid.toSoap());
    // An empty list goes out as an array without items, not as nil; oidsFromSoap() reads either
    // one back as an empty list.
    return Value::array(arrayType, Record::xmlType(), items);
}

template <typename Record> QList<Record> oidsFromSoap(const Value &value, const soap::QName &arrayType)
{
    if (value.isNil())
        return {};
    if (value.kind() != Value::Kind::Array)
        throw soap::DecodeError(
            QStringLiteral("Служба входа вернула вместо массива %1 значение другого вида.")
                .arg(arrayType.name));
    QList<Record> oids;
    oids.reserve(value.items().size());
    // A nil item becomes a record with empty fields and keeps its place in the list. An item of
    // the wrong shape throws, which discards the records read so far.
    for (const Value &item : value.items())
        oids.append(Record::fromSoap(item));
    return oids;
}

} // namespace

qint32 toInt32(const Value &value, const QString &what)
{
    if (value.isNil())
        return 0;
    bool ok = false;
    // Read into 64 bits so that the range can be tested before narrowing: 2147483647 passes, while
    // 2147483648 is one above the 32-bit maximum and throws instead of wrapping to a negative
    // number.
    const qint64 n = value.toInt(&ok);
    if (value.kind() != Value::Kind::Scalar || !ok || n < std::numeric_limits<qint32>::min() ||
        n > std::numeric_limits<qint32>::max())
        throw soap::DecodeError(
            QStringLiteral("Служба входа вернула в «%1» не 32-разрядное целое число: «%2».")
                .arg(what, value.toString().left(100)));
    return qint32(n);
}

QString toText(const Value &value, const QString &what)
{
    if (value.isNil())
        return {};
    // The test is on the kind, not the content: a scalar holding a number is returned as its text,
    // and nothing is trimmed.
    if (value.kind() != Value::Kind::Scalar)
        throw soap::DecodeError(QStringLiteral("Служба входа вернула в «%1» не текст.").arg(what));
    return value.toString();
}

QDateTime toDateTime(const Value &value, const QString &what)
{
    // Blank text is treated like nil here, before parsing. Without this, an empty date element
    // would fail the validity check below and reject the whole record.
    if (value.isNil() || value.toString().trimmed().isEmpty())
        return {};
    const QDateTime d = value.toDateTime();
    if (!d.isValid())
        throw soap::DecodeError(QStringLiteral("Служба входа вернула в «%1» не дату: «%2».")
                                    .arg(what, value.toString().left(100)));
    return d;
}

Value TAuthorizedUserData::toSoap() const
{
    return Value::structure(xmlType(), {{QStringLiteral("SessionKey"), text(SessionKey)},
                                        {QStringLiteral("IDTrader"), Value::integer(IDTrader)},
                                        {QStringLiteral("IDFirm"), Value::integer(IDFirm)},
                                        {QStringLiteral("IDRole"), Value::integer(IDRole)},
                                        {QStringLiteral("ErrorCode"), Value::integer(ErrorCode)},
                                        {QStringLiteral("WarningMessage"), text(WarningMessage)},
                                        {QStringLiteral("IDLanguage"), text(IDLanguage)}});
}

TAuthorizedUserData TAuthorizedUserData::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    // The values are matched to the struct's members by position, not by name. Reordering members
    // in the header without changing this list still compiles where neighbours share a type, such
    // as IDTrader and IDFirm, and swaps them silently. The other fromSoap() methods depend on the
    // order in the same way. ErrorCode is only carried over; a nonzero one does not make decoding
    // fail.
    return {f.text("SessionKey"), f.int32("IDTrader"),      f.int32("IDFirm"),   f.int32("IDRole"),
            f.int32("ErrorCode"), f.text("WarningMessage"), f.text("IDLanguage")};
}

Value TAuthorisationData::toSoap() const
{
    // Password is copied as it stands, so the digest must already be in the field when this is
    // called.
    return Value::structure(xmlType(), {{QStringLiteral("Login"), text(Login)},
                                        {QStringLiteral("Password"), text(Password)},
                                        {QStringLiteral("IDApplication"), text(IDApplication)},
                                        {QStringLiteral("ApplicationVersion"), text(ApplicationVersion)}});
}

TAuthorisationData TAuthorisationData::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    return {f.text("Login"), f.text("Password"), f.text("IDApplication"), f.text("ApplicationVersion")};
}

Value TAuthorisationDataEDS::toSoap() const
{
    return Value::structure(xmlType(), {{QStringLiteral("TempKey"), text(TempKey)},
                                        {QStringLiteral("TempKeySignature"), text(TempKeySignature)},
                                        {QStringLiteral("IDApplication"), text(IDApplication)},
                                        {QStringLiteral("ApplicationVersion"), text(ApplicationVersion)}});
}

TAuthorisationDataEDS TAuthorisationDataEDS::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    return {f.text("TempKey"), f.text("TempKeySignature"), f.text("IDApplication"),
            f.text("ApplicationVersion")};
}

Value TUserTraderData::toSoap() const
{
    // The names in these lists are the wire contract and must match those in fromSoap() letter for
    // letter; a misspelled one is read back as a missing field, hence as empty, without an error.
    return Value::structure(xmlType(),
                            {{QStringLiteral("Location"), text(Location)},
                             {QStringLiteral("ClientSoftwareGUID"), text(ClientSoftwareGUID)},
                             {QStringLiteral("ClientSoftwareVersion"), text(ClientSoftwareVersion)},
                             {QStringLiteral("ClientHardwareID"), text(ClientHardwareID)},
                             {QStringLiteral("ClientLocalIP"), text(ClientLocalIP)}});
}

TUserTraderData TUserTraderData::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    return {f.text("Location"), f.text("ClientSoftwareGUID"), f.text("ClientSoftwareVersion"),
            f.text("ClientHardwareID"), f.text("ClientLocalIP")};
}

Value TTraderData::toSoap() const
{
    // The role field is called "Role" here but "IDRole" in TAuthorizedUserData, and the session
    // key comes after the ids, so the two records' lists are not interchangeable.
    return Value::structure(xmlType(), {{QStringLiteral("IDTrader"), Value::integer(IDTrader)},
                                        {QStringLiteral("IDFirm"), Value::integer(IDFirm)},
                                        {QStringLiteral("Role"), Value::integer(Role)},
                                        {QStringLiteral("SessionKey"), text(SessionKey)},
                                        {QStringLiteral("ErrorCode"), Value::integer(ErrorCode)},
                                        {QStringLiteral("WarningMessage"), text(WarningMessage)}});
}

TTraderData TTraderData::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    return {f.int32("IDTrader"),  f.int32("IDFirm"),    f.int32("Role"),
            f.text("SessionKey"), f.int32("ErrorCode"), f.text("WarningMessage")};
}

Value TCertificateOIDRec::toSoap() const
{
    return oidToSoap(*this);
}

TCertificateOIDRec TCertificateOIDRec::fromSoap(const Value &value)
{
    return oidFromSoap<TCertificateOIDRec>(value);
}

soap::QName certificateOIDsXmlType()
{
    // The array has the same local name as the one in cryptoclasses; only the namespace tells the
    // two apart.
    return {kDSLServerNs, QStringLiteral("TArrayOfCertificateOIDs")};
}

Value toSoap(const TArrayOfCertificateOIDs &oids)
{
    return oidsToSoap(oids, certificateOIDsXmlType());
}

TArrayOfCertificateOIDs certificateOIDsFromSoap(const Value &value)
{
    return oidsFromSoap<TCertificateOIDRec>(value, certificateOIDsXmlType());
}

Value TUserCertificateInfo::toSoap() const
{
    // The call for SubjectInfo needs its signin:: prefix: inside this method the plain name toSoap
    // finds the member, which takes no arguments, and hides the namespace function.
    return Value::structure(xmlType(), {{QStringLiteral("SerialNumber"), text(SerialNumber)},
                                        {QStringLiteral("PublicKey"), text(PublicKey)},
                                        {QStringLiteral("ValidFrom"), dateTime(ValidFrom)},
                                        {QStringLiteral("ValidTo"), dateTime(ValidTo)},
                                        {QStringLiteral("ProviderType"), Value::integer(ProviderType)},
                                        {QStringLiteral("SubjectInfo"), signin::toSoap(SubjectInfo)}});
}

TUserCertificateInfo TUserCertificateInfo::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    return {f.text("SerialNumber"), f.text("PublicKey"),     f.dateTime("ValidFrom"),
            f.dateTime("ValidTo"),  f.int32("ProviderType"), certificateOIDsFromSoap(f.value("SubjectInfo"))};
}

Value TAuthorisationDataPhone::toSoap() const
{
    return Value::structure(xmlType(), {{QStringLiteral("IDTrader"), Value::integer(IDTrader)},
                                        {QStringLiteral("SMSCode"), text(SMSCode)},
                                        {QStringLiteral("IDApplication"), text(IDApplication)}});
}

TAuthorisationDataPhone TAuthorisationDataPhone::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    // SMSCode stays text, so leading zeros are kept: "0042" does not become 42.
    return {f.int32("IDTrader"), f.text("SMSCode"), f.text("IDApplication")};
}

namespace cryptoclasses {

Value TCertificateOIDRec::toSoap() const
{
    return oidToSoap(*this);
}

TCertificateOIDRec TCertificateOIDRec::fromSoap(const Value &value)
{
    return oidFromSoap<TCertificateOIDRec>(value);
}

soap::QName certificateOIDsXmlType()
{
    return {kCryptoClassesNs, QStringLiteral("TArrayOfCertificateOIDs")};
}

Value toSoap(const TArrayOfCertificateOIDs &oids)
{
    return oidsToSoap(oids, certificateOIDsXmlType());
}

TArrayOfCertificateOIDs certificateOIDsFromSoap(const Value &value)
{
    // TCertificateOIDRec and certificateOIDsXmlType() resolve to this inner namespace first, so
    // the shared template builds the cryptoclasses records here.
    return oidsFromSoap<TCertificateOIDRec>(value, certificateOIDsXmlType());
}

Value TSignerCertificateData::toSoap() const
{
    return Value::structure(xmlType(), {{QStringLiteral("SerialNumber"), text(SerialNumber)},
                                        {QStringLiteral("PublicKey"), text(PublicKey)},
                                        {QStringLiteral("ValidFrom"), dateTime(ValidFrom)},
                                        {QStringLiteral("ValidTo"), dateTime(ValidTo)},
                                        {QStringLiteral("ProviderType"), Value::integer(ProviderType)},
                                        {QStringLiteral("SubjectInfo"), cryptoclasses::toSoap(SubjectInfo)},
                                        {QStringLiteral("IssuerInfo"), cryptoclasses::toSoap(IssuerInfo)}});
}

TSignerCertificateData TSignerCertificateData::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    // A braced list is evaluated from left to right, so with several bad fields the error names
    // the first in this order.
    return {f.text("SerialNumber"),
            f.text("PublicKey"),
            f.dateTime("ValidFrom"),
            f.dateTime("ValidTo"),
            f.int32("ProviderType"),
            certificateOIDsFromSoap(f.value("SubjectInfo")),
            certificateOIDsFromSoap(f.value("IssuerInfo"))};
}

Value TSignatureValidationStatus::toSoap() const
{
    return Value::structure(xmlType(),
                            {{QStringLiteral("ProviderType"), Value::integer(ProviderType)},
                             {QStringLiteral("SigningDateTime"), dateTime(SigningDateTime)},
                             {QStringLiteral("IsValid"), Value::boolean(IsValid)},
                             {QStringLiteral("VerificationStatus"), text(VerificationStatus)},
                             {QStringLiteral("IsSignatureValid"), Value::boolean(IsSignatureValid)},
                             {QStringLiteral("IsCertificateValid"), Value::boolean(IsCertificateValid)},
                             {QStringLiteral("CertificatePublicKey"), text(CertificatePublicKey)},
                             {QStringLiteral("SignatureValue"), text(SignatureValue)}});
}

TSignatureValidationStatus TSignatureValidationStatus::fromSoap(const Value &value)
{
    const Fields f(value, xmlType());
    // IsValid is taken from the message, not worked out from IsSignatureValid and
    // IsCertificateValid, so the three may disagree. As all are bool, swapping two of them here
    // would go unnoticed by the compiler.
    return {f.int32("ProviderType"),        f.dateTime("SigningDateTime"), f.boolean("IsValid"),
            f.text("VerificationStatus"),   f.boolean("IsSignatureValid"), f.boolean("IsCertificateValid"),
            f.text("CertificatePublicKey"), f.text("SignatureValue")};
}

} // namespace cryptoclasses

} // namespace signin
