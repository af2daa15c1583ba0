/*
 * Turns a numeric CryptoAPI or smart-card error code into a symbolic name and a description, and
 * throws exceptions that carry both. One constant table, sorted by code, is the source of both
 * strings: CryptErrorName and CryptErrorText look a code up through find, and a code without a row
 * falls back to systemErrorText. CryptCheck is the short way in for callers: a false result
 * becomes an ECryptoError, whose constructor does both lookups at once, so a handler reads
 * finished strings. The table does not change at run time and no other state is shared, so the
 * functions need no order of calls.
 */
#include "cryptoerror.h"

#include <QList>

#include <algorithm>
#include <iterator>
#include <system_error>

// Where the OpenSSL layer's failures land (the code is what the user and support see):
// - a key container file that is missing, unreadable or no PKCS#12 file: NTE_BAD_KEYSET;
// - a PKCS#12 password that does not open the file (its integrity check fails): SCARD_E_INVALID_CHV;
// - a container without a private key: NTE_NO_KEY;
// - a key that does not belong to the certificate: NTE_BAD_PUBLIC_KEY;
// - a container without any certificate to sign with: CRYPT_E_NOT_FOUND;
// - a certificate or a value that cannot be decoded or encoded (DER): CRYPT_E_BAD_ENCODE;
// - a certificate whose signature algorithm names no hash that can sign: CRYPT_E_UNKNOWN_ALGO;
// - any other failure while building the signed message: CRYPT_E_MSG_ERROR.
// On tokens (pkcs11token.cpp, TokenErrorCode for the rest):
// - a wrong PIN: SCARD_W_WRONG_CHV; a locked PIN: SCARD_W_CHV_BLOCKED;
// - a PKCS#11 module that does not load: NTE_PROV_DLL_NOT_FOUND; that does not initialise:
//   NTE_PROVIDER_DLL_FAIL;
// - no token of the container's URI: SCARD_E_NO_SMARTCARD; no such key on it:
//   SCARD_E_NO_KEY_CONTAINER; a container name that is no pkcs11: URI: NTE_BAD_KEYSET.

