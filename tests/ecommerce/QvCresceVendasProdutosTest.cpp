// The Cresce Vendas e-commerce API: product batches against an in-process stub of the service, and
// the upload of product images to the real FTP server of ./test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>
#include <vector>

#include "Ultimo_Pedido.h"
#include "ecommerce/QvCresceVendas_Module.h"
#include "support/FtpServer.h"
#include "support/HttpStub.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ftpServer;

// descricao becomes the uploaded file name (spaces turn into '_'), and bytes is the blob stored
// under it.
struct Imagem {
  const char* descricao;
  std::string bytes;
};

// Reads the whole file as binary; a file that cannot be opened gives an empty string.
std::string lerArquivo(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class QvCresceVendasProdutosTest : public ::testing::Test {
 protected:
  QvCresceVendasProdutosTest() {
    rede.Url_Producao = stub.url();
    rede.Timeout_Ms = 5000;
    // Retries wait through this hook, so nothing sleeps. Each wait is recorded in esperas and then
    // runs aoEsperar, which lets a test change the server between tries.
    rede.Espera = [this](int ms) {
      esperas.push_back(ms);
      if (aoEsperar) aoEsperar();
    };
    dm = std::make_unique<TQvCresceVendasDM>(rede);
    // The image table the module reads. Upload sets Publicado on each row it stores.
    imagens.addField("Descricao", db::ftString, 100);
    imagens.addField("Imagem", db::ftBlob);
    imagens.addField("Publicado", db::ftBoolean);
    imagens.open();
  }

  // The token " tok-e " is sent trimmed, as the Bearer header shows. Port 0 means the server's own
  // port. The last text is the base address that image names are appended to.
  bool configura(const std::string& pasta, const std::string& usuario = ftpServer().user, int porta = 0) {
    const auto& s = ftpServer();
    return dm->Configura("", " tok-e ", s.host, porta ? porta : s.port, usuario, s.password, pasta,
                         "https://img.loja.com.br/produtos", false, QvCresceVendas_eCommerce);
  }
  // Appends rows without clearing, each still unpublished, and hands the table to the module.
  void linhas(const std::vector<Imagem>& lista) {
    for (const Imagem& i : lista) {
      imagens.append();
      imagens.fieldByName("Descricao").setAsString(i.descricao);
      imagens.fieldByName("Imagem").setValue(db::Variant(db::Bytes{i.bytes}));
      imagens.fieldByName("Publicado").setAsBoolean(false);
      imagens.post();
    }
    dm->Imagens_Table(&imagens);
  }
  // Walks the table from its first row and leaves the cursor past the end.
  std::vector<bool> publicados() {
    std::vector<bool> r;
    for (imagens.first(); !imagens.eof(); imagens.next())
      r.push_back(imagens.fieldByName("Publicado").asBoolean());
    return r;
  }
  testsupport::HttpStub::Recebido ultimo() { return testsupport::ultimoPedido(stub); }

  testsupport::HttpStub stub;
  TQvCresceVendas_Rede rede;
  std::vector<int> esperas;
  std::function<void()> aoEsperar;
  std::unique_ptr<TQvCresceVendasDM> dm;
  db::MemTable imagens;
};

TEST_F(QvCresceVendasProdutosTest, ProductUpdateSendsPriceAndStock) {
  ASSERT_TRUE(configura("x"));
  EXPECT_TRUE(dm->Atualiza_Produto_eCommerce("P/1 é", 10.5, -3));
  auto r = ultimo();
  EXPECT_EQ(r.method, "PATCH");
  EXPECT_EQ(r.path, "/ecommerce/api/v1/batch/products");
  EXPECT_EQ(r.body, R"({"data":[{"external_code":"P/1 \u00E9","price":10.5,"stock":-3}]})");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-e");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.header("X-AdminUser-Email"), "<none>");

  // Numbers in plain decimal notation, whole ones without decimals.
  const std::vector<std::tuple<double, double, const char*>> numeros = {
      {0.001, -0.25, R"("price":0.001,"stock":-0.25)"},
      {1234567.891, 0, R"("price":1234567.891,"stock":0)"},
      {-0.0, 1e-7, R"("price":0,"stock":0.0000001)"},
      {2.675 * 3, 123456789012345678.0, R"("price":8.025,"stock":123456789012346000)"},
  };
  // Numbers are written with 15 significant digits. For example, -0.0 gives 0, 1e-7 gives
  // 0.0000001, 2.675 * 3 gives 8.025, and 123456789012345678 gives 123456789012346000.
  for (const auto& [preco, saldo, texto] : numeros) {
    EXPECT_TRUE(dm->Atualiza_Produto_eCommerce("1", preco, saldo));
    EXPECT_EQ(ultimo().body, std::string(R"({"data":[{"external_code":"1",)") + texto + "}]}");
  }

  // An update succeeds only on 200; 201 fails, and its reason "Created" becomes the text.
  stub.answer(201, R"({"response": {}})");
  EXPECT_FALSE(dm->Atualiza_Produto_eCommerce("1", 1, 1));
  EXPECT_EQ(dm->Status_Code(), 201);
  EXPECT_EQ(dm->Status_Text(), "Created");
}

TEST_F(QvCresceVendasProdutosTest, PublishingSendsTheProductWithItsImagesAndNeedsCreated) {
  ASSERT_TRUE(configura("x"));
  // Without image rows the list is empty.
  stub.answer(201, R"({"response": {}})");
  EXPECT_TRUE(dm->Publica_Produto_eCommerce("10", "SKU-10", "Queijo Minas", "Peça de 1\tkg", true, false));
  EXPECT_EQ(ultimo().body,
            R"({"data":[{"name":"Queijo Minas","description":"Pe\u00E7a de 1\u0009kg","external_code":"10",)"
            R"("code":"SKU-10","code_ean":true,"weighable":false,"images":[]}]})");
  EXPECT_EQ(dm->Status_Code(), 201);

  linhas({{"frente 1.jpg", "a"}, {"verso.png", "b"}});
  // With the cursor left on the last row, the images list still starts at the first, so every row
  // is sent whatever the position.
  imagens.last();
  EXPECT_TRUE(dm->Publica_Produto_eCommerce("10", "SKU-10", "Queijo", "", false, true));
  auto r = ultimo();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/ecommerce/api/v1/batch/products");
  EXPECT_EQ(
      r.body,
      R"({"data":[{"name":"Queijo","description":"","external_code":"10","code":"SKU-10","code_ean":false,)"
      R"("weighable":true,"images":[{"src":"https://img.loja.com.br/produtos/frente_1.jpg"},)"
      R"({"src":"https://img.loja.com.br/produtos/verso.png"}]}]})");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-e");

  struct Caso {
    int status;
    const char* body;
    const char* text;
  };
  // Publishing needs 201: even a 200 with an empty response fails.
  const Caso casos[] = {
      {200, R"({"response": {}})", "OK"},
      {200, R"({"response": {"error": "Produto já existe"}})", "Produto já existe"},
      {422,
       R"({"response": {"code": 422, "errors": [{"message": "Nome vazio"}, {"message": "SKU repetido"}]}})",
       "Nome vazio\r\nSKU repetido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.body);
    stub.answer(c.status, c.body);
    EXPECT_FALSE(dm->Publica_Produto_eCommerce("10", "SKU-10", "Queijo", "", false, true));
    EXPECT_EQ(dm->Status_Code(), c.status);
    EXPECT_EQ(dm->Status_Text(), c.text);
  }
}

TEST_F(QvCresceVendasProdutosTest, ImageNamesAndAddresses) {
  ASSERT_TRUE(configura("x"));
  // Before any table is given, the list is "[]" and the name is empty.
  EXPECT_EQ(dm->Retorna_Imagens(), "[]");
  EXPECT_EQ(dm->Retorna_Nome_Arq_Img(), "");
  linhas({{"foto  da frente.jpg", ""}, {"a\"b.png", ""}});
  // The name of the row under the cursor (the last one appended), with its quote kept.
  EXPECT_EQ(dm->Retorna_Nome_Arq_Img(), "a\"b.png");
  EXPECT_EQ(dm->Retorna_URL_Img(), "https://img.loja.com.br/produtos/a\"b.png");
  // This form escapes '/' as \/, and the two spaces become two underscores. The next line shows it
  // leaves the table on the first row.
  EXPECT_EQ(dm->Retorna_Imagem(),
            "{ \"src\": \"https:\\/\\/img.loja.com.br\\/produtos\\/foto__da_frente.jpg\" }");
  EXPECT_EQ(dm->Retorna_Nome_Arq_Img(), "foto__da_frente.jpg");
  EXPECT_EQ(dm->Retorna_Imagens(),
            "[{\"src\": \"https:\\/\\/img.loja.com.br\\/produtos\\/foto__da_frente.jpg\"}, "
            "{\"src\": \"https:\\/\\/img.loja.com.br\\/produtos\\/a\\\"b.png\"}]");
}

TEST_F(QvCresceVendasProdutosTest, FtpConnectionReportsWhyItFailed) {
  // An unconfigured module refuses before any network use.
  EXPECT_FALSE(dm->Conecta_FTP());
  EXPECT_EQ(dm->Status_Text(), "API REST não configurada");
  // The FTP server's closed port makes the connection fail with -1.
  ASSERT_TRUE(configura("x", ftpServer().user, ftpServer().closedPort));
  EXPECT_FALSE(dm->Conecta_FTP());
  EXPECT_EQ(dm->Status_Code(), -1);
  EXPECT_EQ(dm->Status_Text(), "Erro conectando ao FTP server");
  ASSERT_TRUE(configura("x"));
  EXPECT_TRUE(dm->Conecta_FTP()) << dm->Status_Text();
  dm->Desconecta_FTP();
  // A second disconnect is accepted.
  dm->Desconecta_FTP();
}

TEST_F(QvCresceVendasProdutosTest, UploadsEveryImageIntoTheFolderAndMarksIt) {
  const std::string pasta = ftpServer().folder();
  const fs::path servida = ftpServer().root / pasta;
  // The 70000 bytes hold every byte value, zeros included, and the second file holds CR, LF and
  // 0x1A, so the check at the end shows both files arrive unchanged.
  std::string binario(70000, '\0');
  for (std::size_t i = 0; i < binario.size(); ++i) binario[i] = static_cast<char>(i * 13 % 256);
  linhas({{"foto frente.jpg", binario}, {"verso.png", "\r\n\x1A"}});

  // The folder with or without its own separator, and the login's own folder when none is set
  // (the server gives the account named after the folder that folder as its root).
  struct Caso {
    std::string pasta, usuario;
  };
  const Caso casos[] = {{pasta, ftpServer().user}, {pasta + "/", ftpServer().user}, {"", pasta}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.pasta + " as " + c.usuario);
    // Each case starts from an empty served folder.
    fs::remove_all(servida);
    fs::create_directories(servida);
    // Every flag is reset, so the case shows that this upload set them again.
    for (imagens.first(); !imagens.eof(); imagens.next()) {
      imagens.edit();
      imagens.fieldByName("Publicado").setAsBoolean(false);
      imagens.post();
    }
    ASSERT_TRUE(configura(c.pasta, c.usuario));
    ASSERT_TRUE(dm->Conecta_FTP()) << dm->Status_Text();
    EXPECT_TRUE(dm->Upload_Imagens()) << dm->Status_Text();
    dm->Desconecta_FTP();
    // After the FTP work, the code is -1.
    EXPECT_EQ(dm->Status_Code(), -1);
    EXPECT_EQ(lerArquivo(servida / "foto_frente.jpg"), binario);
    EXPECT_EQ(lerArquivo(servida / "verso.png"), "\r\n\x1A");
    EXPECT_EQ(publicados(), (std::vector<bool>{true, true}));
  }
  // No image needed a retry.
  EXPECT_TRUE(esperas.empty());
}

TEST_F(QvCresceVendasProdutosTest, AFailingImageIsTriedFourTimesAndTheOthersStillGo) {
  const std::string pasta = ftpServer().folder();
  const fs::path servida = ftpServer().root / pasta;
  // The server refuses to store over a folder of the same name.
  fs::create_directories(servida / "b.jpg");
  linhas({{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}});
  ASSERT_TRUE(configura(pasta));
  ASSERT_TRUE(dm->Conecta_FTP()) << dm->Status_Text();
  EXPECT_FALSE(dm->Upload_Imagens());
  EXPECT_EQ(dm->Status_Text(), "Faltando imagens");
  // b.jpg is tried four times, with three 10000 ms waits between the tries. a.jpg and c.jpg are
  // still stored and marked.
  EXPECT_EQ(esperas, (std::vector<int>{10000, 10000, 10000}));
  EXPECT_EQ(publicados(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(lerArquivo(servida / "c.jpg"), "C");

  // Three refused tries, then the obstacle goes away during the last wait: the fourth stores it.
  esperas.clear();
  // Espera records the wait before calling this, so the obstacle goes during the third wait and
  // the fourth try finds the path free.
  aoEsperar = [&] {
    if (esperas.size() == 3) fs::remove(servida / "b.jpg");
  };
  EXPECT_TRUE(dm->Upload_Imagens()) << dm->Status_Text();
  EXPECT_EQ(esperas, (std::vector<int>{10000, 10000, 10000}));
  EXPECT_EQ(publicados(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(lerArquivo(servida / "b.jpg"), "B");
  dm->Desconecta_FTP();
}

TEST_F(QvCresceVendasProdutosTest, NamesThatWouldLeaveTheFolderAreRefused) {
  const std::string pasta = ftpServer().folder();
  const fs::path servida = ftpServer().root / pasta;
  fs::create_directories(servida / "sub");
  // "..", a parent path and a backslash name are each refused once, with no retries, while ok.jpg
  // goes into sub.
  linhas({{"..", "X"}, {"../fora.jpg", "X"}, {"sub\\x.jpg", "X"}, {"ok.jpg", "K"}});
  ASSERT_TRUE(configura(pasta + "/sub"));
  ASSERT_TRUE(dm->Conecta_FTP()) << dm->Status_Text();
  EXPECT_FALSE(dm->Upload_Imagens());
  EXPECT_EQ(dm->Status_Text(),
            "Faltando imagens\r\nNome de imagem inválido para o FTP: \"..\"\r\n"
            "Nome de imagem inválido para o FTP: \"../fora.jpg\"\r\n"
            "Nome de imagem inválido para o FTP: \"sub\\x.jpg\"");
  EXPECT_TRUE(esperas.empty());
  EXPECT_EQ(publicados(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(lerArquivo(servida / "sub" / "ok.jpg"), "K");
  EXPECT_FALSE(fs::exists(servida / "fora.jpg"));
  // Only ok.jpg exists anywhere below the served folder.
  std::size_t arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(servida)) arquivos += e.is_regular_file();
  EXPECT_EQ(arquivos, 1u);
}

TEST_F(QvCresceVendasProdutosTest, NoImagesIsNothingToDo) {
  ASSERT_TRUE(configura("x"));
  // Without any image table, the upload is a success with nothing done.
  EXPECT_TRUE(dm->Upload_Imagens());
  EXPECT_EQ(dm->Status_Text(), "Nenhuma imagem encontrada para publicar");
  dm->Imagens_Table(&imagens);
  // An image table that has no rows gives the same result.
  EXPECT_TRUE(dm->Upload_Imagens());
  EXPECT_EQ(dm->Status_Text(), "Nenhuma imagem encontrada para publicar");
}

}  // namespace
