// Label definitions in the shapes the designer writes them, each written here as a small
// definition, rendered to PDF and read back: texts with pdftotext (their words' places with -bbox),
// pictures with pdfimages, barcodes with zbarimg after pdftoppm (PostNet and 2 of 5 matrix, which
// zbar does not read, from the bars themselves). Then what the engine refuses, with its message.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <regex>

#include "platform/loop/ManualLoop.h"
#include "platform/report/Report.h"
#include "platform/report/ReportError.h"
#include "support/DbTestFixture.h"
#include "support/LabelJobs.h"
#include "support/PicoMemoria.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "util/Formatos.h"
#include "util/qvXMLs.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// An attribute value, its line breaks as the designer writes them.
std::string xml(const std::string& s) {
  std::string out;
  // Escapes through EscapeXmlText, then writes each LF as the character references &#13;&#10;, so
  // a line break reaches the engine as CR LF.
  for (char c : EscapeXmlText(s)) out += c == '\n' ? std::string("&#13;&#10;") : std::string(1, c);
  return out;
}

// Two uppercase hex digits per byte, high nibble first; for example, byte 0x5A gives "5A". Feeds
// x'...' blob literals in queries and HexData attributes.
std::string hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char b : bytes) {
    h += d[b >> 4];
    h += d[b & 15];
  }
  return h;
}

// Each case's definition is refused when it loads, with its message.
template <class Casos>
void esperaRecusaAoCarregar(report::Report& relatorio, const Casos& casos) {
  // The one report object takes every case in turn. A load that succeeds fails the case, and the
  // message need only contain mensagem.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    try {
      relatorio.loadFromBytes(c.definicao);
      ADD_FAILURE() << "loaded";
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.mensagem));
    }
  }
}

// A whole definition: its data page (queries), its pages, attributes of the report element.
std::string definicao(const std::string& paginas, const std::string& dados = "",
                      const std::string& raiz = "") {
  // The data page, named Data, is added only when dados is non-empty. raiz is spliced into the
  // root element's attributes; this is how scripts and other root-level attributes reach a case.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\" " + raiz + ">" +
         (dados.empty() ? "" : "<TfrxDataPage Name=\"Data\">" + dados + "</TfrxDataPage>") + paginas +
         "</TfrxReport>";
}

std::string pagina(const std::string& corpo,
                   const std::string& tamanho = "PaperWidth=\"100\" PaperHeight=\"60\"") {
  // tamanho replaces the default 100 x 60 paper size, so page-level attributes such as Columns or
  // Frame ride along with the size. The 5 mm margins stay fixed.
  return "<TfrxReportPage Name=\"Page1\" " + tamanho +
         " LeftMargin=\"5\" TopMargin=\"5\" RightMargin=\"5\" BottomMargin=\"5\">" + corpo +
         "</TfrxReportPage>";
}

std::string banda(const std::string& classe, const std::string& nome, double top, double altura,
                  const std::string& atributos, const std::string& corpo) {
  // Top and Height go through std::to_string, so 20 is written as "20.000000"; atributos and corpo
  // follow unchanged.
  return "<" + classe + " Name=\"" + nome + "\" Top=\"" + std::to_string(top) + "\" Height=\"" +
         std::to_string(altura) + "\" " + atributos + ">" + corpo + "</" + classe + ">";
}

std::string memo(const std::string& nome, double left, double top, const std::string& texto,
                 const std::string& extra = "", double largura = 300, double altura = 18) {
  // A memo defaults to 300 x 18 in DejaVu Sans with Font.Height -13. extra lands before Text, so
  // callers can add data bindings, events or styles without touching the text.
  return "<TfrxMemoView Name=\"" + nome + "\" Left=\"" + std::to_string(left) + "\" Top=\"" +
         std::to_string(top) + "\" Width=\"" + std::to_string(largura) + "\" Height=\"" +
         std::to_string(altura) + "\" Font.Height=\"-13\" Font.Name=\"DejaVu Sans\" " + extra + " Text=\"" +
         xml(texto) + "\"/>";
}

std::string codigo(const std::string& nome, const std::string& tipo, const std::string& atributos,
                   double largura = 300, double altura = 110) {
  // Every barcode sits at 10,10. Its data comes from atributos, as a Text, an Expression, or a
  // DataSet with a DataField.
  return "<TfrxBarCodeView Name=\"" + nome + "\" Left=\"10\" Top=\"10\" Width=\"" + std::to_string(largura) +
         "\" Height=\"" + std::to_string(altura) + "\" BarType=\"" + tipo + "\" " + atributos + "/>";
}

std::string consulta(const std::string& nome, const std::string& sql, const std::string& parametros = "") {
  // Name and UserName are both nome, the name that bands and expressions use for the dataset. The
  // SQL is escaped by xml, and a Parameters element is added only when parameters are given.
  return "<TfrxUniDACQuery Name=\"" + nome + "\" UserName=\"" + nome + "\" SQL.Text=\"" + xml(sql) + "\">" +
         (parametros.empty() ? "" : "<Parameters>" + parametros + "</Parameters>") + "</TfrxUniDACQuery>";
}

std::string parametro(const std::string& nome, const std::string& expressao) {
  // The parameter is typed ftString and its value is an expression, such as <Mestres."Nome"> to
  // follow the current master row.
  return "<item Name=\"" + nome + "\" DataType=\"ftString\" Expression=\"" + xml(expressao) + "\"/>";
}

std::string imagem(const char* formato, int w, int h) {
  // A solid blue w x h picture in the named Qt format, so each picture can be told apart by its
  // size in pdfimages' list.
  QImage i(w, h, QImage::Format_RGB32);
  i.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  i.save(&buffer, formato);
  return bytes.toStdString();
}

// A word of a PDF page and its place in points (pdftotext -bbox).
struct Palavra {
  // Counts from 1 for the first page. x and y are xMin and yMin in points, with y growing down the
  // page.
  int pagina;
  double x, y;
  std::string texto;
};

std::vector<Palavra> palavras(const std::string& pdf) {
  // Walks the pdftotext -bbox output by position. A <page tag found before the next <word advances
  // the page number. Each word's xMin, yMin and text come from matching the regex on that word
  // alone.
  const std::string html =
      testsupport::runCommand("pdftotext -bbox " + testsupport::shellQuote(pdf) + " - 2>/dev/null");
  std::vector<Palavra> out;
  int page = 0;
  static const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
  std::size_t pos = 0;
  while (pos < html.size()) {
    const auto nextPage = html.find("<page ", pos);
    const auto nextWord = html.find("<word ", pos);
    if (nextWord == std::string::npos) break;
    if (nextPage != std::string::npos && nextPage < nextWord) {
      ++page;
      pos = nextPage + 1;
      continue;
    }
    std::smatch m;
    // The slice ends right after this word's </word> (7 characters), so the regex cannot run on
    // into a later word.
    const std::string rest = html.substr(nextWord, html.find("</word>", nextWord) + 7 - nextWord);
    if (std::regex_search(rest, m, word)) out.push_back({page, std::stod(m[1]), std::stod(m[2]), m[3]});
    pos = nextWord + 1;
  }
  return out;
}

// vez picks the occurrence, 1-based, so vez 2 is the second word with this text. On a miss it
// records a failure listing every word and returns a static placeholder at -1,-1, so the caller's
// comparison still runs.
const Palavra& palavra(const std::vector<Palavra>& todas, const std::string& texto, int vez = 1) {
  for (const Palavra& p : todas)
    if (p.texto == texto && --vez == 0) return p;
  static const Palavra nenhuma{0, -1, -1, ""};
  std::string todasAsPalavras;
  for (const Palavra& p : todas) todasAsPalavras += " " + p.texto;
  ADD_FAILURE() << "word not found: " << texto << " among" << todasAsPalavras;
  return nenhuma;
}

// The gray pixels of page 1 at 300 dpi (pdftoppm -gray).
struct Imagem {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // Row-major, one byte per pixel; a value below 128 counts as dark.
  bool escuro(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x] < 128; }
};

// Rasterises page 1 at 300 dpi in gray to cinza.pgm in the test's directory, then reads the PGM
// header: magic, width, height and maximum value. The single get skips the one whitespace byte
// that ends the header, just before the raw pixel bytes.
Imagem pagina1(const std::string& pdf, const testsupport::TempDir& dir) {
  testsupport::runCommand("pdftoppm -r 300 -gray -singlefile -f 1 -l 1 " + testsupport::shellQuote(pdf) +
                          " " + testsupport::shellQuote(dir.file("cinza")));
  std::ifstream f(dir.file("cinza.pgm"), std::ios::binary);
  Imagem im;
  std::string magic;
  int max = 0;
  f >> magic >> im.w >> im.h >> max;
  f.get();
  im.px.resize(static_cast<std::size_t>(im.w) * im.h);
  f.read(reinterpret_cast<char*>(im.px.data()), static_cast<std::streamsize>(im.px.size()));
  return im;
}

// The dark region's rows and columns.
struct Caixa {
  int x0, y0, x1, y1;
};
Caixa caixa(const Imagem& im) {
  // Starts inverted, with x0 at the width and x1 at -1, so the first dark pixel sets all four
  // edges. A page with no dark pixel comes back with x1 and y1 still at -1.
  Caixa c{im.w, im.h, -1, -1};
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x)
      if (im.escuro(x, y)) {
        c.x0 = std::min(c.x0, x);
        c.x1 = std::max(c.x1, x);
        c.y0 = std::min(c.y0, y);
        c.y1 = std::max(c.y1, y);
      }
  return c;
}

// Alternating dark and light run widths along a row, starting with dark.
std::vector<int> corridas(const Imagem& im, int y, const Caixa& c) {
  // Counting starts on dark because the box begins at a dark column. Each change of shade closes a
  // run; for example, dark, dark, light, dark gives 2, 1, 1.
  std::vector<int> runs;
  bool dark = true;
  int n = 0;
  for (int x = c.x0; x <= c.x1; ++x) {
    if (im.escuro(x, y) == dark) {
      ++n;
    } else {
      runs.push_back(n);
      dark = !dark;
      n = 1;
    }
  }
  runs.push_back(n);
  return runs;
}

