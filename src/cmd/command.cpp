/*
 * Builds a tree of commands with flags, actions and help text, copies it onto CLI11 apps for
 * parsing, and runs the chosen leaf. Each flag method stores a Flag whose install closure later
 * binds it to a CLI::App. ExecuteTree installs the whole tree through buildParser and rewrites
 * argv with normalizeArguments before parsing. It then maps the deepest parsed app back to its
 * Command through an index. Help requests, parse errors, leftover arguments and missing required
 * flags each end the process with a message and a status; only after these checks do the nearest
 * PreRun and then Run execute.
 */
#include "cmd/command.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include <CLI/CLI.hpp>

#include "base/error.hpp"
#include "base/text.hpp"

namespace velto::cmd {
namespace {

// Commands whose names are padded to at least this width in command lists.
constexpr size_t kMinNamePadding = 11;

// Strips only space, newline, tab and carriage return from the end, so a description or flag table
// never leaves blank lines before the next section.
std::string trimTrailingWhitespace(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Never truncates: a string already at or over the width comes back unchanged, so an overlong name
// just pushes its row's text further right.
std::string rightPad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// The flag table of a help text: names and types in one column, usages aligned after them.
std::string flagUsages(std::vector<const Flag*> flags) {
  // Sorting happens on the by-value copy, so the caller's order is untouched, and the synthetic
  // help flag is sorted in with the rest.
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> rows;
  size_t width = 0;
  for (const Flag* f : flags) {
    // Both forms put "--" at the same column: "      --" and "  -h, --" are each eight characters,
    // so long names line up whether or not a shorthand exists.
    std::string left = f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    if (!f->typeName.empty()) left += " " + f->typeName;
    std::string usage = f->usage;
    if (!f->defaultText.empty()) usage += base::sprintf(" (default %q)", f->defaultText);
    // The widest left column is found over all rows before anything is written, so every usage
    // starts at the same column.
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(usage));
  }
  std::string out;
  // Continuation lines sit under the usage column, at the width plus the three-space gap; with a
  // widest left part of 19 characters they get 22 spaces.
  std::string continuation(width + 3, ' ');
  for (const auto& [left, usage] : rows) {
    out += rightPad(left, width) + "   ";
    for (char c : usage) {
      out += c;
      if (c == '\n') out += continuation;
    }
    out += '\n';
  }
  return out;
}

// Built fresh for help output only and never stored in flags_, so it never reaches the parser; the
// parser's real help flag is set in buildParser.
Flag helpFlag(const Command& c) {
  Flag f;
  f.name = "help";
  f.shorthand = "h";
  f.usage = "help for " + c.Name();
  return f;
}

}  // namespace

Command::Command(std::string use, std::string shortDescription)
    : Use(std::move(use)), Short(std::move(shortDescription)) {}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The parent is set before the move so the child's CommandPath, UseLine and InheritedFlags see
  // the whole chain. The returned reference stays valid when children_ grows, because the
  // unique_ptr keeps the node at a fixed address.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Command::StringFlag(std::string* target, const std::string& name, const std::string& shorthand,
                         const std::string& defaultValue, const std::string& usage, bool required) {
  *target = defaultValue;
  Flag f{name, shorthand, "string", defaultValue, usage, required, false, nullptr};
  // The closure keeps the target pointer and a copy of the flag, so the target must still exist
  // when the parser is built and run. The app arrives as void* and is cast back to CLI::App.
  f.install = [target, f](void* app) {
    std::string names = f.shorthand.empty() ? "--" + f.name : "-" + f.shorthand + ",--" + f.name;
    // With TakeLast, repeating the flag keeps the final value: "--x a --x b" leaves "b".
    static_cast<CLI::App*>(app)->add_option(names, *target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  flags_.push_back(std::move(f));
}

void Command::OptionalStringFlag(std::optional<std::string>* target, const std::string& name,
                                 const std::string& usage) {
  // Reset at registration and assigned only by the option callback, so the value stays nullopt
  // unless the flag appears, while a given empty value becomes an empty string.
  target->reset();
  Flag f{name, "", "string", "", usage, false, false, nullptr};
  f.install = [target, f](void* app) {
    static_cast<CLI::App*>(app)
        ->add_option_function<std::string>("--" + f.name, [target](const std::string& value) { *target = value; })
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  flags_.push_back(std::move(f));
}

void Command::BoolFlag(bool* target, const std::string& name, const std::string& shorthand, const std::string& usage) {
  *target = false;
  Flag f{name, shorthand, "", "", usage, false, false, nullptr};
  f.install = [target, f](void* app) {
    std::string names = f.shorthand.empty() ? "--" + f.name : "-" + f.shorthand + ",--" + f.name;
    // The bool starts false at registration and is set by CLI11 when the flag is present.
    static_cast<CLI::App*>(app)->add_flag(names, *target);
  };
  flags_.push_back(std::move(f));
}

void Command::StringListFlag(std::vector<std::string>* target, const std::string& name, const std::string& usage,
                             bool required) {
  target->clear();
  Flag f{name, "", "strings", "", usage, required, false, nullptr};
  // Each occurrence is one value; the values' comma-separated items make the list, blank items dropped, so an
  // empty value (`--distros "$UNSET"`) is an empty list.
  f.install = [target, f](void* app) {
    CLI::callback_t collect = [target](const CLI::results_t& values) {
      // Clearing first makes the list hold only this parse's values; occurrences are appended in
      // command-line order, so "--d a,b --d c" gives a, b, c.
      target->clear();
      for (const auto& value : values) {
        for (auto& item : base::splitList(value)) target->push_back(std::move(item));
      }
      return true;
    };
    // type_size(1) with an open expected count and TakeAll lets every occurrence reach collect
    // together, one argument each; allow_extra_args(false) keeps an occurrence from taking the
    // positional words after it.
    static_cast<CLI::App*>(app)
        ->add_option("--" + f.name, collect, f.usage)
        ->type_size(1)
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  flags_.push_back(std::move(f));
}

void Command::PersistentStringFlag(std::string* target, const std::string& name, const std::string& shorthand,
                                   const std::string& usage) {
  // Persistent flags have no default and are never required. flags_.back() is the flag StringFlag
  // has just pushed.
  StringFlag(target, name, shorthand, "", usage);
  flags_.back().persistent = true;
}

// When Use has no space, find returns npos and substr keeps the whole string; "check [flags]"
// gives "check".
std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::CommandPath() const { return parent_ ? parent_->CommandPath() + " " + Name() : Name(); }

std::string Command::UseLine() const {
  // The full Use is kept, so argument placeholders written in Use appear after the parent's path.
  std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
  // The check keeps " [flags]" from appearing twice when Use already contains it.
  if (!DisableFlagsInUseLine && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

// Hidden wins over everything; a group without Run counts only if some descendant, checked
// recursively, is available.
bool Command::IsAvailable() const {
  if (Hidden) return false;
  if (Run) return true;
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailable(); });
}

std::vector<const Command*> Command::SortedChildren() const {
  std::vector<const Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  std::sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> out;
  // Walks every ancestor, nearest first, and keeps only their persistent flags; the command's own
  // persistent flags stay in its Flags list instead.
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& f : p->flags_) {
      if (f.persistent) out.push_back(&f);
    }
  }
  return out;
}

std::string Command::UsageText() const {
  std::vector<const Command*> available;
  size_t padding = kMinNamePadding;
  for (const Command* c : SortedChildren()) {
    // Padding grows with every child name, including hidden and unavailable ones, so an unlisted
    // command can still widen the name column.
    padding = std::max(padding, c->Name().size());
    if (c->IsAvailable()) available.push_back(c);
  }
  std::string out = "Usage:";
  // The direct usage line appears only for a command with an action, and the "[command]" line only
  // when some child is listed.
  if (Run) out += "\n  " + UseLine();
  if (!available.empty()) out += "\n  " + CommandPath() + " [command]";
  if (!Example.empty()) out += "\n\nExamples:\n" + Example;
  if (!available.empty()) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : available) out += "\n  " + rightPad(c->Name(), padding) + " " + c->Short;
  }
  Flag help = helpFlag(*this);
  // The vector holds the address of a local flag; this works because flagUsages finishes within
  // this scope.
  std::vector<const Flag*> local{&help};
  for (const auto& f : flags_) local.push_back(&f);
  // Trimming removes the table's final newline so each section is joined with the same blank-line
  // separator.
  out += "\n\nFlags:\n" + trimTrailingWhitespace(flagUsages(local));
  if (auto inherited = InheritedFlags(); !inherited.empty())
    out += "\n\nGlobal Flags:\n" + trimTrailingWhitespace(flagUsages(inherited));
  if (!available.empty())
    out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  return out + "\n";
}

