// Balloon hints: time-out and anchor rules, showing at the tick, hiding by key, click, time-out and
// the associate's end, and the abort of ShowHintAndAbort. Offscreen; ticks are called directly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "UiApp.h"
#include "util/ui/UtilQv_UI.h"
#include "util/ui/exDialogs.h"

namespace {

// Presses `botao` of the next message box that shows (polling, so an early turn cannot miss it),
// and records its icon.
void pressNextMessageBox(QMessageBox::StandardButton botao, QMessageBox::Icon* icone = nullptr) {
  // The timer has no parent and deletes itself with deleteLater once it has found a box or given
  // up; it is armed before the call that opens the box, so its ticks must run inside that call's
  // own event processing.
  auto* timer = new QTimer;
  // The lambda captures by value and is not mutable, so the miss counter lives behind a shared
  // pointer; at 5 ms a tick and 2000 tries the polling gives up after about ten seconds.
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Each tick without a modal message box counts a miss and keeps polling, until the 2000th miss
    // falls through to stop the timer.
    if (!caixa && ++*tries < 2000) return;
    timer->stop();
    timer->deleteLater();
    // Giving up just stops quietly; the caller's own expectations then fail on the unanswered box.
    if (!caixa) return;
    // The icon is read before the click, while the box is still open.
    if (icone) *icone = caixa->icon();
    // A box without the asked-for button is rejected instead, so the call under test still
    // returns.
    if (QAbstractButton* b = caixa->button(botao))
      b->click();
    else
      caixa->reject();
  });
  timer->start();
}

// Each test gets a window holding a line edit and a button, with the button focused at start, so a
// test can see whether a balloon's tick moves the focus to the edit.
class Balao : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureUiApplication();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    edit = new QLineEdit(window.get());
    other = new QPushButton(QStringLiteral("Outro"), window.get());
    layout->addWidget(edit);
    layout->addWidget(other);
    window->setGeometry(100, 100, 300, 120);
    window->show();
    window->activateWindow();
    other->setFocus();
    // Lets show, activate and focus take effect before a test reads positions or the focus widget.
    QApplication::processEvents();
  }
  void TearDown() override {
    // Ends every balloon before the window and its controls go, so the next test starts with no
    // active balloons.
    HideAllHints();
    window.reset();
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* edit = nullptr;
  QPushButton* other = nullptr;
};

// The low flag bits leave the time-out to the text length: 90 + 10 = 100 characters give 5000 ms,
// while 5 + 5 = 10 characters come out under the 2000 ms floor and are raised to it. The bits from
// 29 up pick fixed time-outs instead.
TEST_F(Balao, TimeOutFollowsTheFlagBitsAndNeverFallsBelowTwoSeconds) {
  const QString cem(90, QLatin1Char('a')), dez(5, QLatin1Char('b'));
  struct Case {
    std::uint32_t bits;
    QString hint, caption;
    std::uint32_t expected;
  } cases[] = {
      {0, cem, QString(10, QLatin1Char('c')), 5000},  // 100 characters: 5 s
      {0, dez, dez, 2000},                            // 10 characters: raised to the minimum
      {1u << 29, dez, dez, 5000},
      {2u << 29, dez, dez, 15000},
      {3u << 29, dez, dez, 30000},
      {4u << 29, dez, dez, 45000},
      {5u << 29, dez, dez, 60000},
      {7u << 29, dez, dez, 4294967295u},
  };
  for (const Case& c : cases) {
    // The cast matters from 4u << 29 up, where the value sets the sign bit of the signed flags
    // argument.
    auto* h = new TexHintStyleController(edit, c.hint, c.caption, static_cast<std::int32_t>(c.bits));
    EXPECT_EQ(h->TimeOut(), c.expected) << c.bits;
    // Hiding each balloon keeps the cases from seeing one another's balloons.
    h->HideHint();
  }
  // Bits 6 leave the time-out as it was; the writer raises anything below 2000.
  auto* h = new TexHintStyleController(edit, dez, dez, static_cast<std::int32_t>(3u << 29));
  // After the constructor set 30000 from bits 3, the field value 6 must leave it untouched.
  h->setFlags(static_cast<std::int32_t>(6u << 29));
  EXPECT_EQ(h->TimeOut(), 30000u);
  h->setTimeOut(10);
  EXPECT_EQ(h->TimeOut(), 2000u);
}