// PostNet read back: tall and short bars, five a digit (weights 7 4 2 1 0), between frame bars.
std::string lePostnet(const Imagem& im) {
  const Caixa c = caixa(im);
  // Two sample rows: baixo, a tenth of the height above the bottom, crosses every bar; alto, a
  // fifth below the top, crosses only the tall ones.
  const int alto = c.y0 + (c.y1 - c.y0) / 5, baixo = c.y1 - (c.y1 - c.y0) / 10;
  std::vector<bool> tall;
  // A bar is found at its left edge on baixo and classed as tall when the pixel at its middle
  // column on alto is dark.
  for (int x = c.x0; x <= c.x1; ++x)
    if (im.escuro(x, baixo) && (x == c.x0 || !im.escuro(x - 1, baixo))) {
      int fim = x;
      while (fim <= c.x1 && im.escuro(fim, baixo)) ++fim;
      tall.push_back(im.escuro((x + fim) / 2, alto));
    }
  std::string digits;
  // Skips the first frame bar and stops before the last. Each group of five sums its tall bars'
  // weights: tall, short, short, tall, short gives 7 + 1 = 8, and 7 + 4 = 11 stands for 0.
  for (std::size_t i = 1; i + 5 < tall.size(); i += 5) {
    static const int peso[] = {7, 4, 2, 1, 0};
    int v = 0;
    for (int k = 0; k < 5; ++k) v += tall[i + k] ? peso[k] : 0;
    digits += static_cast<char>('0' + (v == 11 ? 0 : v));
  }
  return digits;
}

// 2 of 5 matrix read back: start (6 elements), then six elements a digit (bar space bar space bar
// space, two wide among the first five, weights 1 2 4 7 0), stop (5 elements).
std::string leMatrix25(const Imagem& im) {
  const Caixa c = caixa(im);
  const std::vector<int> runs = corridas(im, (c.y0 + c.y1) / 2, c);
  const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
  // Narrow and wide are split halfway between the shortest and the longest run; for example, runs
  // of 4 and 12 pixels put the limit at 8.
  const double limite = (*lo + *hi) / 2.0;
  std::string digits;
  // Skips the six start elements, then reads six elements per digit while the five stop elements
  // remain. Wide first and fourth elements give 1 + 7 = 8, and 4 + 7 = 11 reads as 0.
  for (std::size_t i = 6; i + 6 + 5 <= runs.size(); i += 6) {
    static const int peso[] = {1, 2, 4, 7, 0};
    int v = 0;
    for (int k = 0; k < 5; ++k) v += runs[i + k] > limite ? peso[k] : 0;
    digits += static_cast<char>('0' + (v == 11 ? 0 : v));
  }
  return digits;
}

