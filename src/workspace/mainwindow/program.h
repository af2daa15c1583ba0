#pragma once

class QApplication;

namespace workspace {

// The program: the data module, the main window and its start-up chain, the help and
// coke-quality windows, then the message loop. Returns the process exit code.
int runProgram(QApplication &app);

// What the program sets up before its first window: the application's name ("vaskrel") and
// Qt's Russian texts. The program's title is no display name of Qt's, so that every window
// and message box shows exactly its own caption.
void setUpApplication(QApplication &app);

// Qt's own texts (buttons of message boxes and dialogs) in Russian, and the Russian locale
// for numbers and dates. False when Qt's Russian translation is not installed.
bool installRussianTranslations(QApplication &app);

} // namespace workspace