TEST_F(Balao, PointsAtTheCornerTheAnchorBitsChoose) {
  // X and Y are screen coordinates, so the expected corners are built from the edit's global
  // origin; the half sizes use integer division, so an odd width or height rounds down.
  const QPoint o = edit->mapToGlobal(QPoint(0, 0));
  const int w = edit->width(), hgt = edit->height();
  struct Case {
    std::int32_t bits;
    QPoint expected;
  } cases[] = {
      {0, {o.x(), o.y() + hgt}},  // default: bottom-left
      {0x1000 | 0x2000, {o.x(), o.y()}},
      {0x4000 | 0x8000, {o.x() + w, o.y() + hgt}},
      {0x1000 | 0x4000 | 0x2000 | 0x8000, {o.x() + w / 2, o.y() + hgt / 2}},
      {0x2000, {o.x() + w / 2, o.y()}},
  };
  for (const Case& c : cases) {
    auto* h = new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"), c.bits);
    EXPECT_EQ(QPoint(h->X, h->Y), c.expected) << c.bits;
    h->HideHint();
  }
  // Without an associate the given point stays.
  auto* h = new TexHintStyleController(nullptr, 40, 50, QStringLiteral("x"), QStringLiteral("y"), 0);
  EXPECT_EQ(h->Associate(), nullptr);
  EXPECT_EQ(QPoint(h->X, h->Y), QPoint(40, 50));
}

TEST_F(Balao, ShowsAtTheTickTakesTheFocusAndFollowsItsControl) {
  auto* h =
      new TexHintStyleController(edit, QStringLiteral("Texto"), QStringLiteral("Titulo"), exHint::IconeErro);
  EXPECT_FALSE(h->Balao()->isVisible());
  EXPECT_FALSE(h->Shown);
  // The tick is static and serves every active balloon at once; calling it directly replaces
  // waiting for the real timer.
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(h->Balao()->isVisible());
  EXPECT_TRUE(h->Shown);
  EXPECT_EQ(h->Balao()->pos(), QPoint(h->X, h->Y));
  // Without SemFoco the tick moves the focus from the button, which had it since SetUp, to the
  // balloon's control.
  EXPECT_EQ(window->focusWidget(), edit);
  EXPECT_EQ(h->Tamanho_Icone(), 16);

  // Moving the window moves the edit on screen; the next tick must recompute LastX and LastY from
  // the anchor and move the balloon along.
  window->move(window->x() + 40, window->y() + 30);
  QApplication::processEvents();
  const int oldX = h->LastX;
  TexHintStyleController::HintTimerTimer();
  EXPECT_EQ(h->LastX, edit->mapToGlobal(QPoint(0, 0)).x());
  EXPECT_NE(h->LastX, oldX);
  EXPECT_EQ(h->Balao()->pos(), QPoint(h->LastX, h->LastY));

  // Flag 0x2 leaves the focus; bit 11 alone asks for the large icon.
  other->setFocus();
  // Clearing the first balloon leaves the next tick acting only on the new one, so the focus check
  // sees its SemFoco alone.
  HideAllHints();
  auto* semFoco =
      new TexHintStyleController(edit, QStringLiteral("a"), QStringLiteral("b"), exHint::SemFoco | 0x800);
  TexHintStyleController::HintTimerTimer();
  EXPECT_EQ(window->focusWidget(), other);
  EXPECT_EQ(semFoco->Tamanho_Icone(), 32);
}

TEST_F(Balao, KeysAndClicksHideAllButTheSticky) {
  new TexHintStyleController(edit, QStringLiteral("um"), QStringLiteral("t"), exHint::SemFoco);
  new TexHintStyleController(other, QStringLiteral("dois"), QStringLiteral("t"), exHint::SemFoco);
  auto* fixo = new TexHintStyleController(edit, QStringLiteral("tres"), QStringLiteral("t"),
                                          exHint::SemFoco | exHint::NaoOcultaPorTecla);
  TexHintStyleController::HintTimerTimer();
  ASSERT_EQ(Hints_Ativos().size(), 3u);
  // A click anywhere, here on the button, must remove both balloons without NaoOcultaPorTecla and
  // keep the third.
  QTest::mouseClick(other, Qt::LeftButton);
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  EXPECT_EQ(Hints_Ativos()[0], fixo);
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(Hints_Ativos().size(), 1u);

  // The sticky one goes at its time-out.
  fixo->Start -= fixo->TimeOut() + 1;
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(Hints_Ativos().empty());

  // A plain balloon goes on a key press even before any tick has shown it.
  new TexHintStyleController(edit, QStringLiteral("um"), QStringLiteral("t"), exHint::SemFoco);
  QTest::keyClick(edit, Qt::Key_B);
  EXPECT_TRUE(Hints_Ativos().empty());
}

