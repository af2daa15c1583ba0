/*
 * Shows the sign-in dialog and drives its three ways: certificate, ID card and password. The first
 * show queues FormActivate, which picks the certificate way and fills the list; SelectMode then
 * switches ways, CorrectInterface resets the fields and CheckIsEnoughDataToLogin decides whether
 * Login is enabled. ButtonLoginClick starts one worker, which takes its inputs through a callback
 * and ends in LoginSucceeded or LoginFailed. FIsInEditMode silences the check while code changes
 * the fields, and FIsLoginInProcess keeps a second worker from starting. FCertificatesList and the
 * rows of the combo box share one index, so their order must stay the same.
 */
#include "fmclientlogin.h"

#include "signerforms.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>

#include <utility>

namespace signin {

namespace {

// Used for what belongs to a way not chosen: the background of its edits and list, and the text of
// the ID-card labels.
const QColor kSilver(192, 192, 192);
const QColor kMaroon(128, 0, 0);
const QColor kPasswordPanelColor(248, 236, 215);
const QColor kSignaturePanelColor(192, 220, 192);

// These messages are put into the combo box as ordinary rows. They stand for no container, so row
// 0 must not be taken for a certificate; IsCertificateChosen sees to that by looking at
// FCertificatesList too.
const QString kWaitingForCertificates = QStringLiteral("Подождите, мы выбираем подходящие сертификаты...");
const QString kNoCertificates =
    QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить ");
const QString kCertificateListFailed = QStringLiteral("При поиске сертификатов возникла ошибка :(");

// Measuring and painting must use the same flags, otherwise a name could wrap into more lines than
// its row was made for.
constexpr int kWrapFlags = Qt::AlignCenter | Qt::TextWordWrap;

// The certificate names are long: each item is wrapped and centred, as high as its text.
class CertificateItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The rectangle may have no width yet when the view asks for a size, so the width of the
        // view itself counts as well.
        const int width = std::max(option.rect.width(), option.widget ? option.widget->width() : 0);
        // The height of 100000 leaves the wrapped text practically unlimited room, and the width
        // of at least 1 keeps the rectangle from being empty. Three lines of 13 pixels measure 39,
        // which gives a row 44 high.
        const QRect text = option.fontMetrics.boundingRect(
            QRect(0, 0, std::max(width, 1), 100000), kWrapFlags, index.data(Qt::DisplayRole).toString());
        return {width, text.height() + 5};
    }

    // Paints the whole item without the base class, so an icon or a focus frame would not appear.
    // The background has to be filled first, as the text is drawn over it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(option.rect, kWrapFlags, index.data(Qt::DisplayRole).toString());
    }
};

// A drop-down list that shows its chosen item wrapped and centred too.
class CertificateComboBox : public QComboBox {
public:
    explicit CertificateComboBox(QWidget *parent) : QComboBox(parent)
    {
        // The delegate is a child of the combo box and is deleted with it.
        setItemDelegate(new CertificateItemDelegate(this));
        setMaxVisibleItems(20);
        // Keeps the size hint from following the longest certificate name.
        setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QString text = option.currentText;
        // The text is taken out of the option before the style draws the control, so that it
        // cannot appear a second time, on one line, beneath the wrapped one.
        option.currentText.clear();
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect area =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // The colour group is picked by hand because the text is drawn directly and not by the
        // style, which would grey it for a disabled list.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(area.adjusted(2, 0, -2, 0), kWrapFlags, text);
    }
};

// A card reader with a card in it, coloured or greyed.
QPixmap cardReaderPicture(bool coloured)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = coloured ? QColor(40, 70, 120) : QColor(128, 128, 128);
    const QColor card = coloured ? QColor(230, 190, 60) : QColor(200, 200, 200);
    const QColor chip = coloured ? QColor(180, 140, 30) : QColor(160, 160, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(card);
    p.drawRoundedRect(QRectF(14, 4, 36, 30), 3, 3);
    p.setBrush(chip);
    p.drawRoundedRect(QRectF(20, 10, 10, 8), 1.5, 1.5);
    // The body is drawn after the card on purpose: the card reaches from y 4 to 34 and the body
    // starts at 26, so the lowest 8 pixels of the card are covered and it looks inserted.
    p.setBrush(body);
    p.drawRoundedRect(QRectF(4, 26, 56, 32), 6, 6);
    p.setBrush(coloured ? QColor(90, 200, 90) : QColor(170, 170, 170));
    p.drawEllipse(QPointF(50, 48), 3, 3);
    return pixmap;
}

