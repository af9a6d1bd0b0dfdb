// Locale helpers shared by the command-line and window suites; no test
// framework here, so that both kinds of suite can use them.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace flightleak::testing_files {

namespace fs = std::filesystem;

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

// The variable assignments (before the locale variable itself) that let a
// program load kCommaLocale, or nothing when the machine can neither load nor
// compile it.
inline std::optional<std::string> CommaLocaleSettings(const fs::path& scratch) {
  const std::optional<std::string> path = CommaLocalePath(scratch);
  if (!path) {
    return std::nullopt;
  }
  if (path->empty()) {
    return std::string();
  }
  return "LOCPATH=" + ShellQuoted(*path) + " ASAN_OPTIONS=detect_leaks=0 ";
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
