#pragma once
// The generic lookup dialog `TProcurar_Dados_Form` over an SQL query of the local database: the
// user picks a search kind, types a text and chooses a row of a grid built from the query's
// columns. Procura_Dados runs it and hands back the chosen values; Procura_Balanca chooses the
// production scale with it. User-interface thread only.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolButton;
class QVBoxLayout;
class TMainForm;

namespace db {
class Connection;
class Query;
}  // namespace db

// The search pattern of a typed text: "Iniciando" (0) text%, "Contendo" (1) %text%, "Terminando"
// (2) %text, "Igual a" (3) the text; a text that begins or ends with % is used as it stands. The
// text is trimmed first.
std::string Padrao_Busca(const std::string& Texto, int Tipo_Busca);

class TProcurar_Dados_Form : public QDialog {
 public:
  // Builds the grid's columns from ASQL + " LIMIT 0" (each parameter given a placeholder); throws
  // the database's error when that fails. Conexao must outlive the dialog; Trata_Excecao receives
  // the message of a failed search (the dialog stays open). ID-ID4 name the result columns
  // (ID2-ID4 may be empty); AMascara, when not empty, is a regular expression the text must match.
  TProcurar_Dados_Form(QWidget* Owner, db::Connection& Conexao,
                       std::function<void(const std::string&)> Trata_Excecao, const std::string& AName,
                       const std::string& ARotulo, const std::string& ARotulo_Texto, const std::string& ASQL,
                       const std::string& AID, const std::string& AID2, const std::string& AID3,
                       const std::string& AID4, const std::string& ATexto_Erro,
                       const std::string& ARotulo_Erro, const std::string& AMascara, bool AAuto_Ajuste,
                       bool AMulti_Selecao);
  ~TProcurar_Dados_Form() override;
  TProcurar_Dados_Form(const TProcurar_Dados_Form&) = delete;
  TProcurar_Dados_Form& operator=(const TProcurar_Dados_Form&) = delete;

  std::string ID, ID2, ID3, ID4;
  bool MultiSel = false;
  bool Auto_Ajuste = false;
  std::string Texto_Erro, Rotulo_Erro;
  std::string TSql_Checked, TSql_UnChecked;

  std::string Texto() const;
  void setTexto(const std::string& Valor);
  int Tipo_Busca() const;
  void setTipo_Busca(int Valor);
  // The history, newest first, as one text with "¶Enter§" between the entries.
  std::string Historico() const;
  void setHistorico(const std::string& Valor);
  // Single selection: the trimmed ID value of the focused row. Multi-selection: the ID values of
  // the selected rows, in grid order, each an SQL text literal, joined by ", ".
  std::string Resultado() const;
  // The ID2 / ID3 / ID4 value of the focused row; empty when that name is empty.
  std::string Resultado2() const;
  std::string Resultado3() const;
  std::string Resultado4() const;
  // Caption of the option box; setting one also shows the box.
  std::string Texto_CheckBox() const;
  void setTexto_CheckBox(const std::string& Valor);
  const std::string& Texto_Sql_Checked() const { return TSql_Checked; }
  void setTexto_Sql_Checked(const std::string& Valor) { TSql_Checked = Valor; }
  const std::string& Texto_Sql_UnChecked() const { return TSql_UnChecked; }
  void setTexto_Sql_UnChecked(const std::string& Valor) { TSql_UnChecked = Valor; }

  // Gives the text box the focus with its whole text selected.
  void Focaliza_Texto();
  // "Procurar": runs the query with the pattern of the text; no row shows the not-found note.
  void Procurar_ButtonClick();
  // The pattern the last search used.
  const std::string& Ultimo_Padrao() const { return FUltimo_Padrao; }

  QComboBox* Tipo_Busca_Edit = nullptr;
  QLabel* Texto_Label = nullptr;
  QComboBox* Texto_Edit = nullptr;
  QPushButton* Procurar_Button = nullptr;
  QToolButton* Auto_Ajuste_Button = nullptr;
  QTableView* Grade = nullptr;
  QLabel* Navegador_Label = nullptr;
  QToolButton* Proximo_Button = nullptr;
  QCheckBox* CheckBox = nullptr;
  QPushButton* Ok_Button = nullptr;
  QPushButton* Cancelar_Button = nullptr;

  void done(int Resultado) override;

 protected:
  void keyPressEvent(QKeyEvent* Evento) override;
  bool eventFilter(QObject* Alvo, QEvent* Evento) override;
  void changeEvent(QEvent* Evento) override;
  void closeEvent(QCloseEvent* Evento) override;

 private:
  // The construction's steps: the search row, the grid with its navigator, the option box with
  // the buttons; the signals once the columns are built.
  void Cria_Busca(QVBoxLayout* Layout);
  void Cria_Grade(QVBoxLayout* Layout);
  void Cria_Rodape(QVBoxLayout* Layout);
  void Liga_Controles();
  void Cria_Colunas(const std::string& ASQL);
  void Preenche_Grade();
  void Acrescenta_Historico(const QString& Texto);
  void CheckBoxChange();
  void Atualiza_Navegador();
  int Coluna(const std::string& Nome) const;
  std::string Valor(int Linha, const std::string& Nome) const;

  db::Connection& FConexao;
  std::function<void(const std::string&)> FTrata_Excecao;
  std::unique_ptr<db::Query> Query;
  QStandardItemModel* FModelo = nullptr;
  std::vector<std::string> FColunas;
  std::string FUltimo_Padrao;
  bool FFechando = false;
};

// Runs the lookup dialog over Owner's Db_Local (search failures go to its exception handler),
// shown without being modal, and waits for it while the application processes its messages. The
// wait also ends when the program is closing (Saida_Confirmada); the dialog then counts as
// cancelled. On "Ok" the four outputs receive Resultado-Resultado4 and the result is true;
// otherwise the outputs are empty and the result false. Raises when the columns cannot be built.
bool Procura_Dados(TMainForm& Owner, std::string& Resultado1, std::string& Resultado2,
                   std::string& Resultado3, std::string& Resultado4, const std::string& AName,
                   const std::string& ARotulo, const std::string& ARotulo_Texto, const std::string& ASQL,
                   const std::string& AID, const std::string& AID2, const std::string& AID3,
                   const std::string& AID4, const std::string& ATexto_Erro, const std::string& ARotulo_Erro,
                   const std::string& AMascara, bool AAuto_Ajuste, bool AMulti_Selecao);

// Chooses an unblocked production scale of pcp_Balancas by description or id. On "Ok" Id_Balanca
// and Descricao receive the choice and the result is true; otherwise both stay as they were.
bool Procura_Balanca(TMainForm& Owner, std::int64_t& Id_Balanca, std::string& Descricao);
