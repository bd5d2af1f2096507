/*
 * Implements a search dialog over a SQL query on a connection. The user picks a match kind and
 * types text; the text becomes a LIKE pattern bound to every parameter of the query, and the rows
 * fill a read-only grid from which one or several rows are chosen. Column names and widths come
 * from opening the query once with LIMIT 0 at construction. Procura_Dados shows the dialog
 * modeless and processes events until it is hidden, freed or the program is exiting. It then reads
 * the values of up to four named columns of the chosen row, and Procura_Balanca is one such search
 * over pcp_Balancas.
 */
#include "app/Procurar_Dados.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Main.h"
#include "platform/db/Field.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "util/Globais.h"
#include "util/ui/exDialogs.h"
#include "util/ui/unNota.h"

namespace {

// Short converters between std::string and QString; QString::fromStdString and toStdString treat
// the std::string side as UTF-8.
QString Q(const std::string& Texto) { return QString::fromStdString(Texto); }
std::string S(const QString& Texto) { return Texto.toStdString(); }

// Separator between history entries in the string Historico returns and setHistorico splits.
const QString Marcador_Linha = QString::fromUtf8("¶Enter§");
// Cap, in pixels, on the initial width Cria_Colunas gives a column.
constexpr int Largura_Maxima_Coluna = 200;

}  // namespace

// Turns typed text into a LIKE pattern by match kind, the combo's index: 0 prefix, 1 contains, 2
// suffix, anything else exact. Text already starting or ending with % is kept as typed, only
// trimmed. Example: "abc" with 1 gives "%abc%", and "%abc" with 0 stays "%abc".
std::string Padrao_Busca(const std::string& Texto, int Tipo_Busca) {
  const QString texto = Q(Texto).trimmed();
  const QString pct = QStringLiteral("%");
  if (texto.startsWith(pct) || texto.endsWith(pct)) return S(texto);
  switch (Tipo_Busca) {
    case 0:
      return S(texto + pct);
    case 1:
      return S(pct + texto + pct);
    case 2:
      return S(pct + texto);
    default:
      return S(texto);
  }
}

// Builds the widgets, then applies the arguments. AID to AID4 name the columns whose values the
// Resultado methods return, ATexto_Erro and ARotulo_Erro form the note shown on an empty search,
// and AMascara is an optional regular expression limiting what can be typed. Columns are read from
// ASQL here, so ASQL must open with every parameter bound to "0".
TProcurar_Dados_Form::TProcurar_Dados_Form(
    QWidget* Owner, db::Connection& Conexao, std::function<void(const std::string&)> Trata_Excecao,
    const std::string& AName, const std::string& ARotulo, const std::string& ARotulo_Texto,
    const std::string& ASQL, const std::string& AID, const std::string& AID2, const std::string& AID3,
    const std::string& AID4, const std::string& ATexto_Erro, const std::string& ARotulo_Erro,
    const std::string& AMascara, bool AAuto_Ajuste, bool AMulti_Selecao)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FConexao(Conexao),
      FTrata_Excecao(std::move(Trata_Excecao)),
      Query(std::make_unique<db::Query>(Conexao)) {
  auto* layout = new QVBoxLayout(this);
  Cria_Busca(layout);
  Cria_Grade(layout);
  Cria_Rodape(layout);
  resize(640, 420);

  // 1-2.
  CheckBox->setChecked(true);
  CheckBox->hide();
  Tipo_Busca_Edit->setCurrentIndex(0);
  const std::string dono = Owner ? S(Owner->objectName()) : std::string();
  // Built from AName and the owner's object name, which is empty when there is no owner.
  setObjectName(Q("Procurar_" + AName + "_" + dono));
  setWindowTitle(Q(ARotulo));
  Texto_Label->setText(Q(ARotulo_Texto));
  ID = AID;
  ID2 = AID2;
  ID3 = AID3;
  ID4 = AID4;
  Texto_Erro = ATexto_Erro;
  Rotulo_Erro = ARotulo_Erro;
  Auto_Ajuste = AAuto_Ajuste;
  MultiSel = AMulti_Selecao;
  // Column auto-fit becomes available only after a search returns rows.
  Auto_Ajuste_Button->setEnabled(false);
  // 3-4.
  if (!AMascara.empty())
    Texto_Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(Q(AMascara)), Texto_Edit));
  // Multi-selection lets Resultado return every selected row; otherwise only the current row
  // counts.
  Grade->setSelectionMode(MultiSel ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
  // 5.
  Cria_Colunas(ASQL);

  Liga_Controles();
  Atualiza_Navegador();
}

