#include "sessionstage.h"

namespace workspace {

std::optional<StageMessage> stageMessage(int stage)
{
    switch (stage) {
    case 1:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку"), false};
    case 2:
    case 6:
    case 9:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку только на покупку"), false};
    case 3:
    case 5:
    case 8:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку только на продажу"), false};
    default:
        break;
    }
    if (stage == 4 || stage == 7 || (stage >= 10 && stage <= 20))
        return StageMessage{
            QStringLiteral(" Вы не можете подавать заявку. Разрешен только просмотр своих заявок "), true};
    return std::nullopt;
}

QString expiredDocumentsMessage()
{
    return QStringLiteral("Вы не можете подавать заявку,  у вас истек срок действия документов");
}

} // namespace workspace
