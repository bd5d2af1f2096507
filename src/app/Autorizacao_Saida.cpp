/*
 * Holds the exit dialog, which lists active administrators from sis_Usuarios in a combo box kept
 * in step with the current record of Usuarios_Query. Lista_Administradores sets FSem_Banco and
 * FSem_Administrador. Confimar_ButtonClick reads these flags to pick its balloon, and only then
 * checks the password with a fresh query for the chosen name. Each copy of a typed or stored
 * password is wiped once compared. Autoriza_Saida runs the dialog modally on its own stack and
 * records it in Dialogo_Aberto, so that Fecha_Autorizacao_Saida can cancel it from elsewhere.
 */
#include "app/Autorizacao_Saida.h"

#include <openssl/crypto.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

#include "app/Main.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "util/ui/UtilQv_UI.h"
#include "util/ui/exDialogs.h"

namespace {

// Blocked: the tolerant Boolean (true only when it holds 1).
constexpr const char* Filtro_Administradores = "Administrador = 1 AND NOT (Bloqueado <=> 1)";

constexpr const char* Texto_Sem_Administrador =
    "Não existe administrador ativo no ERP: cadastre um para poder encerrar o programa.";

constexpr const char* Texto_Sem_Banco =
    "Não foi possível consultar os administradores no banco de dados local (seção [Conexao] do "
    "arquivo de configuração): confira o servidor e tente de novo.";

// Same length and same bytes, in a time that does not depend on where they differ.
bool Iguais(const std::string& A, const std::string& B) {
  // The size check comes first, so CRYPTO_memcmp never reads past the shorter string; only the
  // length can still show in the timing.
  return A.size() == B.size() && CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

void Apaga(std::string& Texto) {
  // OPENSSL_cleanse overwrites the bytes in a way the compiler may not drop; clear() alone would
  // only reset the size.
  if (!Texto.empty()) OPENSSL_cleanse(Texto.data(), Texto.size());
  Texto.clear();
}

}  // namespace

TAutorizacao_Saida_Form::TAutorizacao_Saida_Form(QWidget* Parent, db::Connection& Conexao,
                                                 std::function<void(const std::string&)> Trata_Excecao,
                                                 std::function<void(const std::string&)> Avisa)
    : QDialog(Parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FConexao(Conexao),
      FTrata_Excecao(std::move(Trata_Excecao)),
      FAvisa(std::move(Avisa)),
      Usuarios_Query(std::make_unique<db::Query>(Conexao)) {
  setWindowTitle(QString::fromUtf8("Autorização para Sair"));
  auto* grade = new QGridLayout(this);
  grade->addWidget(new QLabel(QString::fromUtf8("Usuário:"), this), 0, 0);
  Usuario_Edit = new QComboBox(this);
  grade->addWidget(Usuario_Edit, 0, 1);
  grade->addWidget(new QLabel(QStringLiteral("Senha:"), this), 1, 0);
  Senha_Edit = new QLineEdit(this);
  Senha_Edit->setEchoMode(QLineEdit::Password);
  grade->addWidget(Senha_Edit, 1, 1);
  auto* botoes = new QHBoxLayout;
  Confimar_Button = new QPushButton(QStringLiteral("Confirmar"), this);
  Confimar_Button->setToolTip(QString::fromUtf8("Confirma a saída do programa"));
  Cancelar_Button = new QPushButton(QStringLiteral("Cancelar"), this);
  Cancelar_Button->setToolTip(QStringLiteral("Cancela o encerramento do programa"));
  // Enter belongs to the boxes (it moves on, then confirms), not to a default button.
  for (QPushButton* b : {Confimar_Button, Cancelar_Button}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    botoes->addWidget(b);
  }
  grade->addLayout(botoes, 2, 0, 1, 2);
  Sem_Administrador_Label = new QLabel(QString::fromUtf8(Texto_Sem_Administrador), this);
  Sem_Administrador_Label->setWordWrap(true);
  Sem_Administrador_Label->setVisible(false);
  grade->addWidget(Sem_Administrador_Label, 3, 0, 1, 2);
  Sem_Banco_Label = new QLabel(QString::fromUtf8(Texto_Sem_Banco), this);
  Sem_Banco_Label->setWordWrap(true);
  Sem_Banco_Label->setVisible(false);
  grade->addWidget(Sem_Banco_Label, 4, 0, 1, 2);
  // A dialog no wider than its controls would have its title cut by the window manager.
  grade->addItem(new QSpacerItem(Largura_Para_Titulo(*this), 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 5, 0,
                 1, 2);
  // The fixed size takes the layout's hint, so the spacer's width sets the dialog's minimum width.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(Confimar_Button, &QPushButton::clicked, this, [this] { Confimar_ButtonClick(); });
  connect(Cancelar_Button, &QPushButton::clicked, this, [this] { Cancelar_ButtonClick(); });
  connect(Usuario_Edit, &QComboBox::currentIndexChanged, this, [this](int Indice) {
    // The combo counts from 0 and the query from 1: index 2 selects record 3. The index is -1
    // after clear(), and the query is inactive after done(), so neither case moves the query.
    if (Indice >= 0 && Usuarios_Query->active()) Usuarios_Query->setRecNo(Indice + 1);
  });
  Usuario_Edit->installEventFilter(this);
  Senha_Edit->installEventFilter(this);
  FormCreate();
}

TAutorizacao_Saida_Form::~TAutorizacao_Saida_Form() = default;

void TAutorizacao_Saida_Form::FormCreate() {
  Confirmou = false;
  Lista_Administradores();
}

void TAutorizacao_Saida_Form::Lista_Administradores() {
  // Set before the try, so any throw leaves it true: the label is shown and the next confirm lists
  // again.
  FSem_Banco = true;
  try {
    Usuarios_Query->close();
    Usuario_Edit->clear();
    // Only the columns every ERP version has, in the database's order.
    Usuarios_Query->setSQL(std::string("SELECT Usuario FROM sis_Usuarios WHERE ") + Filtro_Administradores);
    Usuarios_Query->open();
    // Adding the first item would select it and fire currentIndexChanged, which would move the
    // query while this loop walks it.
    const QSignalBlocker bloqueio(Usuario_Edit);
    for (Usuarios_Query->first(); !Usuarios_Query->eof(); Usuarios_Query->next())
      Usuario_Edit->addItem(QString::fromStdString(Usuarios_Query->fieldByName("Usuario").asString()));
    // The loop leaves the query at eof; record 1 matches the combo's index 0, which addItem
    // selected.
    if (!Usuarios_Query->isEmpty()) Usuarios_Query->first();
    // A list that failed to open says nothing of the administrators: only an empty one does.
    FSem_Banco = false;
    FSem_Administrador = Usuarios_Query->isEmpty();
    Sem_Administrador_Label->setVisible(FSem_Administrador);
    if (FSem_Administrador && FAvisa)
      FAvisa(std::string("Autorização para Sair: nenhum administrador ativo na tabela sis_Usuarios (") +
             Filtro_Administradores + "); cadastre um administrador no ERP.");
  } catch (const std::exception& erro) {
    FTrata_Excecao(erro.what());
  }
  // This runs after both paths, so the label follows the outcome of this listing.
  Sem_Banco_Label->setVisible(FSem_Banco);
}

void TAutorizacao_Saida_Form::showEvent(QShowEvent* Evento) {
  QDialog::showEvent(Evento);
  // The focus goes to the user box on each showing.
  TryFocus(Usuario_Edit);
}

bool TAutorizacao_Saida_Form::eventFilter(QObject* Alvo, QEvent* Evento) {
  if (Evento->type() == QEvent::KeyPress) {
    const int tecla = static_cast<QKeyEvent*>(Evento)->key();
    if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
      if (Alvo == Usuario_Edit) TryFocus(Senha_Edit);
      // The click runs Confimar_ButtonClick as a mouse click would. Returning true consumes Enter
      // in both boxes so that it never reaches the dialog.
      if (Alvo == Senha_Edit) Confimar_Button->click();
      return true;
    }
  }
  return QDialog::eventFilter(Alvo, Evento);
}

bool TAutorizacao_Saida_Form::Senha_Confere() {
  const std::string usuario = Usuarios_Query->fieldByName("Usuario").asString();
  // No administrator listed, or a blank password: nothing can match.
  std::string digitada = Senha_Edit->text().toStdString();
  // The empty password is also wiped before returning.
  if (Usuarios_Query->isEmpty() || digitada.empty()) {
    Apaga(digitada);
    return false;
  }
  // The chosen administrator's password only, read again so that a user blocked or demoted meanwhile
  // no longer counts. The table may have no key of its own: the user name picks the row (should
  // two administrators share a name, either one's password is that name's).
  db::Query senha(FConexao);
  senha.setSQL(std::string("SELECT Senha FROM sis_Usuarios WHERE Usuario = :Usuario AND ") +
               Filtro_Administradores);
  // A bound parameter keeps the user name out of the SQL text.
  senha.paramByName("Usuario").setAsString(usuario);
  senha.open();
  bool confere = false;
  // There is no early exit, so each stored copy is wiped; a match on any row is enough.
  for (senha.first(); !senha.eof(); senha.next()) {
    std::string guardada = senha.fieldByName("Senha").asString();
    // An empty stored password never matches.
    if (!guardada.empty() && Iguais(digitada, guardada)) confere = true;
    Apaga(guardada);
  }
  senha.close();
  Apaga(digitada);
  return confere;
}

void TAutorizacao_Saida_Form::Confimar_ButtonClick() {
  try {
    // The list could not be read: it is read again, as the server may answer by now.
    if (FSem_Banco) Lista_Administradores();
    // FSem_Banco is tested again because the new listing may have failed too.
    if (FSem_Banco)
      ShowHintAndAbort(Senha_Edit, QString::fromUtf8("Banco de dados local inacessível!"),
                       QString::fromUtf8("Saída não autorizada"), exHint::IconeErro);
    // This flag comes from the last listing that succeeded.
    if (FSem_Administrador)
      ShowHintAndAbort(Senha_Edit, QString::fromUtf8("Não existe administrador ativo no ERP!"),
                       QString::fromUtf8("Saída não autorizada"), exHint::IconeErro);
    // An EAbort ends the click with no message and leaves the dialog open for another try.
    if (!Senha_Confere())
      ShowHintAndAbort(Senha_Edit, QString::fromUtf8("Senha não confere!"),
                       QString::fromUtf8("Senha Inválida"), exHint::IconeErro);
    Confirmou = true;
    accept();
  } catch (const EAbort&) {
  } catch (const std::exception& erro) {
    FTrata_Excecao(erro.what());
  }
}

void TAutorizacao_Saida_Form::Cancelar_ButtonClick() {
  Confirmou = false;
  // It calls done() and not reject(), since reject() calls back into this method.
  done(QDialog::Rejected);
}

void TAutorizacao_Saida_Form::done(int Resultado) {
  // The query is closed on each way out: accept, cancel or Fecha_Autorizacao_Saida.
  Usuarios_Query->close();
  HideAllHints();
  QDialog::done(Resultado);
}

namespace {
// It is set only while Autoriza_Saida is inside exec().
TAutorizacao_Saida_Form* Dialogo_Aberto = nullptr;
}

bool Autoriza_Saida(TMainForm& Form) {
  TAutorizacao_Saida_Form dialogo(
      &Form, Form.Db_Local(),
      [&Form](const std::string& Mensagem) { Form.ApplicationEventsException(Mensagem); },
      [&Form](const std::string& Aviso) { Form.Display(Aviso, core::LogPriority::warning); });
  Dialogo_Aberto = &dialogo;
  struct TLimpa {
    // The destructor clears the pointer even when exec() throws, so it never points at a destroyed
    // dialog.
    ~TLimpa() { Dialogo_Aberto = nullptr; }
  } limpa;
  dialogo.exec();
  return dialogo.Confirmou;
}

void Fecha_Autorizacao_Saida() {
  // With no dialog open the call does nothing.
  if (Dialogo_Aberto) Dialogo_Aberto->Cancelar_ButtonClick();
}
