#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace soap {

// A qualified XML name: a namespace URI and a local name. Used for xsi:type values.
struct QName {
    QString ns;
    QString name;
    bool isEmpty() const { return name.isEmpty(); }
    bool operator==(const QName &) const = default;
};

inline const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");
inline const QString kSoapEncNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
inline const QString kSoapEnvNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

inline QName xsdType(const QString &name)
{
    return {kXsdNs, name};
}

// An extra attribute written on (or read from) a value's element, e.g. the data-access
// protocol's VarArrayType="8209".
struct Attribute {
    QString ns;
    QString name;
    QString value;
};

// One node of a SOAP section-5 value: nil, a scalar text (with its xsi:type), bytes
// (base64Binary), a structure (record) or an array. Values are cheap to copy (shared).
class Value {
public:
    enum class Kind { Nil, Scalar, Bytes, Struct, Array };
    using Field = std::pair<QString, Value>;

    Value(); // nil

    // Scalars. The text is the lexical form written on the wire.
    static Value nil();
    static Value string(const QString &text);
    static Value integer(qint64 v); // xsd:int; xsd:long beyond the 32-bit range
    static Value boolean(bool v);
    static Value real(double v); // shortest text that reads back to the same double; INF, NaN
    // "2026-12-17T10:30:00.000+03:00": milliseconds and the value's own UTC offset.
    // An invalid date-time is nil.
    static Value dateTime(const QDateTime &v);
    static Value scalar(const QString &text, QName type); // any other scalar type
    static Value bytes(const QByteArray &data);           // xsd:base64Binary

    // A record. Written as a multi-reference value (href/id) by the request and response
    // writers; its fields keep their order.
    static Value structure(QName type, QList<Field> fields);
    // A SOAP-ENC:Array; type is its xsi:type (SOAP-ENC:Array when empty), itemType the
    // arrayType's item type (xsd:string for ArrayofWString). Items may themselves be arrays:
    // the item type is then either a named array type (NS2:ArrayofWString, written
    // "NS2:ArrayofWString[10]") or a bracketed one ({xsd, "string[]"}, written
    // "xsd:string[][10]"); the reader yields the latter form for two-dimensional arrays.
    static Value array(QName type, QName itemType, QList<Value> items);
    static Value stringArray(QName type, const QStringList &items);

    Kind kind() const;
    bool isNil() const { return kind() == Kind::Nil; }
    QName type() const; // xsi:type as written or read; empty when absent

    // Scalar access. Nil and empty elements read as empty text / 0 / false.
    QString toString() const;
    qint64 toInt(bool *ok = nullptr) const;
    bool toBool() const;
    double toDouble(bool *ok = nullptr) const;
    QDateTime toDateTime() const; // invalid when the text is no xsd:dateTime (or xsd:date)
    QByteArray toBytes() const;   // base64Binary decoded; scalar text as UTF-8 otherwise

    // Struct access.
    const QList<Field> &fields() const;
    Value field(const QString &name) const; // nil when absent; names compare exactly

    // Array access. A struct's items are its field values: an element without type
    // information and with one child cannot be told from a one-item array.
    const QList<Value> &items() const;
    QName itemType() const;
    QStringList toStringList() const; // items as texts

    // Extra attributes of the element.
    const QList<Attribute> &attributes() const;
    Value withAttribute(Attribute a) const; // replaces an attribute of the same name

    // Copies of one value share one node and have the same identity; the writers send a
    // record reached twice once, under one id.
    const void *identity() const { return d.get(); }

private:
    struct Data;
    std::shared_ptr<const Data> d;
    explicit Value(std::shared_ptr<const Data> data);
};

} // namespace soap
