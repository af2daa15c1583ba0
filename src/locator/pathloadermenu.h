#pragma once

#include <QDialog>
#include <QStringList>

class QGroupBox;
class QPushButton;

namespace locator {

// The choice among the connections that the locator service offers: one button a line.
class TfmPathLoaderMenu : public QDialog {
    Q_OBJECT
public:
    explicit TfmPathLoaderMenu(QWidget *parent = nullptr);

    // One button a line inside gbChoice, placed and sized after the two placeholders; the
    // window grows 40 pixels a line beyond two and is centred on the desktop's work area.
    void SetLines(const QStringList &lines);
    int FChoice = 0;

    QGroupBox *gbChoice;
    QPushButton *btnDummy1;
    QPushButton *btnDummy2;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ChoiceClick(int tag);
};

// Shows TfmPathLoaderMenu modally: the chosen line's index, or −1 when the window is closed
// without a choice.
int ShowPathLoaderMenu(const QString &caption, const QStringList &lines);

} // namespace locator