// zlib (15), gzip (31) or raw deflate (-15) of "<TfrxReport>" and then `mib` MiB of blanks, built
// from two full-flush blocks so that a 1 GiB stream costs no more than a few of its MiB. The
// stream's final checksum does not match: the engine must refuse it long before reaching it.
std::string bomba(std::size_t mib, int windowBits) {
  z_stream z{};
  // Level 9, memory level 9 and the run-length strategy shrink a MiB of blanks to very little;
  // windowBits selects zlib, gzip or raw framing.
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_RLE);
  const std::string blanks(1 << 20, ' ');
  std::string out;
  // Gives deflate 64 KiB of output room at a time and loops while it fills all of it, because a
  // full buffer may mean more output is waiting.
  const auto run = [&](const std::string& in, int flush) {
    std::string part;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      part.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return part;
  };
  // The first MiB follows the tag. A full flush ends each block on a byte boundary with the
  // history reset, so the next block can be copied as many times as needed.
  out = run("<TfrxReport>" + blanks, Z_FULL_FLUSH);
  const std::string block = run(blanks, Z_FULL_FLUSH);
  // Copies the second MiB's block mib - 2 times. With the first and the last MiB, that makes mib
  // MiB of blanks, so 1024 gives 1 GiB.
  for (std::size_t i = 2; i < mib; ++i) out += block;
  // Z_FINISH ends the stream and adds the trailer. Its checksum covers only the three MiB that
  // deflate actually compressed, not the copies, hence the mismatch.
  out += run(blanks, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Each test gets a scratch database named rel, a GUI application, a manual clock the report takes
// its time from, and FormatFloat and FormatDateTime as formatters. ensureGuiApplication runs
// before the base SetUp.
class LabelShapes : public testsupport::ScratchDatabaseTest {
 protected:
  LabelShapes() : ScratchDatabaseTest("rel") {}
  void SetUp() override {
    testsupport::ensureGuiApplication();
    ScratchDatabaseTest::SetUp();
    relatorio.setDatabase(&connection());
    relatorio.setClock(&relogio);
    relatorio.setFormatters({FormatFloat, FormatDateTime});
  }
  // Loads and prepares the definition with the variables and writes its PDF.
  std::string prepara(const std::string& nome, const std::string& bytes,
                      const std::vector<std::pair<std::string, db::Variant>>& variaveis = {}) {
    // Variables are cleared after each load and before prepare, so only this call's variables are
    // set. A failed prepare or an empty PDF records a failure with lastError. Either way, the
    // bytes are written to nome.pdf in the temporary directory.
    relatorio.loadFromBytes(bytes);
    relatorio.clearScriptVariables();
    for (const auto& [n, v] : variaveis) relatorio.setScriptVariable(n, v);
    EXPECT_TRUE(relatorio.prepare()) << relatorio.lastError();
    const QByteArray pdf = relatorio.exportPdf();
    EXPECT_FALSE(pdf.isEmpty()) << relatorio.lastError();
    const std::string path = dir.file(nome + ".pdf");
    testsupport::writeWholeFile(path, pdf.toStdString());
    return path;
  }
  loop::ManualClock relogio;
  report::Report relatorio;
  testsupport::TempDir dir{"formas"};
};

TEST_F(LabelShapes, EachShapePrintsWhatTheDesignerPrints) {
  // Three pictures of different sizes (12 x 8 PNG, 13 x 7 JPEG, 11 x 9 BMP), so pdfimages' list
  // shows which of them printed.
  const std::string foto = imagem("PNG", 12, 8), jpeg = imagem("JPEG", 13, 7), bmp = imagem("BMP", 11, 9);
  // One row whose blob columns hold the three pictures as hex literals, and whose Nome holds
  // characters that are markup in both XML and HTML.
  const std::string dados =
      consulta("Dados", "select 'L-1' as Lote, '7891234567895' as Ean, x'" + hex(foto) + "' as Foto, x'" +
                            hex(jpeg) + "' as Jpeg, x'" + hex(bmp) + "' as Bmp, 'ITEM <b>&' as Nome");
  // Two procedures bound to no event and with empty bodies, plus a main block holding only a
  // comment. The first case's definition loads with this script, while a later test refuses a
  // handler of no event that runs code.
  const std::string scriptVazio =
      "ScriptText.Text=\"procedure Memo1OnBeforePrint(Sender: "
      "TfrxComponent);&#13;&#10;begin&#13;&#10;&#13;&#10;"
      "end;&#13;&#10;procedure Report1OnGetValue(const VarName: String; var Value: "
      "Variant);&#13;&#10;begin&#13;&#10;"
      "end;&#13;&#10;&#13;&#10;begin&#13;&#10;  { nada }&#13;&#10;end.\"";
  // Binds an object to Dados under both attribute spellings.
  const std::string dadosLigados = "DataSet=\"Dados\" DataSetName=\"Dados\"";
  // The cases check that: an Expression overrides a barcode's Text, so Code 128 reads L-77 rather
  // than 12345678; a memo placed on the page prints on every page with Page# and TotalPages#;
  // DataField values replace the designed AMOSTRA texts and the EAN's own expression; the QR's
  // HexData is UTF-16LE text whose [Lote] is expanded; a 1/0 in the IIF branch not taken raises no
  // error; hidden, screen-only and zero-hidden content stays out; and HTML tags in a memo are
  // applied, not printed.
  const struct {
    const char* caso;
    std::string definicao;
    std::vector<std::string> textos;    // in the PDF's text, each in order
    std::vector<std::string> ausentes;  // never in it
    std::vector<std::string> codigos;   // barcodes of page 1
    std::vector<std::string> imagens;   // "width height" of each picture (pdfimages -list)
    std::size_t paginas;
  } casos[] = {
      {"objetos na pagina sem bandas",
       definicao(pagina(memo("mLote", 10, 130, "Lote [Lote]") +
                        codigo("bcLote", "bcCode128",
                               "Expression=\"&lt;Lote&gt;\" Text=\"12345678\" ShowText=\"False\"")),
                 "", scriptVazio),
       {"Lote L-77"},
       {},
       {"CODE-128:L-77"},
       {},
       1},
      {"objetos na pagina com bandas, em cada pagina",
       definicao(pagina(memo("mPagina", 10, 150, "Folha [Page#] de [TotalPages#]") +
                        banda("TfrxMasterData", "MasterData1", 0, 70, "RowCount=\"3\"",
                              memo("mLinha", 10, 10, "Linha [Line#]")))),
       {"Linha 1", "Linha 2", "Folha 1 de 2", "Linha 3", "Folha 2 de 2"},
       {"Folha 3"},
       {},
       {},
       2},
      {"texto, codigo e figuras ligados a campos",
       definicao(
           pagina(banda(
               "TfrxMasterData", "MasterData1", 0, 200, dadosLigados,
               memo("mLote", 10, 0, "AMOSTRA", dadosLigados + " DataField=\"Lote\"") +
                   memo("mNome", 10, 18, "AMOSTRA", dadosLigados + " DataField=\"Nome\"") +
                   codigo("bcEan", "bcCodeEAN13",
                          dadosLigados + " DataField=\"Ean\" Expression=\"'44444444444444'\" Text=\"444\"",
                          200, 80) +
                   "<TfrxPictureView Name=\"Foto\" Left=\"220\" Top=\"10\" Width=\"40\" Height=\"40\" " +
                   dadosLigados +
                   " DataField=\"Foto\"/><TfrxPictureView Name=\"Jpeg\" Left=\"270\" Top=\"10\" Width=\"40\" "
                   "Height=\"40\" " +
                   dadosLigados +
                   " DataField=\"Jpeg\"/><TfrxPictureView Name=\"Bmp\" Left=\"320\" Top=\"10\" Width=\"40\" "
                   "Height=\"40\" " +
                   dadosLigados + " DataField=\"Bmp\"/>")),
           dados),
       {"L-1", "ITEM <b>&"},
       {"AMOSTRA", "444"},
       {"EAN-13:7891234567895"},
       {"12 8", "13 7", "11 9"},
       1},
      {"dado do 2D em HexData (UTF-16LE)",
       definicao(pagina("<TfrxBarcode2DView Name=\"qr\" Left=\"10\" Top=\"10\" Width=\"110\" Height=\"110\" "
                        "BarType=\"bcCodeQR\" HexData=\"" +
                        hex(std::string("V\0O\0L\0-\0[\0L\0o\0t\0e\0]\0", 20)) + "\"/>")),
       {},
       {},
       {"QR-Code:VOL-L-77"},
       {},
       1},
      {"IIF, comparacoes e funcoes",
       definicao(pagina(
           banda("TfrxMasterData", "MasterData1", 0, 400, "",
                 memo("m1", 0, 0,
                      "A [IIF(<Peso> > 10, 'PESADO', 'LEVE')] [IIF(<Peso> <= 10, 1/0, 'SEM ERRO')]") +
                     memo("m2", 0, 20,
                          "B [IIF((<Lote> = 'L-77') and not (<Peso> < 0), 'SIM', 'NAO')] [IIF(<Lote> <> "
                          "'L-77' or 2 >= 3, 'X', 'Y')]") +
                     memo("m3", 0, 40,
                          "C [IntToStr(42)] [FloatToStr(2.5)] [FormatFloat('#,##0.00', 1234.5)] [Round(2.5)] "
                          "[Round(3.5)]") +
                     memo("m4", 0, 60, "D [Copy('ABCDEF', 2, 3)] [UpperCase('abc')]-[Trim('  x  ')]-") +
                     memo("m5", 0, 80, "E [Date] [Time] [FormatDateTime('dd/mm/yyyy hh:nn', Now)]") +
                     memo("m6", 0, 100,
                          "F [<Peso> #n%2.2n] [<Peso> #n#,##0.0] [Now #ddd/mm/yy] [<Ativo> #bNao,Sim]")),
           "PaperWidth=\"150\" PaperHeight=\"120\"")),
       {"A PESADO SEM ERRO", "B SIM Y", "C 42 2,5 1.234,50 2 4", "D BCD ABC-x-",
        "E 05/03/2024 10:00:00 05/03/2024 10:00", "F 12,00 12,0 05/03/24 Sim"},
       {},
       {},
       {},
       1},
      {"objetos e bandas que o desenhista nao imprime",
       definicao(pagina(memo("mOculto", 10, 150, "OCULTO", "Visible=\"False\"") +
                        banda("TfrxMasterData", "MasterData1", 0, 40, "",
                              memo("mVisivel", 0, 0, "VISIVEL") +
                                  memo("mTela", 0, 20, "SO NA TELA", "Printable=\"False\"") +
                                  memo("mZero", 0, 40, "ZERO[0][<Peso> - 12]", "HideZeros=\"True\"")) +
                        banda("TfrxMasterData", "MasterData2", 40, 40, "Visible=\"False\"",
                              memo("mBanda", 0, 0, "BANDA OCULTA")))),
       {"VISIVEL", "ZERO"},
       {"OCULTO", "SO NA TELA", "BANDA OCULTA", "ZERO0"},
       {},
       {},
       1},
      {"textos com marcas HTML",
       definicao(
           pagina(banda(
               "TfrxMasterData", "MasterData1", 0, 100, dadosLigados,
               memo("mHtml", 0, 0,
                    "<b>NEGRITO</b> e <i>italico</i> [<Dados.\"Nome\">] <font color=\"#FF0000\">rubro</font>",
                    "AllowHTMLTags=\"True\""))),
           dados),
       {"NEGRITO e italico ITEM & rubro"},
       {"<i>", "</b>", "font"},
       {},
       {},
       1},
  };
  // Peso is the integer 12, so <Peso> > 10 picks PESADO and <Peso> - 12 is the zero that HideZeros
  // hides. Ativo true prints Sim under #bNao,Sim.
  const std::vector<std::pair<std::string, db::Variant>> variaveis = {
      {"Lote", std::string("L-77")}, {"Peso", std::int64_t{12}}, {"Ativo", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string pdf = prepara(c.caso, c.definicao, variaveis);
    std::string texto = testsupport::pdfText(pdf);
    // pdftotext spaces words by their positions; collapsing runs of spaces and tabs lets the
    // expected texts use single spaces.
    texto = std::regex_replace(texto, std::regex("[ \t]+"), " ");
    std::size_t desde = 0;
    // desde moves past each match, so textos must appear in this order. A miss leaves desde in
    // place, so the remaining texts are still checked.
    for (const std::string& t : c.textos) {
      const auto at = texto.find(t, desde);
      EXPECT_NE(at, std::string::npos) << t << " in\n" << texto;
      if (at != std::string::npos) desde = at + t.size();
    }
    for (const std::string& t : c.ausentes) EXPECT_THAT(texto, Not(HasSubstr(t)));
    // The page count is taken from the PDF's list of page sizes.
    EXPECT_EQ(testsupport::pdfPageSizes(pdf).size(), c.paginas);
    if (!c.codigos.empty()) {
      // Only page 1's barcodes are compared, in the order zbarimg lists them.
      EXPECT_THAT(testsupport::pdfBarcodes(pdf).at(0), ElementsAreArray(c.codigos));
    }
    std::vector<std::string> imagens;
    std::istringstream lista(
        testsupport::runCommand("pdfimages -list " + testsupport::shellQuote(pdf) + " 2>/dev/null"));
    // Rows of pdfimages -list give page, number, type, width and height. The header row's type
    // field is not "image", and the separator row has a single field, so both are skipped.
    for (std::string linha; std::getline(lista, linha);) {
      std::istringstream campos(linha);
      std::string pagina, num, tipo, w, h;
      if (campos >> pagina >> num >> tipo >> w >> h && tipo == "image") imagens.push_back(w + " " + h);
    }
    EXPECT_THAT(imagens, ElementsAreArray(c.imagens));
  }
}

// A master-detail report with a title, headers, footers, a child band, a summary, and a page
// header and footer, checked by the vertical order of its words. Then a stretched band with
// aligned memos, and a band laid out in three columns.
TEST_F(LabelShapes, BandsStretchAlignRepeatAndGoAcrossColumns) {
  const std::string longo =
      "um texto longo que nao cabe em uma linha so e precisa de varias linhas para caber ponto";
  // M3 has no items.
  const std::string mestres =
      consulta("Mestres", "select 'M1' as Nome union all select 'M2' union all select 'M3'");
  // The detail query receives the current master's name through Mestre. It yields two items each
  // for M1 and M2, and none for M3.
  const std::string itens = consulta("Itens",
                                     "select concat(m.Nome, '-', n) as Item from (select :Mestre as Nome) m "
                                     "join (select 1 as n union all select 2) t on m.Nome <> 'M3'",
                                     parametro("Mestre", "<Mestres.\"Nome\">"));
  const std::string seis = consulta("Seis",
                                    "select 1 as N union all select 2 union all select 3 union all select 4 "
                                    "union all select 5 union all select 6");
  const std::string bandas =
      banda("TfrxReportTitle", "Titulo", 0, 20, "", memo("mT", 0, 0, "TITULO")) +
      banda("TfrxPageHeader", "Cabeca", 10, 20, "", memo("mP", 0, 0, "CABECA")) +
      banda("TfrxHeader", "Header1", 30, 20, "", memo("mH", 0, 0, "CABECALHO")) +
      banda("TfrxMasterData", "Master1", 50, 20, "DataSet=\"Mestres\" Child=\"Filho1\"",
            memo("mM", 0, 0, "[Mestres.\"Nome\"]")) +
      banda("TfrxDetailData", "Detail1", 80, 20, "DataSet=\"Itens\"", memo("mD", 20, 0, "[Itens.\"Item\"]")) +
      banda("TfrxFooter", "FooterItens", 100, 20, "", memo("mFi", 0, 0, "FIMITENS")) +
      banda("TfrxFooter", "Footer1", 120, 20, "", memo("mF", 0, 0, "RODAPE")) +
      banda("TfrxReportSummary", "Resumo", 140, 20, "", memo("mS", 0, 0, "RESUMO")) +
      banda("TfrxChild", "Filho1", 170, 20, "", memo("mC", 40, 0, "FILHO [Mestres.\"Nome\"]")) +
      banda("TfrxPageFooter", "Pe", 200, 20, "", memo("mPe", 0, 0, "PE"));
  const std::string pdfBandas =
      prepara("bandas", definicao(pagina(bandas, "PaperWidth=\"100\" PaperHeight=\"150\""), mestres + itens));
  // pb holds the words of the first print, the one without PrintIfDetailEmpty.
  const auto pb = palavras(pdfBandas);
  // With PrintIfDetailEmpty the master row without items prints too.
  std::string comVazio = bandas;
  const std::string ligada = "DataSet=\"Mestres\"";
  // Inserts PrintIfDetailEmpty after the first DataSet="Mestres", which belongs to the master
  // band. With it, M3 prints below M2-2 even though it has no items.
  comVazio.replace(comVazio.find(ligada), ligada.size(), "DataSet=\"Mestres\" PrintIfDetailEmpty=\"True\"");
  const auto pv =
      palavras(prepara("bandas-vazio", definicao(pagina(comVazio, "PaperWidth=\"100\" PaperHeight=\"150\""),
                                                 mestres + itens)));
  EXPECT_GT(palavra(pv, "M3").y, palavra(pv, "M2-2").y);
  std::vector<std::string> ordem;
  // Words are sorted by y, and stable_sort keeps pdftotext's left-to-right order within a line.
  // FILHO is dropped but the child's master name stays, so each master name appears twice. M3 does
  // not appear at all, since it has no items.
  std::vector<Palavra> ordenadas = pb;
  std::stable_sort(ordenadas.begin(), ordenadas.end(),
                   [](const Palavra& a, const Palavra& b) { return a.y < b.y; });
  for (const Palavra& p : ordenadas)
    if (p.texto != "FILHO") ordem.push_back(p.texto);
  // The footer right below the detail band is the detail's; the next one is the master's.
  EXPECT_THAT(ordem, ElementsAre("TITULO", "CABECA", "CABECALHO", "M1", "M1", "M1-1", "M1-2", "FIMITENS",
                                 "M2", "M2", "M2-1", "M2-2", "FIMITENS", "RODAPE", "RESUMO", "PE"));

  // A stretched memo grows its band and moves what lies below it; aligned objects go to their edge.
  const std::string estica =
      banda("TfrxMasterData", "Master1", 0, 40, "Stretched=\"True\" RowCount=\"2\" Width=\"340\"",
            memo("mLongo", 0, 0, longo, "StretchMode=\"smActualHeight\"", 150, 18) +
                memo("mAbaixo", 0, 20, "ABAIXO[Line#]", "", 150, 18) +
                memo("mDireita", 0, 0, "DIREITA", "Align=\"baRight\"", 80, 18) +
                memo("mCentro", 0, 20, "CENTRO", "Align=\"baCenter\" HAlign=\"haCenter\"", 80, 18));
  const auto pe =
      palavras(prepara("estica", definicao(pagina(estica, "PaperWidth=\"100\" PaperHeight=\"150\""))));
  // RowCount 2 prints the band twice, and the long text wraps. So ABAIXO1 lies below its row's
  // last word, ponto; the second row's first "um" lies below ABAIXO1; and ABAIXO2 lies below the
  // second ponto.
  EXPECT_GT(palavra(pe, "ABAIXO1").y, palavra(pe, "ponto").y);
  EXPECT_GT(palavra(pe, "um", 2).y, palavra(pe, "ABAIXO1").y);
  EXPECT_GT(palavra(pe, "ABAIXO2").y, palavra(pe, "ponto", 2).y);
  // 340 px band (90 mm) inside 5 mm margins: right edge at 95 mm (269 pt).
  EXPECT_GT(palavra(pe, "DIREITA").x, 200);
  // CENTRO's 80 px memo is 60 pt wide. Centred in the 255 pt band, it starts near 14 + (255 - 60)
  // / 2 = 112 pt, inside the 100 to 150 range checked.
  EXPECT_GT(palavra(pe, "CENTRO").x, 100);
  EXPECT_LT(palavra(pe, "CENTRO").x, 150);

  // Columns: three rows across, then the next three below.
  const std::string colunas = banda("TfrxMasterData", "Master1", 0, 20,
                                    "DataSet=\"Seis\" Columns=\"3\" ColumnWidth=\"110\" ColumnGap=\"5\"",
                                    memo("mN", 0, 0, "N[Seis.\"N\"]", "", 100, 18));
  // Six rows in columns 110 px wide with 5 px gaps. N1 to N3 run left to right across one line;
  // then N4 starts the next line, under N1.
  const auto pc = palavras(prepara("colunas", definicao(pagina(colunas), seis)));
  EXPECT_EQ(palavra(pc, "N1").y, palavra(pc, "N2").y);
  EXPECT_EQ(palavra(pc, "N1").y, palavra(pc, "N3").y);
  EXPECT_LT(palavra(pc, "N1").x, palavra(pc, "N2").x);
  EXPECT_LT(palavra(pc, "N2").x, palavra(pc, "N3").x);
  EXPECT_EQ(palavra(pc, "N4").x, palavra(pc, "N1").x);
  EXPECT_GT(palavra(pc, "N4").y, palavra(pc, "N1").y);
}

// Each case renders one barcode with CalcCheckSum on or off, and reads it back according to lido's
// prefix: zbarimg's symbology:data, the PostNet or 2 of 5 matrix bar readers, or the printed text.
// An empty lido is only rendered. EAN-13 given 12 digits appends 5, keeps a correct 13th digit,
// and with CalcCheckSum replaces a wrong one, 0 becoming 5. PostNet adds its check digit even with
// CalcCheckSum off.
TEST_F(LabelShapes, EveryBarcodeTypeWithAndWithoutCalcCheckSum) {
  const struct {
    const char* tipo;
    const char* dado;
    bool calcula;
    // zbarimg (which reads UPC as EAN-13 and leaves Code 39's extended pairs as they stand), or
    // "postnet:"/"matrix:" read from the bars, or "texto:" the human-readable text zint shows.
    std::string lido;
  } casos[] = {
      {"bcCodeEAN13", "789123456789", false, "EAN-13:7891234567895"},
      {"bcCodeEAN13", "7891234567890", true, "EAN-13:7891234567895"},
      {"bcCodeEAN13", "7891234567895", false, "EAN-13:7891234567895"},
      {"bcCodeEAN8", "9638507", true, "EAN-8:96385074"},
      {"bcCodeEAN8", "96385074", false, "EAN-8:96385074"},
      {"bcCodeUPC_A", "03600029145", true, "EAN-13:0036000291452"},
      {"bcCodeUPC_A", "036000291452", false, "EAN-13:0036000291452"},
      // UPC-E 0 123456 5 is UPC-A 0 12345 00006 5.
      {"bcCodeUPC_E0", "123456", true, "EAN-13:0012345000065"},
      {"bcCodeUPC_E0", "1234565", false, "EAN-13:0012345000065"},
      {"bcCodeUPC_E1", "123456", true, "texto:11234562"},
      {"bcCodeUPC_Supp2", "12", false, "texto:12"},
      {"bcCodeUPC_Supp5", "52495", false, "texto:52495"},
      {"bcCode_2_5_interleaved", "1234567", true, "I2/5:12345670"},
      {"bcCode_2_5_interleaved", "123456", false, "I2/5:123456"},
      {"bcCodeITF14", "17891234567890", true, "I2/5:17891234567892"},
      {"bcCode_2_5_industrial", "1234", true, "texto:12348"},
      {"bcCode_2_5_matrix", "1234", false, "matrix:1234"},
      {"bcCode_2_5_matrix", "1234", true, "matrix:12348"},
      {"bcCodePostNet", "12345", false, "postnet:123455"},
      {"bcCode39", "ABC", false, "CODE-39:ABC"},
      {"bcCode39", "ABC", true, "CODE-39:ABCX"},
      {"bcCode39Extended", "abc", false, "CODE-39:+A+B+C"},
      {"bcCode93", "TESSO93", false, "CODE-93:TESSO93"},
      {"bcCode93Extended", "tesso93", false, "CODE-93:tesso93"},
      {"bcCode128A", "ABC-1", false, "CODE-128:ABC-1"},
      {"bcCode128B", "abc-1", false, "CODE-128:abc-1"},
      {"bcCode128C", "123456", false, "CODE-128:123456"},
      {"bcCodeEAN128A", "(01)07891234567895(10)LOTE7", false, "CODE-128:010789123456789510LOTE7"},
      {"bcCodeCodabar", "12345", false, "Codabar:A12345B"},
      {"bcCodeMSI", "1234", true, "texto:12344"},
      {"bcCodeMSI", "1234", false, "texto:1234"},
      {"bcCode11", "123-45", false, "texto:123-45"},
      {"bcCodeQR", "QR 123", false, "QR-Code:QR 123"},
      {"bcCodeDataMatrix", "DM 123", false, ""},
      {"bcCodePDF417", "PDF 123", false, ""},
      {"bcCodeAztec", "AZ 123", false, ""},
  };
  for (const auto& c : casos) {
    const std::string caso = std::string(c.tipo) + (c.calcula ? " com" : " sem") + " CalcCheckSum " + c.dado;
    SCOPED_TRACE(caso);
    // ShowText is turned on only for the cases read from their printed text.
    const bool texto = c.lido.rfind("texto:", 0) == 0;
    const std::string objeto =
        codigo("bc", c.tipo,
               "Text=\"" + xml(c.dado) + "\" CalcCheckSum=\"" + (c.calcula ? "True" : "False") +
                   "\" ShowText=\"" + (texto ? "True" : "False") + "\"");
    // The case's index in the array, &c - casos, names its PDF.
    const std::string pdf = prepara(std::to_string(&c - casos), definicao(pagina(objeto)));
    if (texto) {
      // All whitespace is removed, so digits printed in separate groups still match as one string.
      EXPECT_THAT(std::regex_replace(testsupport::pdfText(pdf), std::regex("\\s+"), ""),
                  HasSubstr(c.lido.substr(6)));
    } else if (c.lido.rfind("postnet:", 0) == 0) {
      EXPECT_EQ("postnet:" + lePostnet(pagina1(pdf, dir)), c.lido);
    } else if (c.lido.rfind("matrix:", 0) == 0) {
      EXPECT_EQ("matrix:" + leMatrix25(pagina1(pdf, dir)), c.lido);
    } else if (!c.lido.empty()) {
      EXPECT_THAT(testsupport::pdfBarcodes(pdf).at(0), ElementsAre(c.lido));
    }
  }
}

// Two lists. The first holds definitions that loadFromBytes refuses, each message naming the
// object, its class and the feature. The second holds definitions that load but make prepare
// throw, where the refusal depends on the data or on evaluation.
TEST_F(LabelShapes, RefusesWhatItCannotDrawNamingTheObjectAndTheFeature) {
  const std::string simples = memo("m", 0, 0, "x");
  // naPagina places an object directly on the page; naBanda places it inside a 100 px master data
  // band.
  const auto naPagina = [](const std::string& corpo) { return definicao(pagina(corpo)); };
  const auto naBanda = [](const std::string& corpo) {
    return definicao(pagina(banda("TfrxMasterData", "MasterData1", 0, 100, "", corpo)));
  };
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } aoCarregar[] = {
      {"script com codigo",
       definicao(pagina(simples), "",
                 "ScriptText.Text=\"procedure M(Sender: TfrxComponent);&#13;&#10;begin&#13;&#10;  m.Visible "
                 ":= False;"
                 "&#13;&#10;end;&#13;&#10;begin&#13;&#10;end.\""),
       "The report's script is not supported: procedure M is the handler of no event"},
      {"pagina de dialogo", definicao(pagina(simples) + "<TfrxDialogPage Name=\"Form1\"/>"),
       "Form1 (TfrxDialogPage): dialog pages are not supported"},
      {"heranca",
       "<?xml version=\"1.0\"?><inherited ParentReport=\"base.fr3\"><inherited Name=\"Page1\"/></inherited>",
       "Report inheritance is not supported (parent report \"base.fr3\")"},
      {"heranca pelo atributo", definicao(pagina(simples), "", "ParentReport=\"base.fr3\""),
       "Report inheritance is not supported (parent report \"base.fr3\")"},
      {"objeto desconhecido na banda", naBanda("<TfrxRichView Name=\"Rich1\"/>"),
       "Rich1 (TfrxRichView): object of a kind the engine cannot draw"},
      {"objeto desconhecido na pagina", naPagina("<TfrxCheckBoxView Name=\"Check1\"/>"),
       "Check1 (TfrxCheckBoxView): object of a kind the engine cannot draw"},
      {"banda de grupo",
       naPagina(banda("TfrxGroupHeader", "GroupHeader1", 0, 20, "Condition=\"x\"", simples)),
       "GroupHeader1 (TfrxGroupHeader): band of a kind the engine cannot lay out"},
      {"preenchimento em degrade", naBanda(memo("mDegrade", 0, 0, "x", "FillType=\"ftGradient\"")),
       "mDegrade (TfrxMemoView): fills of type ftGradient are not supported"},
      {"moldura tracejada", naBanda(memo("mMoldura", 0, 0, "x", "Frame.Typ=\"15\" Frame.Style=\"fsDash\"")),
       "mMoldura (TfrxMemoView): frames of style fsDash are not supported"},
      {"moldura dupla da pagina", definicao(pagina(simples, "Frame.Typ=\"15\" Frame.Style=\"fsDouble\"")),
       "Page1 (TfrxReportPage): frames of style fsDouble are not supported"},
      {"espaco entre letras", naBanda(memo("mLetras", 0, 0, "x", "CharSpacing=\"2\"")),
       "mLetras (TfrxMemoView): CharSpacing is not supported"},
      {"espaco entre paragrafos", naBanda(memo("mParagrafo", 0, 0, "x", "ParagraphGap=\"3\"")),
       "mParagrafo (TfrxMemoView): ParagraphGap is not supported"},
      {"realce condicional",
       naBanda(memo("mPeso", 0, 0, "[Peso]", "Highlight.Condition=\"&lt;Peso&gt; &gt; 10\"")),
       "mPeso (TfrxMemoView): conditional highlights are not supported"},
      {"linhas demais",
       naPagina(banda("TfrxMasterData", "MasterData1", 0, 20, "RowCount=\"2000000000\"", simples)),
       "MasterData1 (TfrxMasterData): RowCount 2000000000 is beyond the limit of 10000"},
      {"colunas de pagina demais",
       definicao(pagina(simples, "PaperWidth=\"100\" PaperHeight=\"60\" Columns=\"1e300\"")),
       "Page1 (TfrxReportPage): Columns 1e300 is beyond the limit of 64"},
      {"filtro de banda",
       naPagina(banda("TfrxMasterData", "MasterData1", 0, 20, "Filter=\"&lt;Peso&gt; &gt; 1\"", simples)),
       "MasterData1 (TfrxMasterData): band filters are not supported"},
      {"filho que nao existe",
       naPagina(banda("TfrxMasterData", "MasterData1", 0, 20, "Child=\"Nada\"", simples)),
       "MasterData1: its Child band \"Nada\" is not on the page"},
      {"tipo de codigo desconhecido", naBanda(codigo("bcX", "bcCodeSwissQR", "Text=\"1\"")),
       "Unknown barcode type \"bcCodeSwissQR\" (object bcX)"},
      {"campo sem dataset", naBanda(memo("mCampo", 0, 0, "x", "DataField=\"Lote\"")),
       "mCampo (TfrxMemoView): DataField \"Lote\" without a DataSet"},
      {"HexData quebrado",
       naPagina("<TfrxBarcode2DView Name=\"qr\" BarType=\"bcCodeQR\" HexData=\"560041\"/>"),
       "qr (TfrxBarcode2DView): HexData does not hold UTF-16 text (odd length)"},
  };
  esperaRecusaAoCarregar(relatorio, aoCarregar);

  // One row with a text field and a four-byte blob that the picture case must refuse.
  const std::string dados = consulta("Dados", "select 'L-1' as Lote, x'00112233' as Foto");
  // Prefix that binds an object to a field of Dados; the quoted field name follows.
  const std::string ligado = "DataSet=\"Dados\" DataField=";
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } aoPreparar[] = {
      {"campo que nao existe", definicao(pagina(memo("mLote", 0, 0, "x", ligado + "\"Nada\"")), dados),
       "mLote: dataset \"Dados\" has no field \"Nada\""},
      {"dataset que nao existe",
       definicao(pagina(memo("mLote", 0, 0, "x", "DataSet=\"Outro\" DataField=\"Lote\"")), dados),
       "mLote: unknown dataset \"Outro\""},
      {"figura que nao e figura",
       definicao(pagina("<TfrxPictureView Name=\"Foto\" Width=\"10\" Height=\"10\" " + ligado + "\"Foto\"/>"),
                 dados),
       "Foto: field \"Foto\" holds no JPEG, PNG or BMP picture"},
      {"EAN-13 curto", definicao(pagina(codigo("bcEan", "bcCodeEAN13", "Text=\"12345\""))),
       "bcEan: Barcode \"bcCodeEAN13\" cannot encode \"12345\": it takes 12 digits (13 with its check "
       "digit)"},
      {"EAN-13 com digito errado",
       definicao(pagina(codigo("bcEan", "bcCodeEAN13", "Text=\"7891234567890\""))),
       "bcEan: Barcode \"bcCodeEAN13\" cannot encode \"7891234567890\""},
      {"expressao com nome desconhecido", definicao(pagina(memo("m", 0, 0, "[IIF(<Nada> = 1, 'a', 'b')]"))),
       "Unknown name \"Nada\""},
      {"expressao aninhada demais",
       definicao(
           pagina(memo("m", 0, 0, "[" + std::string(100000, '(') + "1" + std::string(100000, ')') + "]"))),
       "nested deeper than 200 levels"},
      {"numero longo demais", definicao(pagina(memo("m", 0, 0, "[1" + std::string(400, '0') + "]"))),
       "number out of range"},
  };
  for (const auto& c : aoPreparar) {
    SCOPED_TRACE(c.caso);
    // Loading is outside the try, so a refusal at load ends the case with an unexpected exception
    // rather than passing as a prepare refusal.
    relatorio.loadFromBytes(c.definicao);
    try {
      relatorio.prepare();
      ADD_FAILURE() << "prepared";
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.mensagem));
    }
  }
}

