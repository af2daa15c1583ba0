/*
 * Turns a failed HTTP exchange into the text to show. A status listed in the tables settles it
 * alone; otherwise the message is matched against known phrases, and one that matches none comes
 * back as it was.
 */
#include "httperrortext.h"

namespace soap {

namespace {

struct CodeText {
    int code;
    const char *text;
};

constexpr CodeText kCodeTexts[] = {
    {400, "Плохой запрос"},
    {401, "Не авторизован"},
    {403, "Запрещено"},
    {404, "Ресурс не найден"},
    {407, "Необходима авторизация прокси"},
    {408, "Время ожидания истекло"},
    {500, "Внутренняя ошибка сервера"},
    {502, "Плохой шлюз"},
    {503, "Сервис недоступен"},
};

// Holds just the codes worded differently for Update; 404, absent here, is then found in
// kCodeTexts.
constexpr CodeText kUpdateCodeTexts[] = {
    {400, "Некорректный запрос"},
    {502, "Некорректный шлюз"},
};

const char *textFor(int code, HTTPErrorVariant variant)
{
    if (variant == HTTPErrorVariant::Update) {
        for (const CodeText &entry : kUpdateCodeTexts) {
            if (entry.code == code)
                return entry.text;
        }
    }
    for (const CodeText &entry : kCodeTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return nullptr;
}

} // namespace

QString HTTPErrorText(int code, const QString &message, HTTPErrorVariant variant)
{
    // For 503 the message is ignored; 0 and 504 are in neither table, so the phrases below decide.
    if (const char *text = textFor(code, variant))
        return QString::fromUtf8(text);
    // The system's English wording and the transport's own Russian one (errors.h).
    const QString lower = message.toLower();
    // Phrases here must be lower case, since they are compared with the lowered copy.
    if (lower.contains(QLatin1String("a connection with the server could not be established")) ||
        lower.startsWith(QStringLiteral("невозможно установить соединение с")))
        return QStringLiteral("Невозможно установить соединение с сервером");
    // Service and Update skip this and return a reset message unchanged.
    if (variant == HTTPErrorVariant::Locator &&
        (lower.contains(QLatin1String("the connection with the server was reset")) ||
         lower.endsWith(QStringLiteral("было сброшено"))))
        return QStringLiteral("Соединение с сервером было сброшено");
    return message;
}

} // namespace soap
