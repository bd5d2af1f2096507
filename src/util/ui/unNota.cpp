/*
 * Builds a borderless, semi-transparent note window that appears below a control and closes itself
 * after a number of seconds or when clicked. ShowNota creates a TfrNota, fills in its kind code,
 * title, message and duration, then shows it. showEvent picks the icon, sizes the window, records
 * the show moment and starts a 1 ms polling timer. tmFecharTimer closes the note once Segundos
 * have passed since that moment. A mouse release on the window or on either of its two labels
 * closes it at once.
 */
#include "util/ui/unNota.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <cstdlib>

namespace {

// Holds the most recently created note. QPointer turns null once that note is deleted, which
// WA_DeleteOnClose does when it closes.
QPointer<TfrNota> Ultima;
// The moment the last note was shown: one for all notes, so a new note restarts the older ones.
qint64 Momento_Exibicao = 0;

// Returns milliseconds from one monotonic clock started on the first call, so every note measures
// time from the same base.
qint64 Agora() {
  static QElapsedTimer relogio = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return relogio.elapsed();
}

QLabel* Nova_Imagem(QWidget* Pai, QStyle::StandardPixmap Figura) {
  auto* imagem = new QLabel(Pai);
  imagem->setGeometry(8, 8, 16, 16);
  imagem->setPixmap(QApplication::style()->standardIcon(Figura).pixmap(16, 16));
  imagem->hide();
  return imagem;
}

}  // namespace

TfrNota::TfrNota() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QStringLiteral("Nota"));
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(200.0 / 255.0);
  setAutoFillBackground(true);
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, paleta.color(QPalette::ToolTipBase));
  setPalette(paleta);
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  resize(92, 53);
  imAtencao = Nova_Imagem(this, QStyle::SP_MessageBoxWarning);
  imErro = Nova_Imagem(this, QStyle::SP_MessageBoxCritical);
  imInformacao = Nova_Imagem(this, QStyle::SP_MessageBoxInformation);
  imQuestao = Nova_Imagem(this, QStyle::SP_MessageBoxQuestion);
  lbAlerta = new QLabel(QStringLiteral("<Alerta!>"), this);
  lbAlerta->setTextFormat(Qt::PlainText);
  QFont negrito = font();
  negrito.setBold(true);
  lbAlerta->setFont(negrito);
  lbAlerta->move(28, 8);
  lbMensagem = new QLabel(QStringLiteral("<Mensagem>"), this);
  lbMensagem->setTextFormat(Qt::PlainText);
  lbMensagem->move(8, 32);
  for (QLabel* l : {lbAlerta, lbMensagem}) l->installEventFilter(this);
  tmFechar = new QTimer(this);
  tmFechar->setInterval(1);
  connect(tmFechar, &QTimer::timeout, this, [this] { tmFecharTimer(); });
}

void TfrNota::showEvent(QShowEvent* Evento) {
  QWidget::showEvent(Evento);
  const int tipo = std::abs(Tag);
  imErro->setVisible(tipo == 1);
  imQuestao->setVisible(tipo == 10);
  imAtencao->setVisible(tipo == 11);
  imInformacao->setVisible(tipo == 100);
  // When no icon is shown, the title moves left to the icon's x of 8 and takes the icon's place.
  if (tipo != 1 && tipo != 10 && tipo != 11 && tipo != 100) lbAlerta->move(imErro->x(), lbAlerta->y());
  // Example: a 12-character title and a 30-character message give 42 / 20 = 2 seconds. Fewer than
  // 20 characters in total gives 0, so the note closes on the first timer tick.
  if (Segundos == 0) Segundos = static_cast<int>((lbAlerta->text().size() + lbMensagem->text().size()) / 20);
  for (QLabel* l : {lbAlerta, lbMensagem}) l->adjustSize();
  adjustSize();
  resize(width() + 10, height());
  Momento_Exibicao = Agora();
  // Negative kind codes stay silent, and zero makes no beep either.
  if (Tag > 0) QApplication::beep();
  // Shown without taking the focus, so the count starts here rather than at activation.
  tmFechar->start();
}

void TfrNota::tmFecharTimer() {
  if (Agora() - Momento_Exibicao >= static_cast<qint64>(Segundos) * 1000) {
    tmFechar->stop();
    close();
  }
}

void TfrNota::mouseReleaseEvent(QMouseEvent* Evento) {
  QWidget::mouseReleaseEvent(Evento);
  tmFechar->stop();
  close();
}

bool TfrNota::eventFilter(QObject* Alvo, QEvent* Evento) {
  if (Evento->type() == QEvent::MouseButtonRelease) {
    tmFechar->stop();
    close();
    return true;
  }
  return QWidget::eventFilter(Alvo, Evento);
}

int Tipo_Nota(std::int32_t Flags) {
  // The value is widened to 64 bits before llabs so that the most negative int32 still has a
  // magnitude.
  const std::int64_t valor = std::llabs(static_cast<std::int64_t>(Flags));
  const int codigo =
      static_cast<int>(((valor >> 6) & 1) * 100 + ((valor >> 5) & 1) * 10 + ((valor >> 4) & 1));
  return Flags < 0 ? -codigo : codigo;
}

void ShowNota(const QString& Titulo, const QString& Mensagem, QWidget* Controle, std::int32_t Flags,
              std::int32_t Segundos) {
  try {
    auto* nota = new TfrNota;
    Ultima = nota;
    // Without a control, the note keeps its default position.
    if (Controle) {
      const QPoint origem = Controle->mapToGlobal(QPoint(0, 0));
      nota->move(origem.x(), origem.y() + Controle->height() + 2);
    }
    nota->Tag = Tipo_Nota(Flags);
    nota->lbAlerta->setText(Titulo);
    nota->lbMensagem->setText(Mensagem);
    nota->Segundos = Segundos;
    nota->show();
  } catch (...) {
  }
}

TfrNota* Ultima_Nota() { return Ultima.data(); }
