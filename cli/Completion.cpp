// flightleak completion bash|zsh|fish: the shell completion script, made from
// the option tables of the commands themselves, so that it names every option
// the parser takes and no other.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "cli/CommonOptions.h"
#include "cli/Subcommands.h"

namespace flightleak::cli {

namespace {

// All names in one entry share the description and the value rule, so a short and a long name of
// one option complete alike.
struct CompletionOption {
  std::vector<std::string> names;  // "--clearance", "-o"
  bool takesValue = false;
  std::string description;  // one short line, quotes and brackets removed
};

// One case of the scripts. The empty name is the mark by which every writer tells the single run
// from a subcommand, so a subcommand's name must not be empty.
struct CompletionCommand {
  std::string name;  // empty for the single run
  std::string summary;
  std::vector<CompletionOption> options;
};

// The start of an option's description, up to its first ':', ';' or '(' and
// at most 60 characters, with the characters that zsh's option descriptions or the
// shells' quoting treat specially left out, but for the apostrophe (Quoted).
std::string ShortDescription(const std::string& description) {
  std::string out;
  // A character of the first group ends the text; one of the second is dropped and the text goes
  // on, so "width [cm]; 1 if absent" gives "width cm". Stopping at ':' also keeps it out of the
  // zsh command list, where a colon parts name and summary.
  for (const char ch : description) {
    if (ch == ':' || ch == ';' || ch == '(' || ch == '\n') {
      break;
    }
    if (ch == '"' || ch == '[' || ch == ']' || ch == '\\' || ch == '`' || ch == '$') {
      continue;
    }
    out += ch;
  }
  // Trimming comes after the cut, since stopping at '(' leaves the space before it: "folder (made
  // when missing)" becomes "folder".
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) {
    out.pop_back();
  }
  // 57 characters and three dots make 60; a text of exactly 60 stays whole.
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
    // A single-quoted zsh text cannot hold an apostrophe, so the quote is closed, an escaped
    // apostrophe added and the quote opened again: it's becomes 'it'\''s'. Fish takes the
    // backslash inside the quotes: 'it\'s'. Other characters pass unchanged, which for fish relies
    // on ShortDescription having dropped backslashes.
    out += ch == '\'' ? (fish ? "\\'" : "'\\''") : std::string(1, ch);
  }
  return out + "'";
}

// Reads the options back from the declared parser. The result holds copies, so it stays valid when
// the app is gone, as it is once a visitor such as VisitFitOptions returns.
std::vector<CompletionOption> OptionsOf(const CLI::App& app) {
  std::vector<CompletionOption> options;
  for (const CLI::Option* option : app.get_options()) {
    // An option without a dashed name is filled by its place on the command line, as SHELL is
    // below, so there is no name to complete.
    if (!option->nonpositional()) {
      continue;
    }
    CompletionOption entry;
    for (const std::string& name : option->get_snames()) {
      entry.names.push_back("-" + name);
    }
    for (const std::string& name : option->get_lnames()) {
      entry.names.push_back("--" + name);
    }
    entry.takesValue = option->get_expected_max() > 0;  // a flag expects none
    entry.description = ShortDescription(option->get_description());
    options.push_back(std::move(entry));
  }
  return options;
}

