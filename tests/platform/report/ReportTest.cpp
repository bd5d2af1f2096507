// The report engine over the label definitions of tests/fixtures/labels: the stored forms, texts
// with variables and dataset fields, every barcode type read back, page sizes, pictures, the
// definitions it refuses, and printing on the private CUPS queues.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>

#include "platform/db/DbError.h"
#include "platform/loop/ManualLoop.h"
#include "platform/report/Picture.h"
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "support/DbTestFixture.h"
#include "support/LabelJobs.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::ensureGuiApplication;

// zlib (15), gzip (31) or raw deflate (-15) of the bytes.
std::string compress(const std::string& in, int windowBits) {
  // The zero-initialised stream leaves zalloc, zfree and opaque null, so zlib uses its default
  // allocator; windowBits then picks the wrapper: 15 gives a zlib header, 31 (15 + 16) gives gzip
  // and -15 gives raw deflate.
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  // The buffer is at least deflateBound's worst case plus slack, so the single Z_FINISH call below
  // can finish the stream in one pass.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // This trims the buffer to the bytes deflate actually wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Exports the prepared report and fails the calling test, showing lastError, if the PDF is empty;
// it returns the file path for the pdfText, pdfPageSizes and pdfBarcodes helpers.
std::string writePdf(report::Report& r, const testsupport::TempDir& dir, const std::string& name) {
  const QByteArray pdf = r.exportPdf();
  EXPECT_FALSE(pdf.isEmpty()) << r.lastError();
  const std::string path = dir.file(name);
  testsupport::writeWholeFile(path, pdf.toStdString());
  return path;
}

class Report : public testsupport::ScratchDatabaseTest {
 protected:
  Report() : ScratchDatabaseTest("rel") {}
  // The GUI application must exist before anything renders; the report is given the connection and
  // the manual clock only after the base SetUp has opened the scratch database.
  void SetUp() override {
    ensureGuiApplication();
    ScratchDatabaseTest::SetUp();
    relatorio.setDatabase(&connection());
    relatorio.setClock(&relogio);
  }
  // The volume label's caller variables.
  void variaveisVolume(const std::string& ordem = "ORD-0042") {
    relatorio.clearVariables();
    relatorio.setScriptVariable("GUID_Ordem_Producao", ordem);
    relatorio.setScriptVariable("GUID_Volume", "VOL-7F3A-0001");
    relatorio.setScriptVariable("Operador", "maria silva");
    relatorio.setScriptVariable("Copias", std::int64_t{2});
    relatorio.setScriptVariable("Mostrar_Preview", false);
  }
  // The WMS label with its variables, prepared.
  void preparaWms(std::int64_t id, const std::string& tipo, const std::string& operador) {
    relatorio.loadFromBytes(testsupport::readFixture("labels/etiqueta_wms.fr3"));
    relatorio.setScriptVariable("Id_Volume", id);
    relatorio.setScriptVariable("Tipo", tipo);
    relatorio.setScriptVariable("Operador", operador);
    ASSERT_TRUE(relatorio.prepare()) << relatorio.lastError();
  }
  loop::ManualClock relogio;
  report::Report relatorio;
  testsupport::TempDir dir{"relatorio"};
};

TEST_F(Report, ReadsEveryStoredFormAndFillsTextsFromVariablesAndTheDataset) {
  // Its Sequencial_Rastreamento of 977 is the dataset field expected as "Sequencial: 977" below.
  execSql(
      "INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica, Sequencial_Rastreamento) VALUES ('ORD-0042', "
      "977)");
  const std::string comBom = testsupport::readFixture("labels/etiqueta_volume.fr3");
  // The fixture must start with a UTF-8 BOM, or the "sem BOM" case would be the same bytes as the
  // "com BOM" one.
  ASSERT_EQ(comBom.substr(0, 3), "\xEF\xBB\xBF");
  const std::string semBom = comBom.substr(3);
  // The gzip case compresses the form with the BOM, so a BOM must also be accepted after
  // decompression.
  const struct {
    const char* forma;
    std::string bytes;
  } formas[] = {{"xml com BOM", comBom},
                {"xml sem BOM", semBom},
                {"zlib", compress(semBom, 15)},
                {"gzip", compress(comBom, 31)},
                {"deflate", compress(semBom, -15)}};
  for (const auto& f : formas) {
    SCOPED_TRACE(f.forma);
    relatorio.loadFromBytes(f.bytes);
    variaveisVolume();
    ASSERT_TRUE(relatorio.prepare()) << relatorio.lastError();
    const std::string pdf = writePdf(relatorio, dir, std::string(f.forma) + ".pdf");
    const std::string texto = testsupport::pdfText(pdf);
    EXPECT_THAT(texto, HasSubstr("Etiqueta de Volume"));
    EXPECT_THAT(texto, HasSubstr("Volume: VOL-7F3A-0001"));
    EXPECT_THAT(texto, HasSubstr("Ordem: ORD-0042"));
    // The caller passed "maria silva"; the uppercase text shows the definition transforms the
    // value.
    EXPECT_THAT(texto, HasSubstr("Operador: MARIA SILVA"));
    EXPECT_THAT(texto, HasSubstr("Sequencial: 977"));
    EXPECT_THAT(texto, HasSubstr("Peso: 2.469,00 kg"));
    // 100 x 60 mm.
    EXPECT_THAT(testsupport::pdfPageSizes(pdf), ElementsAre("283x170"));
    // There is one page, with its two codes in this order.
    EXPECT_THAT(testsupport::pdfBarcodes(pdf),
                ElementsAre(ElementsAre("CODE-128:VOL-7F3A-0001", "QR-Code:ORD-0042")));
  }
}

TEST_F(Report, EveryBarcodeTypeDecodesToItsValueWithItsCheckDigit) {
  relatorio.loadFromBytes(testsupport::readFixture("labels/codigos_barras.fr3"));
  relatorio.setScriptVariable("GUID_Volume", "VOL-0001");
  relatorio.setScriptVariable("GUID_Ordem_Producao", "ORD-77");
  relatorio.setScriptVariable("Copias", std::int64_t{3});
  ASSERT_TRUE(relatorio.prepare());
  const auto paginas = testsupport::pdfBarcodes(writePdf(relatorio, dir, "codigos.pdf"));
  // Worked check digits: EAN-13 789123456789 weighted 1,3 from the left sums to 36 + 99 = 135,
  // giving 5; ITF-14 1789123456789 weighted 3,1 from the right sums to 138, giving 2; 1234567 sums
  // to 60, giving 0.
  const std::vector<std::string> esperados = {
      "EAN-13:7891234567895",  // check digit computed by the engine
      "EAN-8:96385074",        // a wrong check digit replaced when the definition asks
      "CODE-128:VOL-0001",
      "CODE-128:010789123456789510LOTE7",  // GS1-128: its AIs after FNC1
      "I2/5:17891234567892",               // ITF-14
      "I2/5:12345670",                     // interleaved 2 of 5 with its check digit
      "CODE-39:TESSO-39",
      "QR-Code:Ordem ORD-77",
      "CODE-128:GIRADO-3",  // rotated by 90 degrees
  };
  // Each barcode is on its own page, so there are nine pages.
  ASSERT_EQ(paginas.size(), esperados.size());
  // The streamed i + 1 names the failing page, counted from 1.
  for (std::size_t i = 0; i < esperados.size(); ++i)
    EXPECT_THAT(paginas[i], ElementsAre(esperados[i])) << i + 1;
}

TEST_F(Report, RefusesWhatItCannotReadNamingWhatItFound) {
  const std::string volume = testsupport::readFixture("labels/etiqueta_volume.fr3");
  std::string tipoDesconhecido = volume;
  // Nine is the length of "bcCode128", so only the type name changes.
  tipoDesconhecido.replace(tipoDesconhecido.find("bcCode128"), 9, "bcCodeNada");
  const struct {
    const char* caso;
    std::string bytes;
    std::string mensagem;
  } casos[] = {
      {"vazio", "", "Empty report definition"},
      {"criptografado", std::string("\x93\x11\xA7\x5C\xE0\x01\xFF\x42\x10\x08", 10),
       "Unreadable report definition (neither XML nor compressed; encrypted or old binary form?), first "
       "bytes: 93 11 A7 5C E0 01 FF 42"},
      {"binario antigo", std::string("\x17\x00TfrReport\x00\x01", 13), "Unreadable report definition"},
      {"xml de outra coisa", "<?xml version=\"1.0\"?><html><body/></html>",
       "Not a report definition: root element <html>"},
      {"xml quebrado", "<TfrxReport><TfrxReportPage>", "not valid XML"},
      {"gzip danificado", compress(volume, 31).substr(0, 200), "Damaged gzip report definition"},
      {"tipo de codigo", tipoDesconhecido, "Unknown barcode type \"bcCodeNada\" (object bcVolume)"},
  };
  // Only ReportError is caught; any other exception fails the whole test.
  for (const auto& c : casos) {
    try {
      relatorio.loadFromBytes(c.bytes);
      ADD_FAILURE() << c.caso << ": loaded";
    } catch (const report::ReportError& e) {
      // Matching is by substring, so the shorter expected texts match the start of longer
      // messages.
      EXPECT_THAT(e.what(), HasSubstr(c.mensagem)) << c.caso;
    }
  }
  // None of the refused loads may leave the report loaded.
  EXPECT_FALSE(relatorio.loaded());
}

TEST_F(Report, NamesOnlyTheCallerSetsResolveAndParametersAreBound) {
  relatorio.loadFromBytes(testsupport::readFixture("labels/etiqueta_volume.fr3"));
  // The definition's own variables are listed in their stored order.
  EXPECT_THAT(relatorio.variables(), ElementsAre("Operador", "GUID_Volume"));
  // The definition's own Operador never resolves once its list is cleared.
  variaveisVolume();
  // Clearing both lists removes the definition's Operador, which the definition still refers to.
  relatorio.clearScriptVariables();
  relatorio.clearVariables();
  relatorio.setScriptVariable("GUID_Ordem_Producao", "ORD-1");
  relatorio.setScriptVariable("GUID_Volume", "VOL-1");
  // With the row present, the failure can only come from the unresolved name.
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-1')");
  try {
    relatorio.prepare();
    ADD_FAILURE() << "prepared";
  } catch (const report::ReportError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Unknown name \"Operador\""));
  }
  // A value that would change the SQL is only a value: no row, no label text, no error.
  execSql("INSERT INTO pcp_Fichas_Tecnicas (GUID_Ficha_Tecnica) VALUES ('ORD-2')");
  // variaveisVolume clears and sets Operador again, so only the order value is under test.
  variaveisVolume("x' OR '1'='1");
  ASSERT_TRUE(relatorio.prepare());
  EXPECT_THAT(testsupport::pdfText(writePdf(relatorio, dir, "vazio.pdf")), Not(HasSubstr("Etiqueta")));
}

