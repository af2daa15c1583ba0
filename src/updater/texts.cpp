/*
 * Holds the window's and the log's wording as two complete sets, one per language. Each set is
 * filled by its own function, and TextsFor builds both on its first call and afterwards hands out
 * references to them. Callers complete some strings themselves, by appending to them or by
 * replacing %1 and %2, so trailing spaces and placeholders are part of the contract and must agree
 * between the two sets.
 */
#include "texts.h"

namespace updater {

namespace {

// A field left out here would compile and show up as an empty text, so a new member of TTexts
// needs a line in this function and in english().
TTexts russian()
{
    TTexts t;
    t.ExitIdle = QStringLiteral("Выход");
    // The trailing space separates the caption from the module name that follows it.
    t.Caption = QStringLiteral("Обновление ПМ ");
    t.CurVersion = QStringLiteral("Текущая вверсия ПО:");
    t.ActVersion = QStringLiteral("Актуальная версия ПО:");
    t.Update = QStringLiteral("Обновить");
    t.ExitDownloading = QStringLiteral("Прервать");
    // Adjacent literals are joined as they stand, so the space that ends the first piece is needed
    // between the words.
    t.NoWriteAccess =
        QStringLiteral("Извините, у Вас недостаточно прав для установки обновления. Обратитесь к "
                       "системному администратору");
    t.StatusDownloading = QStringLiteral("Идёт получение обновления...");
    t.LogDownloadStarted = QStringLiteral("Начато получение обновления");
    t.StatusAborted = QStringLiteral("Установка обновления прервана...");
    t.LogDownloadCompleted = QStringLiteral("Получение обновления завершено");
    t.LogInstallStarted = QStringLiteral("Начата установка обновления");
    t.StatusInstalling = QStringLiteral("Идёт установка обновления...");
    t.InstallCompleted = QStringLiteral("Установка обновления завершена");
    t.DownloadErrorBox = QStringLiteral("При получении обновления возникла ошибка");
    t.InstallError = QStringLiteral("Ошибка установки обновления");
    t.DownloadErrorLog = QStringLiteral("Ошибка при получении обновления");
    t.InstallErrorBox = QStringLiteral("Обновление не установлено");
    t.Ok = QStringLiteral("ОК");

    // The six reasons below continue this sentence after its colon, which is why they start in
    // lower case. The version texts and NotStarted stand alone and start with a capital.
    t.SignatureRejected = QStringLiteral("Подпись обновления не прошла проверку: ");
    // The file name is spelled out in the text, so it has to be changed together with the name
    // PublisherFileName gives.
    t.NoPublisherCertificate = QStringLiteral("нет сертификата издателя publisher.pem в папке программы");
    t.SignatureMissing = QStringLiteral("файл подписи не получен");
    t.SignatureUnreadable = QStringLiteral("файл подписи не читается");
    t.SignatureNotOneSigner = QStringLiteral("подпись должна иметь ровно одного подписанта");
    t.SignatureMismatch = QStringLiteral("подпись не соответствует файлу обновления");
    t.OtherPublisher = QStringLiteral("обновление подписано не издателем программы");
    t.VersionMissing = QStringLiteral("В установщике не указана версия обновления");
    // The numbers, not the positions, tie the placeholders to their values, so a translation may
    // put %2 before %1.
    t.VersionOlder = QStringLiteral("Версия обновления %1 ниже текущей версии %2");
    t.NotStarted = QStringLiteral("Установщик не запустился: %1");
    return t;
}

// Sets the same fields as russian(), in the same order, which makes the two easy to compare line
// by line.
TTexts english()
{
    TTexts t;
    t.ExitIdle = QStringLiteral("Exit");
    t.Caption = QStringLiteral("Software update ");
    t.CurVersion = QStringLiteral("You current version:");
    t.ActVersion = QStringLiteral("Available version:");
    t.Update = QStringLiteral("Update");
    t.ExitDownloading = QStringLiteral("Abort");
    t.NoWriteAccess = QStringLiteral(
        "You don't have sufficient privileges to install the update. Contact your system administrator");
    t.StatusDownloading = QStringLiteral("Downloading update...");
    t.LogDownloadStarted = QStringLiteral("Downloading update started");
    t.StatusAborted = QStringLiteral("Update installation interrupted...");
    t.LogDownloadCompleted = QStringLiteral("Update download completed");
    t.LogInstallStarted = QStringLiteral("Update installation started");
    t.StatusInstalling = QStringLiteral("Update installation in progress...");
    // Written without dots because the same text goes to the log and the message box; the status
    // line adds its own.
    t.InstallCompleted = QStringLiteral("Update installation completed");
    t.DownloadErrorBox = QStringLiteral("Update downloading error");
    t.InstallError = QStringLiteral("Update installation error");
    t.DownloadErrorLog = QStringLiteral("Downloading update error");
    t.InstallErrorBox = QStringLiteral("Update not installed");
    t.Ok = QStringLiteral("OK");

    t.SignatureRejected = QStringLiteral("The update's signature did not verify: ");
    t.NoPublisherCertificate = QStringLiteral("the publisher certificate publisher.pem is missing from the "
                                              "program's folder");
    t.SignatureMissing = QStringLiteral("the signature file was not received");
    t.SignatureUnreadable = QStringLiteral("the signature file cannot be read");
    t.SignatureNotOneSigner = QStringLiteral("the signature must have exactly one signer");
    t.SignatureMismatch = QStringLiteral("the signature does not match the update file");
    t.OtherPublisher = QStringLiteral("the update is not signed by the program's publisher");
    t.VersionMissing = QStringLiteral("The installer does not state the update's version");
    // With an installer of 1.2 and a running 1.3 this reads "The update's version 1.2 is older
    // than the current version 1.3".
    t.VersionOlder = QStringLiteral("The update's version %1 is older than the current version %2");
    t.NotStarted = QStringLiteral("The installer did not start: %1");
    return t;
}

} // namespace

// The returned reference stays valid until the program's static objects are destroyed, so a window
// can keep it as a member instead of copying the set.
const TTexts &TextsFor(TLanguage language)
{
    // Function-local statics are initialized once, even when threads make the first call together.
    // Both sets are built then, whichever language is asked for.
    static const TTexts ruTexts = russian();
    static const TTexts enTexts = english();
    // Any value other than ru gets the English set, so a further language would need its own
    // branch here.
    return language == ru ? ruTexts : enTexts;
}

} // namespace updater
