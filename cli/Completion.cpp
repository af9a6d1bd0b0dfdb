// flightleak completion bash|zsh|fish: the shell completion script, made from
// the option tables of the commands themselves, so that it names every option
// the parser takes and no other.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CommonOptions.h"
#include "cli/HelpFormatter.h"
#include "cli/Subcommands.h"

namespace flightleak::cli {

namespace {

// What the shells offer for the value of an option.
enum class ValueKind {
  None,      // a flag
  File,      // any file, as the shell completes names
  Choices,   // one of `choices`
  Material,  // a material's name (flightleak materials --names) or a TOML file
};

// Copied out of CLI11 into plain strings, because the CLI::App that VisitCompletionOptions builds
// lives only for the visit. `choices` is non-empty exactly when `value` is ValueKind::Choices.
struct CompletionOption {
  std::vector<std::string> names;  // "--clearance", "-o"
  ValueKind value = ValueKind::None;
  std::vector<std::string> choices;
  std::string description;  // one short line, quotes and brackets removed
};

// The empty name is how the script writers tell the single run from a subcommand: it becomes the
// `*` case in bash and zsh and a negated condition in fish.
struct CompletionCommand {
  std::string name;  // empty for the single run
  std::string summary;
  std::vector<CompletionOption> options;
  std::vector<std::string> arguments;  // the choices of its first positional argument
};

// The start of an option's description, up to its first ':', ';' or '(' and
// at most 60 characters, with the characters that zsh's option descriptions or the
// shells' quoting treat specially left out, but for the apostrophe (Quoted).
std::string ShortDescription(const std::string& description) {
  std::string out;
  for (const char ch : description) {
    // A stop character ends the text: "window of a model fit, LOW:HIGH in degC" becomes "window of
    // a model fit, LOW". A colon left in would also split the name:summary pairs that ZshScript
    // gives to _describe.
    if (ch == ':' || ch == ';' || ch == '(' || ch == '\n') {
      break;
    }
    if (ch == '"' || ch == '[' || ch == ']' || ch == '\\' || ch == '`' || ch == '$') {
      continue;
    }
    out += ch;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) {
    out.pop_back();
  }
  // 57 characters and three dots make 60, so a text of exactly 60 stays whole and one of 61 loses
  // its last four.
  if (out.size() > 60) {
    out.resize(57);
    out += "...";
  }
  return out;
}

// `text` in single quotes: an apostrophe as '\'' (zsh) or \' (fish).
std::string Quoted(const std::string& text, bool fish) {
  std::string out = "'";
  for (const char ch : text) {
    // zsh has no escape inside single quotes, so the quote is closed, an escaped apostrophe added
    // and the quote reopened: it's becomes 'it'\''s'. fish takes the backslash inside the quotes:
    // 'it\'s'.
    out += ch == '\'' ? (fish ? "\\'" : "'\\''") : std::string(1, ch);
  }
  return out + "'";
}

// The options of `app` into `command`, and the choices of its first
// positional argument.
void ReadOptions(const CLI::App& app, CompletionCommand& command) {
  for (const CLI::Option* option : app.get_options()) {
    if (!option->nonpositional()) {
      // A positional argument makes no option entry, and the first one that has choices is the one
      // kept.
      if (command.arguments.empty()) {
        command.arguments = OptionChoices(*option);
      }
      continue;
    }
    CompletionOption entry;
    // CLI11 stores names without their dashes. They are put back because bash and zsh match whole
    // words; FishScript takes them off again.
    for (const std::string& name : option->get_snames()) {
      entry.names.push_back("-" + name);
    }
    for (const std::string& name : option->get_lnames()) {
      entry.names.push_back("--" + name);
    }
    if (option->get_type_size() != 0 && option->get_expected_max() > 0) {  // not a flag
      entry.choices = OptionChoices(*option);
      // File is the fallback for whatever takes a value but has neither choices nor the long name
      // `material`, so an option for a number or free text is completed with file names too.
      entry.value = !entry.choices.empty()            ? ValueKind::Choices
                    : option->check_lname("material") ? ValueKind::Material
                                                      : ValueKind::File;
    }
    entry.description = ShortDescription(option->get_description());
    command.options.push_back(std::move(entry));
  }
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// The single run first, then every subcommand that is not hidden.
std::vector<CompletionCommand> Commands() {
  // The single run must stay at the front: ZshScript takes commands.front() for it.
  std::vector<CompletionCommand> commands;
  CompletionCommand run;
  VisitRunOptions([&](const CLI::App& app) { ReadOptions(app, run); });
  commands.push_back(std::move(run));
  for (const Subcommand& sub : Subcommands()) {
    if (sub.hidden) {
      continue;
    }
    CompletionCommand command;
    command.name = std::string(sub.name);
    command.summary = ShortDescription(std::string(sub.summary));
    if (sub.options != nullptr) {
      sub.options([&](const CLI::App& app) { ReadOptions(app, command); });
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

std::string SubcommandList(const std::vector<CompletionCommand>& commands) {
  std::string list;
  for (const CompletionCommand& command : commands) {
    if (!command.name.empty()) {
      list += (list.empty() ? "" : " ") + command.name;
    }
  }
  return list;
}

// Each command becomes a case branch that only sets shell variables (`options`, `files`,
// `choices`, `arguments`); the fixed tail of the function then decides from them what to offer.
std::string BashScript(const std::vector<CompletionCommand>& commands) {
  std::string out =
      "# bash completion for flightleak (flightleak completion bash)\n"
      "_flightleak() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local command=\n"
      "  (( COMP_CWORD > 1 )) && command=${COMP_WORDS[1]}\n"
      "  local options files choices= arguments=\n"
      "  case $command in\n";
  // The single run last, as the case that takes everything else.
  for (std::size_t pass = 0; pass < 2; ++pass) {
    for (const CompletionCommand& command : commands) {
      // Pass 0 skips the empty name and pass 1 skips all others. bash runs the first case that
      // matches, so a `*` written earlier would hide the subcommands after it.
      if (command.name.empty() != (pass == 1)) {
        continue;
      }
      std::string options;
      // Kept with a space at both ends, as in " -o --output ", so that the tail can search for "
      // $prev " and match whole names only: --out does not match --output.
      std::string files = " ";
      std::string choices;
      for (const CompletionOption& option : command.options) {
        for (const std::string& name : option.names) {
          options += (options.empty() ? "" : " ") + name;
          if (option.value == ValueKind::File) {
            files += name + " ";
          }
        }
        // All names of an option share one branch: -f and --format with the choices a and b would
        // give `-f|--format) choices='a b' ;;`. @material is a marker that the tail tests for
        // before it treats `choices` as a word list.
        if (option.value == ValueKind::Choices || option.value == ValueKind::Material) {
          std::string names;
          for (const std::string& name : option.names) {
            names += (names.empty() ? "" : "|") + name;
          }
          choices += "        " + names + ") choices='" +
                     (option.value == ValueKind::Material ? std::string("@material")
                                                          : Joined(option.choices)) +
                     "' ;;\n";
        }
      }
      out += "    " + (command.name.empty() ? std::string("*") : command.name) + ")\n";
      out += "      options='" + options + "'\n";
      out += "      files='" + files + "'\n";
      if (!command.arguments.empty()) {
        out += "      arguments='" + Joined(command.arguments) + "'\n";
      }
      if (!choices.empty()) {
        out += "      case $prev in\n" + choices + "      esac\n";
      }
      out += "      ;;\n";
    }
  }
  // The order of the tests matters: a value for the previous option comes before option names,
  // subcommands and arguments. After a file option the function returns with COMPREPLY empty, and
  // `complete -o default` then lets readline complete file names. The material branch sets IFS to
  // a line end, so a material name with spaces stays one candidate.
  out +=
      "  esac\n"
      "  COMPREPLY=()\n"
      "  # The value of an option: its values, a material, or files as readline\n"
      "  # completes them.\n"
      "  if [[ $choices == @material ]]; then\n"
      "    local IFS=$'\\n'\n"
      "    COMPREPLY=($(compgen -W \"$(command \"${COMP_WORDS[0]}\" materials --names "
      "2>/dev/null)\" -- \"$cur\")\n"
      "               $(compgen -f -X '!*.toml' -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    return 0\n"
      "  elif [[ -n $choices ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$choices\" -- \"$cur\"))\n"
      "    return 0\n"
      "  fi\n"
      "  [[ $files == *\" $prev \"* ]] && return 0\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  elif (( COMP_CWORD == 1 )); then\n"
      "    COMPREPLY=($(compgen -W '" +
      SubcommandList(commands) +
      "' -- \"$cur\"))\n"
      "  elif (( COMP_CWORD == 2 )) && [[ -n $arguments ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$arguments\" -- \"$cur\"))\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -o default -F _flightleak flightleak\n";
  return out;
}

// Writes one _arguments entry for each name, so -o and --output are separate entries with the same
// description. The leading `*` lets an option be offered again after it was used.
std::string ZshArguments(const CompletionCommand& command) {
  std::string out = "_arguments";
  for (const CompletionOption& option : command.options) {
    for (const std::string& name : option.names) {
      std::string entry = "*" + name + "[" + option.description + "]";
      switch (option.value) {
        case ValueKind::None:
          break;
        case ValueKind::File:
          entry += ":value:_files";
          break;
        case ValueKind::Choices:
          entry += ":value:(" + Joined(option.choices) + ")";
          break;
        case ValueKind::Material:
          // The braces make zsh run this code at completion time, so the names come from the
          // installed program. The (f) flag splits its output at line ends, which keeps names with
          // spaces whole.
          entry +=
              ":material:{compadd -- ${(f)\"$(flightleak materials --names 2>/dev/null)\"}; "
              "_files -g \"*.toml\"}";
          break;
      }
      out += " \\\n        " + Quoted(entry, false);
    }
  }
  if (!command.arguments.empty()) {
    out += " \\\n        " + Quoted("1:argument:(" + Joined(command.arguments) + ")", false);
  }
  return out;
}

std::string ZshScript(const std::vector<CompletionCommand>& commands) {
  std::string out =
      "#compdef flightleak\n"
      "# zsh completion for flightleak (flightleak completion zsh)\n"
      "_flightleak() {\n"
      "  local -a commands\n"
      "  commands=(";
  for (const CompletionCommand& command : commands) {
    if (!command.name.empty()) {
      out += "\n    " + Quoted(command.name + ":" + command.summary, false);
    }
  }
  // `command` stays empty while the second word is still being typed, so that word reaches the `*`
  // case, which offers subcommands or, after a dash, the options of the single run.
  out +=
      "\n  )\n"
      "  local command=\n"
      "  (( CURRENT > 2 )) && command=${words[2]}\n"
      "  case $command in\n";
  for (const CompletionCommand& command : commands) {
    if (command.name.empty()) {
      continue;
    }
    // _arguments expects the command at words[1], so the program name is shifted off and CURRENT
    // lowered with it: at `flightleak completion <word>` CURRENT goes from 3 to 2, and <word>
    // counts as argument 1.
    out += "    " + command.name + ")\n      shift words; (( CURRENT-- ))\n      " +
           ZshArguments(command) + " ;;\n";
  }
  const CompletionCommand& run = commands.front();
  out +=
      "    *)\n"
      "      if (( CURRENT == 2 )) && [[ ${words[2]} != -* ]]; then\n"
      "        _describe -t commands 'flightleak subcommand' commands\n"
      "      else\n"
      "        " +
      ZshArguments(run) +
      "\n"
      "      fi ;;\n"
      "  esac\n"
      "}\n"
      "_flightleak \"$@\"\n";
  return out;
}

std::string FishScript(const std::vector<CompletionCommand>& commands) {
  const std::string list = SubcommandList(commands);
  std::string out = "# fish completion for flightleak (flightleak completion fish)\n";
  for (const CompletionCommand& command : commands) {
    if (!command.name.empty()) {
      out += "complete -c flightleak -n '__fish_use_subcommand' -f -a " + command.name + " -d " +
             Quoted(command.summary, true) + "\n";
    }
  }
  for (const CompletionCommand& command : commands) {
    // The options of the single run are offered until one of the listed subcommands is on the
    // line; those of a subcommand only after its own name.
    const std::string condition = command.name.empty()
                                      ? "not __fish_seen_subcommand_from " + list
                                      : "__fish_seen_subcommand_from " + command.name;
    for (const CompletionOption& option : command.options) {
      std::string line = "complete -c flightleak -n '" + condition + "'";
      for (const std::string& name : option.names) {
        // fish wants names without dashes: "--output" becomes `-l output` and "-o" becomes `-s o`.
        line +=
            name.size() > 2 && name[1] == '-' ? " -l " + name.substr(2) : " -s " + name.substr(1);
      }
      // `-r` says that a value must follow, `-F` forces file names, and `-x` asks for a value
      // while keeping files out. The material text is in single quotes so that fish runs its
      // substitutions at completion time.
      switch (option.value) {
        case ValueKind::None:
          break;
        case ValueKind::File:
          line += " -r -F";
          break;
        case ValueKind::Choices:
          line += " -x -a " + Quoted(Joined(option.choices), true);
          break;
        case ValueKind::Material:
          line +=
              " -r -a '(flightleak materials --names 2>/dev/null) (__fish_complete_suffix .toml)'";
          break;
      }
      out += line + " -d " + Quoted(option.description, true) + "\n";
    }
    if (!command.arguments.empty()) {
      out += "complete -c flightleak -n '" + condition + "' -f -a " +
             Quoted(Joined(command.arguments), true) + "\n";
    }
  }
  return out;
}

// Used by both the parser and the visitor, so the scripts describe the same argument that
// CompletionMain parses. `shell` is bound by reference and must outlive the parse.
void AddCompletionOptions(CLI::App& app, std::string& shell) {
  SetChoices(app.add_option("SHELL", shell, "the shell: bash, zsh or fish")->required(),
             {"bash", "zsh", "fish"});
}

}  // namespace

void VisitCompletionOptions(const OptionVisitor& visit) {
  CLI::App app{"flightleak completion", "flightleak completion"};
  std::string shell;
  AddCompletionOptions(app, shell);
  visit(app);
}

int CompletionMain(int argc, char** argv) {
  CLI::App app{
      "Prints the shell completion script of flightleak for bash, zsh or fish, e.g. "
      "flightleak completion bash > ~/.local/share/bash-completion/completions/flightleak",
      "flightleak completion"};
  UseHelpFormatter(app);
  std::string shell;
  AddCompletionOptions(app, shell);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailureStatus(app, e);
  }
  const std::vector<CompletionCommand> commands = Commands();
  if (shell == "bash") {
    std::cout << BashScript(commands);
  } else if (shell == "zsh") {
    std::cout << ZshScript(commands);
  } else {
    std::cout << FishScript(commands);
  }
  // The flush forces buffered text out, so that a full disk or closed pipe gives status 3 and not
  // success with a cut script.
  return std::cout.flush() ? 0 : 3;
}

}  // namespace flightleak::cli
