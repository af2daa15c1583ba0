#pragma once

class QLabel;
class QWidget;

namespace workspace {

// The warning pictures of the bid forms, each with its fixed hint; hidden until the form's
// rules show them. Their objectNames are the names below.
enum class WarningIcon {
    ImgCountry,  // a particular country of origin
    ImgStandart, // a particular standard
    ImgSize,     // deviations from the size
    ImgMarka,    // other grades
    ImUslpost,   // the client firm and direction come first
};
QLabel *warningIcon(WarningIcon which, QWidget *parent);

} // namespace workspace
