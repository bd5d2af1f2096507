#pragma once
// Validation messages as balloon hints that point at the offending control instead of a message
// box. A balloon shows at the next tick of the module's 100 ms timer, beeps, takes the focus to
// its control, follows the control when it moves, and goes away after its time-out or at the next
// key press or mouse-button press. User-interface thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QLabel;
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
}  // namespace exHint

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
  // Stores the word and applies icon, icon size and time-out.
  std::int32_t Flags() const { return FFlags; }
  void setFlags(std::int32_t Value);
  // The widget the balloon points at, or null; setting one recomputes X and Y from its rectangle
  // and the anchor bits 12-15 (by default its bottom-left corner).
  QWidget* Associate() const { return FAssociate; }
  void setAssociate(QObject* Value);

  std::uint32_t Start = 0;
  int X = 0, Y = 0;
  int LastX = 0, LastY = 0;
  bool Shown = false;

  // Hides the balloon, leaves the live list and destroys the controller (deferred when called from
  // inside a tick).
  void HideHint();
  // The balloon window (hidden until the first tick); for inspection.
  QWidget* Balao() const;
  // Icon size in pixels chosen by the flags (16 or 32).
  int Tamanho_Icone() const { return FTamanho_Icone; }

  // One tick of the module timer: time-outs, anchors, showing.
  static void HintTimerTimer();

 private:
  void Calcula_Ancora();
  void Mostra();

  QString FCaption, FHint;
  std::uint32_t FTimeOut = 2000;
  std::int32_t FFlags = 0;
  QPointer<QWidget> FAssociate;
  int FTamanho_Icone = 16;
  int FIcone = 0;
  std::unique_ptr<QWidget> FBalao;
  QLabel* FIcone_Label = nullptr;
  QLabel* FCaption_Label = nullptr;
  QLabel* FHint_Label = nullptr;
};

// The live balloons, oldest first.
const std::vector<TexHintStyleController*>& Hints_Ativos();

// Hides every live balloon, then shows a new one at Control with Text and Caption; unless Flags
// holds SemAbortar it then throws EAbort, so the calling handler ends silently. Returns the new
// balloon (owned by Control).
TexHintStyleController* ShowHintAndAbort(QWidget* Control, const QString& Text, const QString& Caption,
                                         std::int32_t Flags);
// Hides every live balloon.
void HideAllHints();