// Search row: the match-kind combo, then the caption over an editable text combo that doubles as
// history, then the search and auto-fit buttons. Only the text column stretches.
void TProcurar_Dados_Form::Cria_Busca(QVBoxLayout* Layout) {
  auto* busca = new QGridLayout;
  busca->addWidget(new QLabel(QStringLiteral("Tipo de Busca:"), this), 0, 0);
  Tipo_Busca_Edit = new QComboBox(this);
  // Item order must match the indexes Padrao_Busca expects: 0 Iniciando, 1 Contendo, 2 Terminando,
  // 3 Igual a.
  for (const auto& [rotulo, valor] :
       {std::pair{"Iniciando", "I"}, {"Contendo", "C"}, {"Terminando", "T"}, {"Igual a", "="}})
    Tipo_Busca_Edit->addItem(QString::fromUtf8(rotulo), QString::fromUtf8(valor));
  busca->addWidget(Tipo_Busca_Edit, 1, 0);
  Texto_Label = new QLabel(this);
  busca->addWidget(Texto_Label, 0, 1);
  Texto_Edit = new QComboBox(this);
  Texto_Edit->setEditable(true);
  // With NoInsert, typed text never enters the list by itself; only Acrescenta_Historico adds it,
  // after a search that found rows.
  Texto_Edit->setInsertPolicy(QComboBox::NoInsert);
  Texto_Edit->setMaxVisibleItems(24);
  Texto_Edit->setMinimumWidth(300);
  Texto_Label->setBuddy(Texto_Edit);
  busca->addWidget(Texto_Edit, 1, 1);
  Procurar_Button = new QPushButton(QStringLiteral("Procurar"), this);
  busca->addWidget(Procurar_Button, 1, 2);
  Auto_Ajuste_Button = new QToolButton(this);
  Auto_Ajuste_Button->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  Auto_Ajuste_Button->setToolTip(QStringLiteral("Ajusta automaticamente o tamanho dos campos"));
  busca->addWidget(Auto_Ajuste_Button, 1, 3);
  busca->setColumnStretch(1, 1);
  Layout->addLayout(busca);
}

// Read-only grid selecting whole rows; below it sit a next-row button and a position label that
// Atualiza_Navegador keeps as current/total.
void TProcurar_Dados_Form::Cria_Grade(QVBoxLayout* Layout) {
  FModelo = new QStandardItemModel(this);
  Grade = new QTableView(this);
  Grade->setModel(FModelo);
  Grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grade->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grade->setShowGrid(false);
  Grade->setAlternatingRowColors(true);
  Grade->verticalHeader()->setVisible(true);
  Grade->verticalHeader()->setDefaultSectionSize(Grade->fontMetrics().height() + 6);
  Layout->addWidget(Grade, 1);
  auto* navegador = new QHBoxLayout;
  Proximo_Button = new QToolButton(this);
  Proximo_Button->setArrowType(Qt::RightArrow);
  Navegador_Label = new QLabel(this);
  navegador->addWidget(Proximo_Button);
  navegador->addWidget(Navegador_Label);
  navegador->addStretch(1);
  Layout->addLayout(navegador);
}

