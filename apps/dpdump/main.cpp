// dpdump: prints a data packet (binary or XML) as a TAB-separated table.

#include "tradingservice/packetdump.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

const char kHelp[] =
    "Использование: dpdump ФАЙЛ\n"
    "Печатает пакет данных (двоичный или XML, распознаётся по содержимому) таблицей в UTF-8:\n"
    "строка имён полей, затем по строке на запись, значения разделены табуляцией.\n"
    "  NULL             \\N\n"
    "  целые            десятичные\n"
    "  дробные          15 значащих цифр (%.15g)\n"
    "  логические       TRUE / FALSE\n"
    "  даты, время      YYYY-MM-DD, HH:MM:SS, YYYY-MM-DDTHH:MM:SS\n"
    "  тексты и memo    как есть; обратная косая черта, CR, LF и TAB пишутся как \\\\, \\r, \\n, \\t\n"
    "  прочие BLOB      bytes:N (длина в байтах)\n"
    "Код выхода 0; 1 при ошибке (сообщение в stderr).\n";

int fail(const QString &message)
{
    const QByteArray text = "dpdump: " + message.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (args.size() != 1)
        return fail(QStringLiteral("нужен ровно один аргумент — файл пакета (см. --help)."));
    QFile file(args[0]);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("не удалось открыть «%1»: %2").arg(args[0], file.errorString()));
    try {
        const QByteArray out = tradingservice::dumpPacket(tradingservice::readPacket(file.readAll()));
        std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    } catch (const tradingservice::PacketError &e) {
        return fail(e.message());
    }
    return std::fflush(stdout) == 0 ? 0 : fail(QStringLiteral("не удалось записать результат."));
}