std::string Command::HelpText() const {
  std::string description = Long.empty() ? Short : Long;
  if (!GroupHelp) {
    std::string out;
    if (!description.empty()) out = trimTrailingWhitespace(description) + "\n\n";
    return out + UsageText();
  }
  // The group layout: description, subcommands, examples and a pointer to per-command help.
  if (description.empty()) return "\n";
  std::string out = trimTrailingWhitespace(description);
  std::vector<const Command*> available;
  size_t padding = kMinNamePadding;
  for (const Command* c : SortedChildren()) {
    padding = std::max(padding, c->Name().size());
    if (c->IsAvailable()) available.push_back(c);
  }
  if (!available.empty()) {
    out += "\n\nAvailable Commands:";
    for (const Command* c : available) out += "\n  " + rightPad(c->Name(), padding) + " " + c->Short;
  }
  // Example is appended right after "Examples:" with no newline in between, unlike in UsageText.
  if (!Example.empty()) out += "\n\nExamples:" + Example;
  out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information a command.";
  return out + "\n";
}

void PrintError(const std::string& message) {
  // Flushing stdout first keeps earlier output ahead of the error when both streams go to the same
  // terminal.
  std::fflush(stdout);
  base::fprintf(stderr, "Error: %s\n", message);
}

namespace {

// Mirrors the command tree on CLI11 apps.
void buildParser(const Command& command, CLI::App& app, std::map<const CLI::App*, const Command*>& index) {
  // The index maps each CLI::App back to its Command; ExecuteTree uses it with deepestParsed after
  // parsing.
  index[&app] = &command;
  app.set_help_flag("-h,--help", "help for " + command.Name());
  // allow_extras keeps unknown arguments instead of throwing, so ExecuteTree can report them in
  // its own wording, with hints, through remaining().
  app.allow_extras();
  for (const auto& f : command.Flags()) f.install(&app);
  for (const auto& child : command.Children()) {
    CLI::App* sub = app.add_subcommand(child->Name(), child->Short);
    // fallthrough passes a subcommand's unknown options up to its parents, so persistent flags
    // installed on an ancestor still parse after a subcommand name.
    sub->fallthrough();
    buildParser(*child, *sub, index);
  }
}

// The last command named on the command line.
CLI::App* deepestParsed(CLI::App& root) {
  CLI::App* current = &root;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
  return current;
}

// The text of an argument error, in the program's wording where it has one.
std::string describeParseError(const CLI::ParseError& e) {
  std::string what = e.what();
  // For an ArgumentMismatch whose text mentions "missing", the text before the first colon is
  // taken as the flag name; all other errors keep CLI11's text.
  if (e.get_name() == "ArgumentMismatch") {
    auto colon = what.find(':');
    if (colon != std::string::npos && what.find("missing") != std::string::npos)
      return "flag needs an argument: " + what.substr(0, colon);
  }
  return what;
}

// An argument error: the message, a hint when there is one, and a short usage instead of the whole help.
int argumentError(const Command& command, const std::string& message, const std::string& hint = "") {
  PrintError(message);
  if (!hint.empty()) base::fprintf(stderr, "%s\n", hint);
  // A group's usage becomes "path [command]", since it has no use line of its own.
  std::string usage = command.Run ? command.UseLine() : command.CommandPath() + " [command]";
  base::fprintf(stderr, "Usage: %s\nRun '%s --help' for more.\n", usage, command.CommandPath());
  return kExitFailure;
}

// "Did you mean --artifact?" for a flag the command does not know.
std::string flagHint(const Command& command, const std::string& typed) {
  std::vector<std::string> names{"help"};
  for (const auto& f : command.Flags()) names.push_back(f.name);
  for (const Flag* f : command.InheritedFlags()) names.push_back(f->name);
  auto match = base::closestMatch(typed, names);
  return match ? "Did you mean --" + *match + "?" : "";
}

// "Did you mean "velto android check"?" for a subcommand the command does not have.
std::string commandHint(const Command& command, const std::string& typed) {
  std::vector<std::string> names;
  for (const Command* c : command.SortedChildren()) {
    // Only available children are candidates, so a hidden command is never suggested.
    if (c->IsAvailable()) names.push_back(c->Name());
  }
  auto match = base::closestMatch(typed, names);
  return match ? base::sprintf("Did you mean %q?", command.CommandPath() + " " + *match) : "";
}

// How the flags of the whole tree are spelled: whether a long name takes a value, and the long name of each
// one-letter form (empty where two commands give the letter different meanings).
struct FlagSpelling {
  std::map<std::string, bool> takesValue;
  std::map<std::string, std::string> longName;
};

void collectFlagSpelling(const Command& command, FlagSpelling& spelling) {
  for (const auto& f : command.Flags()) {
    // emplace keeps the first definition of a long name; a later flag with the same name does not
    // change whether it takes a value.
    spelling.takesValue.emplace(f.name, !f.typeName.empty());
    if (f.shorthand.empty()) continue;
    auto [it, added] = spelling.longName.emplace(f.shorthand, f.name);
    // A letter used again with a different long name is blanked and stays blank, so
    // normalizeArguments will not expand it; a repeat with the same long name keeps the mapping.
    if (!added && it->second != f.name) it->second.clear();
  }
  for (const auto& child : command.Children()) collectFlagSpelling(*child, spelling);
}

// The arguments as CLI11 should read them, with the two spellings it reads otherwise than users expect: `-p=NAME`
// means `--profile=NAME` (CLI11 would take "=NAME"), and `--name=` gives the flag an empty value (CLI11 would take
// the next argument). A flag's separate value and everything after "--" stay as they are.
std::vector<std::string> normalizeArguments(const FlagSpelling& spelling, int argc, char** argv) {
  auto takesValue = [&](const std::string& name) {
    auto it = spelling.takesValue.find(name);
    return it != spelling.takesValue.end() && it->second;
  };
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      // "--" itself and every argument after it are copied unchanged.
      out.insert(out.end(), argv + i, argv + argc);
      break;
    }
    if (arg.size() >= 3 && arg[0] == '-' && arg[1] != '-' && arg[2] == '=') {
      auto it = spelling.longName.find(arg.substr(1, 1));
      // With p mapped to profile, "-p=dev" becomes "--profile=dev"; a letter with no mapping or a
      // blanked one is left as written.
      if (it != spelling.longName.end() && !it->second.empty()) arg = "--" + it->second + arg.substr(2);
    }
    std::string name;
    if (arg.starts_with("--")) {
      const auto equals = arg.find('=');
      name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) {
        // "--artifact=" for a flag that takes a value becomes "--artifact" and an empty argument;
        // non-empty values, booleans and unknown names pass through unchanged.
        if (equals + 1 == arg.size() && takesValue(name)) {
          out.push_back(arg.substr(0, equals));
          out.emplace_back();
        } else {
          out.push_back(arg);
        }
        continue;
      }
    } else if (arg.size() == 2 && arg[0] == '-') {
      auto it = spelling.longName.find(arg.substr(1));
      if (it != spelling.longName.end()) name = it->second;
    }
    out.push_back(arg);
    // The following argument is copied as the value without being normalized, so "--profile --x"
    // keeps "--x" as the value; a blanked letter maps to no name, so nothing is skipped after it.
    if (!name.empty() && takesValue(name) && i + 1 < argc) out.emplace_back(argv[++i]);
  }
  return out;
}

}  // namespace