void TProcurar_Dados_Form::Cria_Rodape(QVBoxLayout* Layout) {
  CheckBox = new QCheckBox(this);
  Layout->addWidget(CheckBox);

  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  Ok_Button = new QPushButton(QStringLiteral("Ok"), this);
  Ok_Button->setToolTip(QStringLiteral("Confirmar"));
  Cancelar_Button = new QPushButton(QStringLiteral("Cancelar"), this);
  Cancelar_Button->setToolTip(QStringLiteral("Cancelar e fechar a janela"));
  // Enter is the dialog's own (search or confirm), never a default button's.
  for (QPushButton* b : {Procurar_Button, Ok_Button, Cancelar_Button}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
  botoes->addWidget(Ok_Button);
  botoes->addWidget(Cancelar_Button);
  Layout->addLayout(botoes);
}

// Searching and confirming start disabled; they are enabled only by non-blank text and by a
// current grid row.
void TProcurar_Dados_Form::Liga_Controles() {
  Procurar_Button->setEnabled(false);
  Ok_Button->setEnabled(false);
  connect(Texto_Edit, &QComboBox::editTextChanged, this,
          [this](const QString& Texto) { Procurar_Button->setEnabled(!Texto.trimmed().isEmpty()); });
  connect(Procurar_Button, &QPushButton::clicked, this, [this] { Procurar_ButtonClick(); });
  connect(Auto_Ajuste_Button, &QToolButton::clicked, this, [this] { Grade->resizeColumnsToContents(); });
  connect(Ok_Button, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancelar_Button, &QPushButton::clicked, this, &QDialog::reject);
  // A double-click confirms only when Ok is enabled, that is, when a current row exists.
  connect(Grade, &QTableView::doubleClicked, this, [this] {
    if (Ok_Button->isEnabled()) Ok_Button->click();
  });
  connect(Grade->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Atual) {
            Ok_Button->setEnabled(Atual.isValid());
            Atualiza_Navegador();
          });
  // Moves the current index one row down, keeping the column. With no current row it goes to the
  // first row, and at the last row nothing changes. Example: with 5 rows and index 3 current, it
  // goes to index 4.
  connect(Proximo_Button, &QToolButton::clicked, this, [this] {
    const QModelIndex atual = Grade->currentIndex();
    const int linha = atual.isValid() ? atual.row() + 1 : 0;
    if (linha < FModelo->rowCount())
      Grade->setCurrentIndex(FModelo->index(linha, atual.isValid() ? atual.column() : 0));
  });
  // Exceptions from the rerun search are handed to FTrata_Excecao rather than escaping the signal.
  connect(CheckBox, &QCheckBox::toggled, this, [this] {
    try {
      CheckBoxChange();
    } catch (const std::exception& erro) {
      FTrata_Excecao(erro.what());
    }
  });
  // Lets eventFilter see Enter in the combo's editor before the combo or the dialog does.
  Texto_Edit->lineEdit()->installEventFilter(this);
}

TProcurar_Dados_Form::~TProcurar_Dados_Form() = default;

// Opens ASQL with LIMIT 0 appended and every parameter set to "0", to learn its fields without
// rows, then restores ASQL. Each column's width is (field size, at least 1, plus 1) times the
// average character width, capped at Largura_Maxima_Coluna. Example: size 10 at 7 px gives 77;
// size 40 gives 287, which is cut to 200.
void TProcurar_Dados_Form::Cria_Colunas(const std::string& ASQL) {
  Query->close();
  Query->setSQL(ASQL + " LIMIT 0");
  for (int i = 0; i < Query->paramCount(); ++i) Query->param(i).setAsString("0");
  Query->open();
  const int largura_letra = Grade->fontMetrics().averageCharWidth();
  QStringList titulos;
  std::vector<int> larguras;
  for (db::Field* campo : Query->fields()) {
    FColunas.push_back(campo->name());
    titulos << Q(campo->name());
    larguras.push_back(std::min(Largura_Maxima_Coluna, (std::max(campo->size(), 1) + 1) * largura_letra));
  }
  Query->close();
  Query->setSQL(ASQL);
  FModelo->setColumnCount(static_cast<int>(FColunas.size()));
  FModelo->setHorizontalHeaderLabels(titulos);
  for (int i = 0; i < static_cast<int>(larguras.size()); ++i) {
    Grade->setColumnWidth(i, larguras[static_cast<std::size_t>(i)]);
    // One TColuna_Grade per column, parented to the grid and named Coluna_0, Coluna_1 and so on.
    auto* coluna = new TColuna_Grade(Grade, i, Grade);
    coluna->setObjectName(QStringLiteral("Coluna_%1").arg(i));
  }
}

