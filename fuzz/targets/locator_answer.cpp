// The locator's answer: the menu and paths texts the locator service sends, as TPathLoader
// turns them into the connection's caption and service paths. The input is either the SOAP
// answer of GetDllPathAndMenu (when it starts with '<') or the two texts themselves (menu, a NUL,
// paths); its first byte chooses what the menu window answers, in range or not.

#include "fuzzcheck.h"

#include "locator/pathloader.h"
#include "soap/envelope.h"
#include "soap/errors.h"

using namespace locator;

namespace {

// Turns the input into a menu text and a paths text, splits both with the locator's own functions
// and then runs a whole TPathLoader::Execute on them. Lambdas stand in for the loader's windows:
// one hands over the two texts, one answers the menu with an index chosen by the first byte, one
// records the error text. They share offered, shownError and menuLines with the checks, so they
// have to be set before Execute is called.
struct Answer {
    QString menu;
    QString paths;
};

// The parts as IPathLoaderSrv::GetDllPathAndMenu takes them from the answer.
std::optional<Answer> fromEnvelope(const QByteArray &bytes)
{
    soap::Message m;
    try {
        m = soap::readResponse(bytes);
    } catch (const soap::Fault &) {
        return std::nullopt;
    } catch (const soap::DecodeError &) {
        return std::nullopt;
    }
    // A "return" that is absent or false means there are no texts to load, and the input ends
    // there; has is asked first so that part is called only for a name that is present.
    if (!m.has(QStringLiteral("return")) || !m.part(QStringLiteral("return")).toBool())
        return std::nullopt;
    return Answer{m.part(QStringLiteral("Menu")).toString(), m.part(QStringLiteral("Paths")).toString()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The choice byte is cut off before the rest is looked at, so changing it alone tries the same
    // answer with another menu choice.
    const int choiceByte = data[0];
    const QByteArray bytes = fuzz::bytesOf(data + 1, size - 1);
    try {
        std::optional<Answer> answer;
        if (bytes.trimmed().startsWith('<')) {
            answer = fromEnvelope(bytes);
        } else {
            // Only the first NUL divides: "A", NUL, "B" gives the menu "A" and the paths "B".
            // Without a NUL the whole input is the menu and the paths are empty.
            const qsizetype nul = bytes.indexOf('\0');
            answer = Answer{QString::fromUtf8(bytes.left(nul < 0 ? bytes.size() : nul)),
                            nul < 0 ? QString() : QString::fromUtf8(bytes.mid(nul + 1))};
        }
        if (!answer)
            return 0;

        const QStringList menuLines = SplitLines(answer->menu);
        for (const QString &line : menuLines)
            fuzz::check(!line.contains(u'\r') && !line.contains(u'\n'),
                        QStringLiteral("a line with a line break"));
        for (const QString &line : SplitLines(answer->paths))
            for (const QString &field : SplitPathFields(line))
                fuzz::check(!field.contains(u'\t'), QStringLiteral("a path field with a TAB"));

        TPathLoader loader;
        // Stays -1 until the menu window is called, as a call stores a line count, which is 0 or
        // more.
        int offered = -1;
        loader.setShowConnection([&](PathLoaderConnection &connection) {
            connection.menu = answer->menu;
            connection.paths = answer->paths;
            return true;
        });
        loader.setShowMenu([&](const QString &, const QStringList &lines) {
            offered = int(lines.size());
            fuzz::check(lines == menuLines,
                        QStringLiteral("the menu window shows other lines than the menu's"));
            // With three lines, the bytes 0 to 3 answer -1, 3, 2 and 2^30. Remainders 4 and 5 go
            // to the default, which stays in range: byte 10 gives 10 % 3 = 1. The max there avoids
            // a division by zero for an empty list.
            switch (choiceByte % 6) {
            case 0:
                return -1;
            case 1:
                return int(lines.size());
            case 2:
                return int(lines.size()) - 1;
            case 3:
                return 1 << 30;
            default:
                return choiceByte % std::max<int>(1, int(lines.size()));
            }
        });
        QString shownError;
        loader.setShowError([&](const QString &, const QString &text) { shownError = text; });
        const bool ok = loader.Execute();
        if (ok) {
            fuzz::check(loader.Paths().size() >= 4,
                        QStringLiteral("a connection with fewer than four paths"));
            fuzz::check(loader.BasePath() == loader.Paths().first(),
                        QStringLiteral("the base path is not the first"));
            // The caption is looked up in the lines split above, so the loader has to split the
            // menu in the same way.
            fuzz::check(menuLines.contains(loader.MenuCaption()),
                        QStringLiteral("a caption that is no menu line"));
            fuzz::check(shownError.isEmpty(), QStringLiteral("an error shown for a success"));
        } else {
            fuzz::check(loader.Paths().isEmpty() && loader.BasePath().isEmpty(),
                        QStringLiteral("paths kept from a failed connection"));
        }
        // With fewer than two lines there is nothing to choose, so the window must not have been
        // called, whether Execute succeeded or not.
        if (menuLines.size() < 2)
            fuzz::check(offered < 0, QStringLiteral("a menu of one line offered"));
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
