// The REST server of the main window: its configuration, start at the deferred start or by the
// button, stop by the button, the switch or the window's destruction, and their log lines.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>

#include "app/Main.h"
#include "platform/rest/ServicePooler.h"
#include "service/Modulo_Impressao.h"
#include "service/Server_Methods_DM.h"

namespace {

const std::string Linha_28(28, '=');
const std::string Linha_27(27, '=');

}  // namespace

void TMainForm::Cria_Servidor_REST() {
  RESTServicePooler = std::make_unique<rest::ServicePooler>();
  RESTServicePooler->setServerThreadPoolCount(32);
  // Failed logins, counted per client address and minute: its only lines.
  RESTServicePooler->setLog([this](const std::string& Linha) { Display(Linha, core::LogPriority::warning); });
  Start_Stop_RW_Button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  connect(Start_Stop_RW_Button, &QPushButton::clicked, this,
          [this] { Executa_Protegido([this] { Start_Stop_RW_ButtonClick(); }); });
  // Only a change by the user validates; loading the configuration does not.
  connect(Tem_Servidor_REST_Edit, &QCheckBox::clicked, this,
          [this] { Executa_Protegido([this] { Tem_Servidor_REST_EditPropertiesValidate(); }); });
}

void TMainForm::Inicia_Servidor_REST() {
  if (RESTServicePooler->active()) return;
  Display(Linha_28);
  Display("Iniciando o servidor REST...");
  RESTServicePooler->setDefaultPage("<h1>Tessovarin - Servidor REST</h1>\r\n<p>" +
                                    std::to_string(Versao_Tessovarin) + "</p>\r\n");
  // One module per request, one event table for all; MI exists before the server is active and is
  // never replaced.
  RESTServicePooler->setServerMethodClass(
      std::make_shared<const TServerMethodClass>(TServicos_Servidor{this, MI.get(), &FRelogio}));
  RESTServicePooler->setServicePort(Porta_Servidor_REST_Edit->value());

  const std::string usuario = Usuario_REST_Edit->text().trimmed().toStdString();
  const std::string senha = Senha_REST_Edit->text().trimmed().toStdString();
  if (usuario.empty() || senha.empty()) {
    Display("Usuário ou senha do servidor REST em branco, não será possível inicializá-lo",
            core::LogPriority::err);
  } else {
    RESTServicePooler->setAuthentication(usuario, senha);
    Cria_Modulo_Impressao();
    const int porta = Porta_Servidor_REST_Edit->value();
    std::string erro;
    if (porta < 1 || porta > 65535)
      Display("Erro iniciando servidor REST: porta " + std::to_string(porta) + " fora do intervalo 1-65535",
              core::LogPriority::err);
    else if (!RESTServicePooler->start(erro))
      Display("Erro iniciando servidor REST: " + erro, core::LogPriority::err);
  }

  if (RESTServicePooler->active()) {
    Start_Stop_RW_Button->setText(QStringLiteral("Parar Servidor REST"));
    Start_Stop_RW_Button->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    Display("Servidor REST Ativo!");
  } else {
    Start_Stop_RW_Button->setText(QStringLiteral("Iniciar Servidor REST"));
    Start_Stop_RW_Button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    // The reason was logged at err just before.
    Display("Não foi possível iniciar o Servidor REST!", core::LogPriority::warning);
  }
  Display(Linha_27);
}

void TMainForm::Para_Servidor_REST() {
  Display(Linha_27);
  Display("Parando o Servidor REST....");
  Start_Stop_RW_Button->setText(QStringLiteral("Parando..."));
  Processa_Mensagens();
  // Waits for the requests in progress.
  Para_RESTServicePooler();
  Display("Servidor REST parado!");
  Display(Linha_27);
  Start_Stop_RW_Button->setText(QStringLiteral("Iniciar Servidor REST"));
  Start_Stop_RW_Button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
}

void TMainForm::Start_Stop_RW_ButtonClick() {
  if (RESTServicePooler->active()) {
    Para_Servidor_REST();
    return;
  }
  Start_Stop_RW_Button->setText(QString::fromUtf8("Iniciando..."));
  Processa_Mensagens();
  Inicia_Servidor_REST();
}

void TMainForm::Tem_Servidor_REST_EditPropertiesValidate() {
  const bool ligado = Tem_Servidor_REST_Edit->isChecked();
  Start_Stop_RW_Button->setEnabled(ligado);
  if (!ligado && RESTServicePooler->active()) Para_Servidor_REST();
}
