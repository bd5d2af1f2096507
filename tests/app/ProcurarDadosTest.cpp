// The generic lookup dialog over the private MariaDB: columns from the query, the search kinds and
// their patterns, the history, the not-found note, keys, the option box, multi-selection literals,
// and Procura_Dados / Procura_Balanca ending on Ok, Cancel, Esc and when the program closes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/Main.h"
#include "app/Procurar_Dados.h"
#include "platform/db/Query.h"
#include "support/MainFormFixture.h"
#include "support/NextModal.h"
#include "util/Globais.h"
#include "util/ui/exDialogs.h"
#include "util/ui/unNota.h"

namespace {

using testsupport::onNextWindow;

// Descricao comes out as the column Nome and Id_Balanca as Codigo, so the grid shows Nome first;
// :Descricao takes the pattern built from the typed text and the search kind.
constexpr const char* Sql_Balancas =
    "SELECT Descricao AS Nome, Id_Balanca AS Codigo FROM pcp_Balancas WHERE Descricao LIKE :Descricao "
    "ORDER BY Descricao";

// Each test gets a started main window over a seeded database holding six scales, plus one lookup
// dialog at a time whose error messages are collected instead of shown.
class ProcurarDados : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // Reset before the window starts, because a set flag ends the dialog's modal run, as the Saida
    // case below uses.
    Saida_Confirmada = false;
    // The rows cover a prefix clash (aba/abacate/cabana), a quote, backslashes and one blocked
    // scale; 'C:\\\\pesagem\\\\' in C++ is 'C:\\pesagem\\' to the server, which stores
    // C:\pesagem\.
    sql("INSERT INTO pcp_Balancas (Id_Balanca, Descricao, Bloqueado) VALUES (1, 'abacate', 0), "
        "(2, 'cabana', 0), (3, 'aba', 0), (4, 'O''Brien', 0), (5, 'C:\\\\pesagem\\\\', 0), "
        "(6, 'bloqueada', 1);");
    startSeeded();
    erros.clear();
  }
  void TearDown() override {
    // The dialog has the form as its Qt parent, so it is freed first; otherwise the form would
    // delete it and the unique_ptr would delete it again.
    dialogo.reset();
    MainFormFixture::TearDown();
    Saida_Confirmada = false;
  }

  // Result fields are Codigo then Nome, so Resultado gives the id and Resultado2 the description;
  // assigning dialogo frees any dialog a test made before.
  TProcurar_Dados_Form& novo(const char* sqlText = Sql_Balancas, bool multi = false) {
    dialogo = std::make_unique<TProcurar_Dados_Form>(
        form.get(), form->Db_Local(), [this](const std::string& m) { erros.push_back(m); }, "Teste",
        "Procurar", "&Texto:", sqlText, "Codigo", "Nome", "", "", "Nada encontrado", "Aviso", "", false,
        multi);
    dialogo->show();
    return *dialogo;
  }
  // Column 0 holds Nome under Sql_Balancas, so this lists the descriptions found, in grid order.
  std::vector<std::string> nomes() const {
    std::vector<std::string> r;
    auto* m = dialogo->Grade->model();
    for (int i = 0; i < m->rowCount(); ++i) r.push_back(m->index(i, 0).data().toString().toStdString());
    return r;
  }
  // Kinds by index: 0 Iniciando, 1 Contendo, 2 Terminando, 3 Igual a; the kind is set before the
  // text so the click uses both.
  void busca(const std::string& texto, int tipo = 0) {
    dialogo->setTipo_Busca(tipo);
    dialogo->setTexto(texto);
    dialogo->Procurar_ButtonClick();
  }

  std::unique_ptr<TProcurar_Dados_Form> dialogo;
  std::vector<std::string> erros;
};