TEST_F(Balao, GoesWithItsAssociate) {
  auto* alvo = new QLineEdit(window.get());
  new TexHintStyleController(alvo, QStringLiteral("x"), QStringLiteral("y"), 0);
  // This balloon starts with no associate and gets one afterwards, so both ways of binding a
  // control are covered by the deletion below.
  auto* outro = new TexHintStyleController(nullptr, 1, 1, QStringLiteral("x"), QStringLiteral("y"), 0);
  outro->setAssociate(alvo);
  ASSERT_EQ(Hints_Ativos().size(), 2u);
  // Deleting the control must remove every balloon bound to it from the active list, however it
  // was bound.
  delete alvo;
  EXPECT_TRUE(Hints_Ativos().empty());
}

TEST_F(Balao, ShowHintAndAbortReplacesTheBalloonsAndAbortsUnlessAsked) {
  // A balloon on another control, which the call below must replace rather than keep beside its
  // own.
  new TexHintStyleController(other, QStringLiteral("antigo"), QStringLiteral("t"), 0);
  EXPECT_THROW(ShowHintAndAbort(edit, QString::fromUtf8("Senha não confere!"),
                                QString::fromUtf8("Senha Inválida"), exHint::IconeErro),
               EAbort);
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  TexHintStyleController* h = Hints_Ativos()[0];
  EXPECT_EQ(h->Associate(), edit);
  EXPECT_EQ(h->Hint(), QString::fromUtf8("Senha não confere!"));
  EXPECT_EQ(h->Caption(), QString::fromUtf8("Senha Inválida"));
  // The short texts fall under the minimum, so the balloon gets the 2000 ms floor.
  EXPECT_EQ(h->TimeOut(), 2000u);

  TexHintStyleController* r = nullptr;
  // With SemAbortar nothing is thrown and the new balloon is returned; it replaces the one from
  // the first call, so still only one is active.
  EXPECT_NO_THROW(r = ShowHintAndAbort(edit, QStringLiteral("a"), QStringLiteral("b"), exHint::SemAbortar));
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  EXPECT_EQ(Hints_Ativos()[0], r);
}

TEST_F(Balao, LongTextIsWrappedAtAThirdOfTheScreen) {
  QString longo;
  // 80 words make 640 characters with a trailing space.
  for (int i = 0; i < 80; ++i) longo += QStringLiteral("palavra ");
  auto* h = new TexHintStyleController(edit, longo, QStringLiteral("t"), 0);
  EXPECT_TRUE(h->Hint().contains(QStringLiteral("\r\n")));
  // Turning the breaks back into spaces must give the trimmed input, so wrapping only replaces
  // spaces with \r\n and drops the trailing one.
  EXPECT_EQ(QString(h->Hint()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), longo.trimmed());
}

TEST_F(Balao, TryFocusOnlyWhereTheControlCanTakeIt) {
  other->setFocus();
  edit->setEnabled(false);
  EXPECT_FALSE(TryFocus(edit));
  edit->setEnabled(true);
  // Hidden but enabled must fail too, and neither failure may take the focus from the button.
  edit->hide();
  EXPECT_FALSE(TryFocus(edit));
  EXPECT_EQ(window->focusWidget(), other);
  edit->show();
  EXPECT_TRUE(TryFocus(edit));
  EXPECT_EQ(window->focusWidget(), edit);
  EXPECT_FALSE(TryFocus(nullptr));
}

