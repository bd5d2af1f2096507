/*
 * Runs balloon hints from one module-wide 100 ms timer and shows the application's message boxes.
 * Each TexHintStyleController builds a frameless tool-tip window, decodes its flag word into icon,
 * shape, animation and time-out, and joins the module list. HintTimerTimer walks that list: it
 * hides expired balloons, re-anchors those with an associate, and shows, sounds and focuses new
 * ones. An application-wide event filter hides balloons on key and mouse-button presses. Since
 * hiding destroys the controller, hides during a tick are queued and deleted when the tick ends.
 * ShowHintAndAbort builds on this for validation, with AppMessageBox for grid columns.
 */
#include "util/ui/exDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <climits>

#include "util/ui/UtilQv_UI.h"

namespace {

// Floor for every time-out: setTimeOut raises smaller values to 2000 ms, so a reading-time
// time-out for short text still lasts two seconds.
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
  // Live balloons in creation order; HideHint inside a tick takes an entry out before its delete,
  // so membership here means not yet hidden.
  std::vector<TexHintStyleController*> Lista;
  QTimer* Timer = nullptr;
  TFiltro_Teclas* Filtro = nullptr;
  QElapsedTimer Relogio;
  // Inside HintTimerTimer: hidden balloons wait here and are destroyed when the tick ends, so the
  // tick never touches a freed one (focusing a control can run handlers that hide balloons).
  bool Em_Tick = false;
  // Guarded pointers, so a balloon destroyed by its owner before the tick ends is null here and
  // skipped.
  std::vector<QPointer<TexHintStyleController>> A_Destruir;
  std::function<void(THintIcon)> Som;
};

