#include "messageboard.h"

#include "messageboardforms.h"
#include "orvuinfointf.h"

namespace noticeboard {

TMessageBoard::TMessageBoard(QObject *owner) : QObject(owner) {}

bool TMessageBoard::Execute()
{
    FErrorMessage.clear();
    if (FURL.isEmpty()) {
        FErrorMessage = QStringLiteral("Не задан путь подключения");
        return false;
    }
    if (FSoftwareID.isEmpty()) {
        FErrorMessage = QStringLiteral("Не задан идентификатор приложения");
        return false;
    }

    QString response;
    {
        TfmBackground background;
        background.FCaption = FCaption;
        background.FSoftwareID = FSoftwareID;
        background.FURL = FURL;
        background.FProxy = FProxy;
        background.InProcess = false;
        if (background.exec() != QDialog::Accepted) {
            FErrorMessage = background.FErrorText;
            return false;
        }
        response = background.FResponse;
    }

    if (TrimBlanks(response).isEmpty())
        return true;
    TfmMessageBoard board;
    board.setWindowTitle(FCaption);
    board.SetNotices(NoticesText(response));
    board.exec();
    return true;
}

} // namespace noticeboard