int ExecuteTree(Command& root, int argc, char** argv) {
  CLI::App app(root.Short, root.Name());
  std::map<const CLI::App*, const Command*> index;
  buildParser(root, app, index);
  FlagSpelling spelling;
  collectFlagSpelling(root, spelling);
  std::vector<std::string> args = normalizeArguments(spelling, argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first

  try {
    app.parse(std::move(args));
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is caught before ParseError because CLI11 derives it from ParseError; help on
    // any level prints that command's help and exits with kExitOK.
    std::fputs(index[deepestParsed(app)]->HelpText().c_str(), stdout);
    return kExitOK;
  } catch (const CLI::ParseError& e) {
    return argumentError(*index[deepestParsed(app)], describeParseError(e));
  }

  const Command& leaf = *index[deepestParsed(app)];
  // remaining(true) also collects leftovers from subcommands; only the first one is reported.
  if (auto extras = app.remaining(true); !extras.empty()) {
    const std::string& first = extras.front();
    if (first.starts_with("--")) {
      // "--colr=x" yields "colr"; without '=', npos minus two still reaches past the end, so the
      // rest of the string is taken.
      std::string name = first.substr(2, first.find('=') - 2);
      return argumentError(leaf, "unknown flag: --" + name, flagHint(leaf, name));
    }
    if (first.starts_with("-") && first.size() > 1)
      return argumentError(leaf, base::sprintf("unknown shorthand flag: '%s' in %s", first.substr(1, 1), first));
    // What is left is a bare word that matched no subcommand of the leaf.
    PrintError(base::sprintf("unknown command %q for %q", first, leaf.CommandPath()));
    if (std::string hint = commandHint(leaf, first); !hint.empty()) base::fprintf(stderr, "%s\n", hint);
    base::fprintf(stderr, "Run '%s --help' for usage.\n", leaf.CommandPath());
    return kExitFailure;
  }

  // A command without action (the root, a group) shows its help.
  if (!leaf.Run) {
    std::fputs(leaf.HelpText().c_str(), stdout);
    return kExitOK;
  }

  std::vector<std::string> missing;
  CLI::App* leafApp = deepestParsed(app);
  for (const auto& f : leaf.Flags()) {
    // Required flags are checked by hand, only among the leaf's own flags; the names are quoted
    // and then sorted so the message is stable.
    if (f.required && leafApp->count("--" + f.name) == 0) missing.push_back(base::quote(f.name));
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    return argumentError(leaf, base::sprintf("required flag(s) %s not set", base::join(missing, ", ")));
  }

  // Only the nearest pre-run step on the way to the root runs.
  for (const Command* c = &leaf; c != nullptr; c = c->Parent()) {
    // Commands without PreRun are skipped, but a PreRun that holds an empty function still ends
    // the search without running anything. With a leaf lacking one and both parent and root having
    // one, only the parent's runs.
    if (!c->PreRun) continue;
    if (*c->PreRun) {
      if (auto s = (*c->PreRun)(); !s) {
        PrintError(s.error().message());
        return kExitFailure;
      }
    }
    break;
  }

  // A failing action exits with the command's FailureStatus, such as kExitCheckFailed, while a
  // failing pre-run step always gives kExitFailure.
  if (auto s = leaf.Run(); !s) {
    PrintError(s.error().message());
    return leaf.FailureStatus;
  }
  return kExitOK;
}

}  // namespace velto::cmd