// The report's script as the designer stores it: handler procedures, then the empty main block.
std::string script(const std::string& procedimentos) {
  // The whole script is escaped by xml, so each newline becomes CR LF references inside
  // ScriptText.Text.
  return "ScriptText.Text=\"" + xml(procedimentos + "\nbegin\n\nend.") + "\"";
}

// The (Sender: TfrxComponent) signature is the one a later case shows is accepted; the body is
// used as given, and a blank line follows the procedure.
std::string handler(const std::string& nome, const std::string& corpo) {
  return "procedure " + nome + "(Sender: TfrxComponent);\nbegin\n" + corpo + "\nend;\n\n";
}

// Each case's definition loads and fails to prepare with the engine's own error, its message.
template <class Casos>
void esperaRecusaAoPreparar(report::Report& relatorio, const Casos& casos) {
  // Only Grande (1e19) and Peso (2.5) are set, after clearing whatever earlier cases or prepara
  // calls left.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    relatorio.loadFromBytes(c.definicao);
    relatorio.clearScriptVariables();
    relatorio.setScriptVariable("Grande", 1e19);
    relatorio.setScriptVariable("Peso", 2.5);
    try {
      relatorio.prepare();
      ADD_FAILURE() << "prepared";
    } catch (const report::ReportError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.mensagem));
    }
  }
}

