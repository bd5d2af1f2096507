#include "util/ui/exDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "util/ui/UtilQv_UI.h"

namespace {

constexpr std::uint32_t Tempo_Minimo = 2000;

QFont Fonte_Texto() { return QFont(QStringLiteral("Tahoma"), 8); }

// Key presses and mouse-button presses anywhere in the application hide the balloons that allow it;
// the event itself goes on to its target.
class TFiltro_Teclas : public QObject {
 protected:
  bool eventFilter(QObject* Alvo, QEvent* Evento) override;
};

// Module state for the program's life: created at the first balloon and never freed, since it
// must not outlive the application object's destruction order.
struct TModulo {
  std::vector<TexHintStyleController*> Lista;
  QTimer* Timer = nullptr;
  TFiltro_Teclas* Filtro = nullptr;
  QElapsedTimer Relogio;
};

TModulo& Modulo() {
  static TModulo* modulo = [] {
    auto* m = new TModulo;
    m->Relogio.start();
    m->Timer = new QTimer;
    m->Timer->setInterval(100);
    QObject::connect(m->Timer, &QTimer::timeout, [] { TexHintStyleController::HintTimerTimer(); });
    m->Filtro = new TFiltro_Teclas;
    qApp->installEventFilter(m->Filtro);
    return m;
  }();
  return *modulo;
}

std::uint32_t Tick() { return static_cast<std::uint32_t>(Modulo().Relogio.elapsed()); }

bool TFiltro_Teclas::eventFilter(QObject* Alvo, QEvent* Evento) {
  bool ocultar = Evento->type() == QEvent::KeyPress;
  if (Evento->type() == QEvent::MouseButtonPress) {
    const auto botao = static_cast<QMouseEvent*>(Evento)->button();
    ocultar = botao == Qt::LeftButton || botao == Qt::RightButton || botao == Qt::MiddleButton;
  }
  if (ocultar) {
    const std::vector<TexHintStyleController*> vivos = Modulo().Lista;
    for (TexHintStyleController* h : vivos) {
      const auto& lista = Modulo().Lista;
      if (std::find(lista.begin(), lista.end(), h) == lista.end()) continue;
      if (!(h->Flags() & exHint::NaoOcultaPorTecla)) h->HideHint();
    }
  }
  return QObject::eventFilter(Alvo, Evento);
}

// The text as a word-wrapped memo a third of the screen wide shows it, lines joined with CR LF.
QString Quebra_Linhas(const QString& Texto) {
  const QScreen* tela = QGuiApplication::primaryScreen();
  const qreal largura = tela ? tela->geometry().width() / 3.0 : 320.0;
  QStringList linhas;
  for (const QString& paragrafo : Texto.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    if (paragrafo.isEmpty()) {
      linhas << QString();
      continue;
    }
    QTextLayout layout(paragrafo, Fonte_Texto());
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opcao);
    layout.beginLayout();
    for (QTextLine linha = layout.createLine(); linha.isValid(); linha = layout.createLine()) {
      linha.setLineWidth(largura);
      QString parte = paragrafo.mid(linha.textStart(), linha.textLength());
      while (parte.size() > 1 && parte.back().isSpace()) parte.chop(1);
      linhas << parte;
    }
    layout.endLayout();
  }
  return linhas.join(QStringLiteral("\r\n"));
}

}  // namespace

TexHintStyleController::TexHintStyleController(QObject* Owner, int X_, int Y_, const QString& Hint_,
                                               const QString& Caption_, std::int32_t Flags_)
    : QObject(Owner ? Owner : qApp) {
  FBalao = std::make_unique<QWidget>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint |
                                                  Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  FBalao->setAttribute(Qt::WA_ShowWithoutActivating);
  FBalao->setAutoFillBackground(true);
  QPalette paleta = FBalao->palette();
  paleta.setColor(QPalette::Window, paleta.color(QPalette::ToolTipBase));
  paleta.setColor(QPalette::WindowText, paleta.color(QPalette::ToolTipText));
  FBalao->setPalette(paleta);
  auto* grade = new QGridLayout(FBalao.get());
  FIcone_Label = new QLabel(FBalao.get());
  FCaption_Label = new QLabel(FBalao.get());
  QFont negrito = Fonte_Texto();
  negrito.setBold(true);
  FCaption_Label->setFont(negrito);
  FHint_Label = new QLabel(FBalao.get());
  FHint_Label->setFont(Fonte_Texto());
  grade->addWidget(FIcone_Label, 0, 0);
  grade->addWidget(FCaption_Label, 0, 1);
  grade->addWidget(FHint_Label, 1, 0, 1, 2);

  if (X_ == INT_MAX) setAssociate(Owner);
  X = X_;
  Y = Y_;
  setCaption(Caption_);
  setHint(Hint_);
  setFlags(Flags_);
  // The anchor bits are known only now.
  if (FAssociate) Calcula_Ancora();
  Start = Tick();
  LastX = -X;
  LastY = -Y;
  Shown = false;
  Modulo().Lista.push_back(this);
  Modulo().Timer->start();
}

TexHintStyleController::TexHintStyleController(QObject* Owner, const QString& Hint_, const QString& Caption_,
                                               std::int32_t Flags_)
    : TexHintStyleController(Owner, INT_MAX, INT_MAX, Hint_, Caption_, Flags_) {}

TexHintStyleController::~TexHintStyleController() {
  auto& lista = Modulo().Lista;
  lista.erase(std::remove(lista.begin(), lista.end(), this), lista.end());
  if (lista.empty()) Modulo().Timer->stop();
}

