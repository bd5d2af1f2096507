#pragma once
// The exit-authorisation dialog: the main window may close only after the password of an
// unblocked administrator of the ERP (table sis_Usuarios of the local database) was typed.
// User-interface thread only.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMainForm;

namespace db {
class Connection;
class Query;
}  // namespace db

class TAutorizacao_Saida_Form : public QDialog {
 public:
  // Lists the administrators at once (FormCreate). Conexao must outlive the dialog; Trata_Excecao
  // receives the message of every database failure (listing or checking), which never escapes.
  // Avisa (when set) receives the warning of a list that opened empty: no one can grant the exit.
  TAutorizacao_Saida_Form(QWidget* Parent, db::Connection& Conexao,
                          std::function<void(const std::string&)> Trata_Excecao,
                          std::function<void(const std::string&)> Avisa = {});
  ~TAutorizacao_Saida_Form() override;
  TAutorizacao_Saida_Form(const TAutorizacao_Saida_Form&) = delete;
  TAutorizacao_Saida_Form& operator=(const TAutorizacao_Saida_Form&) = delete;

  // The exit was authorised.
  bool Confirmou = false;

  // "Confirmar": the typed password against the chosen administrator's (the first when none was
  // chosen); a mismatch shows the balloon "Senha não confere!" at the password box and the dialog
  // stays; a match sets Confirmou and closes the dialog. With no administrator listed the balloon
  // says that none exists; with a list that could not be read, it is read again first and, when
  // that fails too, the balloon says that the database cannot be reached.
  void Confimar_ButtonClick();
  // "Cancelar" (also Esc): Confirmou false, the dialog closes.
  void Cancelar_ButtonClick();

  QComboBox* Usuario_Edit = nullptr;
  QLineEdit* Senha_Edit = nullptr;
  QPushButton* Confimar_Button = nullptr;
  QPushButton* Cancelar_Button = nullptr;
  // Shown only when the list opened empty.
  QLabel* Sem_Administrador_Label = nullptr;
  // Shown only while the list could not be read from the database.
  QLabel* Sem_Banco_Label = nullptr;

  void reject() override { Cancelar_ButtonClick(); }
  void done(int Resultado) override;

 protected:
  void showEvent(QShowEvent* Evento) override;
  bool eventFilter(QObject* Alvo, QEvent* Evento) override;

 private:
  void FormCreate();
  // Fills the user box from the database; a failure goes to Trata_Excecao and shows Sem_Banco_Label.
  void Lista_Administradores();
  bool Senha_Confere();

  db::Connection& FConexao;
  std::function<void(const std::string&)> FTrata_Excecao;
  std::function<void(const std::string&)> FAvisa;
  bool FSem_Administrador = false;
  bool FSem_Banco = false;
  // Usuario of the unblocked administrators; passwords are read only to check one.
  std::unique_ptr<db::Query> Usuarios_Query;
};

// The close request's question: shows the dialog modally over Form, on its Db_Local, with its
// exception handler; true when the exit was authorised.
bool Autoriza_Saida(TMainForm& Form);
// Cancels the dialog Autoriza_Saida is showing, if any (a termination signal must not wait for it).
void Fecha_Autorizacao_Saida();
