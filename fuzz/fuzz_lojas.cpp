// The online stores' answers as the clients read them: WooCommerce's JSON answers, Magento's SOAP
// answers and Cresce Vendas' JSON answers, each handed to a real client operation by a small HTTP
// server of this process on 127.0.0.1, so the whole road (HTTP reading, size limits, parsing and
// the tables the answers fill) runs as in the program. The first byte of the input chooses the
// operation, the second the HTTP status; the rest is the answer's body. Checked: no operation
// throws, and no status text holds one of the configured secrets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include "FuzzCheck.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "ecommerce/QvMagento_Module.h"
#include "ecommerce/QvWooCommerce_Module.h"
#include "platform/core/DateTime.h"
#include "platform/db/MemTable.h"

namespace {

[[noreturn]] void Falha(const char* what) { fuzz::Falha("fuzz_lojas", what); }

const char* const kChave = "ck_fuzz_chave";
const char* const kSegredo = "cs_fuzz_segredo";
const char* const kSenha = "senha_fuzz_ftp";
const char* const kToken = "token_fuzz_cv";

// One answer at a time: the body and status the next request that is not a login gets.
class Servidor {
 public:
  Servidor() {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Endereco{};
    Endereco.sin_family = AF_INET;
    Endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int Sim = 1;
    ::setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &Sim, sizeof Sim);
    if (::bind(fSocket, reinterpret_cast<sockaddr*>(&Endereco), sizeof Endereco) != 0 ||
        ::listen(fSocket, 16) != 0)
      Falha("no loopback socket");
    socklen_t Tamanho = sizeof Endereco;
    ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&Endereco), &Tamanho);
    fPorta = ntohs(Endereco.sin_port);
    std::thread([this] { Atende(); }).detach();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPorta); }
  // Login_Tambem: a Magento login gets this answer too instead of a good session.
  void Define(int Status, std::string Tipo, std::string Corpo, bool Login_Tambem) {
    std::lock_guard<std::mutex> Trava(fTrava);
    fLogin_Tambem = Login_Tambem;
    fStatus = Status;
    fTipo = std::move(Tipo);
    fCorpo = std::move(Corpo);
  }

 private:
  void Atende() {
    while (true) {
      const int Conexao = ::accept(fSocket, nullptr, nullptr);
      if (Conexao < 0) continue;
      const std::string Pedido = Le_Pedido(Conexao);
      int Status;
      std::string Tipo, Corpo;
      if (Pedido.find("wsdl") != std::string::npos && Pedido.rfind("GET", 0) == 0) {
        Status = 404;
        Tipo = "text/html";
      } else if (Pedido.find("loginParam") != std::string::npos && !Login_Tambem()) {
        Status = 200;
        Tipo = "text/xml";
        Corpo =
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
            "<ns1:loginResponseParam xmlns:ns1=\"urn:Magento\"><result>sessao1</result>"
            "</ns1:loginResponseParam></SOAP-ENV:Body></SOAP-ENV:Envelope>";
      } else {
        std::lock_guard<std::mutex> Trava(fTrava);
        Status = fStatus;
        Tipo = fTipo;
        Corpo = fCorpo;
      }
      const std::string Resposta = "HTTP/1.1 " + std::to_string(Status) + " Fuzz\r\nContent-Type: " + Tipo +
                                   "\r\nContent-Length: " + std::to_string(Corpo.size()) +
                                   "\r\nConnection: close\r\n\r\n" + Corpo;
      std::size_t Enviado = 0;
      while (Enviado < Resposta.size()) {
        const ssize_t n = ::send(Conexao, Resposta.data() + Enviado, Resposta.size() - Enviado, MSG_NOSIGNAL);
        if (n <= 0) break;
        Enviado += static_cast<std::size_t>(n);
      }
      ::shutdown(Conexao, SHUT_WR);
      char Resto[256];
      while (::recv(Conexao, Resto, sizeof Resto, 0) > 0) {
      }
      ::close(Conexao);
    }
  }
  bool Login_Tambem() {
    std::lock_guard<std::mutex> Trava(fTrava);
    return fLogin_Tambem;
  }
  // The request's head and its Content-Length bytes of body.
  static std::string Le_Pedido(int Conexao) {
    std::string Pedido;
    char Bloco[4096];
    std::size_t Fim_Cabecalho = std::string::npos;
    std::size_t Esperado = 0;
    while (true) {
      if (Fim_Cabecalho == std::string::npos) {
        Fim_Cabecalho = Pedido.find("\r\n\r\n");
        if (Fim_Cabecalho != std::string::npos) {
          const std::size_t Tamanho = Pedido.find("Content-Length: ");
          if (Tamanho != std::string::npos && Tamanho < Fim_Cabecalho)
            Esperado = std::stoul(Pedido.substr(Tamanho + 16, 12));
        }
      }
      if (Fim_Cabecalho != std::string::npos && Pedido.size() >= Fim_Cabecalho + 4 + Esperado) return Pedido;
      const ssize_t n = ::recv(Conexao, Bloco, sizeof Bloco, 0);
      if (n <= 0) return Pedido;
      Pedido.append(Bloco, static_cast<std::size_t>(n));
    }
  }

  int fSocket = -1;
  int fPorta = 0;
  std::mutex fTrava;
  bool fLogin_Tambem = false;
  int fStatus = 200;
  std::string fTipo = "application/json";
  std::string fCorpo;
};