// Binds the same pattern to every parameter of the query, so each LIKE in it tests the same text.
// Blank text does nothing.
void TProcurar_Dados_Form::Procurar_ButtonClick() {
  try {
    const QString texto = Texto_Edit->currentText().trimmed();
    if (texto.isEmpty()) return;
    FUltimo_Padrao = Padrao_Busca(S(texto), Tipo_Busca_Edit->currentIndex());
    Query->close();
    for (int i = 0; i < Query->paramCount(); ++i) Query->param(i).setAsString(FUltimo_Padrao);
    Query->open();
    // The grid is refilled before the empty check, so a search with no rows also clears the
    // previous results.
    Preenche_Grade();
    if (Query->isEmpty()) {
      ShowNota(Q(Rotulo_Erro), Q(Texto_Erro), Texto_Edit, exHint::IconeAtencao, 2);
      // A search that found nothing does not enter the history and leaves auto-fit as it was.
      return;
    }
    Auto_Ajuste_Button->setEnabled(true);
    Acrescenta_Historico(texto);
    if (Auto_Ajuste) Grade->resizeColumnsToContents();
    Grade->setFocus(Qt::OtherFocusReason);
    // The first row becomes current, which enables Ok through the currentChanged connection.
    Grade->setCurrentIndex(FModelo->index(0, 0));
  } catch (const std::exception& erro) {
    FTrata_Excecao(erro.what());
  }
}

// Copies every row of the open query into the model as text, one item per known column. If the
// query now has fewer fields than at construction, only those columns are filled.
void TProcurar_Dados_Form::Preenche_Grade() {
  FModelo->removeRows(0, FModelo->rowCount());
  const int colunas = std::min(static_cast<int>(FColunas.size()), Query->fieldCount());
  for (Query->first(); !Query->eof(); Query->next()) {
    QList<QStandardItem*> linha;
    for (int c = 0; c < colunas; ++c) linha << new QStandardItem(Q(Query->field(c).asString()));
    FModelo->appendRow(linha);
  }
  // Removing the rows can leave no current index, so Ok is re-checked here.
  Ok_Button->setEnabled(Grade->currentIndex().isValid());
  Atualiza_Navegador();
}

