#pragma once

class QApplication;

namespace workspace {

// The program: the data module, the main window and the session choice, then the message
// loop. Returns the process exit code.
int runProgram(QApplication &app);

// Qt's own texts (buttons of message boxes and dialogs) in Russian.
void installRussianTranslations(QApplication &app);

} // namespace workspace
