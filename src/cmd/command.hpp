// A small command tree over CLI11: nested commands, flags, pre-run steps, help layouts and exit statuses.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"

namespace velto::cmd {

// Exit statuses of the program.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitCheckFailed = 11;

// State shared by all commands of one process.
struct RunContext {
  std::optional<config::Config> Cfg;  // the loaded profile; set by a platform group's pre-run step
  std::string Profile;                // value of --profile
};

// What a command's action or pre-run step does; an error ends the process with the command's failure status.
using Action = std::function<base::Status()>;

// One flag of a command.
struct Flag {
  std::string name;       // long name without dashes
  std::string shorthand;  // one letter or empty
  std::string typeName;   // "string", "strings" or "" for booleans (as shown in help)
  std::string defaultText;
  std::string usage;
  bool required = false;
  bool persistent = false;  // inherited by every command below
  // Binds the flag to its variable on the parser.
  std::function<void(void* app)> install;
};

// A node of the command tree.
class Command {
 public:
  Command(std::string use, std::string shortDescription);

  std::string Use;                     // usage line; its first word is the name
  std::string Short;                   // one-line description
  std::string Long;                    // longer description shown by help
  std::string Example;                 // example text shown under "Examples:"
  bool Hidden = false;                 // left out of help lists and completion
  bool DisableFlagsInUseLine = false;  // no " [flags]" at the end of the usage line
  bool GroupHelp = false;              // help uses the group layout
  int FailureStatus = kExitFailure;    // exit status when the action fails
  Action Run;                          // empty for a group
  std::optional<Action> PreRun;        // the nearest one on the way to the root runs before Run

  // Adds a subcommand and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);

  // Flags, bound to variables that outlive the command tree.
  void StringFlag(std::string* target, const std::string& name, const std::string& shorthand,
                  const std::string& defaultValue, const std::string& usage, bool required = false);
  // A string flag whose absence the command tells apart from an empty value: nullopt unless given.
  void OptionalStringFlag(std::optional<std::string>* target, const std::string& name, const std::string& usage);
  void BoolFlag(bool* target, const std::string& name, const std::string& shorthand, const std::string& usage);
  // A list flag: comma-separated values, and the flag may be repeated.
  void StringListFlag(std::vector<std::string>* target, const std::string& name, const std::string& usage,
                      bool required = false);
  // A string flag inherited by every command below this one.
  void PersistentStringFlag(std::string* target, const std::string& name, const std::string& shorthand,
                            const std::string& usage);

  // The command's name: the first word of Use.
  std::string Name() const;
  // The names from the root down to this command, e.g. "velto android".
  std::string CommandPath() const;
  // The usage line with the parent path and, unless disabled, " [flags]".
  std::string UseLine() const;
  // True when the command has an action or an available subcommand.
  bool IsAvailable() const;
  // Subcommands sorted by name.
  std::vector<const Command*> SortedChildren() const;
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  const std::vector<Flag>& Flags() const { return flags_; }
  // Flags inherited from the commands above.
  std::vector<const Flag*> InheritedFlags() const;
  const Command* Parent() const { return parent_; }

  // The help text: the group layout or the standard layout.
  std::string HelpText() const;
  // The usage block printed after an argument error.
  std::string UsageText() const;

 private:
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> flags_;
  Command* parent_ = nullptr;
};

// Parses the arguments against the tree rooted at `root`, runs the pre-run step and the action, prints
// errors as "Error: <message>" and returns the exit status.
int ExecuteTree(Command& root, int argc, char** argv);

// Prints an error in the program's one form, "Error: <message>", to standard error.
void PrintError(const std::string& message);

}  // namespace velto::cmd