// The text is trimmed first ("  ab " with kind 1 gives "%ab%"), and a text with any % in it is
// used as typed, whatever the kind.
TEST(PadraoBusca, EachKindAndATextThatCarriesItsOwnPercent) {
  struct Caso {
    const char* texto;
    int tipo;
    const char* padrao;
  } casos[] = {{"ab", 0, "ab%"},  {"ab", 1, "%ab%"}, {"ab", 2, "%ab"},    {"ab", 3, "ab"},
               {"%ab", 1, "%ab"}, {"ab%", 2, "ab%"}, {"%ab%", 3, "%ab%"}, {"  ab ", 1, "%ab%"}};
  for (const Caso& c : casos) EXPECT_EQ(Padrao_Busca(c.texto, c.tipo), c.padrao) << c.texto << " " << c.tipo;
}

TEST_F(ProcurarDados, ColumnsComeFromTheQueryAndTheControlsStartAsTheyShould) {
  TProcurar_Dados_Form& d = novo();
  EXPECT_EQ(d.objectName().toStdString(), "Procurar_Teste_" + form->objectName().toStdString());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Procurar"));
  ASSERT_EQ(d.Grade->model()->columnCount(), 2);
  EXPECT_EQ(d.Grade->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nome"));
  EXPECT_EQ(d.Grade->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Codigo"));
  EXPECT_NE(d.Grade->findChild<QObject*>(QStringLiteral("Coluna_1")), nullptr);
  // Auto-sized columns stay within 200 pixels each.
  for (int c = 0; c < 2; ++c) EXPECT_LE(d.Grade->columnWidth(c), 200);
  EXPECT_EQ(d.Tipo_Busca(), 0);
  QStringList tipos;
  for (int i = 0; i < d.Tipo_Busca_Edit->count(); ++i) tipos << d.Tipo_Busca_Edit->itemText(i);
  EXPECT_EQ(tipos, (QStringList{QStringLiteral("Iniciando"), QStringLiteral("Contendo"),
                                QStringLiteral("Terminando"), QStringLiteral("Igual a")}));
  // Nothing has been searched yet, so there is no row to confirm or fit; Procurar waits for
  // non-blank text, as the lines below check.
  EXPECT_FALSE(d.Procurar_Button->isEnabled());
  EXPECT_FALSE(d.Ok_Button->isEnabled());
  EXPECT_FALSE(d.Auto_Ajuste_Button->isEnabled());
  EXPECT_FALSE(d.CheckBox->isVisible());
  EXPECT_EQ(d.Grade->selectionMode(), QAbstractItemView::SingleSelection);
  d.setTexto("  ");
  EXPECT_FALSE(d.Procurar_Button->isEnabled());
  d.setTexto("a");
  EXPECT_TRUE(d.Procurar_Button->isEnabled());

  // A query that fails while building the columns fails the construction.
  EXPECT_ANY_THROW(novo("SELECT Nada FROM tabela_que_nao_existe WHERE x LIKE :x"));
}

// "o'b" with kind 0 becomes LIKE 'o''b%' and still finds O'Brien, so the quote is passed safely
// and the server's match ignores case here; "C:" finds the value holding backslashes.
TEST_F(ProcurarDados, TheSearchKindsFindWhatTheirPatternsMatch) {
  struct Caso {
    const char* texto;
    int tipo;
    std::vector<std::string> achados;
  } casos[] = {
      {"aba", 0, {"aba", "abacate"}}, {"aba", 1, {"aba", "abacate", "cabana"}},
      {"ana", 2, {"cabana"}},         {"aba", 3, {"aba"}},
      {"%ban%", 3, {"cabana"}},  // typed with % it is used as it stands
      {"o'b", 0, {"O'Brien"}},        {"C:", 0, {"C:\\pesagem\\"}},
  };
  TProcurar_Dados_Form& d = novo();
  for (const Caso& c : casos) {
    busca(c.texto, c.tipo);
    EXPECT_EQ(nomes(), c.achados) << c.texto << " " << c.tipo;
    EXPECT_TRUE(d.Ok_Button->isEnabled());
    // Every successful search makes row 0 current and moves focus to the grid, and the navigator
    // reads current row over count.
    EXPECT_EQ(d.Grade->currentIndex().row(), 0);
    EXPECT_EQ(d.focusWidget(), d.Grade);
    EXPECT_EQ(d.Navegador_Label->text(), QStringLiteral("1/%1").arg(c.achados.size()));
  }
  EXPECT_TRUE(d.Auto_Ajuste_Button->isEnabled());
  EXPECT_TRUE(erros.empty());
  // The result names: the focused row's values.
  busca("aba", 1);
  d.Proximo_Button->click();
  EXPECT_EQ(d.Navegador_Label->text(), QStringLiteral("2/3"));
  EXPECT_EQ(d.Resultado(), "1");
  EXPECT_EQ(d.Resultado2(), "abacate");
  EXPECT_EQ(d.Resultado3(), "");
}

// History entries are joined by "¶Enter§". For aba, cab, aba: after two searches the list is cab,
// aba; the repeated aba is known, so it swaps places with the top and gives aba, cab.
TEST_F(ProcurarDados, HistoryPutsNewTextsOnTopAndSwapsAKnownOneWithTheTop) {
  struct Caso {
    std::vector<const char*> buscas;
    const char* historico;
  } casos[] = {
      {{"aba", "cab", "aba"}, "aba¶Enter§cab"},
      {{"O'B", "cab", "aba", "O'B"}, "O'B¶Enter§cab¶Enter§aba"},
      {{"aba", "zzz"}, "aba"},  // not found: unchanged
      {{"%ban%"}, "%ban%"},     // the typed text as it stands
  };
  for (const Caso& c : casos) {
    TProcurar_Dados_Form& d = novo();
    // Each case builds a fresh dialog, so histories don't carry over.
    for (const char* texto : c.buscas) busca(texto, 1);
    EXPECT_EQ(d.Historico(), c.historico);
  }
  TProcurar_Dados_Form& d = novo();
  // With a, b, c loaded, searching c swaps it with a rather than moving it up, so b stays in the
  // middle.
  d.setHistorico("a¶Enter§b¶Enter§c");
  EXPECT_EQ(d.Texto_Edit->count(), 3);
  busca("c", 1);
  EXPECT_EQ(d.Historico(), "c¶Enter§b¶Enter§a");
}

// With no rows Ok stays disabled, and the note takes its title and text from the constructor's
// last message arguments.
TEST_F(ProcurarDados, NothingFoundShowsTheNoteForTwoSeconds) {
  TProcurar_Dados_Form& d = novo();
  busca("nada disso", 1);
  EXPECT_TRUE(nomes().empty());
  EXPECT_FALSE(d.Ok_Button->isEnabled());
  TfrNota* nota = Ultima_Nota();
  ASSERT_NE(nota, nullptr);
  EXPECT_EQ(nota->lbAlerta->text(), QStringLiteral("Aviso"));
  EXPECT_EQ(nota->lbMensagem->text(), QStringLiteral("Nada encontrado"));
  EXPECT_EQ(nota->Segundos, 2);
  EXPECT_EQ(nota->Tag, Tipo_Nota(exHint::IconeAtencao));
  nota->close();
}

// Return in the text box runs the search and keeps the dialog open; Return in the grid accepts it.
TEST_F(ProcurarDados, EnterSearchesFromTheTextAndConfirmsElsewhere) {
  TProcurar_Dados_Form& d = novo();
  d.activateWindow();
  d.Focaliza_Texto();
  QTest::keyClicks(d.Texto_Edit->lineEdit(), QStringLiteral("cab"));
  QTest::keyClick(d.Texto_Edit->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(nomes(), std::vector<std::string>{"cabana"});
  EXPECT_TRUE(d.isVisible());
  QTest::keyClick(d.Grade, Qt::Key_Return);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

// The box starts checked once its text is set, and each toggle reruns the last search with the
// other query; unchecked drops the blocked scale.
TEST_F(ProcurarDados, TheOptionBoxSwitchesBetweenItsTwoQueriesAndSearchesAgain) {
  TProcurar_Dados_Form& d = novo();
  d.setTexto_CheckBox("Incluir bloqueadas");
  d.setTexto_Sql_Checked(
      "SELECT Descricao AS Nome, Id_Balanca AS Codigo FROM pcp_Balancas "
      "WHERE Descricao LIKE :Descricao ORDER BY Descricao");
  d.setTexto_Sql_UnChecked(
      "SELECT Descricao AS Nome, Id_Balanca AS Codigo FROM pcp_Balancas "
      "WHERE Descricao LIKE :Descricao AND Bloqueado = 0 ORDER BY Descricao");
  EXPECT_TRUE(d.CheckBox->isVisible());
  // Fixed size the dialog gives the box when it is shown.
  EXPECT_EQ(d.CheckBox->size(), QSize(440, 17));
  EXPECT_TRUE(d.CheckBox->isChecked());
  busca("bloq", 0);
  EXPECT_EQ(nomes(), std::vector<std::string>{"bloqueada"});
  d.CheckBox->setChecked(false);
  EXPECT_TRUE(nomes().empty());
  d.CheckBox->setChecked(true);
  EXPECT_EQ(nomes(), std::vector<std::string>{"bloqueada"});
}

// Here the result field Codigo is the description, so Resultado joins the selected descriptions as
// SQL literals. Rows 0, 3 and 4 by id are abacate, O'Brien and C:\pesagem\; the quote is doubled
// and each backslash escaped, and the IN query counts all three.
TEST_F(ProcurarDados, MultiSelectionGivesQuotedLiteralsThatTheServerReadsBack) {
  TProcurar_Dados_Form& d = novo(
      "SELECT Descricao AS Codigo, Id_Balanca AS Nome FROM pcp_Balancas WHERE Descricao LIKE :Descricao "
      "ORDER BY Id_Balanca",
      true);
  EXPECT_EQ(d.Grade->selectionMode(), QAbstractItemView::ExtendedSelection);
  // "%" with Igual a is used as typed and matches every row, the blocked one included.
  busca("%", 3);
  auto* m = d.Grade->model();
  ASSERT_EQ(m->rowCount(), 6);
  d.Grade->clearSelection();
  for (int linha : {0, 3, 4})
    d.Grade->selectionModel()->select(m->index(linha, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const std::string lista = d.Resultado();
  EXPECT_EQ(lista, "'abacate', 'O''Brien', 'C:\\\\pesagem\\\\'");
  db::Query q(form->Db_Local());
  q.setSQL("SELECT COUNT(*) FROM pcp_Balancas WHERE Descricao IN (" + lista + ")");
  q.open();
  EXPECT_EQ(q.field(0).asInteger(), 3);
}

// With the table dropped, the search error reaches the handler once, naming the table, and the
// dialog stays open.
TEST_F(ProcurarDados, ASearchErrorGoesToTheHandlerAndTheDialogStays) {
  TProcurar_Dados_Form& d = novo();
  sql("DROP TABLE pcp_Balancas;");
  busca("aba", 1);
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_THAT(erros[0], ::testing::HasSubstr("pcp_Balancas"));
  EXPECT_TRUE(d.isVisible());
}

// Each case runs Procura_Dados modally and ends it from inside through the next-window hook. The
// result strings start as "x", so the empty values show they are cleared on every ending but Ok,
// where cabana gives id 2.
TEST_F(ProcurarDados, ProcuraDadosEndsOnOkCancelEscAndWhenTheProgramCloses) {
  enum Fim { Ok, Cancelar, Esc, Sinal, Saida };
  struct Caso {
    Fim fim;
    bool resultado;
    const char* r1;
    const char* r2;
  } casos[] = {{Ok, true, "2", "cabana"},
               {Cancelar, false, "", ""},
               {Esc, false, "", ""},
               {Saida, false, "", ""},
               {Sinal, false, "", ""}};
  for (const Caso& c : casos) {
    QPointer<TProcurar_Dados_Form> visto;
    onNextWindow<TProcurar_Dados_Form>([&](TProcurar_Dados_Form* d) {
      ASSERT_NE(d, nullptr);
      visto = d;
      EXPECT_TRUE(d->focusWidget() == d->Texto_Edit || d->focusWidget() == d->Texto_Edit->lineEdit());
      d->setTexto("cab");
      d->Procurar_ButtonClick();
      switch (c.fim) {
        case Ok:
          d->Ok_Button->click();
          break;
        case Cancelar:
          d->Cancelar_Button->click();
          break;
        case Esc:
          QTest::keyClick(d->Grade, Qt::Key_Escape);
          break;
        // Setting the confirmed-exit flag alone ends the modal run.
        case Saida:
          Saida_Confirmada = true;
          break;
        case Sinal:
          form->Fecha_Por_Sinal();
          break;
      }
    });
    // "x" values show which results Procura_Dados overwrites.
    std::string r1 = "x", r2 = "x", r3 = "x", r4 = "x";
    const bool r = Procura_Dados(*form, r1, r2, r3, r4, "Teste", "Procurar", "&Texto:", Sql_Balancas,
                                 "Codigo", "Nome", "", "", "Nada", "Aviso", "", false, false);
    EXPECT_EQ(r, c.resultado) << c.fim;
    EXPECT_EQ(r1, c.r1) << c.fim;
    EXPECT_EQ(r2, c.r2) << c.fim;
    EXPECT_EQ(r3, "") << c.fim;
    EXPECT_TRUE(visto.isNull()) << c.fim;  // freed once, by Procura_Dados
    // Cleared so the next case's dialog is not ended at once.
    Saida_Confirmada = false;
  }
}

// Here the dialog's query leaves out blocked scales and matches the text against the id as well as
// the description.
TEST_F(ProcurarDados, ProcuraBalancaListsUnblockedScalesAndLeavesTheCallersValuesOnCancel) {
  const auto roda = [&](const char* texto, int tipo, bool confirma, std::vector<std::string>* achados) {
    onNextWindow<TProcurar_Dados_Form>([=](TProcurar_Dados_Form* d) {
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Procurar Balança"));
      EXPECT_EQ(d->Texto_Label->text(), QString::fromUtf8("&Descrição/Id Balança:"));
      d->setTipo_Busca(tipo);
      d->setTexto(texto);
      d->Procurar_ButtonClick();
      if (achados) {
        auto* m = d->Grade->model();
        for (int i = 0; i < m->rowCount(); ++i)
          achados->push_back(m->index(i, 0).data().toString().toStdString());
      }
      (confirma ? d->Ok_Button : d->Cancelar_Button)->click();
    });
  };
  // Values that a cancelled lookup must leave unchanged.
  std::int64_t id = 99;
  std::string descricao = "minha";
  std::vector<std::string> achados;
  roda("bloq", 1, false, &achados);
  EXPECT_FALSE(Procura_Balanca(*form, id, descricao));
  EXPECT_TRUE(achados.empty());  // blocked
  EXPECT_EQ(id, 99);
  EXPECT_EQ(descricao, "minha");
  achados.clear();
  roda("5", 1, true, &achados);  // by a part of the id
  EXPECT_TRUE(Procura_Balanca(*form, id, descricao));
  EXPECT_EQ(achados, std::vector<std::string>{"C:\\pesagem\\"});
  EXPECT_EQ(id, 5);
  EXPECT_EQ(descricao, "C:\\pesagem\\");
}

}  // namespace