// The parent owns the label, and the geometry is relative to that parent, not to the dialog.
QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    return l;
}

QLabel *boldLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    QLabel *l = label(parent, name, text, geometry);
    QFont font = l->font();
    font.setBold(true);
    l->setFont(font);
    return l;
}

QFrame *panel(QWidget *parent, const char *name, const QRect &geometry, const QColor &color)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setGeometry(geometry);
    frame->setFrameStyle(QFrame::NoFrame);
    // An invalid colour, such as the {} given for PanelDecision, leaves the panel with the
    // inherited background.
    if (color.isValid()) {
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, color);
        frame->setPalette(palette);
        // Without this a child widget does not paint its Window colour, and the panel would look
        // like the dialog behind it.
        frame->setAutoFillBackground(true);
    }
    return frame;
}

QRadioButton *radio(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QRadioButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // One position serves all three, since it is measured from the corner of each button's own
    // panel.
    button->setGeometry(8, 6, 392, 19);
    // Qt refuses to uncheck the checked button of an auto-exclusive group. Alone on its panel each
    // button would form such a group, and SelectMode could not clear it.
    button->setAutoExclusive(false); // each sits on its own panel; the dialog keeps one checked
    QPalette palette = button->palette();
    palette.setColor(QPalette::WindowText, kMaroon);
    button->setPalette(palette);
    return button;
}

// Without a colour group the colour is set for the active, inactive and disabled states alike, so
// it also holds for the widgets that CorrectInterface disables.
void setColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

} // namespace

