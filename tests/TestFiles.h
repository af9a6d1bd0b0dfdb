// File helpers shared by the test suites that look at written reports.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace flightleak::testing_files {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The lines of a text whose every line ends with CR LF; a failure where one
// does not, or where a CR or LF stands alone.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end with CR LF: ..." << text.substr(start);
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray CR or LF in: " << line;
  }
  return lines;
}

inline std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder for the running test, unique to this process.
inline fs::path FreshTestFolder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder = fs::temp_directory_path() / (prefix + "-" + info->test_suite_name() + "-" +
                                                 info->name() + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A text as one word of a POSIX shell command.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char ch : text) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted += ch;
    }
  }
  return quoted + "'";
}

inline bool LocaleAvailable(const char* name) {
  const locale_t locale = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) {
    return false;
  }
  ::freelocale(locale);
  return true;
}

inline constexpr char kCommaLocale[] = "de_DE.UTF-8";

// Where to find the decimal-comma locale kCommaLocale: "" when the machine
// has it, otherwise a folder under `scratch` into which a private copy was
// compiled from the locale sources (use it as LOCPATH); nothing when neither
// works. glibc keeps memory of a locale loaded through LOCPATH for good,
// which LeakSanitizer would report: set ASAN_OPTIONS=detect_leaks=0 there.
inline std::optional<std::string> CommaLocalePath(const fs::path& scratch) {
  if (LocaleAvailable(kCommaLocale)) {
    return std::string();
  }
  const fs::path privateLocales = scratch / "locales";
  fs::create_directories(privateLocales / kCommaLocale);
  const std::string command = "localedef -i de_DE -f UTF-8 " +
                              ShellQuoted((privateLocales / kCommaLocale).string()) +
                              " >/dev/null 2>&1";
  (void)std::system(command.c_str());
  if (!fs::exists(privateLocales / kCommaLocale / "LC_NUMERIC")) {
    return std::nullopt;
  }
  return privateLocales.string();
}

// A report as it reads under the decimal separator `separator`: every full
// stop next to a digit becomes the separator; the full stops of the labels
// ("cal/g.", "cm3/sec.cm") stay.
inline std::string WithSeparator(std::string report, char separator) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (std::size_t k = 0; k < report.size(); ++k) {
    if (report[k] != '.') {
      continue;
    }
    const bool before = k > 0 && digit(report[k - 1]);
    const bool after = k + 1 < report.size() && digit(report[k + 1]);
    if (before || after) {
      report[k] = separator;
    }
  }
  return report;
}

}  // namespace flightleak::testing_files