// The single run first, then every subcommand that is not hidden.
std::vector<CompletionCommand> Commands() {
  std::vector<CompletionCommand> commands;
  CompletionCommand run;
  VisitRunOptions([&](const CLI::App& app) { run.options = OptionsOf(app); });
  // The single run stays nameless and must go in first, because ZshScript takes it with
  // commands.front().
  commands.push_back(std::move(run));
  for (const Subcommand& sub : Subcommands()) {
    if (sub.hidden) {
      continue;
    }
    CompletionCommand command;
    command.name = std::string(sub.name);
    command.summary = ShortDescription(std::string(sub.summary));
    // A subcommand without an option visitor still gets its entry, with name and summary but no
    // options.
    if (sub.options != nullptr) {
      sub.options([&](const CLI::App& app) { command.options = OptionsOf(app); });
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// Joins the subcommand names with single spaces and skips the nameless run: fit and plot give "fit
// plot". Bash takes the text as a word list, fish as the arguments of a condition.
std::string SubcommandList(const std::vector<CompletionCommand>& commands) {
  std::string list;
  for (const CompletionCommand& command : commands) {
    if (!command.name.empty()) {
      list += (list.empty() ? "" : " ") + command.name;
    }
  }
  return list;
}

// Writes one shell function: a case for each command sets two lists, and shared code then picks
// from them. The command is read from the second word only once the cursor is past it, so while
// that word is typed the script offers the run's options after a dash and the subcommands
// otherwise.
std::string BashScript(const std::vector<CompletionCommand>& commands) {
  std::string out =
      "# bash completion for flightleak (flightleak completion bash)\n"
      "_flightleak() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  local command=\n"
      "  (( COMP_CWORD > 1 )) && command=${COMP_WORDS[1]}\n"
      "  local options values\n"
      "  case $command in\n";
  // The single run last, as the case that takes everything else.
  for (std::size_t pass = 0; pass < 2; ++pass) {
    for (const CompletionCommand& command : commands) {
      // Pass 0 writes the named commands, pass 1 the nameless one. The run's pattern is *, and
      // bash takes the first case that matches, so a case written after it would never be reached.
      if (command.name.empty() != (pass == 1)) {
        continue;
      }
      std::string options;
      // Each name gets a space on both sides, so the script's test for " $prev " matches whole
      // names: in ' -o --output ' the word --out is not found. With no entries the list is one
      // space, which an empty prev, making two, does not match.
      std::string values = " ";
      for (const CompletionOption& option : command.options) {
        for (const std::string& name : option.names) {
          options += (options.empty() ? "" : " ") + name;
          if (option.takesValue) {
            values += name + " ";
          }
        }
      }
      out += "    " + (command.name.empty() ? std::string("*") : command.name) + ")\n";
      out += "      options='" + options + "'\n";
      out += "      values='" + values + "' ;;\n";
    }
  }
  // After an option that takes a value COMPREPLY stays empty, and complete -o default then falls
  // back to file names. The same happens for a word without a dash after a subcommand.
  out +=
      "  esac\n"
      "  COMPREPLY=()\n"
      "  # The value of an option: files, as readline completes them.\n"
      "  [[ $values == *\" $prev \"* ]] && return 0\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  elif (( COMP_CWORD == 1 )); then\n"
      "    COMPREPLY=($(compgen -W '" +
      SubcommandList(commands) +
      "' -- \"$cur\"))\n"
      "  fi\n"
      "  return 0\n"
      "}\n"
      "complete -o default -F _flightleak flightleak\n";
  return out;
}

// Builds one _arguments call with a specification for each name, such as '*-o[write a
// file]:value:_files'. The star lets an option be offered again after its first use. The brackets
// enclose the description, which is why ShortDescription drops brackets from it.
std::string ZshArguments(const CompletionCommand& command) {
  std::string out = "_arguments";
  for (const CompletionOption& option : command.options) {
    for (const std::string& name : option.names) {
      std::string entry = "*" + name + "[" + option.description + "]";
      if (option.takesValue) {
        entry += ":value:_files";
      }
      out += " \\\n        " + Quoted(entry, false);
    }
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
  out +=
      "\n  )\n"
      "  local command=\n"
      "  (( CURRENT > 2 )) && command=${words[2]}\n"
      "  case $command in\n";
  for (const CompletionCommand& command : commands) {
    if (command.name.empty()) {
      continue;
    }
    // The shift drops the program name from words, and CURRENT is lowered to match, so _arguments
    // sees the subcommand as the command being completed: position 3 in "flightleak fit -" becomes
    // 2.
    out += "    " + command.name + ")\n      shift words; (( CURRENT-- ))\n      " +
           ZshArguments(command) + " ;;\n";
  }
  const CompletionCommand& run = commands.front();
  // This case also covers the second word, where command is still empty: without a leading dash it
  // gets the subcommands, and everything else gets the run's options.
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

// Fish needs no function, just separate complete lines: first the subcommands, offered until one
// is typed, then each option under a condition that names its command. The run's options show as
// long as none of the listed subcommands was seen.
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
    const std::string condition = command.name.empty()
                                      ? "not __fish_seen_subcommand_from " + list
                                      : "__fish_seen_subcommand_from " + command.name;
    for (const CompletionOption& option : command.options) {
      std::string line = "complete -c flightleak -n '" + condition + "'";
      for (const std::string& name : option.names) {
        // --clearance is longer than two characters with a second dash and becomes -l clearance;
        // -o becomes -s o. All names of an option go into one line and share its description.
        line +=
            name.size() > 2 && name[1] == '-' ? " -l " + name.substr(2) : " -s " + name.substr(1);
      }
      if (option.takesValue) {
        line += " -r";
      }
      out += line + " -d " + Quoted(option.description, true) + "\n";
    }
  }
  return out;
}

}  // namespace

int CompletionMain(int argc, char** argv) {
  CLI::App app{
      "Prints the shell completion script of flightleak for bash, zsh or fish, e.g. "
      "flightleak completion bash > ~/.local/share/bash-completion/completions/flightleak",
      "flightleak completion"};
  std::string shell;
  app.add_option("SHELL", shell, "bash, zsh or fish")
      ->required()
      ->check(CLI::IsMember({"bash", "zsh", "fish"}));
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
  // The flush brings out a write failure, such as a full disk, while the exit status can still
  // tell it.
  return std::cout.flush() ? 0 : 3;
}

}  // namespace flightleak::cli