// A null engine is replaced by NoSignatureEngine(), so the other methods use FEngine without a
// check. The constructor only builds and connects the widgets; the first way is chosen after the
// dialog is shown.
TfmClientLogin::TfmClientLogin(QWidget *parent, std::shared_ptr<LoginSignatureEngine> engine)
    : QDialog(parent), FEngine(engine ? std::move(engine) : NoSignatureEngine())
{
    setObjectName(QStringLiteral("fmClientLogin"));
    setWindowTitle(QStringLiteral("AppName vX.XX"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(408, 384);

    // Panels stacked from the top, the decision panel at the bottom.
    PanelLoginByEDS = panel(this, "PanelLoginByEDS", {0, 0, 408, 139}, kSignaturePanelColor);
    // Each top is the sum of the heights above it: 139 here, 139 + 126 = 265 for the next one. A
    // changed height means moving the panels below it.
    PanelLoginByIDCard = panel(this, "PanelLoginByIDCard", {0, 139, 408, 126}, kSignaturePanelColor);
    PanelLoginByPassword = panel(this, "PanelLoginByPassword", {0, 265, 408, 67}, kPasswordPanelColor);
    PanelDecision = panel(this, "PanelDecision", {0, 384 - 54, 408, 54}, {});
    PanelDecision->setFrameStyle(QFrame::Box | QFrame::Sunken);

    RadioButtonLoginByEDS = radio(PanelLoginByEDS, "RadioButtonLoginByEDS",
                                  QStringLiteral("Вход с использованием средств ЭЦП (рекомендовано)"));
    // Matches the way FormActivate chooses. Setting it in code does not emit clicked, and the
    // connections are made further down anyway.
    RadioButtonLoginByEDS->setChecked(true);
    LabelLoginByEDSCertificateID =
        boldLabel(PanelLoginByEDS, "LabelLoginByEDSCertificateID",
                  QStringLiteral("Выберите сертификат из списка:"), {24, 28, 352, 14});
    ComboBoxLoginByEDSCertificateID = new CertificateComboBox(PanelLoginByEDS);
    ComboBoxLoginByEDSCertificateID->setObjectName(QStringLiteral("ComboBoxLoginByEDSCertificateID"));
    ComboBoxLoginByEDSCertificateID->setGeometry(24, 44, 352, 46);
    ButtonRefreshCertificateList = new QPushButton(PanelLoginByEDS);
    ButtonRefreshCertificateList->setObjectName(QStringLiteral("ButtonRefreshCertificateList"));
    ButtonRefreshCertificateList->setGeometry(378, 44, 24, 46);
    ButtonRefreshCertificateList->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ButtonRefreshCertificateList->setToolTip(QStringLiteral("Обновить список сертификатов"));
    LabelLoginByEDSCertificatePassword =
        boldLabel(PanelLoginByEDS, "LabelLoginByEDSCertificatePassword",
                  QStringLiteral("Пароль доступа к личному ключу:"), {24, 94, 352, 14});
    LabelLoginByEDSCertificatePassword->hide();
    EditLoginByEDSCertificatePassword = new QLineEdit(PanelLoginByEDS);
    EditLoginByEDSCertificatePassword->setObjectName(QStringLiteral("EditLoginByEDSCertificatePassword"));
    EditLoginByEDSCertificatePassword->setGeometry(24, 110, 352, 21);
    EditLoginByEDSCertificatePassword->setEchoMode(QLineEdit::Password);
    // Hidden is more than looks here: IsKeyPasswordAsked reads this flag to tell whether the
    // chosen certificate needs the password typed in the dialog.
    EditLoginByEDSCertificatePassword->hide();
    EditLoginByEDSCertificatePassword->setEnabled(false);

    RadioButtonLoginByIDCard = radio(PanelLoginByIDCard, "RadioButtonLoginByIDCard",
                                     QStringLiteral("Вход по ЭЦП ID-карты (рекомендовано)"));
    ImageCardReader = label(PanelLoginByIDCard, "ImageCardReader", {}, {24, 30, 64, 64});
    ImageCardReader->setPixmap(cardReaderPicture(true));
    // Lies exactly over the coloured picture; CorrectInterface shows one of the two and hides the
    // other.
    ImageCardReaderDisabled = label(PanelLoginByIDCard, "ImageCardReaderDisabled", {}, {24, 30, 64, 64});
    ImageCardReaderDisabled->setPixmap(cardReaderPicture(false));
    LabelLoginByIDCardHeader = boldLabel(PanelLoginByIDCard, "LabelLoginByIDCardHeader",
                                         QStringLiteral("Убедитесь, что:"), {104, 30, 290, 14});
    LabelLoginByIDCardUL1 = label(PanelLoginByIDCard, "LabelLoginByIDCardUL1",
                                  QStringLiteral("- считывающее устройство подключено;"), {104, 46, 290, 14});
    LabelLoginByIDCardUL2 =
        label(PanelLoginByIDCard, "LabelLoginByIDCardUL2",
              QStringLiteral("- ID-карта вставлена или находится рядом со считывателем"), {104, 62, 290, 28});
    LabelLoginByIDCardUL2->setWordWrap(true);
    LabelLoginByIDCardUL2Desc =
        label(PanelLoginByIDCard, "LabelLoginByIDCardUL2Desc",
              QString(25, u' ') + QStringLiteral("(при поддержке бесконтактного способа обмена информацией)"),
              {24, 94, 376, 28});
    LabelLoginByIDCardUL2Desc->setWordWrap(true);
    QFont italic = LabelLoginByIDCardUL2Desc->font();
    italic.setItalic(true);
    LabelLoginByIDCardUL2Desc->setFont(italic);

    RadioButtonLoginByPassword = radio(PanelLoginByPassword, "RadioButtonLoginByPassword",
                                       QStringLiteral("Вход по логину и паролю (устаревший метод)"));
    LabelLoginByPasswordUserName = boldLabel(PanelLoginByPassword, "LabelLoginByPasswordUserName",
                                             QStringLiteral("Имя пользователя:"), {24, 28, 170, 14});
    EditLoginByPasswordUserName = new QLineEdit(PanelLoginByPassword);
    EditLoginByPasswordUserName->setObjectName(QStringLiteral("EditLoginByPasswordUserName"));
    EditLoginByPasswordUserName->setGeometry(24, 42, 170, 21);
    LabelLoginByPasswordUserPassword = boldLabel(PanelLoginByPassword, "LabelLoginByPasswordUserPassword",
                                                 QStringLiteral("Пароль:"), {208, 28, 176, 14});
    EditLoginByPasswordUserPassword = new QLineEdit(PanelLoginByPassword);
    EditLoginByPasswordUserPassword->setObjectName(QStringLiteral("EditLoginByPasswordUserPassword"));
    EditLoginByPasswordUserPassword->setGeometry(208, 42, 176, 21);
    EditLoginByPasswordUserPassword->setEchoMode(QLineEdit::Password);

    ButtonLogin = new QPushButton(QStringLiteral("Войти в торговую систему"), PanelDecision);
    ButtonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    ButtonLogin->setGeometry(56, 12, 200, 30);
    ButtonLogin->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    ButtonLogin->setLayoutDirection(Qt::RightToLeft); // the icon after the text
    ButtonLogin->setDefault(true);
    // Stays off until CheckIsEnoughDataToLogin finds the inputs of the chosen way complete.
    ButtonLogin->setEnabled(false);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelDecision);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(268, 12, 96, 30);
    ButtonCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // The EDS panel, the password panel, the decision panel, the ID-card panel.
    const QList<QWidget *> tabOrder{RadioButtonLoginByEDS,
                                    ComboBoxLoginByEDSCertificateID,
                                    ButtonRefreshCertificateList,
                                    EditLoginByEDSCertificatePassword,
                                    RadioButtonLoginByPassword,
                                    EditLoginByPasswordUserName,
                                    EditLoginByPasswordUserPassword,
                                    ButtonLogin,
                                    ButtonCancel,
                                    RadioButtonLoginByIDCard};
    // Each call links one pair, so the chain holds only if the pairs are set from first to last.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // clicked comes from the user and not from setChecked, so SelectMode can set the three buttons
    // without calling itself again.
    connect(RadioButtonLoginByEDS, &QRadioButton::clicked, this, [this] { SelectMode(lmEDS); });
    connect(RadioButtonLoginByIDCard, &QRadioButton::clicked, this, [this] { SelectMode(lmIDCard); });
    connect(RadioButtonLoginByPassword, &QRadioButton::clicked, this, [this] { SelectMode(lmPassword); });
    // activated is emitted for a choice of the user but not for setCurrentIndex. Code that moves
    // the index therefore has to call ComboBoxLoginByEDSCertificateIDChange itself.
    connect(ComboBoxLoginByEDSCertificateID, &QComboBox::activated, this,
            [this] { ComboBoxLoginByEDSCertificateIDChange(); });
    connect(ButtonRefreshCertificateList, &QPushButton::clicked, this, [this] { RefreshCertificatesList(); });
    // textChanged also fires when code clears an edit, which is why longer changes raise
    // FIsInEditMode first.
    for (QLineEdit *edit :
         {EditLoginByPasswordUserName, EditLoginByPasswordUserPassword, EditLoginByEDSCertificatePassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
    connect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &TfmClientLogin::reject);

    // Centres the dialog in the area left free by task bars. With 1920 x 1040 available, the
    // corner lands at (1920 - 408) / 2 = 756 and (1040 - 384) / 2 = 328. Without a screen the
    // position is left to the system.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

TfmClientLogin::~TfmClientLogin()
{
    // Must happen in the destructor's body: the panels that SetLoginInProcess touches still exist
    // here and are deleted later by the base class.
    StopLoginWorkers();
}

// Once a way has been set, showing the dialog again queues nothing, so the way and the list stay
// as they were.
void TfmClientLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Queued, so that the dialog is drawn before the certificates are looked for.
    if (FLoginMode == lmUndefined)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TfmClientLogin::FormActivate()
{
    // Checked again because the call was queued: a second show, or a chosen way, may have come in
    // between.
    if (FLoginMode != lmUndefined)
        return;
    FLoginMode = lmEDS;
    CorrectInterface();
    // Comes after CorrectInterface, which resets the index to -1 and would undo the automatic
    // choice of a single certificate.
    RefreshCertificatesList();
}

// The buttons are set before the early return because a click on the button already chosen
// unchecks it; this checks it again.
void TfmClientLogin::SelectMode(TLoginMode mode)
{
    RadioButtonLoginByEDS->setChecked(mode == lmEDS);
    RadioButtonLoginByIDCard->setChecked(mode == lmIDCard);
    RadioButtonLoginByPassword->setChecked(mode == lmPassword);
    // Choosing the same way again must not reach CorrectInterface, which would clear the text
    // already typed.
    if (FLoginMode == mode)
        return;
    FLoginMode = mode;
    CorrectInterface();
}

// Brings the widgets in line with FLoginMode. It also empties the user name and password and drops
// the chosen certificate, so nothing entered there is carried over to another way.
void TfmClientLogin::CorrectInterface()
{
    const bool password = FLoginMode == lmPassword;
    const bool eds = FLoginMode == lmEDS;
    const bool idCard = FLoginMode == lmIDCard;

    EditLoginByPasswordUserName->setEnabled(password);
    EditLoginByPasswordUserPassword->setEnabled(password);
    EditLoginByEDSCertificatePassword->setEnabled(eds);
    ButtonRefreshCertificateList->setEnabled(eds);
    ComboBoxLoginByEDSCertificateID->setEnabled(eds);

    {
        // Keeps the signals of the clearing from running the check on half-reset fields. The guard
        // lowers the flag even if something in the block throws.
        FIsInEditMode = true;
        const auto lower = qScopeGuard([this] { FIsInEditMode = false; });
        EditLoginByPasswordUserName->clear();
        EditLoginByPasswordUserPassword->clear();
        ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
        // With index -1 this hides and disables the key password. Its own check returns at once
        // because the flag is still up, hence the call after the block.
        ComboBoxLoginByEDSCertificateIDChange();
    }
    CheckIsEnoughDataToLogin();

    // Read from the application's palette, since the widgets' own palettes may already hold the
    // grey of an earlier call.
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    setColor(EditLoginByPasswordUserName, QPalette::Base, password ? window : kSilver);
    setColor(EditLoginByPasswordUserPassword, QPalette::Base, password ? window : kSilver);
    setColor(EditLoginByEDSCertificatePassword, QPalette::Base, eds ? window : kSilver);
    setColor(ComboBoxLoginByEDSCertificateID, QPalette::Base, eds ? window : kSilver);
    setColor(ComboBoxLoginByEDSCertificateID, QPalette::Button, eds ? window : kSilver);
    for (QLabel *l :
         {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2, LabelLoginByIDCardUL2Desc})
        setColor(l, QPalette::WindowText, idCard ? windowText : kSilver);
    ImageCardReader->setVisible(idCard);
    ImageCardReaderDisabled->setVisible(!idCard);
    // The frames are reset first, so that the panel of the former way loses its bevel before the
    // chosen one gets it.
    for (QFrame *p : {PanelLoginByPassword, PanelLoginByEDS, PanelLoginByIDCard})
        p->setFrameStyle(QFrame::NoFrame);
    QFrame *bevelled = password ? PanelLoginByPassword
                       : eds    ? PanelLoginByEDS
                       : idCard ? PanelLoginByIDCard
                                : nullptr;
    if (bevelled)
        bevelled->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    if (password)
        EditLoginByPasswordUserName->setFocus();
}

// Both bounds matter. With a message row shown and no certificates the index is 0 and the size 0,
// so 0 < 0 fails and nothing counts as chosen.
bool TfmClientLogin::IsCertificateChosen() const
{
    const int index = ComboBoxLoginByEDSCertificateID->currentIndex();
    return index >= 0 && index < FCertificatesList.size();
}

bool TfmClientLogin::IsKeyPasswordAsked() const
{
    // isHidden tells whether the edit itself was hidden. isVisible would also be false while the
    // dialog as a whole is not shown, and the password would then seem not to be needed.
    return !EditLoginByEDSCertificatePassword->isHidden();
}

// Has to be called after each change of the way or of the choice; typing reaches it through
// textChanged.
void TfmClientLogin::CheckIsEnoughDataToLogin()
{
    if (FIsInEditMode)
        return;
    bool enough = false;
    switch (FLoginMode) {
    case lmPassword:
        // Tests the trimmed texts because trimmed texts are what GetPasswordLoginData sends: a
        // password of three spaces counts as empty.
        enough = !FIsLoginInProcess && !EditLoginByPasswordUserName->text().trimmed().isEmpty() &&
                 !EditLoginByPasswordUserPassword->text().trimmed().isEmpty();
        break;
    case lmEDS:
        // The password is required only while its edit is shown. For other certificates
        // AskProviderPassword asks after the click, if the container has one.
        enough = !FIsLoginInProcess && IsCertificateChosen() &&
                 (!IsKeyPasswordAsked() || !EditLoginByEDSCertificatePassword->text().trimmed().isEmpty());
        break;
    case lmIDCard:
        // The dialog has no field to fill in for the card, so a running sign-in is the one thing
        // that blocks the button.
        enough = !FIsLoginInProcess;
        break;
    case lmUndefined:
        break;
    }
    ButtonLogin->setEnabled(enough);
}

// Fills the list anew from the engine, on the dialog's thread. The rows pass through the waiting
// text and end as certificates, as the hint that none were found, or as the failure text.
void TfmClientLogin::RefreshCertificatesList()
{
    QComboBox *list = ComboBoxLoginByEDSCertificateID;
    // Emptied before the waiting row goes in, so that this row cannot be mistaken for the first
    // certificate of the former list.
    FCertificatesList.clear();
    try {
        {
            FIsInEditMode = true;
            const auto lower = qScopeGuard([this] { FIsInEditMode = false; });
            EditLoginByEDSCertificatePassword->clear();
            list->clear();
            list->addItem(kWaitingForCertificates);
            list->setCurrentIndex(0);
            list->setEnabled(false);
            // Lets the waiting text be painted before the search blocks the thread. User input is
            // held back, otherwise a click could start another refresh or a sign-in in the middle
            // of this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            for (const LoginContainerPtr &container : FEngine->ContainerListWithCert()) {
                // Null entries are dropped here, so later code can use the entries of
                // FCertificatesList without testing them.
                if (container)
                    FCertificatesList.append(container);
            }
            list->clear();
            // Filled from FCertificatesList and not from the engine's answer, so row n is entry n
            // even when entries were dropped.
            for (const LoginContainerPtr &container : FCertificatesList)
                list->addItem(container->ContainerName);
        }
        if (FCertificatesList.isEmpty()) {
            // The list stays disabled from above: the hint can be read but not chosen. The focus
            // goes to the refresh button, which is the next thing to press.
            list->addItem(kNoCertificates);
            list->setCurrentIndex(0);
            ButtonRefreshCertificateList->setFocus();
        } else {
            list->setEnabled(true);
            // A single certificate is chosen for the user; with two or more the index is -1 and
            // the user has to decide.
            list->setCurrentIndex(FCertificatesList.size() == 1 ? 0 : -1);
            // Needed because setCurrentIndex does not emit activated, so the password edit and the
            // Login button would not follow the new choice.
            ComboBoxLoginByEDSCertificateIDChange();
        }
    } catch (...) {
        // The list itself tells: no message box for this.
        FCertificatesList.clear();
        list->clear();
        list->addItem(kCertificateListFailed);
        list->setCurrentIndex(0);
    }
}

// Shows the key password for certificates of the crypto service and hides it for the rest, then
// checks the Login button anew.
void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange()
{
    if (IsCertificateChosen()) {
        const bool asked = FCertificatesList[ComboBoxLoginByEDSCertificateID->currentIndex()]->ProviderType ==
                           kCryptoServiceProviderType;
        {
            // The flag is not nested: the guard lowers it at the end of this block whoever raised
            // it. CorrectInterface calls with index -1 and so takes the other branch, where its
            // own flag stays up.
            FIsInEditMode = true;
            const auto lower = qScopeGuard([this] { FIsInEditMode = false; });
            // A password typed for the former certificate must not stay behind in a hidden edit.
            // This runs before setVisible, while IsKeyPasswordAsked still tells the former state.
            if (!asked && IsKeyPasswordAsked())
                EditLoginByEDSCertificatePassword->clear();
            LabelLoginByEDSCertificatePassword->setVisible(asked);
            EditLoginByEDSCertificatePassword->setVisible(asked);
            EditLoginByEDSCertificatePassword->setEnabled(asked);
            if (asked)
                EditLoginByEDSCertificatePassword->setFocus();
        }
    } else {
        EditLoginByEDSCertificatePassword->hide();
        EditLoginByEDSCertificatePassword->setEnabled(false);
        LabelLoginByEDSCertificatePassword->hide();
    }
    CheckIsEnoughDataToLogin();
}

// Switches the dialog between waiting for a sign-in and taking input. PanelDecision itself stays
// enabled, so Cancel works while a worker runs.
void TfmClientLogin::SetLoginInProcess(bool value)
{
    FIsLoginInProcess = value;
    // All three ways go grey: a way chosen while a sign-in runs would offer Login again and
    // start a second worker beside the running one.
    PanelLoginByEDS->setEnabled(!value);
    PanelLoginByIDCard->setEnabled(!value);
    PanelLoginByPassword->setEnabled(!value);
    ButtonLogin->setEnabled(!value);
}

LoginConnectionData TfmClientLogin::ConnectionData() const
{
    // Filled by position, so the order has to follow the fields of LoginConnectionData; the first
    // three are all strings and a swap would compile.
    return {FSoftwareID, FVersion, FLoginURL, FProxy};
}

// Called back for the worker on the dialog's thread, which is why it may read the edits directly.
PasswordLoginData TfmClientLogin::GetPasswordLoginData() const
{
    return {EditLoginByPasswordUserName->text().trimmed(), EditLoginByPasswordUserPassword->text().trimmed(),
            ConnectionData()};
}

// Although const, this uses up FProviderPassword: a second call would find it empty. An edit that
// is shown takes precedence over it.
EDSLoginData TfmClientLogin::GetEDSLoginData() const
{
    const LoginContainerPtr container =
        IsCertificateChosen() ? FCertificatesList[ComboBoxLoginByEDSCertificateID->currentIndex()] : nullptr;
    // The provider's own password goes to this one worker and is forgotten here.
    QString password = IsKeyPasswordAsked() ? EditLoginByEDSCertificatePassword->text().trimmed()
                                            : std::exchange(FProviderPassword, QString());
    return {container, std::move(password), ConnectionData()};
}

// Returns false only when the user cancels the password window, and ButtonLoginClick then gives
// up. True means to go on, with or without a password.
bool TfmClientLogin::AskProviderPassword()
{
    // Removes what may be left from an earlier attempt whose worker never fetched its inputs.
    FProviderPassword.clear();
    if (!IsCertificateChosen() || IsKeyPasswordAsked())
        return true;
    const LoginContainerPtr &container = FCertificatesList[ComboBoxLoginByEDSCertificateID->currentIndex()];
    if (!container->IsPasswordSet)
        return true;
    TEnterPasswordForm form(this);
    form.setWindowTitle(
        QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(container->ContainerName));
    if (form.exec() != QDialog::Accepted)
        return false;
    // Taken exactly as typed, unlike the edits of the dialog, whose texts are trimmed. It is held
    // until GetEDSLoginData passes it on.
    FProviderPassword = form.edtPassword->text();
    form.edtPassword->clear();
    return true;
}

LoginConnectionData TfmClientLogin::GetIDCardLoginData() const
{
    return ConnectionData();
}

void TfmClientLogin::ButtonLoginClick()
{
    // One worker at a time: its reference would be overwritten, and its reports would mix
    // with those of the new one.
    if (FIsLoginInProcess)
        return;
    // Asked before the dialog goes grey, so a cancelled password window leaves everything as it
    // was.
    if (FLoginMode == lmEDS && !AskProviderPassword())
        return;
    SetLoginInProcess(true);
    // Cleared before the start, so that after a failure the dialog does not still hold the session
    // of an earlier sign-in.
    FSessionKey.clear();
    FTraderID = 0;
    FFirmID = 0;
    FRole = 0;
    const auto succeeded = [this](const QString &SessionKey, qint32 TraderID, qint32 FirmID, qint32 Role) {
        LoginSucceeded(SessionKey, TraderID, FirmID, Role);
    };
    const auto failed = [this](const std::exception &ErrorObject, int ErrorCode) {
        LoginFailed(&ErrorObject, ErrorCode);
    };
    // The workers stop reporting once the dialog is gone, so the callbacks may hold it.
    switch (FLoginMode) {
    case lmPassword:
        // The handle is kept because StopLoginWorkers needs it to cancel the worker.
        ActiveLoginThread = TClienLoginThread::Create(
            this, [this] { return GetPasswordLoginData(); }, succeeded, failed);
        break;
    case lmEDS:
        ActiveLoginThreadDS = FEngine->StartEDSLogin(
            this, [this] { return GetEDSLoginData(); }, succeeded, failed);
        break;
    case lmIDCard:
        ActiveLoginThreadIDCard = FEngine->StartIDCardLogin(
            this, [this] { return GetIDCardLoginData(); }, succeeded, failed);
        break;
    case lmUndefined:
        // No worker was started, so no report would ever come to enable the panels again.
        SetLoginInProcess(false);
        break;
    }
}

// Reached through the worker's callback on the dialog's thread. The results are stored before
// accept(), so whoever waits for the dialog to close finds them in place.
void TfmClientLogin::LoginSucceeded(const QString &SessionKey, qint32 TraderID, qint32 FirmID, qint32 Role)
{
    SetLoginInProcess(false);
    FSessionKey = SessionKey;
    FTraderID = TraderID;
    FFirmID = FirmID;
    FRole = Role;
    // The passwords are wiped as well, since the dialog object and its edits may live on after
    // closing.
    EditLoginByPasswordUserPassword->clear();
    EditLoginByEDSCertificatePassword->clear();
    accept();
}

void TfmClientLogin::LoginFailed(const std::exception *ErrorObject, int ErrorCode)
{
    // Must come first: a widget on a disabled panel cannot take the focus given below.
    SetLoginInProcess(false);
    // A null error gives an empty text, and the message box is shown all the same.
    QString text = ErrorObject ? platform::errorText(*ErrorObject) : QString();
    // Status 503 with the text "abc" becomes "(503) abc"; with 0 the text stays as it is. The text
    // is inserted last, so a %1 inside it is not replaced.
    if (ErrorCode > 0)
        text = QStringLiteral("(%1) %2").arg(ErrorCode).arg(text);
    if (FLoginMode == lmPassword) {
        // Clearing fires textChanged, and the check switches Login off again until a new password
        // is typed.
        EditLoginByPasswordUserPassword->clear();
        EditLoginByPasswordUserPassword->setFocus();
    } else if (FLoginMode == lmEDS && IsKeyPasswordAsked()) {
        EditLoginByEDSCertificatePassword->clear();
        EditLoginByEDSCertificatePassword->setFocus();
    }
    // Opened after the fields are reset, because exec() waits here until the user closes the box.
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("LoginFailedMessage"));
    box.exec();
}

// Called on cancel and on destruction. Without a sign-in under way it does nothing, so calling it
// twice does no harm.
void TfmClientLogin::StopLoginWorkers()
{
    if (!FIsLoginInProcess)
        return;
    // Goes through all three handles, as the way in use is not looked at. A handle that is not
    // active is just reset.
    for (platform::WorkerHandle *worker :
         {&ActiveLoginThread, &ActiveLoginThreadDS, &ActiveLoginThreadIDCard}) {
        if (worker->isActive())
            worker->cancel();
        *worker = {};
    }
    SetLoginInProcess(false);
}

// Cancel, Escape and the close button of the window end here. The worker is stopped before the
// dialog closes, so it cannot report a success to a dialog already given up.
void TfmClientLogin::reject()
{
    StopLoginWorkers();
    EditLoginByPasswordUserPassword->clear();
    EditLoginByEDSCertificatePassword->clear();
    QDialog::reject();
}

} // namespace signin