// The shifts show the fields: call-out position in bits 16 to 19, animation in 20 to 23, delay in
// 24 and 25, corner radius in 26 to 28. Field 0 gives the defaults: automatic position and
// animation, 100 ms, radius 11.
TEST_F(Balao, FlagBitsChooseCallOutAnimationDelayAndCorners) {
  struct Case {
    std::uint32_t bits;
    TCallOutPosition posicao;
    THintAnimate animacao;
    int atraso, raio;
  } cases[] = {
      {0, TCallOutPosition::cxbpAuto, THintAnimate::cxhaAuto, 100, 11},
      {1u << 16 | 1u << 20 | 1u << 24 | 1u << 26, TCallOutPosition::cxbpLeftBottom,
       THintAnimate::cxhaSlideFromLeft, 50, 5},
      {4u << 16 | 5u << 20 | 2u << 24 | 2u << 26, TCallOutPosition::cxbpTopRight,
       THintAnimate::cxhaSlideFromCenter, 200, 7},
      {8u << 16 | 8u << 20 | 3u << 26, TCallOutPosition::cxbpBottomLeft, THintAnimate::cxhaFadeIn, 100, 15},
      {15u << 16 | 15u << 20 | 4u << 26, TCallOutPosition::cxbpNone, THintAnimate::cxhaNone, 100, 19},
      {7u << 16 | 6u << 20 | 7u << 26, TCallOutPosition::cxbpBottomRight, THintAnimate::cxhaHide, 100, 0},
  };
  for (const Case& c : cases) {
    auto* h = new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"),
                                         static_cast<std::int32_t>(c.bits));
    EXPECT_EQ(h->CallOutPosition(), c.posicao) << std::hex << c.bits;
    EXPECT_EQ(h->Animate(), c.animacao) << std::hex << c.bits;
    EXPECT_EQ(h->AnimationDelay(), c.atraso) << std::hex << c.bits;
    EXPECT_EQ(h->RoundRadius(), c.raio) << std::hex << c.bits;
    // Rounded is true exactly when the radius is not zero; field 7 gives 0.
    EXPECT_EQ(h->Rounded(), c.raio != 0) << std::hex << c.bits;
    // The rounded look clips the balloon's corners; square corners leave it whole.
    EXPECT_EQ(h->Balao()->mask().isEmpty(), c.raio == 0) << std::hex << c.bits;
    h->HideHint();
  }
  // The values the tables leave out keep what the balloon had.
  auto* h = new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"),
                                       static_cast<std::int32_t>(3u << 16 | 2u << 20 | 1u << 24 | 3u << 26));
  h->setFlags(static_cast<std::int32_t>(9u << 16 | 14u << 20 | 3u << 24 | 5u << 26));
  EXPECT_EQ(h->CallOutPosition(), TCallOutPosition::cxbpTopLeft);
  EXPECT_EQ(h->Animate(), THintAnimate::cxhaSlideFromRight);
  EXPECT_EQ(h->AnimationDelay(), 50);
  EXPECT_EQ(h->RoundRadius(), 15);
  h->setFlags(static_cast<std::int32_t>(6u << 26));
  EXPECT_EQ(h->RoundRadius(), 15);
}

// Each call-out value places the balloon so that one corner lies on the point (400, 300): the left
// edge when the balloon is right of it, the right edge when left, likewise top and bottom.
TEST_F(Balao, TheCallOutSidePlacesTheBalloonAwayFromThePoint) {
  struct Case {
    std::uint32_t posicao;
    bool esquerda, acima;  // the balloon lies left of / above the point
  } cases[] = {{0, false, false}, {1, false, true}, {3, false, false}, {4, true, false},
               {5, true, true},   {7, true, true},  {8, false, true}};
  for (const Case& c : cases) {
    auto* h = new TexHintStyleController(nullptr, 400, 300, QStringLiteral("texto"), QStringLiteral("t"),
                                         static_cast<std::int32_t>(c.posicao << 16 | exHint::SemFoco));
    TexHintStyleController::HintTimerTimer();
    const QRect r = h->Balao()->geometry();
    // QRect::right() is x + width - 1, so the far edge is computed as x + width to meet the point
    // exactly.
    EXPECT_EQ(c.esquerda ? r.x() + r.width() : r.x(), 400) << c.posicao;
    EXPECT_EQ(c.acima ? r.y() + r.height() : r.y(), 300) << c.posicao;
    h->HideHint();
  }
}

