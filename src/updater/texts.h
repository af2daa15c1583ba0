#pragma once

// Every text Zentrup shows or logs, in Russian and in English.

#include "commandline.h"

#include <QString>

namespace updater {

struct TTexts {
    QString ExitIdle;        // btExit when idle
    QString Caption;         // the window's caption, followed by the module name
    QString CurVersion;      // lblCurVersion
    QString ActVersion;      // lblActVersion
    QString Update;          // btUpdate
    QString ExitDownloading; // btExit while downloading
    QString NoWriteAccess;   // message box and log
    QString StatusDownloading;
    QString LogDownloadStarted;
    QString StatusAborted;
    QString LogDownloadCompleted;
    QString LogInstallStarted;
    QString StatusInstalling;
    QString InstallCompleted; // log; status with "..." added; message box
    QString DownloadErrorBox; // message box
    QString InstallError;     // log; status with "..." added
    QString DownloadErrorLog; // log
    QString InstallErrorBox;  // message box
    QString Ok;               // the message boxes' button

    // Why a downloaded installer is not run (the second line of the installation error).
    QString SignatureRejected; // followed by one of the five below
    QString NoPublisherCertificate;
    QString SignatureMissing;
    QString SignatureUnreadable;
    QString SignatureNotOneSigner;
    QString SignatureMismatch;
    QString OtherPublisher;
    QString VersionMissing;
    QString VersionOlder; // %1 the installer's version, %2 the running one
    QString NotStarted;   // the installer could not be started; %1 the reason
};

const TTexts &TextsFor(TLanguage language);

} // namespace updater