// Values out of range, over-precise formats and failed conversions in memos, barcodes, display
// formats, script assignments and query parameters each make prepare fail. Each message names the
// object, or the handler and the property. Font.Style takes 0 to 15 and Font.Color a 32-bit signed
// value, so 16 and 4294967296 are refused. A Height given as the string '1e999' is infinite and
// refused too.
TEST_F(LabelShapes, NumbersOutOfRangeFormatsAndConversionsAreTheObjectsError) {
  const auto naBanda = [](const std::string& corpo, const std::string& procedimentos = "") {
    // Puts the objects in one master data band and adds a script only when procedures are given.
    return definicao(pagina(banda("TfrxMasterData", "MasterData1", 0, 100, "", corpo)), "",
                     procedimentos.empty() ? "" : script(procedimentos));
  };
  // A memo with an OnBeforePrint handler named after it, defined in the script with the given
  // body.
  const auto comScript = [&](const std::string& nome, const std::string& corpo) {
    return naBanda(memo(nome, 0, 0, "x", "OnBeforePrint=\"" + nome + "OnBeforePrint\""),
                   handler(nome + "OnBeforePrint", corpo));
  };
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } casos[] = {
      {"div de -2^63 por -1", naBanda(memo("mDiv", 0, 0, "[-9223372036854775808 div -1]")),
       "mDiv: Error in expression \"-9223372036854775808 div -1\": number out of range in div"},
      {"mod de variavel grande", naBanda(memo("mMod", 0, 0, "[<Grande> mod 7]")),
       "mMod: Error in expression \"<Grande> mod 7\": Number out of range in mod: 1E19"},
      {"data de dias demais", naBanda(memo("mData", 0, 0, "[FormatDateTime('dd/mm/yyyy', <Grande>)]")),
       "mData: Error in expression \"FormatDateTime('dd/mm/yyyy', <Grande>)\": Date out of range"},
      {"codigo de barras", naBanda(codigo("bcDiv", "bcCode128", "Expression=\"&lt;Grande&gt; div 2\"")),
       "bcDiv: Error in expression \"<Grande> div 2\": Number out of range in div"},
      {"precisao no formato em linha", naBanda(memo("mPrecisao", 0, 0, "[<Peso> #n%.999999999n]")),
       "mPrecisao: Display format \"%.999999999n\": precision 999999999 is beyond the limit of 18"},
      {"precisao no DisplayFormat",
       naBanda(memo("mFormato", 0, 0, "[<Peso>]",
                    "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.99n\"")),
       "mFormato: Display format \"%2.99n\": precision 99 is beyond the limit of 18"},
      {"FormatFloat que falha", naBanda(memo("mFloat", 0, 0, "[FormatFloat('#,##0.00', <Grande>)]")),
       "mFloat: Error in expression \"FormatFloat('#,##0.00', <Grande>)\": FormatFloat: Valor fora da faixa"},
      {"padrao FormatFloat do DisplayFormat",
       naBanda(memo("mPadrao", 0, 0, "[<Peso>]",
                    "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#.00000\"")),
       "mPadrao: Formato numérico não suportado: #.00000"},
      {"Font.Style", comScript("mEstilo", "  mEstilo.Font.Style := <Grande>;"),
       "Script handler mEstiloOnBeforePrint: mEstilo.Font.Style: Number out of range in Font.Style: "
       "1E19"},
      {"Font.Style fora do conjunto", comScript("mEstilo", "  mEstilo.Font.Style := 16;"),
       "mEstilo.Font.Style: Number out of range in Font.Style: 16 (it takes 0 to 15)"},
      {"Font.Color", comScript("mCor", "  mCor.Font.Color := 4294967296;"),
       "Script handler mCorOnBeforePrint: mCor.Font.Color: Number out of range in Font.Color: 4294967296 "
       "(it takes -2147483648 to 2147483647)"},
      {"altura infinita", comScript("mAltura", "  mAltura.Height := '1e999';"),
       "mAltura.Height: Number out of range in Height"},
      {"expressao do script", comScript("mTexto", "  mTexto.Text := IntToStr(<Grande> div 3);"),
       "Script handler mTextoOnBeforePrint: mTexto.Text: Error in expression \"IntToStr(<Grande> div 3)\""},
      {"parametro inteiro que nao e numero",
       definicao(pagina(memo("m", 0, 0, "x")),
                 consulta("Dados", "select :Id as Id",
                          "<item Name=\"Id\" DataType=\"ftInteger\" Expression=\"'abc'\"/>")),
       "Parameter \"Id\" of dataset \"Dados\": Not a number in ftInteger: \"abc\""},
      {"parametro inteiro grande demais",
       definicao(pagina(memo("m", 0, 0, "x")),
                 consulta("Dados", "select :Id as Id",
                          "<item Name=\"Id\" DataType=\"ftLargeint\" Expression=\"&lt;Grande&gt;\"/>")),
       "Parameter \"Id\" of dataset \"Dados\": Number out of range in ftLargeint: 1E19"},
  };
  esperaRecusaAoPreparar(relatorio, casos);
  // The same engine then prints a label whose numbers are in range.
  const std::string pdf = prepara(
      "no-limite",
      naBanda(memo("m1", 0, 0, "[-9223372036854775807 div -1]") + memo("m2", 0, 30, "[<Peso> #n%2.18n]")),
      {{"Peso", 2.5}});
  // -(2^63-1) div -1 prints 2^63-1, and precision 18, the limit, prints 2.5 with 18 decimals after
  // the comma.
  EXPECT_THAT(testsupport::pdfText(pdf), HasSubstr("9223372036854775807"));
  EXPECT_THAT(testsupport::pdfText(pdf), HasSubstr("2,500000000000000000"));
}

