#pragma once
// Validation messages as balloon hints that point at the offending control (or at a panel of a
// status bar) instead of a message box. A balloon shows at the next tick of the module's 100 ms
// timer, plays the sound of its icon, takes the focus to its control, follows the control when it
// moves, and goes away after its time-out or at the next key press or mouse-button press. Also the
// application's plain message box. User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTableView;
class QVariantAnimation;
class QWidget;

// The silent abort of a user action: a handler that catches it ends without a message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Bits of the flag word (message-box flags extended with balloon settings).
namespace exHint {
constexpr std::int32_t SemSom = 0x1;             // no sound when first shown
constexpr std::int32_t SemFoco = 0x2;            // the focus stays where it is
constexpr std::int32_t SemAbortar = 0x4;         // ShowHintAndAbort does not abort
constexpr std::int32_t NaoOcultaPorTecla = 0x8;  // key presses and clicks leave it
constexpr std::int32_t IconeErro = 0x10;
constexpr std::int32_t IconeQuestao = 0x20;
constexpr std::int32_t IconeAtencao = 0x30;
constexpr std::int32_t IconeInformacao = 0x40;
constexpr std::int32_t IconeAplicacao = 0x80;
// Message-box buttons (bits 0-3 of AppMessageBox's flags) and the codes it answers.
constexpr std::int32_t MB_OK = 0x0;
constexpr std::int32_t MB_OKCANCEL = 0x1;
constexpr std::int32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::int32_t MB_YESNOCANCEL = 0x3;
constexpr std::int32_t MB_YESNO = 0x4;
constexpr std::int32_t MB_RETRYCANCEL = 0x5;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
}  // namespace exHint

// Where the balloon's call-out sits (bits 16-19 of the flags). Auto places it like TopLeft.
enum class TCallOutPosition {
  cxbpAuto,
  cxbpLeftBottom,
  cxbpLeftTop,
  cxbpTopLeft,
  cxbpTopRight,
  cxbpRightBottom,
  cxbpRightTop,
  cxbpBottomRight,
  cxbpBottomLeft,
  cxbpNone
};
// How the balloon appears (bits 20-23). Auto fades in; Hide and None show it at once.
enum class THintAnimate {
  cxhaAuto,
  cxhaSlideFromLeft,
  cxhaSlideFromRight,
  cxhaSlideDownward,
  cxhaSlideUpward,
  cxhaSlideFromCenter,
  cxhaHide,
  cxhaActivate,
  cxhaFadeIn,
  cxhaNone
};
// The icon kind of bits 4-7, which also picks the sound played when the balloon first shows.
enum class THintIcon {
  cxhiNone,
  cxhiError,
  cxhiQuestion,
  cxhiWarning,
  cxhiInformation,
  cxhiCurrentApplication
};

// Plays the system sound of an icon kind (cxhiNone: the default sound). The default player beeps;
// a desktop integration or a test installs its own. Null restores the default.
void setSomSistema(std::function<void(THintIcon)> Tocador);

// A column of a grid view: what ShowHintAndAbort points at with a message box instead of a balloon
// (a column is no widget). Owned by its Qt parent, usually the view.
class TColuna_Grade : public QObject {
 public:
  TColuna_Grade(QTableView* Grade, int Indice, QObject* Pai);
  QTableView* Grade() const;
  int Indice() const { return FIndice; }
  // Focuses the view and the cell of this column on the current row (the first when none).
  void Focaliza() const;

 private:
  QPointer<QTableView> FGrade;
  int FIndice;
};

// One balloon. Owned by its owner object (Qt parent); it also destroys itself on HideHint, at its
// time-out, at a key or click (unless NaoOcultaPorTecla) and when its associate is destroyed.
// Every live balloon sits in the module's list until it is destroyed.
class TexHintStyleController : public QObject {
 public:
  // Balloon pointing at (X, Y) on screen; X == 2147483647 makes Owner (when it is a widget) the
  // associate, whose anchor point is recomputed at every tick. Null Owner: the application object.
  TexHintStyleController(QObject* Owner, int X, int Y, const QString& Hint, const QString& Caption,
                         std::int32_t Flags);
  // The same with Owner as associate.
  TexHintStyleController(QObject* Owner, const QString& Hint, const QString& Caption, std::int32_t Flags);
  ~TexHintStyleController() override;
  TexHintStyleController(const TexHintStyleController&) = delete;
  TexHintStyleController& operator=(const TexHintStyleController&) = delete;

