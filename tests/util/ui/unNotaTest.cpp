// The notification window: kind codes, icons, placement, stay time and closing by time or click.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "UiApp.h"
#include "util/ui/unNota.h"

namespace {

// Each test gets a window with a line edit placed at (10, 20), the control the notes attach to.
class Nota : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureUiApplication();
    window = std::make_unique<QWidget>();
    edit = new QLineEdit(window.get());
    edit->setGeometry(10, 20, 120, 24);
    window->setGeometry(100, 100, 300, 120);
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Deletes a note still open, so the next test starts with Ultima_Nota null.
    if (TfrNota* n = Ultima_Nota()) delete n;
    window.reset();
  }
  // Runs the loop until the last note has gone or `ms` passed; true when it went.
  static bool waitClosed(int ms) {
    QElapsedTimer t;
    t.start();
    while (Ultima_Nota() && t.elapsed() < ms) QTest::qWait(5);
    return !Ultima_Nota();
  }

  std::unique_ptr<QWidget> window;
  QLineEdit* edit = nullptr;
};

// The icon bits give the code 16 to 1, 32 to 10, 48 to 11, 64 to 100; the sign carries over (-48
// gives -11), and other bits are ignored (48 | 4 still gives 11).
TEST_F(Nota, KindCodeComesFromTheIconBits) {
  const struct {
    int flags, code;
  } cases[] = {{16, 1}, {32, 10}, {48, 11}, {64, 100}, {0, 0}, {1, 0}, {-48, -11}, {48 | 4, 11}};
  for (const auto& c : cases) EXPECT_EQ(Tipo_Nota(c.flags), c.code) << c.flags;
}

TEST_F(Nota, ShowsTheKindsIconBelowTheControl) {
  ShowNota(QStringLiteral("Atenção"), QStringLiteral("Nada encontrado"), edit, 48, 2);
  TfrNota* n = Ultima_Nota();
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->isVisible());
  EXPECT_TRUE(n->imAtencao->isVisible());
  EXPECT_FALSE(n->imErro->isVisible());
  EXPECT_EQ(n->lbAlerta->text(), QStringLiteral("Atenção"));
  // With an icon the title starts at x 28; without one it moves to 8.
  EXPECT_EQ(n->lbAlerta->x(), 28);
  const QPoint o = edit->mapToGlobal(QPoint(0, 0));
  // The note sits 2 pixels below the edit's bottom edge, aligned with its left edge.
  EXPECT_EQ(n->pos(), QPoint(o.x(), o.y() + edit->height() + 2));
  EXPECT_EQ(n->Segundos, 2);
  // A 2-second note must still be open at 1.5 s and gone within the next 3 s.
  EXPECT_FALSE(waitClosed(1500));
  EXPECT_TRUE(waitClosed(3000));

  // Without icon bits the title moves to where the icon would stand.
  ShowNota(QStringLiteral("T"), QStringLiteral("M"), edit, 0, 5);
  n = Ultima_Nota();
  for (QLabel* i : {n->imAtencao, n->imErro, n->imInformacao, n->imQuestao}) EXPECT_FALSE(i->isVisible());
  EXPECT_EQ(n->lbAlerta->x(), 8);
}

TEST_F(Nota, ZeroSecondsCountsTheCharacters) {
  // With 0 seconds the length decides: 10 + 30 = 40 characters give 2 s; the negative -64 still
  // shows the information icon.
  ShowNota(QString(10, QLatin1Char('t')), QString(30, QLatin1Char('m')), edit, -64, 0);
  EXPECT_EQ(Ultima_Nota()->Segundos, 2);
  EXPECT_TRUE(Ultima_Nota()->imInformacao->isVisible());
  delete Ultima_Nota();
  // Ten characters give 0 seconds, and the note still closes within a second.
  ShowNota(QStringLiteral("curto"), QStringLiteral("texto"), edit, 16, 0);
  EXPECT_EQ(Ultima_Nota()->Segundos, 0);
  EXPECT_TRUE(waitClosed(1000));
}

TEST_F(Nota, AClickOnTheMessageClosesIt) {
  ShowNota(QStringLiteral("Título"), QStringLiteral("Mensagem"), edit, 64, 30);
  ASSERT_NE(Ultima_Nota(), nullptr);
  // A click on the message closes a note that would stay 30 seconds.
  QTest::mouseClick(Ultima_Nota()->lbMensagem, Qt::LeftButton);
  EXPECT_TRUE(waitClosed(500));
}

}  // namespace
