/*
 * Generates shell completion scripts from the live command tree and offers them as a "completion"
 * command with one child per shell. walk visits the root and every non-hidden descendant in name
 * order, and childWords and flagWords give the words offered after each command. The bash script
 * turns these into case tables keyed by command path; zsh reuses it through bashcompinit, and fish
 * gets its own complete lines. Each shell child's Run prints its script, using the root held by
 * reference since construction, so the root must outlive the run.
 */
#include <cstdio>
#include <functional>

#include "cmd/root.hpp"

namespace velto::cmd {
namespace {

// Every visible command below `root`, parents before children.
void walk(const Command& c, const std::function<void(const Command&)>& visit) {
  // The root is visited even if hidden, and a hidden child is skipped together with its whole
  // subtree.
  visit(c);
  for (const Command* child : c.SortedChildren()) {
    if (!child->Hidden) walk(*child, visit);
  }
}

std::string flagWords(const Command& c) {
  std::string words = "--help -h";
  auto add = [&](const Flag& f) {
    words += " --" + f.name;
    if (!f.shorthand.empty()) words += " -" + f.shorthand;
  };
  for (const auto& f : c.Flags()) add(f);
  // Inherited persistent flags are offered too, after the command's own flags.
  for (const Flag* f : c.InheritedFlags()) add(*f);
  return words;
}

std::string childWords(const Command& c) {
  std::string words;
  for (const Command* child : c.SortedChildren()) {
    if (child->Hidden) continue;
    words += (words.empty() ? "" : " ") + child->Name();
  }
  return words;
}

// A bash function that completes subcommand names along the path typed so far, then flags.
std::string bashScript(const Command& root) {
  std::string name = root.Name();
  std::string children, flags;
  walk(root, [&](const Command& c) {
    // Each case branch is keyed by the full command path, the same string the generated function
    // builds from the typed words.
    children += "    \"" + c.CommandPath() + "\") echo \"" + childWords(c) + "\" ;;\n";
    flags += "    \"" + c.CommandPath() + "\") echo \"" + flagWords(c) + "\" ;;\n";
  });
  // The generated function extends the path only by typed words that are children of the current
  // path, so flags and values between them are skipped. The current word then completes from flags
  // when it starts with "-", otherwise from children, and -o default falls back to file names.
  return "# bash completion for " + name + "\n" + "__" + name + "_children() {\n  case \"$1\" in\n" + children +
         "  esac\n}\n" + "__" + name + "_flags() {\n  case \"$1\" in\n" + flags + "  esac\n}\n" + "__" + name +
         "_complete() {\n"
         "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"" +
         name +
         "\" word i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=\"${COMP_WORDS[i]}\"\n"
         "    for c in $(__" +
         name +
         "_children \"$path\"); do\n"
         "      if [[ \"$c\" == \"$word\" ]]; then path=\"$path $word\"; break; fi\n"
         "    done\n"
         "  done\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(__" +
         name +
         "_flags \"$path\")\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -W \"$(__" +
         name +
         "_children \"$path\")\" -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o default -F __" +
         name + "_complete " + name + "\n";
}

// zsh runs the bash function through its bash completion layer.
std::string zshScript(const Command& root) {
  return "#compdef " + root.Name() +
         "\n"
         "autoload -U +X bashcompinit && bashcompinit\n" +
         bashScript(root);
}

std::string fishEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Quotes and backslashes are escaped for fish's single-quoted strings, and newlines become
    // spaces so each complete line stays one line.
    if (c == '\'' || c == '\\') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

std::string fishScript(const Command& root) {
  std::string name = root.Name();
  std::string out = "# fish completion for " + name + "\n";
  walk(root, [&](const Command& c) {
    // The condition that the words typed so far lead exactly to `c`.
    std::string condition;
    // The root's children are offered before any subcommand; a deeper command's children are
    // offered once its name is seen and none of its own children is.
    if (c.Parent() == nullptr) {
      condition = "__fish_use_subcommand";
    } else {
      condition = "__fish_seen_subcommand_from " + c.Name();
      std::string below = childWords(c);
      if (!below.empty()) condition += "; and not __fish_seen_subcommand_from " + below;
    }
    for (const Command* child : c.SortedChildren()) {
      if (child->Hidden) continue;
      out += "complete -c " + name + " -f -n '" + condition + "' -a " + child->Name() + " -d '" +
             fishEscape(child->Short) + "'\n";
    }
    for (const auto& f : c.Flags()) {
      // Subcommand flags are gated only on that command's name being seen, root flags are not
      // gated, and inherited flags get no lines of their own.
      std::string line = "complete -c " + name +
                         (c.Parent() ? " -n '__fish_seen_subcommand_from " + c.Name() + "'" : "") + " -l " + f.name;
      if (!f.shorthand.empty()) line += " -s " + f.shorthand;
      // -r marks flags that take a value, from a non-empty typeName.
      if (!f.typeName.empty()) line += " -r";
      // Only the first line of a multi-line usage becomes the description.
      out += line + " -d '" + fishEscape(f.usage.substr(0, f.usage.find('\n'))) + "'\n";
    }
  });
  return out;
}

std::unique_ptr<Command> shellCommand(const Command& root, const char* shell, std::string (*script)(const Command&)) {
  // The shell name is the Use string, so it is also the command's name.
  auto c = std::make_unique<Command>(shell, std::string("Generate the autocompletion script for ") + shell);
  c->DisableFlagsInUseLine = true;
  c->Long = std::string("Generate the autocompletion script for ") + shell +
            ".\n\nTo load completions in your current shell session:\n\n" +
            (std::string(shell) == "fish" ? "\tvelto completion fish | source\n"
                                          : std::string("\tsource <(velto completion ") + shell + ")\n");
  // Holds root by reference and the generator by value; the script is built when the command runs,
  // not when it is created.
  c->Run = [&root, script]() -> base::Status {
    std::fputs(script(root).c_str(), stdout);
    return {};
  };
  return c;
}

}  // namespace

std::unique_ptr<Command> NewCompletionCommand(const Command& root) {
  auto c = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
  c->Long =
      "Generate the autocompletion script for velto for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.";
  c->DisableFlagsInUseLine = true;
  c->AddCommand(shellCommand(root, "bash", bashScript));
  c->AddCommand(shellCommand(root, "zsh", zshScript));
  c->AddCommand(shellCommand(root, "fish", fishScript));
  return c;
}

}  // namespace velto::cmd