void Declara_Produto(db::MemTable& t) {
  const std::pair<const char*, db::FieldType> Colunas[] = {
      {"Id_Produto_Pai", db::ftInteger},
      {"Id_Produto", db::ftInteger},
      {"Id_WP", db::ftLargeint},
      {"Eh_Pai", db::ftBoolean},
      {"Tipo", db::ftString},
      {"Descricao_Curta", db::ftMemo},
      {"Descricao_Longa", db::ftMemo},
      {"Preco_Calculado", db::ftFloat},
      {"Promocao_eCommerce", db::ftBoolean},
      {"Preco_Promocao_Calculado", db::ftFloat},
      {"Data_Prom_eCommerce_Inicio", db::ftDateTime},
      {"Data_Prom_eCommerce_Fim", db::ftDateTime},
      {"Saldo_Calculado", db::ftFloat},
      {"Aceita_Encomendas", db::ftBoolean},
      {"Peso_Bruto", db::ftFloat},
      {"Eh_Destaque", db::ftBoolean},
      {"Visibilidade", db::ftString},
      {"Profundidade", db::ftFloat},
      {"Largura", db::ftFloat},
      {"Altura", db::ftFloat},
      {"Nome_Atributo_Loja_Virtual", db::ftString},
      {"Conteudo_Atributo", db::ftString},
  };
  for (const auto& [Nome, Tipo] : Colunas) t.addField(Nome, Tipo, Tipo == db::ftString ? 100 : 0);
  t.open();
  t.append();
  t.fieldByName("Id_Produto_Pai").setAsInteger(10);
  t.fieldByName("Id_Produto").setAsInteger(10);
  t.fieldByName("Id_WP").setAsLargeInt(510);
  t.fieldByName("Eh_Pai").setAsBoolean(true);
  t.fieldByName("Tipo").setAsString("SI");
  t.fieldByName("Preco_Calculado").setAsFloat(10);
  t.fieldByName("Promocao_eCommerce").setAsBoolean(true);
  t.fieldByName("Preco_Promocao_Calculado").setAsFloat(8.5);
  t.fieldByName("Data_Prom_eCommerce_Inicio").setAsDateTime(core::DateTime::fromDate(2026, 12, 1));
  t.fieldByName("Data_Prom_eCommerce_Fim").setAsDateTime(core::DateTime::fromDate(2026, 12, 24));
  t.fieldByName("Saldo_Calculado").setAsFloat(3);
  t.post();
}

// Whether a client's status text shows one of the secrets that client was configured with (the
// answer may carry another client's, which that client cannot know).
bool Tem_Segredo(const std::string& Texto, std::initializer_list<const char*> Segredos) {
  for (const char* Segredo : Segredos)
    if (Texto.find(Segredo) != std::string::npos) return true;
  return false;
}

struct Clientes {
  Servidor Http;
  db::MemTable Produto;
  TQvWoo Woo{Rede_Woo()};
  TQvMagento Magento{TQvMagento_Tempos{2000, 5000}};
  TQvCresceVendasDM Clube{Rede_Cresce()};
  TQvCresceVendasDM Loja_CV{Rede_Cresce()};

  Clientes() {
    Declara_Produto(Produto);
    Woo.fProdutos_eCommerce_Table = &Produto;
    Woo.fPublicar_Precos = Woo.fPublicar_Promocoes = Woo.fPublicar_Saldos = true;
    if (!Woo.Configura(Http.Url() + "/wp-json/wc/v3", kChave, kSegredo, "ftp.loja", 21, "u", kSenha,
                       "http://img/", "fotos", false))
      Falha("WooCommerce not configured");
    Magento.setURL(Http.Url() + "/api/v2_soap");
    Magento.setUserName("usuario");
    Magento.setPassword(kSegredo);
    if (!Clube.Configura("a@b.c", kToken, "", 0, "", "", "", "", false, QvCresceVendas_Clube))
      Falha("Cresce Vendas club not configured");
    if (!Loja_CV.Configura("", kToken, "ftp", 21, "u", kSenha, "p", "http://img/", false,
                           QvCresceVendas_eCommerce))
      Falha("Cresce Vendas store not configured");
    db::MemTable& Itens = Clube.Itens_Table();
    Itens.append();
    Itens.fieldByName("Id_Produto").setAsString("10");
    Itens.fieldByName("Valor_Unitario").setAsFloat(5);
    Itens.fieldByName("Quantidade").setAsFloat(2);
    Itens.fieldByName("Valor_Pago").setAsFloat(10);
    Itens.post();
  }
  TQvWoo_Rede Rede_Woo() {
    TQvWoo_Rede Rede;
    Rede.Timeout_Conexao_Ms = 2000;
    Rede.Timeout_Ms = 5000;
    Rede.Max_Resposta_Bytes = 1 << 20;
    Rede.Espera = [](long) {};
    return Rede;
  }
  TQvCresceVendas_Rede Rede_Cresce() {
    TQvCresceVendas_Rede Rede;
    Rede.Url_Producao = Rede.Url_SandBox = Http.Url();
    Rede.Timeout_Conexao_Ms = 2000;
    Rede.Timeout_Ms = 5000;
    Rede.Espera = [](int) {};
    return Rede;
  }
};

