/*
 * Keeps the pipeline's step record and maps it to and from state.json. Steps, step statuses and
 * pipeline statuses are named through three fixed tables, looked up both ways by a linear scan.
 * The Mark methods change the StateJson in memory, and SaveState stamps the time, encodes it and
 * writes it atomically. LoadState turns a missing file, an undecodable one, or one recorded for
 * another version into a fresh state, so only a read failure other than absence is an error.
 */
#include "core/sdk_download/state.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/json.hpp"
#include "core/utils/file_util.hpp"

namespace velto::sdk_download {
namespace {

constexpr std::array<std::pair<Step, std::string_view>, 3> kStepNames = {
    {{Step::Download, "download"}, {Step::Verify, "verify"}, {Step::Extract, "extract"}}};
constexpr std::array<std::pair<StepStatus, std::string_view>, 3> kStepStatusNames = {
    {{StepStatus::InProgress, "in_progress"}, {StepStatus::Done, "done"}, {StepStatus::Failed, "failed"}}};
constexpr std::array<std::pair<PipelineStatus, std::string_view>, 4> kPipelineStatusNames = {
    {{PipelineStatus::Pending, "pending"},
     {PipelineStatus::Running, "running"},
     {PipelineStatus::Failed, "failed"},
     {PipelineStatus::Finished, "finished"}}};

// A value missing from the table gets an empty name.
template <class E, std::size_t N>
std::string_view nameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  return "";
}

// Names match exactly and case-sensitively; nullopt makes DecodeState reject the whole file.
template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view name) {
  for (const auto& [v, n] : table)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace

std::string_view StepName(Step step) { return nameOf(kStepNames, step); }
std::string_view StepStatusName(StepStatus status) { return nameOf(kStepStatusNames, status); }
std::string_view PipelineStatusName(PipelineStatus status) { return nameOf(kPipelineStatusNames, status); }

void StateJson::MarkStepInProgress(Step step) {
  Steps[step] = StepStatus::InProgress;
  // Starting any step marks the whole pipeline running.
  Status = PipelineStatus::Running;
}

// The pipeline status stays as it is; Run sets Finished after the last step.
void StateJson::MarkStepDone(Step step) { Steps[step] = StepStatus::Done; }

// One failed step fails the whole pipeline.
void StateJson::MarkStepFailed(Step step) {
  Steps[step] = StepStatus::Failed;
  Status = PipelineStatus::Failed;
}

bool StateJson::IsDone(Step step) const {
  auto it = Steps.find(step);
  return it != Steps.end() && it->second == StepStatus::Done;
}

// An empty list counts as finished.
bool StateJson::IsFinished(const std::vector<Step>& steps) const {
  return std::all_of(steps.begin(), steps.end(), [&](Step s) { return IsDone(s); });
}

StateJson NewState(const std::string& version) {
  StateJson state;
  state.Version = version;
  state.UpdatedAt = NowRFC3339();
  return state;
}

// Local time with its offset from UTC: a tm_gmtoff of -18000 gives 300 minutes and "-05:00", 19800
// gives 330 minutes and "+05:30", and zero gives "Z".
std::string NowRFC3339() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  if (offset == 0) return std::string(stamp) + "Z";
  long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}{}{:02}:{:02}", stamp, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string EncodeState(const StateJson& state) {
  base::OrderedJson json = base::OrderedJson::object();
  json["version"] = state.Version;
  json["status"] = PipelineStatusName(state.Status);
  // Members of "steps" sorted by their names, not by the order the steps run.
  std::vector<std::pair<std::string_view, StepStatus>> steps;
  for (const auto& [step, status] : state.Steps) steps.emplace_back(StepName(step), status);
  // Steps are map keys, so the names are distinct and the sort orders by name alone: download,
  // extract, verify.
  std::sort(steps.begin(), steps.end());
  json["steps"] = base::OrderedJson::object();
  for (const auto& [name, status] : steps) json["steps"][std::string(name)] = StepStatusName(status);
  json["updated_at"] = state.UpdatedAt;
  return utils::MarshalJSONIndent(json, "", "  ");
}

std::optional<StateJson> DecodeState(std::string_view text) {
  auto json = base::parseJson(text);
  // Text that does not parse, or is not a JSON object, is invalid.
  if (!json || !json->is_object()) return std::nullopt;
  StateJson state;
  std::string status;
  std::map<std::string, std::string> steps;
  // Each of the four members must be read; if any one fails, the file counts as invalid.
  if (!base::readMember(*json, "version", state.Version) || !base::readMember(*json, "status", status) ||
      !base::readMember(*json, "steps", steps) || !base::readMember(*json, "updated_at", state.UpdatedAt))
    return std::nullopt;
  // An empty status leaves Status as StateJson starts it; any other text must be a known name.
  if (!status.empty()) {
    auto s = valueOf(kPipelineStatusNames, status);
    if (!s) return std::nullopt;
    state.Status = *s;
  }
  // One unknown step name or step status rejects the whole file instead of dropping that entry.
  for (const auto& [name, value] : steps) {
    auto step = valueOf(kStepNames, name);
    auto stepStatus = valueOf(kStepStatusNames, value);
    if (!step || !stepStatus) return std::nullopt;
    state.Steps[*step] = *stepStatus;
  }
  return state;
}

base::Result<StateJson> LoadState(const std::string& path, const std::string& version) {
  auto text = base::readFile(path);
  if (!text) {
    // A missing file is a first run, not an error.
    if (text.error().is(base::ErrorKind::NotExist)) return NewState(version);
    return base::fail(base::errorf("read state file: %w", text.error()));
  }
  auto state = DecodeState(*text);
  if (!state) {
    // A torn or foreign file must not block the cache: the steps run again and the next save replaces it.
    std::printf("warning: %s is not a valid state file, starting over\n", path.c_str());
    return NewState(version);
  }
  // The folder keeps a single record, for the version being installed, so a different version runs
  // every step again.
  if (state->Version != version) return NewState(version);
  return *state;
}

base::Status SaveState(const std::string& path, StateJson& state) {
  // The time stamp is written into the caller's state, which is why it is taken by non-const
  // reference.
  state.UpdatedAt = NowRFC3339();
  std::string text = EncodeState(state);
  // The parent folder is created first, so a save works even before the cache folder exists.
  if (auto s = base::makeDirs(base::parentDir(path), utils::kDirMode); !s)
    return base::fail(base::errorf("mkdir state dir: %w", s.error()));
  if (auto s = base::writeFileAtomic(path, text, utils::kFileMode); !s)
    return base::fail(base::errorf("write state file: %w", s.error()));
  return {};
}

}  // namespace velto::sdk_download
