// Balloon hints: time-out and anchor rules, showing at the tick, hiding by key, click, time-out and
// the associate's end, and the abort of ShowHintAndAbort. Offscreen; ticks are called directly.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>
#include <memory>

#include "UiApp.h"
#include "util/ui/UtilQv_UI.h"
#include "util/ui/exDialogs.h"

namespace {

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
    QApplication::processEvents();
  }
  void TearDown() override {
    HideAllHints();
    window.reset();
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* edit = nullptr;
  QPushButton* other = nullptr;
};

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
    auto* h = new TexHintStyleController(edit, c.hint, c.caption, static_cast<std::int32_t>(c.bits));
    EXPECT_EQ(h->TimeOut(), c.expected) << c.bits;
    h->HideHint();
  }
  // Bits 6 leave the time-out as it was; the writer raises anything below 2000.
  auto* h = new TexHintStyleController(edit, dez, dez, static_cast<std::int32_t>(3u << 29));
  h->setFlags(static_cast<std::int32_t>(6u << 29));
  EXPECT_EQ(h->TimeOut(), 30000u);
  h->setTimeOut(10);
  EXPECT_EQ(h->TimeOut(), 2000u);
}

TEST_F(Balao, PointsAtTheCornerTheAnchorBitsChoose) {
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
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(h->Balao()->isVisible());
  EXPECT_TRUE(h->Shown);
  EXPECT_EQ(h->Balao()->pos(), QPoint(h->X, h->Y));
  EXPECT_EQ(window->focusWidget(), edit);
  EXPECT_EQ(h->Tamanho_Icone(), 16);

  window->move(window->x() + 40, window->y() + 30);
  QApplication::processEvents();
  const int oldX = h->LastX;
  TexHintStyleController::HintTimerTimer();
  EXPECT_EQ(h->LastX, edit->mapToGlobal(QPoint(0, 0)).x());
  EXPECT_NE(h->LastX, oldX);
  EXPECT_EQ(h->Balao()->pos(), QPoint(h->LastX, h->LastY));

  // Flag 0x2 leaves the focus; bit 11 alone asks for the large icon.
  other->setFocus();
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
  QTest::mouseClick(other, Qt::LeftButton);
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  EXPECT_EQ(Hints_Ativos()[0], fixo);
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(Hints_Ativos().size(), 1u);

  // The sticky one goes at its time-out.
  fixo->Start -= fixo->TimeOut() + 1;
  TexHintStyleController::HintTimerTimer();
  EXPECT_TRUE(Hints_Ativos().empty());

  new TexHintStyleController(edit, QStringLiteral("um"), QStringLiteral("t"), exHint::SemFoco);
  QTest::keyClick(edit, Qt::Key_B);
  EXPECT_TRUE(Hints_Ativos().empty());
}

TEST_F(Balao, GoesWithItsAssociate) {
  auto* alvo = new QLineEdit(window.get());
  new TexHintStyleController(alvo, QStringLiteral("x"), QStringLiteral("y"), 0);
  auto* outro = new TexHintStyleController(nullptr, 1, 1, QStringLiteral("x"), QStringLiteral("y"), 0);
  outro->setAssociate(alvo);
  ASSERT_EQ(Hints_Ativos().size(), 2u);
  delete alvo;
  EXPECT_TRUE(Hints_Ativos().empty());
}

TEST_F(Balao, ShowHintAndAbortReplacesTheBalloonsAndAbortsUnlessAsked) {
  new TexHintStyleController(other, QStringLiteral("antigo"), QStringLiteral("t"), 0);
  EXPECT_THROW(ShowHintAndAbort(edit, QString::fromUtf8("Senha não confere!"),
                                QString::fromUtf8("Senha Inválida"), exHint::IconeErro),
               EAbort);
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  TexHintStyleController* h = Hints_Ativos()[0];
  EXPECT_EQ(h->Associate(), edit);
  EXPECT_EQ(h->Hint(), QString::fromUtf8("Senha não confere!"));
  EXPECT_EQ(h->Caption(), QString::fromUtf8("Senha Inválida"));
  EXPECT_EQ(h->TimeOut(), 2000u);

  TexHintStyleController* r = nullptr;
  EXPECT_NO_THROW(r = ShowHintAndAbort(edit, QStringLiteral("a"), QStringLiteral("b"), exHint::SemAbortar));
  ASSERT_EQ(Hints_Ativos().size(), 1u);
  EXPECT_EQ(Hints_Ativos()[0], r);
}

TEST_F(Balao, LongTextIsWrappedAtAThirdOfTheScreen) {
  QString longo;
  for (int i = 0; i < 80; ++i) longo += QStringLiteral("palavra ");
  auto* h = new TexHintStyleController(edit, longo, QStringLiteral("t"), 0);
  EXPECT_TRUE(h->Hint().contains(QStringLiteral("\r\n")));
  EXPECT_EQ(QString(h->Hint()).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), longo.trimmed());
}

TEST_F(Balao, TryFocusOnlyWhereTheControlCanTakeIt) {
  other->setFocus();
  edit->setEnabled(false);
  EXPECT_FALSE(TryFocus(edit));
  edit->setEnabled(true);
  edit->hide();
  EXPECT_FALSE(TryFocus(edit));
  EXPECT_EQ(window->focusWidget(), other);
  edit->show();
  EXPECT_TRUE(TryFocus(edit));
  EXPECT_EQ(window->focusWidget(), edit);
  EXPECT_FALSE(TryFocus(nullptr));
}

}  // namespace