// The page is 425x283 points: 150 mm / 25.4 * 72 = 425.2 and 100 mm gives 283.46, so the page is
// landscape.
TEST_F(Report, ReadsParametersStoredAsABinaryPropertyAndLandscapePages) {
  preparaWms(4242, "CAIXA", "joao");
  const std::string pdf = writePdf(relatorio, dir, "wms.pdf");
  const std::string texto = testsupport::pdfText(pdf);
  EXPECT_THAT(texto, HasSubstr("Volume WMS CAIXA"));
  EXPECT_THAT(texto, HasSubstr("Id: CX-4242 por joao"));
  EXPECT_THAT(testsupport::pdfPageSizes(pdf), ElementsAre("425x283"));
  EXPECT_THAT(testsupport::pdfBarcodes(pdf), ElementsAre(ElementsAre("CODE-128:4242")));
}

TEST(ReportPicture, ReadsJpegPngAndBmpInsideTheProperty) {
  ensureGuiApplication();
  QImage imagem(12, 8, QImage::Format_RGB32);
  imagem.fill(Qt::red);
  // curta makes a string with a one-byte length prefix, so it holds at most 255 bytes; le32 writes
  // n as four little-endian bytes.
  const auto curta = [](const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; };
  const auto le32 = [](std::size_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
  };
  const struct {
    const char* formato;
    const char* classe;
    bool comTamanho;
  } casos[] = {{"PNG", "TPngImage", false}, {"JPEG", "TJPEGImage", true}, {"BMP", "TBitmap", true}};
  for (const auto& c : casos) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(imagem.save(&buffer, c.formato));
    std::string dados = curta(c.classe) + (c.comTamanho ? le32(bytes.size()) : "") + bytes.toStdString();
    // The property is laid out as its name "Data", a 0x0A byte, the 32-bit length of the data,
    // then the data itself.
    const std::string prop = curta("Data") + "\x0A" + le32(dados.size()) + dados;
    std::string hex;
    // This is uppercase hex with two characters per byte; for example the byte 0x44 of 'D' becomes
    // "44".
    for (unsigned char b : prop) {
      static const char* d = "0123456789ABCDEF";
      hex += d[b >> 4];
      hex += d[b & 15];
    }
    const QImage lida = report::decodePicture(hex);
    ASSERT_FALSE(lida.isNull()) << c.formato;
    EXPECT_EQ(lida.size(), imagem.size()) << c.formato;
  }
  // This is the hex of curta("Data") alone, four then the name bytes, with no type, length or data
  // following, so decoding must throw.
  EXPECT_THROW(report::decodePicture("0444617461"), report::ReportError);
}

