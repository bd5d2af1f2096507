#pragma once
// Label output as the tests read it back: jobs that the private CUPS server's backend wrote into
// TEST_CUPS_JOBS_DIR, and a PDF's text (pdftotext), page sizes (pdfinfo) and barcodes (pdftoppm
// at 300 dpi, then zbarimg). Header-only.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/TestDatabase.h"

namespace testsupport {

// A GUI application object for painting and printing (offscreen unless a platform was named).
inline void ensureGuiApplication() {
  static int argc = 1;
  static char name[] = "tessovarin_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// The command's standard output (standard error left alone).
inline std::string runCommand(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct PrintJob {
  int id = 0;
  std::string queue, title, user;
  int copies = 0;
  std::string pdf;  // path of the job's file
};

// The jobs whose title is `title`, in the order CUPS took them.
inline std::vector<PrintJob> jobsTitled(const std::string& title) {
  std::vector<PrintJob> jobs;
  const std::string dir = env("TEST_CUPS_JOBS_DIR");
  if (dir.empty()) {
    ADD_FAILURE() << "TEST_CUPS_JOBS_DIR is not set (run through ./test)";
    return jobs;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("job-", 0) != 0 || entry.path().extension() != ".pdf") continue;
    std::ifstream info(entry.path().parent_path() / (entry.path().stem().string() + ".info"));
    PrintJob job;
    job.id = std::stoi(name.substr(4));
    job.pdf = entry.path().string();
    for (std::string line; std::getline(info, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "copies") job.copies = std::stoi(value);
      if (key == "title") job.title = value;
      if (key == "user") job.user = value;
      if (key == "queue") job.queue = value;
    }
    if (job.title == title) jobs.push_back(job);
  }
  std::sort(jobs.begin(), jobs.end(), [](const PrintJob& a, const PrintJob& b) { return a.id < b.id; });
  return jobs;
}

// Waits (up to 30 s, pumping `pump` between looks) until `count` jobs of that title exist.
inline std::vector<PrintJob> waitJobs(const std::string& title, std::size_t count,
                                      const std::function<void()>& pump = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<PrintJob> jobs;
  while (std::chrono::steady_clock::now() < deadline) {
    jobs = jobsTitled(title);
    if (jobs.size() >= count) return jobs;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return jobs;
}

inline std::string pdfText(const std::string& pdf) {
  return runCommand("pdftotext -layout " + shellQuote(pdf) + " - 2>/dev/null");
}

// "WxH" in points (rounded) per page.
inline std::vector<std::string> pdfPageSizes(const std::string& pdf) {
  std::vector<std::string> sizes;
  std::istringstream in(runCommand("pdfinfo -f 1 -l 999 " + shellQuote(pdf) + " 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("size:");
    if (line.rfind("Page", 0) != 0 || at == std::string::npos) continue;
    double w = 0, h = 0;
    if (std::sscanf(line.c_str() + at + 5, " %lf x %lf", &w, &h) == 2)
      sizes.push_back(std::to_string(static_cast<int>(w + 0.5)) + "x" +
                      std::to_string(static_cast<int>(h + 0.5)));
  }
  return sizes;
}

// The barcodes zbarimg reads on each page ("TYPE:data" lines, sorted), rendered at 300 dpi.
inline std::vector<std::vector<std::string>> pdfBarcodes(const std::string& pdf) {
  TempDir dir("codigos");
  runCommand("pdftoppm -r 300 -png " + shellQuote(pdf) + " " + shellQuote(dir.file("p")) + " 2>/dev/null");
  std::vector<std::string> pngs;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) pngs.push_back(e.path().string());
  std::sort(pngs.begin(), pngs.end());
  std::vector<std::vector<std::string>> pages;
  for (const auto& png : pngs) {
    std::istringstream in(runCommand("zbarimg -q " + shellQuote(png) + " 2>/dev/null"));
    std::vector<std::string> codes;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) codes.push_back(line);
    std::sort(codes.begin(), codes.end());
    pages.push_back(codes);
  }
  return pages;
}

}  // namespace testsupport