namespace signature {

namespace {

// One row of kRows. The rows must stay in strictly ascending order of code, because find searches
// by halving and CryptErrorCodes promises that order to its callers. A row in the wrong place may
// not be found and can hide others, and of two rows with the same code find would reach just the
// first. The numbering has gaps: 0x80092014 is followed by 0x80092020, so a new row for 0x80092015
// would belong between these two.
struct Row {
    // Unsigned, so codes with the top bit set compare as large positive numbers; as a signed int
    // 0x80090016 would be -2146893802. The crypterr constants in the header repeat some of these
    // values by hand, so a code changed here has to be changed there too.
    quint32 code;
    // Plain ASCII, which is why CryptErrorName can decode it as Latin-1. Like text, it points to a
    // string literal, so a row owns nothing and its pointers stay valid for the whole run.
    const char *name;
    // CryptErrorText decodes these bytes as UTF-8, so the source has to be saved and compiled in
    // that encoding, or the Cyrillic letters come out wrong.
    const char *text; // UTF-8
};

// clang-format off
const Row kRows[] = {
    {0x80090001, "NTE_BAD_UID", "Неверный идентификатор."},
    {0x80090002, "NTE_BAD_HASH", "Неверное значение хеша."},
    {0x80090003, "NTE_BAD_KEY", "Неверный ключ."},
    {0x80090004, "NTE_BAD_LEN", "Неверная длина."},
    {0x80090005, "NTE_BAD_DATA", "Неверные данные."},
    {0x80090006, "NTE_BAD_SIGNATURE", "Подпись не верна."},
    {0x80090007, "NTE_BAD_VER", "Неверная версия поставщика."},
    {0x80090008, "NTE_BAD_ALGID", "Указан неверный алгоритм."},
    {0x80090009, "NTE_BAD_FLAGS", "Указаны неверные флаги."},
    {0x8009000A, "NTE_BAD_TYPE", "Указан неверный тип."},
    {0x8009000B, "NTE_BAD_KEY_STATE", "Ключ не может быть использован в указанном состоянии."},
    {0x8009000C, "NTE_BAD_HASH_STATE", "Хеш не может быть использован в указанном состоянии."},
    {0x8009000D, "NTE_NO_KEY", "Ключ не существует."},
    {0x8009000E, "NTE_NO_MEMORY", "Недостаточно памяти для выполнения операции."},
    {0x8009000F, "NTE_EXISTS", "Объект уже существует."},
    {0x80090010, "NTE_PERM", "Доступ запрещен."},
    {0x80090011, "NTE_NOT_FOUND", "Объект не найден."},
    {0x80090012, "NTE_DOUBLE_ENCRYPT", "Данные уже зашифрованы."},
    {0x80090013, "NTE_BAD_PROVIDER", "Указан неверный поставщик."},
    {0x80090014, "NTE_BAD_PROV_TYPE", "Указан неверный тип поставщика."},
    {0x80090015, "NTE_BAD_PUBLIC_KEY", "Открытый ключ поставщика недействителен."},
    {0x80090016, "NTE_BAD_KEYSET", "Ключевой набор не существует"},
    {0x80090017, "NTE_PROV_TYPE_NOT_DEF", "Тип поставщика не определен."},
    {0x80090018, "NTE_PROV_TYPE_ENTRY_BAD", "Зарегистрированный тип поставщика неверен."},
    {0x80090019, "NTE_KEYSET_NOT_DEF", "Ключевой набор не определен."},
    {0x8009001A, "NTE_KEYSET_ENTRY_BAD", "Зарегистрированный ключевой набор неверен."},
    {0x8009001B, "NTE_PROV_TYPE_NO_MATCH", "Тип поставщика не соответствует зарегистрированному значению."},
    {0x8009001C, "NTE_SIGNATURE_FILE_BAD", "Файл цифровой подписи поврежден."},
    {0x8009001D, "NTE_PROVIDER_DLL_FAIL", "Ошибка инициализации библиотеки поставщика."},
    {0x8009001E, "NTE_PROV_DLL_NOT_FOUND", "Библиотека поставщика не найдена."},
    {0x8009001F, "NTE_BAD_KEYSET_PARAM", "Неверный параметр ключевого набора."},
    {0x80090020, "NTE_FAIL", "Внутренняя ошибка."},
    {0x80090021, "NTE_SYS_ERR", "Системная ошибка."},

    {0x80091001, "CRYPT_E_MSG_ERROR", "Ошибка при выполнении операции над криптографическим сообщением."},
    {0x80091002, "CRYPT_E_UNKNOWN_ALGO", "Неизвестный криптографический алгоритм."},
    {0x80091003, "CRYPT_E_OID_FORMAT", "Идентификатор объекта имеет неверный формат."},
    {0x80091004, "CRYPT_E_INVALID_MSG_TYPE", "Неверный тип криптографического сообщения."},
    {0x80091005, "CRYPT_E_UNEXPECTED_ENCODING", "Неожиданная кодировка криптографического сообщения."},
    {0x80091006, "CRYPT_E_AUTH_ATTR_MISSING", "Криптографическое сообщение не содержит ожидаемого подписанного атрибута."},
    {0x80091007, "CRYPT_E_HASH_VALUE", "Неверное значение хеша."},
    {0x80091008, "CRYPT_E_INVALID_INDEX", "Неверное значение индекса."},
    {0x80091009, "CRYPT_E_ALREADY_DECRYPTED", "Содержимое криптографического сообщения уже расшифровано."},
    {0x8009100A, "CRYPT_E_NOT_DECRYPTED", "Содержимое криптографического сообщения еще не расшифровано."},
    {0x8009100B, "CRYPT_E_RECIPIENT_NOT_FOUND", "Зашифрованное сообщение не содержит указанного получателя."},
    {0x8009100C, "CRYPT_E_CONTROL_TYPE", "Неверный тип управления."},
    {0x8009100D, "CRYPT_E_ISSUER_SERIALNUMBER", "Неверный издатель и (или) серийный номер."},
    {0x8009100E, "CRYPT_E_SIGNER_NOT_FOUND", "Не удается найти исходного подписавшего."},
    {0x8009100F, "CRYPT_E_ATTRIBUTES_MISSING", "Криптографическое сообщение содержит не все запрошенные атрибуты."},
    {0x80091010, "CRYPT_E_STREAM_MSG_NOT_READY", "Потоковое криптографическое сообщение еще не готово вернуть данные."},
    {0x80091011, "CRYPT_E_STREAM_INSUFFICIENT_DATA", "Для завершения декодирования потокового криптографического сообщения нужны еще данные."},

    {0x80092001, "CRYPT_E_BAD_LEN", "Длина, указанная для выходных данных, недостаточна."},
    {0x80092002, "CRYPT_E_BAD_ENCODE", "Ошибка при кодировании или декодировании."},
    {0x80092003, "CRYPT_E_FILE_ERROR", "Ошибка при чтении или записи файла."},
    {0x80092004, "CRYPT_E_NOT_FOUND", "Объект или свойство не найдено."},
    {0x80092005, "CRYPT_E_EXISTS", "Объект или свойство уже существует."},
    {0x80092006, "CRYPT_E_NO_PROVIDER", "Для хранилища или объекта не указан поставщик."},
    {0x80092007, "CRYPT_E_SELF_SIGNED", "Указанный сертификат является самоподписанным."},
    {0x80092008, "CRYPT_E_DELETED_PREV", "Предыдущий сертификат или список отзыва был удален."},
    {0x80092009, "CRYPT_E_NO_MATCH", "Не удается найти запрошенный объект."},
    {0x8009200A, "CRYPT_E_UNEXPECTED_MSG_TYPE", "Неожиданный тип криптографического сообщения."},
    {0x8009200B, "CRYPT_E_NO_KEY_PROPERTY", "У сертификата нет свойства, ссылающегося на закрытый ключ."},
    {0x8009200C, "CRYPT_E_NO_DECRYPT_CERT", "Не удается найти сертификат и закрытый ключ для расшифровки."},
    {0x8009200D, "CRYPT_E_BAD_MSG", "Это не криптографическое сообщение, или оно имеет неверный формат."},
    {0x8009200E, "CRYPT_E_NO_SIGNER", "В подписанном сообщении нет подписавшего с указанным индексом."},
    {0x8009200F, "CRYPT_E_PENDING_CLOSE", "Окончательное закрытие отложено до освобождения остальных объектов."},
    {0x80092010, "CRYPT_E_REVOKED", "Сертификат или подпись была отозвана"},
    {0x80092011, "CRYPT_E_NO_REVOCATION_DLL", "Не найдена библиотека или функция для проверки отзыва."},
    {0x80092012, "CRYPT_E_NO_REVOCATION_CHECK", "Функция отзыва не смогла проверить отзыв сертификата."},
    {0x80092013, "CRYPT_E_REVOCATION_OFFLINE", "Функция отзыва не смогла проверить отзыв: сервер отзыва недоступен."},
    {0x80092014, "CRYPT_E_NOT_IN_REVOCATION_DATABASE", "Сертификат отсутствует в базе данных сервера отзыва."},

    {0x80092020, "CRYPT_E_INVALID_NUMERIC_STRING", "Строка содержит нецифровой символ."},
    {0x80092021, "CRYPT_E_INVALID_PRINTABLE_STRING", "Строка содержит непечатаемый символ."},
    {0x80092022, "CRYPT_E_INVALID_IA5_STRING", "Строка содержит символ вне 7-битного набора ASCII."},
    {0x80092023, "CRYPT_E_INVALID_X500_STRING", "Строка содержит неверный ключ, идентификатор, значение или разделитель атрибута имени X.500."},
    {0x80092024, "CRYPT_E_NOT_CHAR_STRING", "Тип значения имени не является символьной строкой."},
    {0x80092025, "CRYPT_E_FILERESIZED", "Операция записи не может быть продолжена: нужно изменить размер файла."},
    {0x80092026, "CRYPT_E_SECURITY_SETTINGS", "Криптографическая операция запрещена локальным параметром безопасности."},
    {0x80092027, "CRYPT_E_NO_VERIFY_USAGE_DLL", "Не найдена библиотека или функция для проверки назначения."},
    {0x80092028, "CRYPT_E_NO_VERIFY_USAGE_CHECK", "Функция не смогла проверить назначение объекта."},
    {0x80092029, "CRYPT_E_VERIFY_USAGE_OFFLINE", "Проверка назначения не выполнена: сервер недоступен."},
    {0x8009202A, "CRYPT_E_NOT_IN_CTL", "Объект не найден в списке доверия сертификатов."},
    {0x8009202B, "CRYPT_E_NO_TRUSTED_SIGNER", "Ни один из подписавших сообщение или список доверия не является доверенным."},

    {0x80093000, "CRYPT_E_OSS_ERROR", "OSS Certificate encode/decode error code base. See asn1code.h."},

    {0x80100001, "SCARD_F_INTERNAL_ERROR", "Внутренняя проверка целостности не пройдена."},
    {0x80100002, "SCARD_E_CANCELLED", "Действие отменено запросом отмены."},
    {0x80100003, "SCARD_E_INVALID_HANDLE", "Указан неверный дескриптор."},
    {0x80100004, "SCARD_E_INVALID_PARAMETER", "Один или несколько параметров не удалось правильно интерпретировать."},
    {0x80100005, "SCARD_E_INVALID_TARGET", "Сведения о запуске в реестре отсутствуют или неверны."},
    {0x80100006, "SCARD_E_NO_MEMORY", "Недостаточно памяти для выполнения команды."},
    {0x80100007, "SCARD_F_WAITED_TOO_LONG", "Истекло время внутреннего таймера проверки."},
    {0x80100008, "SCARD_E_INSUFFICIENT_BUFFER", "Буфер для возвращаемых данных слишком мал."},
    {0x80100009, "SCARD_E_UNKNOWN_READER", "Указанное имя считывателя не распознано."},
    {0x8010000A, "SCARD_E_TIMEOUT", "Истекло заданное время ожидания."},
    {0x8010000B, "SCARD_E_SHARING_VIOLATION", "Смарт-карта недоступна из-за других открытых подключений."},
    {0x8010000C, "SCARD_E_NO_SMARTCARD", "Для выполнения операции требуется наличие в считывателе смарт-карты"},
    {0x8010000D, "SCARD_E_UNKNOWN_CARD", "Указанное имя смарт-карты не распознано."},
    {0x8010000E, "SCARD_E_CANT_DISPOSE", "Система не смогла извлечь носитель указанным способом."},
    {0x8010000F, "SCARD_E_PROTO_MISMATCH", "Запрошенные протоколы несовместимы с протоколом смарт-карты."},
    {0x80100010, "SCARD_E_NOT_READY", "Считыватель или смарт-карта не готовы принимать команды."},
    {0x80100011, "SCARD_E_INVALID_VALUE", "Одно или несколько значений параметров не удалось правильно интерпретировать."},
    {0x80100012, "SCARD_E_SYSTEM_CANCELLED", "Действие отменено системой, вероятно из-за выхода из системы или завершения работы."},
    {0x80100013, "SCARD_F_COMM_ERROR", "Обнаружена внутренняя ошибка связи."},
    {0x80100014, "SCARD_F_UNKNOWN_ERROR", "Обнаружена внутренняя ошибка неизвестного происхождения."},
    {0x80100015, "SCARD_E_INVALID_ATR", "Полученная из реестра строка ATR неверна."},
    {0x80100016, "SCARD_E_NOT_TRANSACTED", "Попытка завершить несуществующую транзакцию."},
    {0x80100017, "SCARD_E_READER_UNAVAILABLE", "Указанный считыватель сейчас недоступен."},
    {0x80100018, "SCARD_P_SHUTDOWN", "Операция прервана, чтобы серверное приложение могло завершиться."},
    {0x80100019, "SCARD_E_PCI_TOO_SMALL", "Буфер приема PCI слишком мал."},
    {0x8010001A, "SCARD_E_READER_UNSUPPORTED", "Драйвер считывателя не отвечает минимальным требованиям."},
    {0x8010001B, "SCARD_E_DUPLICATE_READER", "Драйвер считывателя не выдал уникального имени считывателя."},
    {0x8010001C, "SCARD_E_CARD_UNSUPPORTED", "Смарт-карта не отвечает минимальным требованиям."},
    {0x8010001D, "SCARD_E_NO_SERVICE", "Диспетчер ресурсов смарт-карт не запущен."},
    {0x8010001E, "SCARD_E_SERVICE_STOPPED", "Диспетчер ресурсов смарт-карт завершил работу."},
    {0x8010001F, "SCARD_E_UNEXPECTED", "Произошла непредвиденная ошибка смарт-карты."},
    {0x80100020, "SCARD_E_ICC_INSTALLATION", "Не найден основной поставщик для смарт-карты."},
    {0x80100021, "SCARD_E_ICC_CREATEORDER", "Запрошенный порядок создания объектов не поддерживается."},
    {0x80100022, "SCARD_E_UNSUPPORTED_FEATURE", "Смарт-карта не поддерживает запрошенную функцию."},
    {0x80100023, "SCARD_E_DIR_NOT_FOUND", "Указанный каталог на смарт-карте не существует."},
    {0x80100024, "SCARD_E_FILE_NOT_FOUND", "Указанный файл на смарт-карте не существует."},
    {0x80100025, "SCARD_E_NO_DIR", "Указанный путь не является каталогом смарт-карты."},
    {0x80100026, "SCARD_E_NO_FILE", "Указанный путь не является файлом смарт-карты."},
    {0x80100027, "SCARD_E_NO_ACCESS", "Доступ к файлу запрещен."},
    {0x80100028, "SCARD_E_WRITE_TOO_MANY", "На смарт-карте недостаточно памяти для записи данных."},
    {0x80100029, "SCARD_E_BAD_SEEK", "Ошибка при установке указателя файла смарт-карты."},
    {0x8010002A, "SCARD_E_INVALID_CHV", "Неверный PIN-код."},
    {0x8010002B, "SCARD_E_UNKNOWN_RES_MNG", "Компонент вернул нераспознанный код ошибки."},
    {0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE", "Запрошенный сертификат не существует."},
    {0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE", "Не удалось получить запрошенный сертификат."},
    {0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", "Не найден считыватель смарт-карт."},
    {0x8010002F, "SCARD_E_COMM_DATA_LOST", "Обнаружена ошибка связи со смарт-картой. Повторите операцию."},
    {0x80100030, "SCARD_E_NO_KEY_CONTAINER", "Запрошенный контейнер ключа на смарт-карте не существует."},
    {0x80100031, "SCARD_E_SERVER_TOO_BUSY", "Диспетчер ресурсов смарт-карт слишком занят для выполнения операции."},

    {0x80100065, "SCARD_W_UNSUPPORTED_CARD", "Считыватель не может связаться со смарт-картой из-за конфликта настроек ATR."},
    {0x80100066, "SCARD_W_UNRESPONSIVE_CARD", "Смарт-карта не отвечает на сброс."},
    {0x80100067, "SCARD_W_UNPOWERED_CARD", "Питание смарт-карты отключено, дальнейшая связь невозможна."},
    {0x80100068, "SCARD_W_RESET_CARD", "Смарт-карта была сброшена, общие сведения о состоянии недействительны."},
    {0x80100069, "SCARD_W_REMOVED_CARD", "Смарт-карта извлечена, дальнейшая связь невозможна."},
    {0x8010006A, "SCARD_W_SECURITY_VIOLATION", "Доступ запрещен из-за нарушения безопасности."},
    {0x8010006B, "SCARD_W_WRONG_CHV", "Смарт-карта недоступна - указан неверный PIN-код."},
    {0x8010006C, "SCARD_W_CHV_BLOCKED", "Смарт-карта недоступна - использованы все попытки ввода PIN-кода."},
    {0x8010006D, "SCARD_W_EOF", "Достигнут конец файла смарт-карты."},
    {0x8010006E, "SCARD_W_CANCELLED_BY_USER", "Операция отменена пользователем."},
    {0x8010006F, "SCARD_W_CARD_NOT_AUTHENTICATED", "PIN-код не был предъявлен смарт-карте."},
};
// clang-format on

const Row *find(quint32 code)
{
    // Binary search for the first row whose code is not below the wanted one. The lambda takes a
    // Row on the left and a bare code on the right, the argument order lower_bound uses, so no
    // dummy Row has to be built for the search. About eight comparisons are enough for a table of
    // this size.
    const auto it = std::lower_bound(std::begin(kRows), std::end(kRows), code,
                                     [](const Row &r, quint32 c) { return r.code < c; });
    // lower_bound gives a position, not a match, so both tests are needed. For 0x80090016 it stops
    // at NTE_BAD_KEYSET and the codes agree. For 0x80092015 it stops at 0x80092020, which differs,
    // so the result is null. For 0x80100070 it returns the end, which must not be dereferenced, so
    // the end test has to come first. The iterator of a plain array is a pointer into it, so it
    // can be returned as it is.
    return it != std::end(kRows) && it->code == code ? it : nullptr;
}

// The fallback for a code without a row, used for the name as well as the description, so such a
// code gives the same string for both. The result is not empty even when the system has no message
// of its own, because the number is part of the text.
QString systemErrorText(quint32 code)
{
    // The system category takes an int, so a code with the top bit set arrives as a negative
    // number: 2148081685 (0x80092015) becomes -2146885611. The message comes back in the encoding
    // of the current locale, not necessarily in UTF-8, hence fromLocal8Bit.
    const QString message = QString::fromLocal8Bit(std::system_category().message(int(code)));
    // The code is written as an unsigned decimal, not in hex: 0x80092015 reads "Code: 2148081685."
    // and 5 reads "Code: 5.". The number is filled in before the message is appended, so a percent
    // sign in the system's message is not taken for a placeholder.
    return QStringLiteral("System Error.  Code: %1.\r\n").arg(code) + message;
}

} // namespace

// The base class is built before the members, so both lookups use the parameter and not m_code.
// toStdString gives UTF-8, which is what Message() expects when it decodes what(). With
// 0x80090016, ErrorMessage() is "NTE_BAD_KEYSET" and what() is "Ключевой набор не существует". Any
// code is accepted, also one outside the table; the strings then come from systemErrorText, and
// ErrorCode() still returns the number unchanged.
ECryptoError::ECryptoError(quint32 code)
    : std::runtime_error(CryptErrorText(code).toStdString()), m_code(code), m_name(CryptErrorName(code))
{
}

// Gives the symbolic name for a code, such as "NTE_NO_KEY" for 0x8009000D. Callers that must tell
// known codes from unknown ones cannot do it by an empty result, since the fallback text is
// returned instead.
QString CryptErrorName(quint32 code)
{
    // A null row is the normal answer for an unknown code, not a failure, so it has to be tested
    // before use.
    const Row *row = find(code);
    return row ? QString::fromLatin1(row->name) : systemErrorText(code);
}

// Same lookup as CryptErrorName, but for the text meant for people: 0x8009000D gives "Ключ не
// существует.". ECryptoError stores this string as what(), so a changed row text also changes what
// its handlers show.
QString CryptErrorText(quint32 code)
{
    const Row *row = find(code);
    // UTF-8 is needed here, unlike for the names: read as Latin-1, each Cyrillic letter would turn
    // into two wrong characters.
    return row ? QString::fromUtf8(row->text) : systemErrorText(code);
}

// Copies the codes out of the table into a new list at each call, so the caller may change the
// list without touching the table.
QList<quint32> CryptErrorCodes()
{
    QList<quint32> codes;
    // The ascending order is that of the rows; nothing is sorted here. The list therefore begins
    // with 0x80090001 and ends with 0x8010006F, and a row put in the wrong place would break the
    // promised order.
    for (const Row &row : kRows)
        codes << row.code;
    return codes;
}

// Lets a caller write a check and its error code in one line. For example, CryptCheck(false,
// crypterr::NTE_NO_KEY) throws an exception with the text "Ключ не существует.", while a true
// result returns without looking at the code. Both arguments are worked out before the call, so an
// expression passed as lastError runs on success too.
void CryptCheck(bool result, quint32 lastError)
{
    // The result alone decides. A false result with a code of 0 throws as well; 0 has no row, so
    // the exception then carries the system's text for it.
    if (!result)
        throw ECryptoError(lastError);
}

} // namespace signature