// Rows, pages and objects each have a limit, and each print must stop at the first excess with a
// message naming the band. Meanwhile the peak resident size must grow by less than 512 MiB, which
// bounds how much of the print was built before the refusal.
TEST_F(LabelShapes, APrintStopsAtTheFirstRowPageOrObjectBeyondItsLimit) {
  // VmHWM, the process's peak resident size in KiB, taken before any case runs.
  const std::int64_t antes = testsupport::statusKiB("VmHWM");
  std::string trinta;
  // Thirty 5 x 5 memos per row, so 10,000 rows would place 300,000 objects.
  for (int i = 0; i < 30; ++i) trinta += memo("m" + std::to_string(i), i, 0, "[Line#]", "", 5, 5);
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } casos[] = {
      // 10,000 master rows of 10,000 detail rows each: 10^8 rows.
      {"mestre e detalhe",
       definicao(
           pagina(banda("TfrxMasterData", "Mestre", 0, 1, "RowCount=\"10000\"", memo("a", 0, 0, "M")) +
                  banda("TfrxDetailData", "Detalhe", 10, 1, "RowCount=\"10000\"", memo("b", 0, 0, "D")))),
       "Detalhe: the print goes beyond the limit of " + std::to_string(report::MaxPrintRows) + " rows"},
      {"uma pagina por linha",
       definicao(pagina(banda("TfrxMasterData", "Folhas", 0, 20, "RowCount=\"10000\" StartNewPage=\"True\"",
                              memo("a", 0, 0, "[Line#]")))),
       "Folhas: the print goes beyond the limit of " + std::to_string(report::MaxPrintPages) + " pages"},
      {"objetos demais",
       definicao(pagina(banda("TfrxMasterData", "Muitos", 0, 6, "RowCount=\"10000\"", trinta))),
       "Muitos: the print goes beyond the limit of " + std::to_string(report::MaxPrintObjects) + " objects"},
  };
  esperaRecusaAoPreparar(relatorio, casos);
  // Checked only where the platform reports a meaningful peak; 512 * 1024 KiB is 512 MiB.
  if (testsupport::kPeakMemoryIsMeaningful) {
    EXPECT_LT(testsupport::statusKiB("VmHWM") - antes, 512 * 1024);
  }
  // One limit's worth of rows prints.
  const std::string pdf = prepara(
      "no-limite-de-linhas",
      definicao(
          pagina(banda("TfrxMasterData", "Mestre", 0, 1, "RowCount=\"5\"", memo("a", 0, 0, "M")) +
                 banda("TfrxDetailData", "Detalhe", 10, 1, "RowCount=\"9999\"", memo("b", 0, 0, "D")))));
  // 5 master rows and 49,995 detail rows, 50,000 in all, must print without a refusal.
  EXPECT_FALSE(testsupport::pdfText(pdf).empty());
}