Clientes& Os_Clientes() {
  static Clientes* c = new Clientes();
  return *c;
}

const int kStatus[] = {200, 201, 400, 401, 403, 404, 500, 501, 502};

void Executa(Clientes& c, unsigned Operacao) {
  switch (Operacao % 14) {
    case 0: {
      std::int64_t Id = 0;
      bool Erro = false;
      c.Woo.Busca_Produto("10", Id, Erro);
      break;
    }
    case 1:
      c.Woo.Atualiza_Produto(510, 0, true, false, "T", "10", "SI");
      break;
    case 2:
      c.Woo.Atualiza_Produto(510, 611, false, true, "T", "10_azul", "VA");
      break;
    case 3: {
      std::int64_t Id = 0;
      c.Woo.Publica_Produto(0, Id, true, false, "T", "10", "SI");
      break;
    }
    case 4: {
      bool Erro = false;
      c.Woo.Busca_Pedidos(1, 10, core::DateTime::fromDate(2026, 12, 1), "processing", Erro);
      break;
    }
    case 5: {
      std::int32_t Total = 0;
      c.Magento.Retorna_Lista_Categorias(Total);
      break;
    }
    case 6:
      c.Magento.Produto_Info(42);
      break;
    case 7: {
      std::int32_t a, b, d, e;
      c.Magento.Retorna_Lista_Produtos(1, 10, a, b, d, e);
      break;
    }
    case 8: {
      db::MemTable& P = c.Magento.Produto_Table();
      P.close();
      P.open();
      P.append();
      P.fieldByName("price").setAsFloat(10);
      P.fieldByName("qty").setAsFloat(2);
      P.post();
      c.Magento.Atualiza_Produto(42, false, false, true, true, true, false, false);
      break;
    }
    case 9:
      c.Magento.Login();
      break;
    case 10: {
      std::string Nome;
      std::int32_t Pontos = 0;
      double Saldo = 0;
      c.Clube.Consulta_Cliente("12345678909", Nome, Pontos, Saldo);
      break;
    }
    case 11: {
      std::int64_t Loja = 0;
      std::string Cliente;
      std::int32_t Pontos = 0;
      double Saldo = 0, Desconto = 0;
      bool Validado = false;
      c.Clube.Envio_Inicial_Compra("12345678909", Loja, Cliente, Pontos, Saldo, Validado, Desconto);
      break;
    }
    case 12: {
      std::string Cliente;
      std::int32_t Pontos = 0;
      double Saldo = 0;
      c.Clube.Envio_Final_Compra("12345678909", "1", "op", "99", 10, core::DateTime::fromDate(2026, 12, 1),
                                 false, Cliente, Pontos, Saldo);
      break;
    }
    default:
      c.Loja_CV.Atualiza_Produto_eCommerce("10", 9.9, 3);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Dados, std::size_t Tamanho) {
  if (Tamanho < 2 || Tamanho > (1 << 18)) return 0;
  Clientes& c = Os_Clientes();
  const unsigned Operacao = Dados[0];
  const int Status = kStatus[Dados[1] % (sizeof kStatus / sizeof kStatus[0])];
  const bool Soap = Operacao % 14 >= 5 && Operacao % 14 <= 9;
  c.Http.Define(Status, Soap ? "text/xml" : "application/json",
                std::string(reinterpret_cast<const char*>(Dados) + 2, Tamanho - 2), Operacao % 14 == 9);
  if (Soap && c.Magento.SessionId().empty() && Operacao % 14 != 9) c.Magento.Login();
  try {
    Executa(c, Operacao);
  } catch (const std::exception& Erro) {
    Falha(Erro.what());
  }
  if (Tem_Segredo(c.Woo.fStatus_Text, {kChave, kSegredo, kSenha}) ||
      Tem_Segredo(c.Magento.RetMsg(), {kSegredo}) || Tem_Segredo(c.Clube.Status_Text(), {kToken}) ||
      Tem_Segredo(c.Loja_CV.Status_Text(), {kToken, kSenha}))
    Falha("a configured secret in a status text");
  return 0;
}