void TexHintStyleController::setCaption(const QString& Value) {
  FCaption = Quebra_Linhas(Value);
  FCaption_Label->setText(FCaption);
}

void TexHintStyleController::setHint(const QString& Value) {
  FHint = Quebra_Linhas(Value);
  FHint_Label->setText(FHint);
}

void TexHintStyleController::setTimeOut(std::uint32_t Value) { FTimeOut = std::max(Value, Tempo_Minimo); }

void TexHintStyleController::setFlags(std::int32_t Value) {
  FFlags = Value;
  const std::uint32_t bits = static_cast<std::uint32_t>(Value);
  switch (bits & 0xF0) {
    case 0x10:
    case 0x20:
    case 0x30:
    case 0x40:
    case 0x80:
      FIcone = static_cast<int>(bits & 0xF0);
      break;
    default:
      break;
  }
  switch ((bits >> 10) & 3) {
    case 0:
    case 1:
      FTamanho_Icone = 16;
      break;
    case 2:
      FTamanho_Icone = 32;
      break;
    default:
      break;
  }
  static constexpr struct {
    int Codigo;
    QStyle::StandardPixmap Figura;
  } icones[] = {{0x10, QStyle::SP_MessageBoxCritical},
                {0x20, QStyle::SP_MessageBoxQuestion},
                {0x30, QStyle::SP_MessageBoxWarning},
                {0x40, QStyle::SP_MessageBoxInformation}};
  QIcon icone = FIcone == 0x80 ? QApplication::windowIcon() : QIcon();
  for (const auto& i : icones)
    if (i.Codigo == FIcone) icone = QApplication::style()->standardIcon(i.Figura);
  FIcone_Label->setPixmap(icone.pixmap(FTamanho_Icone, FTamanho_Icone));
  FIcone_Label->setVisible(FIcone != 0);

  switch ((bits >> 29) & 7) {
    case 0:
      setTimeOut(static_cast<std::uint32_t>((FCaption.size() + FHint.size()) / 20) * 1000);
      break;
    case 1:
      setTimeOut(5000);
      break;
    case 2:
      setTimeOut(15000);
      break;
    case 3:
      setTimeOut(30000);
      break;
    case 4:
      setTimeOut(45000);
      break;
    case 5:
      setTimeOut(60000);
      break;
    case 7:
      setTimeOut(4294967295u);
      break;
    default:
      break;
  }
}

void TexHintStyleController::setAssociate(QObject* Value) {
  if (FAssociate && FAssociate != parent()) disconnect(FAssociate, nullptr, this, nullptr);
  FAssociate = qobject_cast<QWidget*>(Value);
  // An associate that goes takes its balloon with it (one owned by it goes as its child anyway).
  if (FAssociate && FAssociate != parent())
    connect(FAssociate, &QObject::destroyed, this, [this] { HideHint(); });
  if (FAssociate) Calcula_Ancora();
}

void TexHintStyleController::Calcula_Ancora() {
  const QPoint origem = FAssociate->mapToGlobal(QPoint(0, 0));
  const QRect r(origem, FAssociate->size());
  const std::uint32_t bits = static_cast<std::uint32_t>(FFlags);
  bool esquerda = bits & 0x1000, topo = bits & 0x2000, direita = bits & 0x4000, base = bits & 0x8000;
  if (!esquerda && !topo && !direita && !base) esquerda = base = true;
  X = esquerda == direita ? r.x() + r.width() / 2 : esquerda ? r.x() : r.x() + r.width();
  Y = topo == base ? r.y() + r.height() / 2 : topo ? r.y() : r.y() + r.height();
}

void TexHintStyleController::HideHint() {
  FBalao->hide();
  delete this;
}

QWidget* TexHintStyleController::Balao() const { return FBalao.get(); }

void TexHintStyleController::Mostra() {
  setFlags(FFlags);
  FBalao->adjustSize();
  FBalao->move(X, Y);
  FBalao->show();
}

void TexHintStyleController::HintTimerTimer() {
  TModulo& m = Modulo();
  m.Timer->stop();
  for (int i = static_cast<int>(m.Lista.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(m.Lista.size())) continue;
    TexHintStyleController* h = m.Lista[static_cast<std::size_t>(i)];
    if (Tick() - h->Start > h->FTimeOut) {
      h->HideHint();
      continue;
    }
    if (h->FAssociate) h->Calcula_Ancora();
    if (h->Shown && h->X == h->LastX && h->Y == h->LastY) continue;
    h->Mostra();
    if (!h->Shown && !(h->FFlags & exHint::SemSom)) QApplication::beep();
    if (!h->Shown && !(h->FFlags & exHint::SemFoco) && h->FAssociate) TryFocus(h->FAssociate);
    h->Shown = true;
    h->LastX = h->X;
    h->LastY = h->Y;
  }
  if (!m.Lista.empty()) m.Timer->start();
}

const std::vector<TexHintStyleController*>& Hints_Ativos() { return Modulo().Lista; }

void HideAllHints() {
  while (!Modulo().Lista.empty()) Modulo().Lista.front()->HideHint();
}

TexHintStyleController* ShowHintAndAbort(QWidget* Control, const QString& Text, const QString& Caption,
                                         std::int32_t Flags) {
  HideAllHints();
  auto* balao = new TexHintStyleController(Control, Text, Caption, Flags);
  if (!(Flags & exHint::SemAbortar)) throw EAbort();
  return balao;
}