TEST_F(Report, PrintsOnTheNamedQueueOnlyWithItsCopies) {
  preparaWms(7, "UNIMOV", "ana");
  // The title depends on the scratch database name, so waitJobs only finds this test's job on the
  // shared queue.
  const std::string titulo = "impressao-" + database();
  relatorio.printOptions().title = titulo;
  relatorio.printOptions().copies = 2;

  // An empty name and an unknown name are both refused, each with its own message; *nome is false
  // only for the empty name.
  for (const char* nome : {"", "Impressora_Que_Nao_Existe"}) {
    relatorio.printOptions().printer = nome;
    EXPECT_FALSE(relatorio.print()) << nome;
    EXPECT_EQ(relatorio.lastError(),
              *nome ? "Printer \"Impressora_Que_Nao_Existe\" not found" : std::string("No printer named"));
  }
  // This is the private CUPS queue; the WMS label printed on it comes back as a PDF.
  relatorio.printOptions().printer = TEST_LABEL_QUEUE_UNIMOV;
  ASSERT_TRUE(relatorio.print()) << relatorio.lastError();
  const auto jobs = testsupport::waitJobs(titulo, 1);
  ASSERT_EQ(jobs.size(), 1u);
  // The copies count from printOptions reaches the job unchanged.
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_THAT(testsupport::pdfText(jobs[0].pdf), HasSubstr("Id: CX-7 por ana"));
  EXPECT_THAT(testsupport::pdfPageSizes(jobs[0].pdf), ElementsAre("425x283"));
}

}  // namespace