// The dark pixels' box inside a region of the page (300 dpi).
Caixa caixaEm(const Imagem& im, int x0, int y0, int x1, int y1) {
  // Like caixa, but only within [x0, x1) by [y0, y1), clamped to the image. The result is
  // unchanged, with x1 and y1 at -1, when the region has no dark pixel.
  Caixa c{im.w, im.h, -1, -1};
  for (int y = std::max(0, y0); y < std::min(im.h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(im.w, x1); ++x)
      if (im.escuro(x, y)) {
        c.x0 = std::min(c.x0, x);
        c.x1 = std::max(c.x1, x);
        c.y0 = std::min(c.y0, y);
        c.y1 = std::max(c.y1, y);
      }
  return c;
}

// 96-dpi pixels at 300 dpi, from the page's edge with its 5 mm margin.
int px300(double px) { return static_cast<int>(std::lround((px + 5 * 96 / 25.4) * 300 / 96)); }

// Handlers on the page, memos, a barcode and two bands run for two operators over row A (Ativo 1,
// Peso 5) and row B (Ativo 0, Peso 15). A bracket in text set by OnBeforePrint is expanded, as
// INATIVO B shows, while text set by OnAfterData prints as written. Text set for one print reverts
// for the next. Then a second label's fill, font colour and size, all set by its script, are
// measured on the rasterised page.
TEST_F(LabelShapes, ScriptHandlersSetVisibleTextFontFillAndSizeWhenTheirEventsFire) {
  const std::string dados =
      consulta("Dados", "select 'A' as Nome, 1 as Ativo, 5 as Peso union all select 'B', 0, 15");
  const std::string ligado = "DataSet=\"Dados\" DataSetName=\"Dados\"";
  // The handler bodies use if/else, begin/end blocks, a set literal such as [fsBold], comments in
  // braces, and <Dataset."Field"> values.
  const std::string handlers =
      handler("Page1OnBeforePrint", "  mTitulo.Text := 'OPERADOR ' + UpperCase(<Operador>);") +
      handler(
          "mNomeOnBeforePrint",
          "  if <Dados.\"Ativo\"> = 1 then\n    mNome.Text := 'ATIVO ' + <Dados.\"Nome\">\n  else\n  begin\n"
          "    mNome.Text := 'INATIVO [Dados.\"Nome\"]';\n    mNome.Font.Style := [fsBold];\n  end;") +
      handler("mAvisoOnBeforePrint", "  mAviso.Visible := <Dados.\"Peso\"> > 10; { only the heavy row }") +
      handler("mTrocaOnBeforePrint", "  if <Dados.\"Ativo\"> = 1 then mTroca.Text := 'TROCADO';") +
      handler("mDepoisOnAfterData", "  mDepois.Memo.Text := 'DEPOIS [sem expressao]';") +
      handler("ExtraOnBeforePrint", "  Extra.Visible := not (<Operador> = 'ana');") +
      handler("bcOnBeforePrint", "  bc.Visible := <Operador> <> '';") +
      handler("mLinhaOnAfterPrint", "  mLinha.Text := 'SEGUNDA';");
  // The title memo and the barcode sit on the page outside any band. The first master band is
  // bound to Dados, and Extra is a band with no dataset.
  const std::string corpo =
      memo("mTitulo", 0, 150, "TITULO") +
      codigo("bc", "bcCode128",
             "Expression=\"&lt;Operador&gt;\" ShowText=\"False\" OnBeforePrint=\"bcOnBeforePrint\"", 200,
             40) +
      banda("TfrxMasterData", "MasterData1", 0, 80, ligado,
            memo("mNome", 0, 0, "[Dados.\"Nome\"]", "OnBeforePrint=\"mNomeOnBeforePrint\"") +
                memo("mAviso", 0, 20, "PESADO", "OnBeforePrint=\"mAvisoOnBeforePrint\"") +
                memo("mTroca", 0, 40, "ORIGINAL", "OnBeforePrint=\"mTrocaOnBeforePrint\"") +
                memo("mDepois", 0, 60, "[Dados.\"Nome\"]", "OnAfterData=\"mDepoisOnAfterData\"") +
                memo("mLinha", 150, 0, "PRIMEIRA", "OnAfterPrint=\"mLinhaOnAfterPrint\"", 100)) +
      banda("TfrxMasterData", "Extra", 200, 20, "OnBeforePrint=\"ExtraOnBeforePrint\"",
            memo("mExtra", 0, 0, "EXTRA"));
  const std::string def = definicao(
      "<TfrxReportPage Name=\"Page1\" PaperWidth=\"100\" PaperHeight=\"150\" LeftMargin=\"5\" "
      "TopMargin=\"5\" "
      "RightMargin=\"5\" BottomMargin=\"5\" OnBeforePrint=\"Page1OnBeforePrint\">" +
          corpo + "</TfrxReportPage>",
      dados, script(handlers));
  // Extra's handler hides that band for the second operator. The barcode's handler keeps the
  // barcode visible because Operador is never empty here, and its Expression carries the
  // operator's name.
  for (const std::string operador : {"joao", "ana"}) {
    SCOPED_TRACE(operador);
    const std::string pdf = prepara("script-" + operador, def, {{"Operador", operador}});
    const std::string texto = std::regex_replace(testsupport::pdfText(pdf), std::regex("[ \t]+"), " ");
    std::size_t desde = 0;
    // A text set in OnAfterPrint is the memo's text from its next print on.
    for (const std::string t : {"ATIVO A", "PRIMEIRA", "TROCADO", "DEPOIS [sem expressao]", "INATIVO B",
                                "SEGUNDA", "PESADO", "ORIGINAL", "DEPOIS [sem expressao]"}) {
      const auto at = texto.find(t, desde);
      EXPECT_NE(at, std::string::npos) << t << " in\n" << texto;
      if (at != std::string::npos) desde = at + t.size();
    }
    // The page's handler writes the operator's name in upper case into the title.
    EXPECT_THAT(texto, HasSubstr("OPERADOR " + std::string(operador == std::string("ana") ? "ANA" : "JOAO")));
    // PESADO only for the heavy row; the text set for one print goes back to the designed one.
    EXPECT_EQ(texto.find("PESADO"), texto.rfind("PESADO"));
    EXPECT_EQ(texto.find("TROCADO"), texto.rfind("TROCADO"));
    EXPECT_EQ(texto.find("EXTRA") != std::string::npos, operador == std::string("joao"));
    EXPECT_THAT(testsupport::pdfBarcodes(pdf).at(0), ElementsAre("CODE-128:" + operador));
    // The bold style was set for the second row only.
    EXPECT_THAT(testsupport::runCommand("pdffonts " + testsupport::shellQuote(pdf) + " 2>/dev/null"),
                HasSubstr("Bold"));
  }

  // Fill, font colour and size set by the script: a white text on a 40 x 20 px black box.
  const std::string caixaScript =
      handler("mCaixaOnBeforePrint",
              "  mCaixa.Fill.BackColor := clBlack;\n  mCaixa.Font.Color := $FFFFFF;\n  mCaixa.Width := 40;\n"
              "  mCaixa.Height := 20;");
  const std::string pdf = prepara(
      "script-caixa",
      definicao(pagina(memo("mCaixa", 20, 20, "X", "OnBeforePrint=\"mCaixaOnBeforePrint\"", 200, 100)), "",
                script(caixaScript)));
  // The black box must start 20 px past the left margin and measure 40 x 20 px at 300 dpi, which
  // is 125 x 62 pixels, rather than the designed 200 x 100.
  const Caixa c = caixa(pagina1(pdf, dir));
  EXPECT_NEAR(c.x0, px300(20), 3);
  EXPECT_NEAR(c.x1 - c.x0, 40 * 300 / 96, 4);
  EXPECT_NEAR(c.y1 - c.y0, 20 * 300 / 96, 4);
  EXPECT_THAT(testsupport::pdfText(pdf), HasSubstr("X"));
}

// Checked on the rasterised page and by word positions: fills of a memo and a band, an AutoWidth
// memo's width, TitleBeforeHeader order, GapX, GapY and LineSpacing, the page frame, and page
// columns.
TEST_F(LabelShapes, FillsAutoWidthGapsLineSpacingTitleOrderPageFrameAndPageColumns) {
  // A title in white on a grey fill, a black band and an AutoWidth memo stored with width 0.
  const std::string preenchido =
      banda("TfrxReportTitle", "Titulo", 0, 40, "",
            memo("mTitulo", 0, 0, "TITULO BRANCO", "Fill.BackColor=\"8421504\" Font.Color=\"16777215\"", 200,
                 30)) +
      banda("TfrxMasterData", "Preta", 60, 30, "Fill.BackColor=\"0\"", "") +
      banda("TfrxMasterData", "Auto", 100, 30, "",
            memo("mAuto", 0, 0, "LARGURA", "AutoWidth=\"True\" Fill.BackColor=\"0\" Font.Color=\"16777215\"",
                 0, 20));
  const std::string pdfFill = prepara("preenchido", definicao(pagina(preenchido)));
  const Imagem im = pagina1(pdfFill, dir);
  EXPECT_THAT(testsupport::pdfText(pdfFill), HasSubstr("TITULO BRANCO"));
  EXPECT_THAT(testsupport::pdfText(pdfFill), HasSubstr("LARGURA"));
  // Grey under the title (neither paper nor text colour), black across the band's width.
  const int cinza = im.px[static_cast<std::size_t>(px300(28)) * im.w + px300(190)];
  EXPECT_GT(cinza, 90);
  EXPECT_LT(cinza, 170);
  // Bands stack in order whatever their Top: the 40 px title, then the black band at 40 to 70 px,
  // then Auto at 70 to 100 px. The rows scanned stay one pixel inside each band.
  const Caixa preta = caixaEm(im, 0, px300(41), im.w, px300(69));
  EXPECT_NEAR(preta.x0, px300(0), 3);
  // The black band spans the printable width, 90 mm, which is about 340 px at 96 dpi.
  EXPECT_NEAR(preta.x1, px300(90 * 96 / 25.4), 4);
  // The AutoWidth memo is as wide as its word, not 0 and not the band.
  const Caixa autoLargura = caixaEm(im, 0, px300(71), im.w, px300(89));
  // Wider than 30 px and narrower than 120 px, so it matches neither the stored width of 0 nor the
  // 340 px band.
  EXPECT_GT(autoLargura.x1 - autoLargura.x0, 30 * 300 / 96);
  EXPECT_LT(autoLargura.x1 - autoLargura.x0, 120 * 300 / 96);

  // TitleBeforeHeader False: the page header first, then the title.
  for (const bool antes : {true, false}) {
    const std::string bandas = banda("TfrxReportTitle", "T", 0, 20, "", memo("mT", 0, 0, "TITULO")) +
                               banda("TfrxPageHeader", "C", 20, 20, "", memo("mC", 0, 0, "CABECA"));
    const auto p = palavras(prepara(
        "titulo",
        definicao(pagina(bandas, std::string("PaperWidth=\"100\" PaperHeight=\"60\" TitleBeforeHeader=\"") +
                                     (antes ? "True" : "False") + "\""))));
    // TITULO is above CABECA exactly when TitleBeforeHeader is True.
    EXPECT_EQ(palavra(p, "TITULO").y < palavra(p, "CABECA").y, antes);
  }

  // GapX/GapY move the text inside its memo; LineSpacing sets the pixels between its lines.
  const auto pg = palavras(prepara(
      "gaps", definicao(pagina(memo("mPadrao", 0, 0, "PADRAO\nSEGUNDA", "LineSpacing=\"0\"", 150, 40) +
                               memo("mGap", 0, 60, "GAP\nLINHA", "GapX=\"40\" GapY=\"20\" LineSpacing=\"20\"",
                                    150, 80)))));
  // GapX 40 moves the text right by 40 px, less the 2 px mPadrao's text already sits in, at 0.75
  // pt per px: 28.5 pt. Vertically, the memo's 60 px offset plus GapY 20, less 1 px, gives 59.25
  // pt.
  EXPECT_NEAR(palavra(pg, "GAP").x - palavra(pg, "PADRAO").x, (40 - 2) * 0.75, 1);
  EXPECT_NEAR(palavra(pg, "GAP").y - palavra(pg, "PADRAO").y, (60 + 20 - 1) * 0.75, 1);
  // LineSpacing 20 instead of 0 adds 20 px, which is 15 pt, between a memo's lines.
  EXPECT_NEAR(
      (palavra(pg, "LINHA").y - palavra(pg, "GAP").y) - (palavra(pg, "SEGUNDA").y - palavra(pg, "PADRAO").y),
      20 * 0.75, 1);

  // The page's frame around its printable area (5 mm margins of a 100 x 60 mm page).
  const std::string pdfMoldura = prepara(
      "moldura",
      definicao(pagina("", "PaperWidth=\"100\" PaperHeight=\"60\" Frame.Typ=\"15\" Frame.Width=\"2\"")));
  const Caixa moldura = caixa(pagina1(pdfMoldura, dir));
  // 5, 95 and 55 mm at 300 dpi are 59, 1122 and 650 pixels; the 2 px frame must fall within 5
  // pixels of each.
  const int mm5 = static_cast<int>(std::lround(5 * 300 / 25.4)),
            mm95 = static_cast<int>(std::lround(95 * 300 / 25.4)),
            mm55 = static_cast<int>(std::lround(55 * 300 / 25.4));
  EXPECT_NEAR(moldura.x0, mm5, 5);
  EXPECT_NEAR(moldura.x1, mm95, 5);
  EXPECT_NEAR(moldura.y0, mm5, 5);
  EXPECT_NEAR(moldura.y1, mm55, 5);

  // Page columns: down the first column, then down the second, below the page header.
  const std::string seis = consulta("Seis",
                                    "select 1 as N union all select 2 union all select 3 union all select 4 "
                                    "union all select 5 union all select 6 union all select 7");
  const std::string colunas = banda("TfrxPageHeader", "Cabeca", 0, 20, "", memo("mC", 0, 0, "CABECA")) +
                              banda("TfrxMasterData", "Linhas", 20, 50, "DataSet=\"Seis\"",
                                    memo("mN", 0, 0, "N[Seis.\"N\"]", "", 100, 18));
  const auto pc = palavras(prepara(
      "colunas-pagina",
      definicao(pagina(colunas, "PaperWidth=\"100\" PaperHeight=\"60\" Columns=\"2\" ColumnWidth=\"45\""),
                seis)));
  // About 189 px of usable height, less the 20 px header, leaves room for three 50 px rows per
  // column. So the 45 mm columns fill downward: N1 to N3 in column one; N4 to N6 in column two,
  // starting at N1's height and 45 mm (127.6 pt) to the right; and N7 in page 2's first column.
  for (const char* n : {"N2", "N3"}) {
    EXPECT_EQ(palavra(pc, n).x, palavra(pc, "N1").x) << n;
    EXPECT_EQ(palavra(pc, n).pagina, 1) << n;
  }
  EXPECT_LT(palavra(pc, "N1").y, palavra(pc, "N2").y);
  EXPECT_NEAR(palavra(pc, "N4").x - palavra(pc, "N1").x, 45 / 25.4 * 72, 1);
  EXPECT_EQ(palavra(pc, "N4").y, palavra(pc, "N1").y);
  EXPECT_EQ(palavra(pc, "N6").x, palavra(pc, "N4").x);
  EXPECT_GT(palavra(pc, "N1").y, palavra(pc, "CABECA").y);
  EXPECT_EQ(palavra(pc, "N7").pagina, 2);
  EXPECT_EQ(palavra(pc, "N7").x, palavra(pc, "N1").x);
}

// Each script construct the engine does not run is refused at load, with a message naming the
// memo, its handler and the construct. comScript binds an event of mNome, OnBeforePrint unless
// another is given, to mNomeOnBeforePrint, and appends any extra procedures. mOutro exists so that
// reading another object's property can be tried.
TEST_F(LabelShapes, ScriptsBeyondTheDesignersHandlersAreRefusedNamingObjectHandlerAndConstruct) {
  const auto comScript = [](const std::string& corpo, const std::string& evento = "OnBeforePrint",
                            const std::string& extra = "") {
    return definicao(pagina(banda("TfrxMasterData", "MasterData1", 0, 100, "",
                                  memo("mNome", 0, 0, "x", evento + "=\"mNomeOnBeforePrint\"") +
                                      memo("mOutro", 0, 20, "y"))),
                     "", script(handler("mNomeOnBeforePrint", corpo) + extra));
  };
  // The start shared by every message about mNome's handler: the object, its class, the event and
  // the handler's name.
  const std::string nome = "mNome (TfrxMemoView): OnBeforePrint handler mNomeOnBeforePrint: ";
  // One if, then 40 rounds of begin plus another if, so 41 ifs and 40 blocks are nested inside one
  // another, past the limit of 32.
  std::string fundo = "  if 1 = 1 then\n";
  for (int i = 0; i < 40; ++i) fundo += "begin if 1 = 1 then\n";
  fundo += "mNome.Visible := True";
  for (int i = 0; i < 40; ++i) fundo += " end";
  // The script-size case counts the text as loaded: 70,000 blanks plus "\nbegin\n\nend.", whose
  // three line breaks are read back as CR LF, make 70,015 bytes.
  const struct {
    const char* caso;
    std::string definicao;
    std::string mensagem;
  } casos[] = {
      {"laco", comScript("  while <Peso> > 0 do mNome.Visible := False;"),
       nome + "a loop (\"while\") is not supported"},
      {"laco for", comScript("  for i := 1 to 3 do mNome.Visible := False;"),
       nome + "a loop (\"for\") is not supported"},
      {"chamada", comScript("  ShowMessage('oi');"), nome + "a call (\"ShowMessage\") is not supported"},
      {"chamada numa expressao", comScript("  mNome.Visible := FileExists('/etc/passwd');"),
       nome + "Error in expression \"FileExists('/etc/passwd')\": unknown function \"FileExists\""},
      {"chamada de metodo", comScript("  mNome.Prepare;"),
       nome + "a call (\"mNome.Prepare\") is not supported"},
      {"propriedade fora da lista", comScript("  mNome.Left := 10;"),
       nome + "the property mNome.Left is not one a script may set"},
      {"cor antiga", comScript("  mNome.Color := clRed;"),
       nome + "the property mNome.Color is not one a script may set"},
      {"variavel", comScript("  x := 1;"), nome + "the assignment to x sets no property of an object"},
      {"secao var",
       definicao(
           pagina(memo("mNome", 0, 0, "x", "OnBeforePrint=\"mNomeOnBeforePrint\"")), "",
           script("procedure mNomeOnBeforePrint(Sender: TfrxComponent);\nvar i: Integer;\nbegin\nend;\n")),
       nome + "a var section (\"var\") is not supported"},
      {"outros parametros",
       definicao(
           pagina(memo("mNome", 0, 0, "x", "OnBeforePrint=\"mNomeOnBeforePrint\"")), "",
           script(
               "procedure mNomeOnBeforePrint(Sender: TObject);\nbegin\n  mNome.Visible := False;\nend;\n")),
       nome + "procedure mNomeOnBeforePrint takes other parameters than (Sender: TfrxComponent)"},
      {"ponto e virgula antes do else",
       comScript("  if 1 = 1 then mNome.Visible := False; else mNome.Visible := True;"),
       nome + "\"else\" is out of place (a \";\" before it?)"},
      {"objeto que nao existe", comScript("  Memo99.Visible := False;"),
       nome + "Memo99 is no object or band of the report"},
      {"texto de uma banda", comScript("  MasterData1.Text := 'x';"),
       nome + "the property MasterData1.Text is not one a script may set on a band"},
      {"le propriedade", comScript("  mNome.Visible := mOutro.Visible;"),
       nome + "it reads mOutro.Visible, a property of an object, which a script may not"},
      {"sintaxe da expressao", comScript("  mNome.Text := 'a' +;"), nome + "Error in expression \"'a' +\""},
      {"aninhado demais", comScript(fundo), nome + "its blocks and ifs are nested deeper than 32"},
      {"expressao aninhada demais",
       comScript("  mNome.Visible := " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";"),
       nome + "Error in expression"},
      {"outro evento", comScript("  mNome.Visible := False;", "OnPreviewClick"),
       "mNome (TfrxMemoView): a handler of the event OnPreviewClick is not supported"},
      {"manipulador ausente",
       definicao(pagina(memo("mNome", 0, 0, "x", "OnAfterPrint=\"Nada\"")), "", script("")),
       "mNome (TfrxMemoView): its OnAfterPrint handler \"Nada\" is not in the script"},
      {"outro procedimento",
       comScript("  mNome.Visible := False;", "OnBeforePrint",
                 handler("Auxiliar", "  mOutro.Visible := False;")),
       "The report's script is not supported: procedure Auxiliar is the handler of no event"},
      {"bloco principal com codigo",
       definicao(pagina(memo("mNome", 0, 0, "x")), "",
                 "ScriptText.Text=\"begin&#13;&#10;  mNome.Visible := False;&#13;&#10;end.\""),
       "The report's script is not supported: its main block runs code (\"mNome.Visible := False;"},
      {"evento do relatorio",
       definicao(pagina(memo("m", 0, 0, "x")), "", script("") + " OnStartReport=\"Inicio\""),
       "<TfrxReport>: a handler of the event OnStartReport is not supported"},
      {"outra linguagem",
       definicao(pagina(memo("m", 0, 0, "x")), "", "ScriptLanguage=\"C++Script\" ScriptText.Text=\"{ }\""),
       "The report's script is not supported: scripts in C++Script are not read"},
      {"script grande demais", definicao(pagina(memo("m", 0, 0, "x")), "", script(std::string(70000, ' '))),
       "The report's script is not supported: it is 70015 bytes long, beyond the limit of 65536"},
  };
  esperaRecusaAoCarregar(relatorio, casos);
  // A name the expression does not know is an error when the label is prepared, naming the handler
  // and the property it sets.
  relatorio.loadFromBytes(comScript("  mNome.Visible := <Nada> = 1;"));
  try {
    relatorio.prepare();
    ADD_FAILURE() << "prepared";
  } catch (const report::ReportError& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("Script handler mNomeOnBeforePrint: mNome.Visible: Unknown name \"Nada\""));
  }
}

