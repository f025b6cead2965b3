// The record of a download cache's progress, <cache>/state.json: which steps of which version are done.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::sdk_download {

// A step of the pipeline, in the order they run.
enum class Step { Download, Verify, Extract };
// The state of one step.
enum class StepStatus { InProgress, Done, Failed };
// The state of the whole pipeline.
enum class PipelineStatus { Pending, Running, Failed, Finished };

// The names used in state.json and messages: "download", "in_progress", "running", ...
std::string_view StepName(Step step);
std::string_view StepStatusName(StepStatus status);
std::string_view PipelineStatusName(PipelineStatus status);

// The content of state.json.
struct StateJson {
  std::string Version;                              // "version": the version the recorded steps belong to
  PipelineStatus Status = PipelineStatus::Pending;  // "status"
  std::map<Step, StepStatus> Steps;                 // "steps": one member per step that has been started
  std::string UpdatedAt;                            // "updated_at": RFC 3339 time of the last save

  // Records the step as "in_progress" and the pipeline as "running".
  void MarkStepInProgress(Step step);
  // Records the step as "done"; the pipeline status stays.
  void MarkStepDone(Step step);
  // Records the step as "failed" and the pipeline as "failed".
  void MarkStepFailed(Step step);
  // True when every step of the list is recorded as "done" (also for an empty list).
  bool IsFinished(const std::vector<Step>& steps) const;
  // True when the step is recorded as "done".
  bool IsDone(Step step) const;
};

// A new state for `version`: status "pending", no steps, updated now.
StateJson NewState(const std::string& version);

// Reads the state file. A missing file, a file recorded for another version, and a file that cannot be decoded
// (torn or edited by hand; a warning line says so) give a new state for `version`. Other read failures:
// "read state file: %w".
base::Result<StateJson> LoadState(const std::string& path, const std::string& version);

// Sets UpdatedAt to now and writes the state file atomically (mode 0644, its folder made with 0755 when missing):
// indented JSON, members in the order above, steps sorted by name. Failures: "mkdir state dir: %w",
// "write state file: %w".
base::Status SaveState(const std::string& path, StateJson& state);

// The encoded state file: what SaveState writes.
std::string EncodeState(const StateJson& state);
// Decodes a state file's text; nullopt when it is not a state record.
std::optional<StateJson> DecodeState(std::string_view text);

// The current local time in RFC 3339 with whole seconds and the zone offset ("Z" for UTC).
std::string NowRFC3339();

}  // namespace velto::sdk_download