TModulo& Modulo() {
  // Built once on first use; the timer is connected to HintTimerTimer and the filter sees every
  // event of the application.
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

// Milliseconds since the module started, cut to 32 bits; the unsigned difference Tick() - Start
// stays right across the wrap after about 49 days.
std::uint32_t Tick() { return static_cast<std::uint32_t>(Modulo().Relogio.elapsed()); }

// Compares addresses only, so it can be asked about a pointer whose object is already gone.
bool Na_Lista(const TexHintStyleController* H) {
  const auto& lista = Modulo().Lista;
  return std::find(lista.begin(), lista.end(), H) != lista.end();
}

void Toca_Som(THintIcon Icone) {
  if (Modulo().Som)
    Modulo().Som(Icone);
  else
    QApplication::beep();
}

bool TFiltro_Teclas::eventFilter(QObject* Alvo, QEvent* Evento) {
  // Only key presses and left, right or middle button presses hide balloons; other mouse buttons
  // and all other events leave them.
  bool ocultar = Evento->type() == QEvent::KeyPress;
  if (Evento->type() == QEvent::MouseButtonPress) {
    const auto botao = static_cast<QMouseEvent*>(Evento)->button();
    ocultar = botao == Qt::LeftButton || botao == Qt::RightButton || botao == Qt::MiddleButton;
  }
  if (ocultar) {
    // A copy, since each HideHint can delete a balloon and erase it from the list mid-loop;
    // entries already gone are skipped by Na_Lista.
    const std::vector<TexHintStyleController*> vivos = Modulo().Lista;
    for (TexHintStyleController* h : vivos) {
      if (!Na_Lista(h)) continue;
      if (!(h->Flags() & exHint::NaoOcultaPorTecla)) h->HideHint();
    }
  }
  // The base filter returns false, so the event always reaches its target.
  return QObject::eventFilter(Alvo, Evento);
}

// The text as a word-wrapped memo a third of the screen wide shows it, lines joined with CR LF.
QString Quebra_Linhas(const QString& Texto) {
  const QScreen* tela = QGuiApplication::primaryScreen();
  // A third of the primary screen, or 320 px without one; example: a 1920 px wide screen gives
  // 640.
  const qreal largura = tela ? tela->geometry().width() / 3.0 : 320.0;
  QStringList linhas;
  for (const QString& paragrafo : Texto.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
    // Blank paragraphs stay as empty lines, so paragraph breaks survive the join.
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
  // Example: two paragraphs that each fit come back as two lines joined with CR LF, whatever break
  // they had.
  return linhas.join(QStringLiteral("\r\n"));
}

}  // namespace

TexHintStyleController::TexHintStyleController(QObject* Owner, int X_, int Y_, const QString& Hint_,
                                               const QString& Caption_, std::int32_t Flags_)
    : QObject(Owner ? Owner : qApp) {
  // The balloon window has no Qt parent; the controller owns it through FBalao. It does not accept
  // focus, so showing it leaves the focus on the control it points at.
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

  // The associate is set first, then X and Y are overwritten with the arguments; the later
  // Calcula_Ancora replaces them once the flags hold the anchor bits.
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
  // During a tick, the tick itself stops or restarts the timer at its end.
  if (lista.empty() && !Modulo().Em_Tick) Modulo().Timer->stop();
}

void TexHintStyleController::setCaption(const QString& Value) {
  FCaption = Quebra_Linhas(Value);
  FCaption_Label->setText(FCaption);
}

void TexHintStyleController::setHint(const QString& Value) {
  FHint = Quebra_Linhas(Value);
  FHint_Label->setText(FHint);
}

// Example: 500 is raised to 2000.
void TexHintStyleController::setTimeOut(std::uint32_t Value) { FTimeOut = std::max(Value, Tempo_Minimo); }

void TexHintStyleController::setFlags(std::int32_t Value) {
  FFlags = Value;
  const std::uint32_t bits = static_cast<std::uint32_t>(Value);
  // Le_Tempo's case 0 reads the wrapped caption and hint lengths, so setCaption and setHint must
  // run before setFlags for that time-out.
  Le_Icone(bits);
  Le_Forma(bits);
  Le_Tempo(bits);
}

// Bits 4-7 the icon, 10-11 its size.
void TexHintStyleController::Le_Icone(std::uint32_t Bits) {
  // Bits 4-7 are read as a whole: 0x10-0x40 and 0x80 pick an icon, and any other value (such as
  // 0x50) keeps the current one.
  switch (Bits & 0xF0) {
    case 0x10:
      FIcone = THintIcon::cxhiError;
      break;
    case 0x20:
      FIcone = THintIcon::cxhiQuestion;
      break;
    case 0x30:
      FIcone = THintIcon::cxhiWarning;
      break;
    case 0x40:
      FIcone = THintIcon::cxhiInformation;
      break;
    case 0x80:
      FIcone = THintIcon::cxhiCurrentApplication;
      break;
    default:
      break;
  }
  // Size code 0 or 1 gives 16 px, 2 gives 32, and 3 keeps the current size.
  switch ((Bits >> 10) & 3) {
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
    THintIcon Tipo;
    QStyle::StandardPixmap Figura;
  } icones[] = {{THintIcon::cxhiError, QStyle::SP_MessageBoxCritical},
                {THintIcon::cxhiQuestion, QStyle::SP_MessageBoxQuestion},
                {THintIcon::cxhiWarning, QStyle::SP_MessageBoxWarning},
                {THintIcon::cxhiInformation, QStyle::SP_MessageBoxInformation}};
  // Either the application icon or a standard message-box icon; cxhiNone gets an empty icon and
  // its label is hidden.
  QIcon icone = FIcone == THintIcon::cxhiCurrentApplication ? QApplication::windowIcon() : QIcon();
  for (const auto& i : icones)
    if (i.Tipo == FIcone) icone = QApplication::style()->standardIcon(i.Figura);
  FIcone_Label->setPixmap(icone.pixmap(FTamanho_Icone, FTamanho_Icone));
  FIcone_Label->setVisible(FIcone != THintIcon::cxhiNone);
}

// Bits 16-19 the position, 20-23 the animation, 24-25 its delay, 26-28 the corners' radius.
void TexHintStyleController::Le_Forma(std::uint32_t Bits) {
  // Values 0-8 and 15 name a position or an animation; 9-14 leave them.
  const auto posicao = (Bits >> 16) & 0xF;
  // Example: bits 16-19 = 5 give cxbpRightBottom, and 15 gives cxbpNone.
  if (posicao <= 8) FPosicao = static_cast<TCallOutPosition>(posicao);
  if (posicao == 15) FPosicao = TCallOutPosition::cxbpNone;
  const auto animacao = (Bits >> 20) & 0xF;
  if (animacao <= 8) FAnimacao = static_cast<THintAnimate>(animacao);
  if (animacao == 15) FAnimacao = THintAnimate::cxhaNone;
  static constexpr int atrasos[] = {100, 50, 200};
  // Delay code 0 gives 100 ms, 1 gives 50, 2 gives 200, and 3 keeps the current delay.
  if (((Bits >> 24) & 3) < 3) FAtraso_Animacao = atrasos[(Bits >> 24) & 3];
  static constexpr int raios[] = {11, 5, 7, 15, 19, -1, -1, 0};
  // Radius code 7 (flags 0x1C000000) gives 0, that is square corners; codes 5 and 6 keep the
  // current radius.
  if (const int raio = raios[(Bits >> 26) & 7]; raio >= 0) FRaio = raio;
  // The mask fits the balloon's size at this moment; Mostra applies it again after resizing.
  Aplica_Forma();
}

// Bits 29-31 the time-out; 6 leaves it.
void TexHintStyleController::Le_Tempo(std::uint32_t Bits) {
  switch ((Bits >> 29) & 7) {
    case 0:
      // Reading time of one second per 20 characters; example: 90 characters give 4000 ms, while
      // 30 give 1000, which is raised to 2000.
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
      // Larger than any possible Tick difference, so the time-out never fires.
      setTimeOut(4294967295u);
      break;
    default:
      break;
  }
}

void TexHintStyleController::Aplica_Forma() {
  // Radius 0 means a plain rectangle, so any earlier mask is removed.
  if (FRaio == 0) {
    FBalao->clearMask();
    return;
  }
  // The balloon is sized to its labels first, so the rounded mask covers the whole balloon.
  FBalao->adjustSize();
  QPainterPath contorno;
  contorno.addRoundedRect(QRectF(FBalao->rect()), FRaio, FRaio);
  FBalao->setMask(QRegion(contorno.toFillPolygon().toPolygon()));
}

void TexHintStyleController::setAssociate(QObject* Value) {
  // Drops only this controller's connections to the old associate; the parent is never connected,
  // since its destruction takes this child with it.
  if (FAssociate && FAssociate != parent()) disconnect(FAssociate, nullptr, this, nullptr);
  FAssociate = qobject_cast<QWidget*>(Value);
  // An associate that goes takes its balloon with it (one owned by it goes as its child anyway).
  if (FAssociate && FAssociate != parent())
    connect(FAssociate, &QObject::destroyed, this, [this] { HideHint(); });
  if (FAssociate) Calcula_Ancora();
}

void TexHintStyleController::Calcula_Ancora() {
  // Global coordinates, since the balloon is a top-level window.
  const QPoint origem = FAssociate->mapToGlobal(QPoint(0, 0));
  QRect r(origem, FAssociate->size());
  // A status-bar panel spans its own columns and the bar's full height.
  if (auto* barra = qobject_cast<QStatusBar*>(FAssociate->parentWidget())) {
    const QPoint topo_barra = barra->mapToGlobal(QPoint(0, 0));
    r = QRect(origem.x(), topo_barra.y(), FAssociate->width(), barra->height());
  }
  const std::uint32_t bits = static_cast<std::uint32_t>(FFlags);
  bool esquerda = bits & 0x1000, topo = bits & 0x2000, direita = bits & 0x4000, base = bits & 0x8000;
  // No anchor bit at all means left and bottom: the associate's bottom-left corner.
  if (!esquerda && !topo && !direita && !base) esquerda = base = true;
  // Both bits or neither on an axis centre on that axis; example: r = (100, 200, 80, 20) with
  // 0x5000 gives X = 140 and, with no vertical bit, Y = 210.
  X = esquerda == direita ? r.x() + r.width() / 2 : esquerda ? r.x() : r.x() + r.width();
  Y = topo == base ? r.y() + r.height() / 2 : topo ? r.y() : r.y() + r.height();
}

void TexHintStyleController::HideHint() {
  if (FAnimacao_Ativa) FAnimacao_Ativa->stop();
  FBalao->hide();
  TModulo& m = Modulo();
  // Inside a tick the delete waits, because the tick still holds this pointer: the balloon leaves
  // the list now and is deleted when the tick ends.
  if (m.Em_Tick) {
    m.Lista.erase(std::remove(m.Lista.begin(), m.Lista.end(), this), m.Lista.end());
    m.A_Destruir.emplace_back(this);
    return;
  }
  // Outside a tick, the destructor removes the balloon from the list and may stop the timer.
  delete this;
}

QWidget* TexHintStyleController::Balao() const { return FBalao.get(); }

void TexHintStyleController::Mostra() {
  // Re-reads the flags so text changed since construction reaches the icon, the shape and the
  // case-0 time-out.
  setFlags(FFlags);
  FBalao->adjustSize();
  Aplica_Forma();
  const QSize t = FBalao->size();
  // The call-out points at (X, Y): the balloon lies on the side away from it.
  QPoint canto(X, Y);
  // Auto, LeftTop, TopLeft and None keep (X, Y) as the top-left corner; example: a 200 x 50
  // balloon at (100, 220) with RightBottom has its corner at (-100, 170).
  switch (FPosicao) {
    case TCallOutPosition::cxbpLeftBottom:
    case TCallOutPosition::cxbpBottomLeft:
      canto = QPoint(X, Y - t.height());
      break;
    case TCallOutPosition::cxbpTopRight:
    case TCallOutPosition::cxbpRightTop:
      canto = QPoint(X - t.width(), Y);
      break;
    case TCallOutPosition::cxbpRightBottom:
    case TCallOutPosition::cxbpBottomRight:
      canto = QPoint(X - t.width(), Y - t.height());
      break;
    default:
      break;
  }
  const bool primeira = !FBalao->isVisible();
  FBalao->move(canto);
  FBalao->show();
  // Only the first show animates; later moves that follow the associate jump straight to the new
  // place.
  if (primeira) Anima(canto);
}

void TexHintStyleController::Anima(const QPoint& Destino) {
  // An earlier animation still running would keep moving or fading the window.
  if (FAnimacao_Ativa) FAnimacao_Ativa->stop();
  QPoint de = Destino;
  bool opacidade = false;
  switch (FAnimacao) {
    case THintAnimate::cxhaSlideFromLeft:
      // Slides start 20 px off the target, on the side they come from.
      de.rx() -= 20;
      break;
    case THintAnimate::cxhaSlideFromRight:
      de.rx() += 20;
      break;
    case THintAnimate::cxhaSlideDownward:
      de.ry() -= 20;
      break;
    case THintAnimate::cxhaSlideUpward:
      de.ry() += 20;
      break;
    case THintAnimate::cxhaAuto:
    case THintAnimate::cxhaSlideFromCenter:
    case THintAnimate::cxhaActivate:
    case THintAnimate::cxhaFadeIn:
      opacidade = true;
      break;
    default:
      // Hide and None show the balloon at once, without animation.
      return;
  }
  // Parented to the balloon and deleted when it stops, which nulls FAnimacao_Ativa; its duration
  // is the delay from the flags.
  auto* animacao = new QVariantAnimation(FBalao.get());
  animacao->setDuration(FAtraso_Animacao);
  QWidget* balao = FBalao.get();
  if (opacidade) {
    animacao->setStartValue(0.0);
    animacao->setEndValue(1.0);
    connect(animacao, &QVariantAnimation::valueChanged, balao,
            [balao](const QVariant& v) { balao->setWindowOpacity(v.toDouble()); });
  } else {
    animacao->setStartValue(de);
    animacao->setEndValue(Destino);
    connect(animacao, &QVariantAnimation::valueChanged, balao,
            [balao](const QVariant& v) { balao->move(v.toPoint()); });
  }
  FAnimacao_Ativa = animacao;
  animacao->start(QAbstractAnimation::DeleteWhenStopped);
}

void TexHintStyleController::Da_Foco() {
  // Nothing of this controller is touched past this point: the focus handlers may destroy it.
  const QPointer<QWidget> controle = FAssociate;
  if (!controle) return;
  // Anything a focus handler throws is swallowed here, so it cannot leave HintTimerTimer with
  // Em_Tick still set and the timer stopped.
  try {
    // The form's active control goes first, so that the form's own focus bookkeeping does not
    // take the focus back to it.
    if (QWidget* janela = controle->window(); janela && janela != controle)
      if (QWidget* ativo = janela->focusWidget(); ativo && ativo != controle) ativo->clearFocus();
    if (controle) TryFocus(controle);
  } catch (...) {
  }
}

void TexHintStyleController::HintTimerTimer() {
  TModulo& m = Modulo();
  // Stopped during the tick so that a nested event loop in a handler cannot start another tick; it
  // is restarted at the end only if balloons remain.
  m.Timer->stop();
  m.Em_Tick = true;
  // Guarded copies, because handlers run during the tick may destroy balloons; a null entry is
  // then skipped.
  std::vector<QPointer<TexHintStyleController>> vivos(m.Lista.begin(), m.Lista.end());
  // Newest first.
  for (auto i = vivos.rbegin(); i != vivos.rend(); ++i) {
    // Gone or hidden by an earlier step of this tick.
    if (!*i || !Na_Lista(*i)) continue;
    TexHintStyleController* h = *i;
    // Example: with Start = 1000 and a 5000 ms time-out, the balloon is hidden at the first tick
    // where Tick() passes 6000.
    if (Tick() - h->Start > h->FTimeOut) {
      h->HideHint();
      continue;
    }
    if (h->FAssociate) h->Calcula_Ancora();
    // A shown balloon whose anchor has not moved is left as it is.
    if (h->Shown && h->X == h->LastX && h->Y == h->LastY) continue;
    h->Mostra();
    const bool primeira = !h->Shown;
    h->Shown = true;
    h->LastX = h->X;
    h->LastY = h->Y;
    if (primeira && !(h->FFlags & exHint::SemSom)) Toca_Som(h->FIcone);
    // Last: focusing runs the focus handlers of the application, which may hide or destroy
    // balloons, this one included.
    if (primeira && !(h->FFlags & exHint::SemFoco)) h->Da_Foco();
  }
  m.Em_Tick = false;
  std::vector<QPointer<TexHintStyleController>> destruir;
  destruir.swap(m.A_Destruir);
  // Entries already destroyed by their owner are null, and deleting null does nothing.
  for (auto& h : destruir) delete h.data();
  if (!m.Lista.empty())
    m.Timer->start();
  else
    m.Timer->stop();
}

const std::vector<TexHintStyleController*>& Hints_Ativos() { return Modulo().Lista; }

// Each HideHint takes the front entry out of the list, whether it deletes at once or queues the
// delete inside a tick, so the loop ends.
void HideAllHints() {
  while (!Modulo().Lista.empty()) Modulo().Lista.front()->HideHint();
}

void setSomSistema(std::function<void(THintIcon)> Tocador) { Modulo().Som = std::move(Tocador); }

TColuna_Grade::TColuna_Grade(QTableView* Grade, int Indice, QObject* Pai)
    : QObject(Pai), FGrade(Grade), FIndice(Indice) {}

QTableView* TColuna_Grade::Grade() const { return FGrade; }

void TColuna_Grade::Focaliza() const {
  if (!FGrade || !FGrade->model()) return;
  // Row 0 is used when the view has no current index; a column index outside the model leaves the
  // current cell as it is.
  const int linha = FGrade->currentIndex().isValid() ? FGrade->currentIndex().row() : 0;
  FGrade->setFocus(Qt::OtherFocusReason);
  const QModelIndex celula = FGrade->model()->index(linha, FIndice);
  if (celula.isValid()) FGrade->setCurrentIndex(celula);
}

TexHintStyleController* ShowHintAndAbort(QObject* Control, const QString& Text, const QString& Caption,
                                         std::int32_t Flags) {
  // A column is no widget, so it gets a modal box and the focus on its cell instead of a balloon.
  if (auto* coluna = dynamic_cast<TColuna_Grade*>(Control)) {
    AppMessageBox(Control, Text, Caption, Flags);
    coluna->Focaliza();
    if (!(Flags & exHint::SemAbortar)) throw EAbort();
    return nullptr;
  }
  // Earlier balloons go first, so only this message shows.
  HideAllHints();
  // The new balloon is owned by Control and anchored to it when Control is a widget; it still
  // appears at the next tick although EAbort is thrown now.
  auto* balao = new TexHintStyleController(Control, Text, Caption, Flags);
  if (!(Flags & exHint::SemAbortar)) throw EAbort();
  return balao;
}

int AppMessageBox(QObject* /*Owner*/, const QString& Text, const QString& Caption, std::int32_t Flags) {
  using B = QMessageBox::StandardButton;
  struct TBotao {
    B Botao;
    int Codigo;
  };
  static const std::vector<TBotao> conjuntos[] = {
      {{B::Ok, exHint::IDOK}},
      {{B::Ok, exHint::IDOK}, {B::Cancel, exHint::IDCANCEL}},
      {{B::Abort, exHint::IDABORT}, {B::Retry, exHint::IDRETRY}, {B::Ignore, exHint::IDIGNORE}},
      {{B::Yes, exHint::IDYES}, {B::No, exHint::IDNO}, {B::Cancel, exHint::IDCANCEL}},
      {{B::Yes, exHint::IDYES}, {B::No, exHint::IDNO}},
      {{B::Retry, exHint::IDRETRY}, {B::Cancel, exHint::IDCANCEL}},
  };
  // Bits 0-3 pick the button set; codes 6-15 fall back to OK alone.
  const auto tipo = static_cast<std::size_t>(Flags & 0xF);
  const std::vector<TBotao>& botoes = conjuntos[tipo < std::size(conjuntos) ? tipo : 0];
  QMessageBox caixa(QApplication::activeWindow());
  caixa.setWindowTitle(Caption);
  caixa.setText(Text);
  // Only icon codes 0x10-0x40 are read here; 0x80 and any other value show no icon.
  switch (Flags & 0x70) {
    case 0x10:
      caixa.setIcon(QMessageBox::Critical);
      break;
    case 0x20:
      caixa.setIcon(QMessageBox::Question);
      break;
    case 0x30:
      caixa.setIcon(QMessageBox::Warning);
      break;
    case 0x40:
      caixa.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  QMessageBox::StandardButtons conjunto;
  for (const TBotao& b : botoes) conjunto |= b.Botao;
  caixa.setStandardButtons(conjunto);
  // The first button of the set is the default, for example Yes for MB_YESNO.
  caixa.setDefaultButton(botoes.front().Botao);
  caixa.exec();
  const auto escolhido = caixa.standardButton(caixa.clickedButton());
  for (const TBotao& b : botoes)
    if (b.Botao == escolhido) return b.Codigo;
  // Closed without a button: Cancel where there is one, else the last (No / OK).
  for (const TBotao& b : botoes)
    if (b.Codigo == exHint::IDCANCEL) return b.Codigo;
  // Example: an MB_YESNO box closed without a button answers IDNO.
  return botoes.back().Codigo;
}
