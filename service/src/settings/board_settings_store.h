#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <variant>

namespace queue_service {

// The board's display settings that the staff page sets, as a JSON object whose keys are the
// board's option names. Kept in a file of their own beside the database, so that the queue's
// schema knows nothing of them. Safe to call from many threads.
class BoardSettingsStore {
 public:
  // Reads `path` when it is there; a damaged file or a value the board would refuse is logged
  // and left out, so a bad edit by hand costs that setting, not the service. New files that a
  // save killed half way left beside it are deleted.
  explicit BoardSettingsStore(std::string path);

  // The settings as the board takes them: {"ready-label": "Tayyor", "scale": 1.5, ...}.
  std::string document() const;

  // Sets each key that `changes` names, or removes it for null. All or nothing: the reason
  // for the first value refused, in the board's command-line words, and nothing changed.
  // Throws FileReplacementError when the file cannot be written; nothing is changed then.
  using Outcome = std::variant<std::string /*document*/, std::string /*why refused*/>;
  Outcome change(const nlohmann::json& changes);

  // Called after each change with the new document, in order, under the store's lock.
  using Listener = std::function<void(const std::string& document)>;
  void on_change(Listener listener);

 private:
  const std::string path_;
  mutable std::mutex mutex_;
  nlohmann::json settings_ = nlohmann::json::object();
  Listener listener_;
};

// The value for one key of the settings document, in its JSON type, or why the board would
// refuse it, in the board's command-line words.
std::variant<nlohmann::json, std::string> checked_setting(const std::string& name,
                                                          const nlohmann::json& value);

// Where the settings of the queue in `db_path` are kept: beside it, named after it.
std::string board_settings_path(const std::string& db_path);

}  // namespace queue_service