// Compressed definitions in zlib, gzip and raw deflate framing (windowBits 15, 31 and -15) each
// inflate far past 16 MiB and must be refused with the exact message naming the format. Plain XML
// is refused by size alone: 17 x 2^20 blanks plus the 25 bytes of the two tags make 17,825,817
// bytes.
TEST_F(LabelShapes, ADefinitionThatInflatesBeyondTheLimitIsRefusedWithBoundedMemory) {
  // Peak resident size before the cases, used to bound what the refusals add.
  const std::int64_t antes = testsupport::statusKiB("VmHWM");
  const struct {
    const char* caso;
    std::string bytes;
    std::string mensagem;
  } casos[] = {
      {"zlib de 1 GiB", bomba(1024, 15), "The zlib report definition inflates beyond the limit of 16 MiB"},
      {"gzip de 1 GiB", bomba(1024, 31), "The gzip report definition inflates beyond the limit of 16 MiB"},
      {"deflate de 3 GiB", bomba(3072, -15),
       "The deflate report definition inflates beyond the limit of 16 MiB"},
      {"XML de 17 MiB", "<TfrxReport>" + std::string(17 << 20, ' ') + "</TfrxReport>",
       "Report definition of 17825817 bytes is beyond the limit of 16 MiB"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    try {
      relatorio.loadFromBytes(c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const report::ReportError& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
    // A normal label loads and prints right after.
    const std::string pdf = prepara(c.caso, definicao(pagina(memo("m", 0, 0, "NORMAL"))));
    EXPECT_THAT(testsupport::pdfText(pdf), HasSubstr("NORMAL"));
  }
  // The 17 MiB text and the bombs' few MiB, plus one limit's worth of inflated text at most.
  if (testsupport::kPeakMemoryIsMeaningful) {
    EXPECT_LT(testsupport::statusKiB("VmHWM") - antes, 96 * 1024);
  }
}

}  // namespace