TEST_F(Balao, PlaysTheSoundOfItsIconOnceAndPointsAtAStatusBarPanel) {
  std::vector<THintIcon> sons;
  // Replaces the system sound with a recorder, so the test can count sounds by icon.
  setSomSistema([&](THintIcon i) { sons.push_back(i); });
  const std::pair<std::int32_t, THintIcon> casos[] = {{0x10, THintIcon::cxhiError},
                                                      {0x20, THintIcon::cxhiQuestion},
                                                      {0x30, THintIcon::cxhiWarning},
                                                      {0x40, THintIcon::cxhiInformation},
                                                      {0x80, THintIcon::cxhiCurrentApplication},
                                                      {0x00, THintIcon::cxhiNone}};
  // The icon bits map to icon types; even the case without icon bits expects exactly one call,
  // with cxhiNone.
  for (const auto& [bits, icone] : casos) {
    sons.clear();
    auto* h =
        new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"), bits | exHint::SemFoco);
    EXPECT_EQ(h->IconType(), icone);
    TexHintStyleController::HintTimerTimer();
    h->X += 1;  // a move shows it again, without a second sound
    TexHintStyleController::HintTimerTimer();
    EXPECT_EQ(sons, std::vector<THintIcon>{icone}) << bits;
    h->HideHint();
  }
  sons.clear();
  auto* mudo = new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"),
                                          exHint::IconeErro | exHint::SemSom | exHint::SemFoco);
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(sons.empty());
  mudo->HideHint();
  // Clears the hook, which refers to the local vector, before any later balloon could call it.
  setSomSistema(nullptr);

  // A status-bar panel: its columns over the bar's full height (bottom-left by default).
  QMainWindow janela;
  auto* painel0 = new QLabel(QStringLiteral("10/01 08:00"), &janela);
  auto* painel1 = new QLabel(QStringLiteral("servidor"), &janela);
  painel0->setFixedWidth(100);
  painel1->setFixedWidth(150);
  janela.statusBar()->addWidget(painel0);
  janela.statusBar()->addWidget(painel1);
  janela.setGeometry(50, 50, 500, 200);
  janela.show();
  QApplication::processEvents();
  QStatusBar* barra = janela.statusBar();
  // A panel in a status bar is measured against the bar: x is the panel's right edge, y the bar's
  // top rather than the label's.
  auto* h = new TexHintStyleController(painel1, QStringLiteral("x"), QStringLiteral("y"), 0x2000 | 0x4000);
  EXPECT_EQ(QPoint(h->X, h->Y), QPoint(painel1->mapToGlobal(QPoint(0, 0)).x() + painel1->width(),
                                       barra->mapToGlobal(QPoint(0, 0)).y()));
  h->setFlags(0);
  // After the flags change the associate is set again, and the default corner then gives the
  // bottom edge of the bar.
  h->setAssociate(painel1);
  EXPECT_EQ(h->Y, barra->mapToGlobal(QPoint(0, 0)).y() + barra->height());
  h->HideHint();
}

// A focus-out handler elsewhere that hides every balloon (or frees the balloon's owner) while the
// tick gives the balloon's control the focus.
class Esconde_Ao_Perder_Foco : public QObject {
 public:
  // Runs on every focus-out of the watched object; left empty, nothing happens.
  std::function<void()> Acao;

 protected:
  bool eventFilter(QObject* Alvo, QEvent* Evento) override {
    if (Evento->type() == QEvent::FocusOut && Acao) Acao();
    // The base filter returns false, so the event still reaches the widget.
    return QObject::eventFilter(Alvo, Evento);
  }
};

TEST_F(Balao, AFocusHandlerThatHidesTheBalloonsDuringTheTickFreesNothingTwice) {
  Esconde_Ao_Perder_Foco filtro;
  // When the tick moves the focus from the button to the edit, the button's focus-out runs Acao in
  // the middle of the tick.
  other->installEventFilter(&filtro);
  filtro.Acao = [] { HideAllHints(); };
  // Two rounds, so the second shows that the first left the balloon list and focus in working
  // order.
  for (int vez = 0; vez < 2; ++vez) {
    other->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(window->focusWidget(), other);
    // A second balloon, so the tick has more than one to walk while the handler empties the list
    // under it.
    new TexHintStyleController(window.get(), QStringLiteral("antigo"), QStringLiteral("t"), exHint::SemFoco);
    new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"), exHint::IconeErro);
    TexHintStyleController::HintTimerTimer();
    EXPECT_TRUE(Hints_Ativos().empty());
    EXPECT_EQ(window->focusWidget(), edit);
  }
  // The handler frees the balloon's control, and the balloon with it.
  auto* alvo = new QLineEdit(window.get());
  window->layout()->addWidget(alvo);
  alvo->show();
  other->setFocus();
  QApplication::processEvents();
  // The QPointer turns null once the edit is deleted, so the handler deletes it only once and the
  // check below can see it.
  QPointer<QLineEdit> vivo = alvo;
  filtro.Acao = [&] { delete vivo.data(); };
  new TexHintStyleController(alvo, QStringLiteral("x"), QStringLiteral("y"), 0);
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(vivo.isNull());
  EXPECT_TRUE(Hints_Ativos().empty());
  // The filter is a local of this test, while the button lives on until TearDown.
  other->removeEventFilter(&filtro);
}

