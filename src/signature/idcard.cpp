/*
 * Sends the text to sign to the card-reader service in a JSON POST and turns the JSON answer into
 * a signature text or an EIdCardError. IdCardSignString builds a TIDCardOperation, which in turn
 * makes a TIdCardPostRequestManager for the one request, so no request object outlives the call.
 * The manager decides from the HTTP status whether the body is passed on;
 * IdCardSignatureFromAnswer then judges the body alone. A status that is neither 2xx nor 400
 * therefore arrives there as an empty body and ends in the no-signature message. Result codes
 * become user texts through a single table.
 */
#include "idcard.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QUrl>

#include <cmath>
#include <limits>
#include <optional>

namespace signature {
namespace {

// Both ends of the range belong to it: {919, 926} gives eight codes one message, and a single code
// has first equal to last. The text is a pointer to a UTF-16 literal, which lives as long as the
// program, so the table can be constexpr and owns nothing.
struct CodeText {
    int first;
    int last;
    const char16_t *text;
};

// The card reader's result codes and what the user is told.
constexpr CodeText kResultTexts[] = {
    {1, 1, u"Нет карты"},
    {100, 100, u"Не удалось инициализировать TLS-соединение"},
    {201, 201, u"Ошибка получения структуры EVP_MD"},
    {202, 202, u"Ошибка инициализации ctx контекста дайджеста"},
    {203, 203, u"Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
    {204, 204, u"Ошибка получения значения дайджеста из ctx и помещения его в md"},
    {205, 205,
     u"Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и открытым "
     u"ключом «pkey»"},
    {206, 206, u"Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
    {207, 207, u"Не удалось собрать сведения о СОК"},
    {208, 208, u"Не удалось собрать сведения о cms-структуре"},
    {939, 939, u"Не удалось собрать сведения о cms-структуре"},
    {209, 209, u"Не удалось создать структуру X509_STORE"},
    {210, 210, u"Не удалось добавить СОК в структуру X509_STORE"},
    {211, 211, u"Не удалось добавить CRL в структуру X509_STORE"},
    {212, 212,
     u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке "
     u"цепочки СОК"},
    {213, 213,
     u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке "
     u"цепочки СОК"},
    {214, 214, u"Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
    {215, 215, u"Не удалось проверить cms-структуру"},
    {216, 216, u"Не удалось проверить СОК"},
    {217, 217,
     u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
    {218, 218, u"Не удалось получить структуру CMS_SignerInfo"},
    {219, 219, u"Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
    {801, 801, u"Не получена команда на инициализацию"},
    {802, 802, u"Пароль заблокирован навсегда"},
    {803, 803, u"Не удалось отправить защищенную команду на терминал"},
    {804, 804, u"Отменен ввод пароля"},
    {805, 805, u"Пароль заблокирован"},
    {806, 806, u"Отменен выбор СОК"},
    {807, 807, u"Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
    {808, 808, u"Ошибка получения закодированной структуры szOID_RSA_signingTime"},
    {809, 809, u"Ошибка получения OID алгоритма хэширования"},
    {900, 900, u"Не совпали данные ЭЦП и Scope_ПС"},
    {901, 901, u"Нет базовой ЭЦП в cms-структуре"},
    {902, 902, u"Не удалось проверить ЭЦП"},
    {906, 906, u"Не удалось проверить ЭЦП"},
    {903, 903, u"ЭЦП вычислена позже, чем 300\u00A0с"},
    {904, 904, u"Нет подписанных данных"},
    {905, 905, u"Формат ЭЦП некорректен"},
    {907, 907, u"Не удалось проверить базовую ЭЦП"},
    {908, 908, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {909, 909, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {917, 917, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {910, 910, u"Не удалось инициализировать протокол Bauth"},
    {911, 911, u"Не удалось проверить СОК терминала"},
    {912, 912, u"Не удалось отправить первое сообщение протокола Bauth"},
    {913, 913, u"Не удалось отправить третье сообщение протокола Bauth"},
    {914, 914, u"Ошибка одного из шагов терминала"},
    {915, 915, u"Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
    {916, 916, u"Не удалось инициализировать engine"},
    {937, 937, u"Не удалось инициализировать engine"},
    {918, 918, u"Отменено подтверждение списка запрашиваемых разрешений"},
    {919, 926, u"Не удалось загрузить CRL"},
    {927, 927, u"Отменено подтверждение отсутствия роли в СОК"},
    {928, 928, u"Не удалось загрузить открытый ключ"},
    {929, 929, u"Не удалось загрузить открытый ключ"},
    {930, 930, u"Не удалось создать"},
    {931, 931, u"Некорректный пароль"},
    {932, 932, u"Не удалось загрузить ключи с usb-токена"},
    {933, 933, u"Не удалось получить сертификат из cms-структуры"},
    {934, 934, u"Не удалось выработать ЭЦП"},
    {935, 935, u"Не удалось загрузить СОК"},
    {936, 936, u"Не удалось подписать хэш-значение"},
    {938, 938, u"Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
    {940, 943, u"Не удалось найти роль в СОК"},
    {944, 944, u"Не удалось получить СОК при шифровании"},
    {945, 945, u"Не удалось расшифровать данные"},
    {946, 946, u"Не удалось расшифровать данные через криптопровайдер"},
    {947, 947, u"Не удалось расшифровать данные через криптопровайдер"},
    {948, 948, u"Не удалось расшифровать данные через КТА"},
    {949, 949, u"Не удалось получить СОК с идентификационной карты (КТА)"},
    {950, 950, u"Не удалось законвертировать данные"},
    {951, 951, u"Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
    {952, 952, u"Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
    {953, 953, u"Идентификационная карта (КТА) не подключена"},
    {954, 954, u"Универсальный считыватель КТА СУ-1"},
    {955, 955, u"Ошибка проверки открытого ключа"},
    {956, 956, u"Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
    {957, 957, u"Не удалось подписать открытый ключ"},
    {958, 958, u"Не удалось получить CTX"},
    {959, 959, u"Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
    {960, 960, u"Не удалось получить MD"},
    {961, 961, u"Не удалось установить контекст"},
    {962, 962, u"Не удалось подписать данные CTX и поместить ЭЦП в sig"},
    {963, 963, u"Не удалось хэшировать байт данных в контекст ЭЦП"},
    {25538, 25538, u"Неверный PIN 1"},
    {-1, -1, u"Неверный PIN 2"},
};

// Shared by the failures that have no result code to explain them, so the user reads the same
// words for each.
QString noSignatureText()
{
    return QStringLiteral("Не удалось получить выработанную подпись");
}

// The result code as the service wrote it: a number or a text holding one. Nothing when it is
// neither an integer nor a text of one.
std::optional<int> resultCode(const QJsonValue &value)
{
    // A missing member reads as undefined. It becomes -99, which is neither success nor a row of
    // the table, so an answer without "error" is refused as an unknown error with code -99 even if
    // it holds a "sig".
    if (value.isUndefined() || value.isNull())
        return kIdCardNoResultCode;
    if (value.isDouble()) {
        // JSON numbers arrive as double. Fraction and range are tested before the cast, because
        // converting a double that does not fit into int is undefined behaviour: 36864.0 gives
        // 36864, while 36864.5 and 3000000000 give nothing.
        const double number = value.toDouble();
        if (!std::isfinite(number) || number != std::floor(number) ||
            number < double(std::numeric_limits<int>::min()) ||
            number > double(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(number);
    }
    if (value.isString()) {
        bool ok = false;
        // Decimal only, with blanks around it allowed: " 931 " gives 931, whereas "0x9000" and an
        // empty text fail and fall through to the final nullopt.
        const int code = value.toString().trimmed().toInt(&ok, 10);
        if (ok)
            return code;
    }
    return std::nullopt;
}

} // namespace

// Scans from the top and takes the first row whose range holds the code: 921 lies in {919, 926},
// 965 lies in no row and yields the unknown-error text. The rows are not sorted (939 follows 208,
// -1 comes last), so a binary search would miss codes. Success has no row either; the caller must
// sort it out first.
QString IdCardResultText(int code)
{
    for (const CodeText &row : kResultTexts) {
        if (code >= row.first && code <= row.last)
            return QString::fromUtf16(row.text);
    }
    return QStringLiteral("Неизвестная ошибка, код ") + QString::number(code);
}

QString IdCardSignatureFromAnswer(const QByteArray &answer)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    // An empty body ends here, as does valid JSON whose top level is an array.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw EIdCardError(noSignatureText());
    const QJsonObject object = document.object();
    const std::optional<int> code = resultCode(object.value(QLatin1String("error")));
    if (!code)
        throw EIdCardError(noSignatureText());
    // The code is tested before the signature is looked at, so an answer with error 931 and a
    // filled "sig" still throws the message of 931.
    if (*code != kIdCardSuccess)
        throw EIdCardError(IdCardResultText(*code));
    // A signature that is missing, empty or not a text cannot be passed on.
    const QJsonValue signature = object.value(QLatin1String("sig"));
    if (!signature.isString() || signature.toString().isEmpty())
        throw EIdCardError(noSignatureText());
    return signature.toString();
}

soap::TransportSettings idCardTransportSettings()
{
    soap::TransportSettings settings;
    // The reader is on the user's own machine: no proxy, whatever the environment names.
    settings.proxy.system = soap::SystemProxy{};
    // 64 * 1024 * 1024 is 67,108,864 bytes; the LL suffix makes the product 64-bit, so raising the
    // factor does not overflow int.
    settings.maxResponseBytes = 64LL * 1024 * 1024;
    return settings;
}

// Sends nothing yet. The address stays a text and is parsed into a QUrl at each post.
TIdCardPostRequestManager::TIdCardPostRequestManager(QString aIdCardReaderUrl,
                                                     soap::TransportSettings transport)
    : fIdCardReaderUrl(std::move(aIdCardReaderUrl)), fHTTP(std::move(transport))
{
}

// The request object is a member that is not emptied between calls: "a:1" followed by "b:2" on one
// manager posts both members the second time, and a repeated name replaces its value. The response
// is cleared first, so it is empty when the transport throws.
void TIdCardPostRequestManager::SendRequestAndReceiveResponse(const QString &aRequest, QByteArray &aResponse)
{
    aResponse.clear();
    // Only the first colon separates, so "data:x:y" gives the member "data" with the value "x:y".
    // Without a colon indexOf returns -1 and the object is posted as it stands.
    const qsizetype colon = aRequest.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        fObjJSON.insert(aRequest.left(colon), aRequest.mid(colon + 1));
    // For "data:QUJD" this is {"data":"QUJD"}. It is stored before the post, so lastRequest()
    // shows the body even when the post throws.
    fsJSON = QJsonDocument(fObjJSON).toJson(QJsonDocument::Compact);

    const soap::HttpAnswer answer = fHTTP.postContent(
        QUrl(fIdCardReaderUrl), QByteArrayLiteral("application/json; charset=utf-8"), fsJSON);
    // The service reports card errors with status 400 and the code in the body; the body of
    // any other error status is not read.
    if ((answer.status >= 200 && answer.status < 300) || answer.status == 400)
        aResponse = answer.body;
}

// Address and settings are kept because each signing builds its own manager from copies of them;
// the operation can therefore sign more than once.
TIDCardOperation::TIDCardOperation(QString aIdCardReaderUrl, soap::TransportSettings transport)
    : fIdCardReaderUrl(std::move(aIdCardReaderUrl)), fTransport(std::move(transport))
{
}

// The old signature is cleared before anything can throw, so a caller that catches the exception
// does not find an earlier result in aSignature.
void TIDCardOperation::SignStringIdCard(const QString &aData, QString &aSignature)
{
    aSignature.clear();
    QByteArray response;
    {
        // The inner block ends the manager, with its transport and request body, before the answer
        // is parsed.
        TIdCardPostRequestManager manager(fIdCardReaderUrl, fTransport);
        // The manager splits at the first colon, which is the one in this prefix, so the data goes
        // through whole whatever characters it holds.
        manager.SendRequestAndReceiveResponse(QStringLiteral("data:") + aData, response);
    }
    aSignature = IdCardSignatureFromAnswer(response);
}

// Uses the card reader's standard settings; the other overload takes the caller's own.
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl)
{
    IdCardSignString(aData, aSignature, aIdCardReaderUrl, idCardTransportSettings());
}

// Exceptions from the operation pass through unchanged, and aSignature is then empty.
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl,
                      const soap::TransportSettings &transport)
{
    TIDCardOperation operation(aIdCardReaderUrl, transport);
    operation.SignStringIdCard(aData, aSignature);
}

} // namespace signature