// Keeps the searched text first in the history, matching exactly and case-sensitively. Example:
// with [a, b, c], searching c gives [c, b, a], searching a leaves it as is, and searching d gives
// [d, a, b, c].
void TProcurar_Dados_Form::Acrescenta_Historico(const QString& Texto) {
  const int k = Texto_Edit->findText(Texto, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  // New: on top. Known: it swaps places with the top entry.
  if (k < 0) {
    Texto_Edit->insertItem(0, Texto);
  } else if (k > 0) {
    const QString topo = Texto_Edit->itemText(0);
    Texto_Edit->setItemText(0, Texto);
    Texto_Edit->setItemText(k, topo);
  }
  // Clearing the current item first keeps the combo from showing a list entry, so the editor holds
  // exactly what was searched.
  Texto_Edit->setCurrentIndex(-1);
  Texto_Edit->setEditText(Texto);
}

void TProcurar_Dados_Form::CheckBoxChange() {
  Query->close();
  // Swaps the query text by the box state; the search reruns only when there is text to search
  // with.
  Query->setSQL(CheckBox->isChecked() ? TSql_Checked : TSql_UnChecked);
  if (!Texto_Edit->currentText().trimmed().isEmpty()) Procurar_ButtonClick();
}

void TProcurar_Dados_Form::Atualiza_Navegador() {
  const QModelIndex atual = Grade->currentIndex();
  Navegador_Label->setText(
      QStringLiteral("%1/%2").arg(atual.isValid() ? atual.row() + 1 : 0).arg(FModelo->rowCount()));
}

// Returns a column name's position in FColunas, compared case-insensitively, or -1 when absent.
int TProcurar_Dados_Form::Coluna(const std::string& Nome) const {
  for (std::size_t i = 0; i < FColunas.size(); ++i)
    if (Q(FColunas[i]).compare(Q(Nome), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

std::string TProcurar_Dados_Form::Valor(int Linha, const std::string& Nome) const {
  const int coluna = Nome.empty() ? -1 : Coluna(Nome);
  // An empty name, an unknown column or a row out of range yields an empty string, not an error.
  if (coluna < 0 || Linha < 0 || Linha >= FModelo->rowCount()) return {};
  return S(FModelo->item(Linha, coluna)->text());
}

std::string TProcurar_Dados_Form::Texto() const { return S(Texto_Edit->currentText()); }
void TProcurar_Dados_Form::setTexto(const std::string& Valor) { Texto_Edit->setEditText(Q(Valor)); }
int TProcurar_Dados_Form::Tipo_Busca() const { return Tipo_Busca_Edit->currentIndex(); }
void TProcurar_Dados_Form::setTipo_Busca(int Valor) { Tipo_Busca_Edit->setCurrentIndex(Valor); }

std::string TProcurar_Dados_Form::Historico() const {
  QStringList itens;
  for (int i = 0; i < Texto_Edit->count(); ++i) itens << Texto_Edit->itemText(i);
  return S(itens.join(Marcador_Linha));
}

void TProcurar_Dados_Form::setHistorico(const std::string& Valor) {
  const QString texto = Texto_Edit->currentText();
  Texto_Edit->clear();
  if (!Valor.empty()) Texto_Edit->addItems(Q(Valor).split(Marcador_Linha));
  Texto_Edit->setCurrentIndex(-1);
  Texto_Edit->setEditText(texto);
}

// Single selection: the trimmed ID value of the current row, or empty when there is none.
// Multi-selection: the ID values of the selected rows in grid order, each passed through
// db::quoteText and joined with ", ".
std::string TProcurar_Dados_Form::Resultado() const {
  if (!MultiSel)
    return S(Q(Valor(Grade->currentIndex().isValid() ? Grade->currentIndex().row() : -1, ID)).trimmed());
  QModelIndexList linhas = Grade->selectionModel()->selectedRows();
  std::sort(linhas.begin(), linhas.end(),
            [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
  std::string resultado;
  for (const QModelIndex& linha : linhas) {
    if (!resultado.empty()) resultado += ", ";
    resultado += db::quoteText(Valor(linha.row(), ID));
  }
  return resultado;
}

// Taken from the current row without trimming; with no current row the row is -1 and Valor returns
// empty.
std::string TProcurar_Dados_Form::Resultado2() const { return Valor(Grade->currentIndex().row(), ID2); }
std::string TProcurar_Dados_Form::Resultado3() const { return Valor(Grade->currentIndex().row(), ID3); }
std::string TProcurar_Dados_Form::Resultado4() const { return Valor(Grade->currentIndex().row(), ID4); }

std::string TProcurar_Dados_Form::Texto_CheckBox() const { return S(CheckBox->text()); }

void TProcurar_Dados_Form::setTexto_CheckBox(const std::string& Valor) {
  CheckBox->setText(Q(Valor));
  // Showing the box only here keeps it hidden for callers that give no label.
  CheckBox->setFixedSize(440, 17);
  CheckBox->show();
}

void TProcurar_Dados_Form::Focaliza_Texto() {
  Texto_Edit->setFocus(Qt::OtherFocusReason);
  Texto_Edit->lineEdit()->selectAll();
}

// Enter confirms when Ok is enabled and is never passed to QDialog; other keys, Escape included,
// go on to QDialog.
void TProcurar_Dados_Form::keyPressEvent(QKeyEvent* Evento) {
  if (Evento->key() == Qt::Key_Return || Evento->key() == Qt::Key_Enter) {
    if (Ok_Button->isEnabled()) Ok_Button->click();
    return;
  }
  QDialog::keyPressEvent(Evento);
}

// Enter in the text editor searches instead of confirming, and it is consumed so it never reaches
// keyPressEvent.
bool TProcurar_Dados_Form::eventFilter(QObject* Alvo, QEvent* Evento) {
  if (Alvo == Texto_Edit->lineEdit() && Evento->type() == QEvent::KeyPress) {
    const int tecla = static_cast<QKeyEvent*>(Evento)->key();
    if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
      if (Procurar_Button->isEnabled()) Procurar_Button->click();
      return true;
    }
  }
  return QDialog::eventFilter(Alvo, Evento);
}

void TProcurar_Dados_Form::changeEvent(QEvent* Evento) {
  QDialog::changeEvent(Evento);
  // Stays in front while open; a modal dialog of someone else's is left alone.
  if (Evento->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !FFechando) {
    QTimer::singleShot(0, this, [this] {
      if (FFechando || !isVisible() || isActiveWindow() || QApplication::activeModalWidget()) return;
      raise();
      activateWindow();
    });
  }
}

void TProcurar_Dados_Form::closeEvent(QCloseEvent* Evento) {
  // Set in both closeEvent and done, so that losing activation on close does not trigger
  // changeEvent's raise.
  FFechando = true;
  QDialog::closeEvent(Evento);
}

void TProcurar_Dados_Form::done(int Resultado) {
  FFechando = true;
  QDialog::done(Resultado);
}

// Results are cleared first, so every false return leaves all four empty. The dialog is shown
// modeless and waited on by processing events. False comes back when it is freed, when the program
// exits, or when it is not accepted.
bool Procura_Dados(TMainForm& Owner, std::string& Resultado1, std::string& Resultado2,
                   std::string& Resultado3, std::string& Resultado4, const std::string& AName,
                   const std::string& ARotulo, const std::string& ARotulo_Texto, const std::string& ASQL,
                   const std::string& AID, const std::string& AID2, const std::string& AID3,
                   const std::string& AID4, const std::string& ATexto_Erro, const std::string& ARotulo_Erro,
                   const std::string& AMascara, bool AAuto_Ajuste, bool AMulti_Selecao) {
  Resultado1.clear();
  Resultado2.clear();
  Resultado3.clear();
  Resultado4.clear();
  // The owner may free the dialog while we wait (its own destruction): the guard sees it.
  QPointer<TProcurar_Dados_Form> dialogo = new TProcurar_Dados_Form(
      &Owner, Owner.Db_Local(),
      [&Owner](const std::string& Mensagem) { Owner.ApplicationEventsException(Mensagem); }, AName, ARotulo,
      ARotulo_Texto, ASQL, AID, AID2, AID3, AID4, ATexto_Erro, ARotulo_Erro, AMascara, AAuto_Ajuste,
      AMulti_Selecao);
  struct TLibera {
    QPointer<TProcurar_Dados_Form>& D;
    // Frees the dialog on every return; if something else freed it already, data() is null and the
    // delete does nothing.
    ~TLibera() { delete D.data(); }
  } libera{dialogo};
  dialogo->show();
  dialogo->Focaliza_Texto();
  // A closing program (signal, self-update, granted exit) ends the wait: its event loop can only
  // finish once this handler returns.
  while (dialogo && dialogo->isVisible() && !Saida_Confirmada)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!dialogo || Saida_Confirmada) return false;
  dialogo->hide();
  if (dialogo->result() != QDialog::Accepted) return false;
  Resultado1 = dialogo->Resultado();
  Resultado2 = dialogo->Resultado2();
  Resultado3 = dialogo->Resultado3();
  Resultado4 = dialogo->Resultado4();
  return true;
}

// Searches pcp_Balancas rows that are not blocked, by description or id, with no auto-fit and
// single selection. The ID column fills Id_Balanca and the Balança column fills Descricao. Returns
// false when nothing is chosen or the chosen ID fails std::stoll, and then neither output changes.
bool Procura_Balanca(TMainForm& Owner, std::int64_t& Id_Balanca, std::string& Descricao) {
  std::string id, descricao, r3, r4;
  const bool escolheu = Procura_Dados(
      Owner, id, descricao, r3, r4, "Procurar_Balanca", "Procurar Balança", "&Descrição/Id Balança:",
      "SELECT Descricao AS `Balança`, Id_Balanca AS ID FROM pcp_Balancas "
      "WHERE NOT (Bloqueado <=> 1) AND (Descricao LIKE :Descricao OR Id_Balanca LIKE :Id_Balanca) "
      "ORDER BY Descricao",
      "ID", "Balança", "", "", "Nenhuma balança ativa encontrada com a descrição ou o código informado.",
      "Balança não encontrada", "", false, false);
  if (!escolheu) return false;
  try {
    Id_Balanca = std::stoll(id);
  } catch (const std::exception&) {
    return false;
  }
  Descricao = descricao;
  return true;
}
