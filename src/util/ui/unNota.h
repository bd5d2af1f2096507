#pragma once
// A small borderless note shown just below a control, closing itself after a few seconds or at a
// click. User-interface thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QTimer;

// The note window. Deletes itself when it closes.
class TfrNota : public QWidget {
 public:
  TfrNota();

  // Kind code (1 error, 10 question, 11 warning, 100 information, other: no icon; negative: silent).
  int Tag = 0;
  // Seconds the note stays; 0 = one per 20 characters of title and message, rounded down.
  int Segundos = 0;

  QLabel* imAtencao = nullptr;
  QLabel* imErro = nullptr;
  QLabel* imInformacao = nullptr;
  QLabel* imQuestao = nullptr;
  QLabel* lbAlerta = nullptr;
  QLabel* lbMensagem = nullptr;
  QTimer* tmFechar = nullptr;

 protected:
  void showEvent(QShowEvent* Evento) override;
  void mouseReleaseEvent(QMouseEvent* Evento) override;
  bool eventFilter(QObject* Alvo, QEvent* Evento) override;

 private:
  void tmFecharTimer();
};

// The kind code of message-box flags: the icon bits 6, 5 and 4 of |Flags| read as decimal digits
// (16 -> 1, 32 -> 10, 48 -> 11, 64 -> 100), negated when Flags is negative.
int Tipo_Nota(std::int32_t Flags);

// Shows a new note with Titulo and Mensagem 2 pixels below Controle, without a modal loop. Any
// failure is swallowed.
void ShowNota(const QString& Titulo, const QString& Mensagem, QWidget* Controle, std::int32_t Flags,
              std::int32_t Segundos);
// The last note created while it is still open; null otherwise.
TfrNota* Ultima_Nota();