// The MB_ button sets pick which buttons the box offers, the icon bits its icon (none gives
// NoIcon), and the answer is the ID code of the button pressed.
TEST_F(Balao, AppMessageBoxAnswersTheButtonPressed) {
  struct Case {
    std::int32_t flags;
    QMessageBox::StandardButton pressionar;
    int esperado;
    QMessageBox::Icon icone;
  } cases[] = {
      {exHint::MB_OK | exHint::IconeInformacao, QMessageBox::Ok, exHint::IDOK, QMessageBox::Information},
      {exHint::MB_OKCANCEL, QMessageBox::Cancel, exHint::IDCANCEL, QMessageBox::NoIcon},
      {exHint::MB_YESNO | exHint::IconeAtencao, QMessageBox::No, exHint::IDNO, QMessageBox::Warning},
      {exHint::MB_YESNO | exHint::IconeAtencao, QMessageBox::Yes, exHint::IDYES, QMessageBox::Warning},
      {exHint::MB_YESNOCANCEL | exHint::IconeQuestao, QMessageBox::Cancel, exHint::IDCANCEL,
       QMessageBox::Question},
      {exHint::MB_ABORTRETRYIGNORE | exHint::IconeErro, QMessageBox::Ignore, exHint::IDIGNORE,
       QMessageBox::Critical},
      {exHint::MB_RETRYCANCEL, QMessageBox::Retry, exHint::IDRETRY, QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    // Armed before the call, as the box blocks until a button is pressed.
    pressNextMessageBox(c.pressionar, &icone);
    EXPECT_EQ(AppMessageBox(nullptr, QStringLiteral("Texto"), QStringLiteral("Titulo"), c.flags), c.esperado)
        << c.flags;
    EXPECT_EQ(icone, c.icone) << c.flags;
  }
}

TEST_F(Balao, AGridColumnGetsAMessageBoxAndTheFocusOnItsCell) {
  QStandardItemModel modelo(3, 2);
  auto* grade = new QTableView(window.get());
  grade->setModel(&modelo);
  window->layout()->addWidget(grade);
  grade->show();
  grade->setCurrentIndex(modelo.index(2, 0));
  // Column 1 of the grid, whose current cell is in row 2.
  auto* coluna = new TColuna_Grade(grade, 1, grade);
  new TexHintStyleController(edit, QStringLiteral("x"), QStringLiteral("y"), 0);
  other->setFocus();

  pressNextMessageBox(QMessageBox::Ok);
  EXPECT_THROW(
      ShowHintAndAbort(coluna, QStringLiteral("Valor inválido"), QStringLiteral("Coluna"), exHint::IconeErro),
      EAbort);
  // The message box answers for the column: the current cell moves to column 1 on the same row,
  // the grid takes the focus, and EAbort is still thrown.
  EXPECT_EQ(grade->currentIndex(), modelo.index(2, 1));
  EXPECT_EQ(window->focusWidget(), grade);
  // No balloon comes and none goes: the message box stands in for it.
  EXPECT_EQ(Hints_Ativos().size(), 1u);

  pressNextMessageBox(QMessageBox::Ok);
  // Starts non-null so the check below proves the call returned null rather than leaving it
  // unchanged.
  TexHintStyleController* r = reinterpret_cast<TexHintStyleController*>(1);
  EXPECT_NO_THROW(r = ShowHintAndAbort(coluna, QStringLiteral("a"), QStringLiteral("b"), exHint::SemAbortar));
  // A column gets no balloon, so even with SemAbortar there is none to return.
  EXPECT_EQ(r, nullptr);
}

}  // namespace