  // Title and text, stored wrapped at a third of the screen width (lines joined with CR LF).
  const QString& Caption() const { return FCaption; }
  void setCaption(const QString& Value);
  const QString& Hint() const { return FHint; }
  void setHint(const QString& Value);
  // Life time in ms from Start; never below 2000.
  std::uint32_t TimeOut() const { return FTimeOut; }
  void setTimeOut(std::uint32_t Value);
  // Stores the word and applies icon, icon size, call-out position, animation and its delay,
  // corner radius (rounded look when not 0) and time-out; values the tables leave stay.
  std::int32_t Flags() const { return FFlags; }
  void setFlags(std::int32_t Value);
  // The widget the balloon points at, or null; setting one recomputes X and Y from its rectangle
  // and the anchor bits 12-15 (by default its bottom-left corner). A widget placed on a status bar
  // is one of its panels: its columns over the bar's full height.
  QWidget* Associate() const { return FAssociate; }
  void setAssociate(QObject* Value);

  // The style the flags chose.
  THintIcon IconType() const { return FIcone; }
  TCallOutPosition CallOutPosition() const { return FPosicao; }
  THintAnimate Animate() const { return FAnimacao; }
  int AnimationDelay() const { return FAtraso_Animacao; }
  int RoundRadius() const { return FRaio; }
  bool Rounded() const { return FRaio != 0; }

  std::uint32_t Start = 0;
  int X = 0, Y = 0;
  int LastX = 0, LastY = 0;
  bool Shown = false;

  // Hides the balloon, leaves the live list and destroys the controller. Called from inside a tick
  // (a focus handler that hides the balloons), the destruction waits for the tick's end.
  void HideHint();
  // The balloon window (hidden until the first tick); for inspection.
  QWidget* Balao() const;
  // Icon size in pixels chosen by the flags (16 or 32).
  int Tamanho_Icone() const { return FTamanho_Icone; }

  // One tick of the module timer: time-outs, anchors, showing.
  static void HintTimerTimer();

 private:
  // The parts of setFlags: the icon, the position and shape, the time-out.
  void Le_Icone(std::uint32_t Bits);
  void Le_Forma(std::uint32_t Bits);
  void Le_Tempo(std::uint32_t Bits);
  void Calcula_Ancora();
  void Mostra();
  void Aplica_Forma();
  void Anima(const QPoint& Destino);
  void Da_Foco();

  QString FCaption, FHint;
  std::uint32_t FTimeOut = 2000;
  std::int32_t FFlags = 0;
  QPointer<QWidget> FAssociate;
  int FTamanho_Icone = 16;
  THintIcon FIcone = THintIcon::cxhiNone;
  TCallOutPosition FPosicao = TCallOutPosition::cxbpAuto;
  THintAnimate FAnimacao = THintAnimate::cxhaAuto;
  int FAtraso_Animacao = 100;
  int FRaio = 11;
  std::unique_ptr<QWidget> FBalao;
  QPointer<QVariantAnimation> FAnimacao_Ativa;
  QLabel* FIcone_Label = nullptr;
  QLabel* FCaption_Label = nullptr;
  QLabel* FHint_Label = nullptr;
};

// The live balloons, oldest first.
const std::vector<TexHintStyleController*>& Hints_Ativos();

// Hides every live balloon, then shows a new one at Control with Text and Caption; unless Flags
// holds SemAbortar it then throws EAbort, so the calling handler ends silently. Returns the new
// balloon (owned by Control). A grid column (TColuna_Grade) gets AppMessageBox instead, then the
// focus on its cell; the result is then null.
TexHintStyleController* ShowHintAndAbort(QObject* Control, const QString& Text, const QString& Caption,
                                         std::int32_t Flags);
// Hides every live balloon.
void HideAllHints();

// The application's message box: Text, window Caption, buttons and icon from the message-box bits
// of Flags (MB_*, icon 0x10-0x40); modal; answers the IDxxx code of the button pressed (closing it
// otherwise answers IDCANCEL, or IDNO / IDOK where there is no Cancel). Owner is not used: the box
// belongs to the active window.
int AppMessageBox(QObject* Owner, const QString& Text, const QString& Caption, std::int32_t Flags);
